#!/bin/sh
# Current desktops for the compositor tests: Debian 13 (trixie) and unstable (sid) roots made
# with debootstrap and kept outside the clone, a compositor run headless inside one, and the
# project's own compositor tests run against it with the host build (as root).
#
#   scripts/desktops.sh prepare SUITE COMPOSITOR          the root and the compositor's packages
#   scripts/desktops.sh run SUITE COMPOSITOR -- CMD...    CMD (a test program) with its sessions'
#                                                         compositor started inside the root
#   scripts/desktops.sh matrix SUITE COMPOSITOR [BUILD]   the matrix rows of that desktop (SUITE
#                                                         host: the host's own compositor)
#   scripts/desktops.sh enter ROOT SHARED USER -- CMD...  (the test sessions' launcher) CMD in
#                                                         ROOT as USER, SHARED at the same path
#   scripts/desktops.sh inside SUITE PART SHARED -- CMD... CMD as root in SUITE's root with
#                                                         PART's packages, SHARED bound there
#
# SUITE is trixie or sid, COMPOSITOR kwin, sway or gnome; a PART is a compositor or proxy
# (libproxy and GNOME's settings, for the desktop-proxy helper). Roots live in
# ${BRELVANE_DESKTOPS:-/var/cache/brelvane-desktops}/SUITE (a log beside each). `run` gives CMD a
# network namespace of its own (the compositor's Xwayland then touches no other display, and
# the host's clients reach it there) and one runtime folder, TMPDIR, bound at the same path
# inside the root, so that sockets, bus addresses and the scripts KWin reads have one name.
# Every process left in that namespace is ended at the end, and named.
#
# Functions keep their variables local (dash's `local`).
#
# Exit status 77 (a skipped test to CTest) when a root cannot be made here: not root, no
# unshare, or no network to fetch it; the reason is printed.
set -eu

SKIP=77
CACHE=${BRELVANE_DESKTOPS:-/var/cache/brelvane-desktops}
MIRROR=${BRELVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}
KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg
SELF=$(readlink -f "$0")
# The caller's PATH, for the command run inside a root.
: "${MORVIK_ENTER_PATH:=${PATH:-/usr/bin:/bin}}"
export MORVIK_ENTER_PATH
export PATH="/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"

say() { printf 'desktops: %s\n' "$*" >&2; }
skip() {
  say "skipped: $*"
  exit $SKIP
}
now() { date +%s; }

usage() {
  sed -n '6,15p' "$SELF" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

# The packages each compositor needs in its root, with the clients the tests start there.
packages() {
  case $1 in
    kwin) echo kwin-wayland kwin-decoration-oxygen xwayland libgl1-mesa-dri ;;
    sway) echo sway xwayland libgl1-mesa-dri ;;
    gnome) echo gnome-shell xwayland libgl1-mesa-dri ;;
    proxy) echo libproxy1v5 dconf-cli dconf-gsettings-backend gsettings-desktop-schemas ;;
    *) say "no compositor or part '$1' (kwin, sway, gnome, proxy)"; exit 2 ;;
  esac
}

check_suite() {
  case $1 in
    trixie | sid) ;;
    *) say "no suite '$1' (trixie, sid)"; exit 2 ;;
  esac
}

# A debootstrap of its own, unpacked from the archive's package: the host's apt lock is never
# taken, and the host's package set stays as it is.
fetch_debootstrap() {
  local tools
  tools=$1
  mkdir -p "$tools"
  chmod 0755 "$tools"  # apt's own user downloads into it
  (cd "$tools" && apt-get download debootstrap >/dev/null) || return 1
  dpkg -x "$tools"/debootstrap_*.deb "$tools/x"
}

# Whether a debootstrap is making ROOT now (this script's or anyone's).
debootstrapping() {
  local p
  for p in /proc/[0-9]*; do
    { tr '\0' ' ' <"$p/cmdline"; } 2>/dev/null | grep -q "debootstrap .*$1" && return 0
  done
  return 1
}

