#!/bin/sh
# deb_lintian.sh DEB_DIR: lintian's verdict on the package deb_package.sh made.
# Fails on any error or warning; the tags left on purpose are overridden in the package.
set -eu
set -- "$1"/brelvane_*.deb
out=$(lintian --fail-on error,warning --display-info "$1" 2>&1) && status=0 || status=$?
printf '%s\n' "$out"
# Warnings fail too, whichever exit status this lintian gives them.
if printf '%s\n' "$out" | grep -q '^[EW]: '; then
  exit 1
fi
exit "$status"
