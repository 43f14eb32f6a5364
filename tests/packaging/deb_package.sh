#!/bin/sh
# deb_package.sh CPACK BUILD_DIR OUT_DIR
# Makes the Debian package of the build with CPack in OUT_DIR and unpacks it there:
#   OUT_DIR/brelvane_*.deb, root/ (its files), control (its fields), listing (dpkg-deb -c).
set -eu
cpack=$1
build=$2
out=$3
rm -rf "$out"
mkdir -p "$out"
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  exit 1
fi
set -- "$out"/brelvane_*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "CPack made no brelvane_*.deb:"
  cat "$out/cpack.log"
  exit 1
fi
dpkg-deb -x "$1" "$out/root"
dpkg-deb -f "$1" >"$out/control"
dpkg-deb -c "$1" >"$out/listing"
echo "made $(basename "$1")"
cat "$out/control"
