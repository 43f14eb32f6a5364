#!/bin/bash
# deb_contents.sh DEB_DIR RUN_SH APPSTREAM_ID
# Looks at the package deb_package.sh unpacked in DEB_DIR: its files and their modes, the
# libraries it depends on, the manual pages of its commands, and that run.sh builds every
# program it ships.
set -u
dir=$1
run_sh=$2
appid=$3
root=$dir/root
failures=0
fail() {
  echo "FAIL: $*"
  ((failures++))
}

# Files, with the mode each must have.
while read -r mode path; do
  line=$(awk -v p="./$path" '$6 == p' "$dir/listing")
  [[ -n $line ]] || { fail "$path is not in the package"; continue; }
  [[ ${line%% *} == "$mode" ]] || fail "$path has mode ${line%% *}, not $mode"
done <<EOF_FILES
-rwxr-xr-x usr/bin/brelvane
-rwxr-xr-x usr/bin/brelvane-reg
-rwxr-xr-x usr/bin/brelvane-resize
-rwxr-xr-x usr/libexec/brelvane/brelvane-fetch
-rwxr-xr-x usr/libexec/brelvane/brelvane-desktop-proxy
-rw-r--r-- usr/share/man/man1/brelvane.1.gz
-rw-r--r-- usr/share/man/man1/brelvane-reg.1.gz
-rw-r--r-- usr/share/man/man1/brelvane-resize.1.gz
-rw-r--r-- usr/share/bash-completion/completions/brelvane-reg
-rw-r--r-- usr/share/bash-completion/completions/brelvane-resize
-rw-r--r-- usr/share/applications/brelvane.desktop
-rw-r--r-- usr/share/metainfo/$appid.metainfo.xml
-rw-r--r-- usr/share/icons/hicolor/48x48/apps/brelvane.png
-rw-r--r-- usr/share/icons/hicolor/scalable/apps/brelvane.svg
-rw-r--r-- usr/share/doc/brelvane/copyright
-rw-r--r-- usr/share/doc/brelvane/changelog.gz
EOF_FILES
awk '$2 != "root/root" { print "FAIL: " $6 " belongs to " $2 }' "$dir/listing" | grep . && ((failures++))
awk '/^d/ && $1 != "drwxr-xr-x" { print "FAIL: directory " $6 " has mode " $1 }' "$dir/listing" |
  grep . && ((failures++))

# Every library an executable needs comes from a package the package depends on, under the
# name this release gives it (dpkg-shlibdeps), and every dependency is installed here.
field() { sed -n "s/^$1: //p" "$dir/control"; }
depends=$(field Depends)
[[ -n $depends ]] || fail "no Depends field"
deps=" $(sed 's/[,|]/\n/g' <<<"$depends" | sed 's/(.*//; s/ //g' | tr '\n' ' ') "
executables=$(find "$root/usr/bin" "$root/usr/libexec/brelvane" -type f -perm -u+x | sort)
declare -A needed_by
for exe in $executables; do
  for soname in $(objdump -p "$exe" | awk '$1 == "NEEDED" { print $2 }'); do
    needed_by[$soname]=${exe#"$root"}
  done
done
for soname in "${!needed_by[@]}"; do
  lib=$(ldconfig -p | awk -v s="$soname" '$1 == s { print $NF; exit }')
  [[ -n $lib ]] || { fail "$soname (needed by ${needed_by[$soname]}) is not on this system"; continue; }
  package=$(dpkg -S "$(readlink -f "$lib")" "$lib" 2>/dev/null | head -n 1 | cut -d: -f1)
  [[ $deps == *" $package "* ]] ||
    fail "${needed_by[$soname]} needs $soname from $package, which Depends ($depends) does not name"
done
# A library an executable loads by name at run time (dlopen: libcurl, libproxy) comes from a
# package the package depends on or recommends.
recommends=" $(field Recommends | sed 's/([^)]*)//g; s/[,|]/ /g') "
for exe in $executables; do
  for soname in $(strings "$exe" | grep -xE 'lib[a-z0-9_+-]+\.so\.[0-9]+' | sort -u); do
    [[ -n ${needed_by[$soname]:-} ]] && continue
    lib=$(ldconfig -p | awk -v s="$soname" '$1 == s { print $NF; exit }')
    [[ -n $lib ]] || { fail "$soname (loaded by ${exe#"$root"}) is not on this system"; continue; }
    package=$(dpkg -S "$(readlink -f "$lib")" "$lib" 2>/dev/null | head -n 1 | cut -d: -f1)
    [[ $deps$recommends == *" $package "* ]] ||
      fail "${exe#"$root"} loads $soname from $package, which the package neither depends on nor recommends"
  done
done
for dep in $deps; do
  dpkg-query -W -f='${Status}' "$dep" 2>/dev/null | grep -q "install ok installed" ||
    fail "Depends names $dep, which is not installed on this system"
done

# Every command has a manual page that man reads without a warning, and the program's page
# names every BRELVANE_ variable the program reads.
for exe in "$root"/usr/bin/*; do
  page=$root/usr/share/man/man1/$(basename "$exe").1.gz
  [[ -f $page ]] || { fail "no manual page for $(basename "$exe")"; continue; }
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "$(basename "$page"): $warnings"
done
for variable in $(strings "$root/usr/bin/brelvane" | grep -o '^BRELVANE_[A-Z_]*$' | sort -u); do
  zgrep -q "$variable" "$root/usr/share/man/man1/brelvane.1.gz" ||
    fail "brelvane(1) does not describe $variable"
done

# run.sh builds every executable the package ships (the program starts the helpers).
built=" $(sed -n 's/.*--target \([^\\]*\).*/\1/p' "$run_sh") "
for exe in $executables; do
  [[ $built == *" $(basename "$exe") "* ]] || fail "run.sh does not build $(basename "$exe")"
done

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package contents, dependencies, manual pages and run.sh targets are right"