# Makes ROOT with debootstrap unless a finished one is there. A root being made now is waited
# for, never made twice.
make_root() {
  local suite root log waited tools rc
  suite=$1
  root=$CACHE/$suite
  log=$CACHE/$suite.log
  waited=0
  while debootstrapping "$root"; do
    [ $waited -gt 0 ] || say "waiting for the $suite root being made now ($log)"
    sleep 5
    waited=$((waited + 5))
    [ $waited -lt 1800 ] || { say "the $suite root is still not made after 30 min"; return 1; }
  done
  # A finished debootstrap leaves apt and dpkg's database; an interrupted one is made again.
  if [ -x "$root/usr/bin/apt-get" ] && [ -s "$root/var/lib/dpkg/status" ] &&
    ! [ -e "$root/debootstrap" ]; then
    return 0
  fi
  mkdir -p "$CACHE"
  tools=$(mktemp -d)
  if ! fetch_debootstrap "$tools"; then
    rm -rf "$tools"
    skip "cannot fetch debootstrap (apt-get download debootstrap): no network?"
  fi
  say "making the $suite root in $root (debootstrap --variant=minbase; a few minutes)"
  rm -rf "$root"
  rc=0
  DEBOOTSTRAP_DIR=$tools/x/usr/share/debootstrap "$tools/x/usr/sbin/debootstrap" \
    --variant=minbase --keyring="$KEYRING" "$suite" "$root" "$MIRROR" >"$log" 2>&1 || rc=$?
  echo "rc=$rc" >>"$log"
  rm -rf "$tools"
  if [ $rc -ne 0 ]; then
    tail -n 5 "$log" >&2
    if grep -qE 'Failed getting release file|Temporary failure resolving|Could not resolve' "$log"; then
      skip "cannot reach $MIRROR to make the $suite root (see $log)"
    fi
    say "debootstrap failed (see $log)"
    return 1
  fi
}

# Installs the compositor's packages into the root. Someone else may be installing into the
# same root: dpkg's lock is waited for, apt's list update retried.
install_packages() {
  local suite compositor root want missing p tries
  suite=$1
  compositor=$2
  root=$CACHE/$suite
  want=$(packages "$compositor")
  missing=""
  for p in $want; do
    chroot "$root" dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
      missing="$missing $p"
  done
  [ -n "$missing" ] || return 0
  # unstable's Release file may be past its Valid-Until date.
  echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/99brelvane-valid-until"
  say "installing$missing into the $suite root"
  tries=0
  until chroot "$root" apt-get -o DPkg::Lock::Timeout=900 update >>"$CACHE/$suite.log" 2>&1; do
    tries=$((tries + 1))
    [ $tries -lt 30 ] || skip "apt-get update fails in the $suite root (see $CACHE/$suite.log)"
    sleep 10
  done
  # Another install may hold dpkg's lock for longer than apt waits: it is waited for again.
  tries=0
  # shellcheck disable=SC2086  # a list of package names
  until chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 \
    install -y --no-install-recommends $missing >>"$CACHE/$suite.log" 2>&1; do
    tries=$((tries + 1))
    if [ $tries -ge 4 ] || ! tail -n 3 "$CACHE/$suite.log" | grep -q 'lock'; then
      tail -n 5 "$CACHE/$suite.log" >&2
      say "cannot install$missing (see $CACHE/$suite.log)"
      return 1
    fi
  done
}

prepare() {
  local t0 t1 t2
  check_suite "$1"
  packages "$2" >/dev/null
  [ "$(id -u)" -eq 0 ] || skip "the desktop roots need root (chroot, mounts, namespaces)"
  command -v unshare >/dev/null || skip "no unshare (util-linux)"
  mkdir -p "$CACHE"
  # One preparation of a root at a time (tests run in parallel); the lock ends with the shell.
  exec 9>"$CACHE/.$1.lock"
  flock 9
  t0=$(now)
  make_root "$1"
  t1=$(now)
  install_packages "$1" "$2"
  t2=$(now)
  exec 9>&-
  say "$1 $2 ready: root $((t1 - t0)) s, packages $((t2 - t1)) s"
}

# The pids of the processes in the network namespace `ns` (as readlink shows it).
in_namespace() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/ns/net" 2>/dev/null)" = "$1" ] && echo "${p#/proc/}"
  done
  return 0
}

run() {
  local suite compositor shared rc ns left p
  suite=$1
  compositor=$2
  shift 2
  [ "${1:-}" = "--" ] && shift
  [ $# -gt 0 ] || usage
  prepare "$suite" "$compositor"
  shared=$(mktemp -d /tmp/brelvane-desktops-XXXXXX)
  # Traversable by the sessions' unprivileged users (sway runs as nobody).
  chmod 0711 "$shared"
  rc=0
  MORVIK_DESKTOP_ROOT=$CACHE/$suite MORVIK_DESKTOPS_SCRIPT=$SELF TMPDIR=$shared \
    unshare -n -- sh -c 'readlink /proc/self/ns/net >"$TMPDIR/netns"; exec "$@"' sh "$@" || rc=$?
  ns=$(cat "$shared/netns" 2>/dev/null || true)
  if [ -n "$ns" ]; then
    left=$(in_namespace "$ns")
    if [ -n "$left" ]; then
      for p in $left; do say "left behind: $p $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)"; done
      # shellcheck disable=SC2086  # a list of pids
      kill -KILL $left 2>/dev/null || true
    fi
  fi
  # The mount points made for the shared folder inside the root.
  rmdir "$CACHE/$suite$shared" 2>/dev/null || true
  rm -rf "$shared"
  return $rc
}

# CMD inside ROOT, in a mount namespace of its own (the binds end with it): /proc, /sys, /dev
# and SHARED bound in, then run as USER (a uid; 0 stays root).
enter() {
  local root shared user
  root=$1
  shared=$2
  user=$3
  shift 3
  [ "${1:-}" = "--" ] && shift
  exec unshare -m --propagation private -- "$SELF" enter-namespace "$root" "$shared" "$user" "$@"
}

enter_namespace() {
  local root shared user d
  root=$1
  shared=$2
  user=$3
  shift 3
  for d in proc sys dev; do mount --rbind "/$d" "$root/$d"; done
  mkdir -p "$root$shared"
  mount --bind "$shared" "$root$shared"
  export PATH="$MORVIK_ENTER_PATH"
  unset MORVIK_ENTER_PATH
  if [ "$user" = 0 ]; then exec /usr/sbin/chroot "$root" "$@"; fi
  exec /usr/sbin/chroot --userspec="$user:$user" "$root" "$@"
}

# CMD under the compositor of SUITE (host: the host's own, as the tests run in CI).
under() {
  local suite compositor
  suite=$1
  compositor=$2
  shift 2
  if [ "$suite" = host ]; then "$@"; else run "$suite" "$compositor" -- "$@"; fi
}

# The rows of the matrix: the drop and undo through the program, and the command-line tool,
# under the compositor of SUITE (host, trixie or sid), on a native Wayland and an Xwayland
# window; KWin also at the scales 1.5 and 2. One line per test program and scale: the drag
# test's own MATRIX row, then each test's result.
matrix() {
  local suite compositor build log tests scales package root version scale t
  suite=$1
  compositor=$2
  build=$(readlink -f "${3:-$(dirname "$SELF")/../build/ci}")
  log=$build/desktops-$suite-$compositor.log
  case $compositor in
    kwin) tests="e2e/shell_drag_e2e_test tools/resize_shell_test"; scales="1 1.5 2" ;;
    sway) tests="e2e/sway_drag_e2e_test tools/resize_sway_test"; scales=1 ;;
    gnome) tests="e2e/shell_drag_e2e_test tools/resize_shell_test"; scales="1 1.5 2" ;;
    *) usage ;;
  esac
  package=$(packages "$compositor" | cut -d' ' -f1)
  root=""
  [ "$suite" = host ] || root=$CACHE/$suite
  version=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Version}' "$package" 2>/dev/null || true)
  for scale in $scales; do
    for t in $tests; do
      : >"$log"
      if [ "$compositor" = gnome ]; then
        MORVIK_GNOME=1 MORVIK_GNOME_SCALE=$scale under "$suite" "$compositor" "$build/tests/$t" \
          --gtest_filter='*GNOME*:ResizeUnderGnome.*' >>"$log" 2>&1 || true
      else
        MORVIK_KWIN_SCALE=$scale under "$suite" "$compositor" "$build/tests/$t" \
          --gtest_filter='-*GNOME*:*Gnome*' >>"$log" 2>&1 || true
      fi
      printf 'MATRIX %s %s %s | scale %s | %s\n' "$suite" "$compositor" "$version" "$scale" "${t#*/}"
      grep '^MATRIX' "$log" | sed 's/^MATRIX /  /' || true
      grep -E '^\[ +(OK|FAILED|SKIPPED) +\] [A-Za-z].*\(' "$log" | sed 's/ (.*//; s/^/  /' |
        sort -u || true
      grep -E 'left behind' "$log" || true
    done
  done
}

[ $# -ge 1 ] || usage
command=$1
shift
case $command in
  prepare) [ $# -eq 2 ] || usage; prepare "$@" ;;
  run) [ $# -ge 3 ] || usage; run "$@" ;;
  matrix)
    [ $# -ge 2 ] || usage
    [ "$1" = host ] || check_suite "$1"
    matrix "$@"
    ;;
  enter) [ $# -ge 4 ] || usage; enter "$@" ;;
  inside)
    [ $# -ge 4 ] || usage
    prepare "$1" "$2"
    root=$CACHE/$1
    shared=$3
    shift 3
    enter "$root" "$shared" 0 "$@"
    ;;
  enter-namespace) enter_namespace "$@" ;;
  *) usage ;;
esac
