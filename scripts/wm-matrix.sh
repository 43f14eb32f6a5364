#!/bin/sh
# Runs the drag-and-undo matrix under KWin (X11) and Mutter (X11) as well as the managers of
# the test run, then under a headless GNOME Shell (Wayland, with the program's extension), and
# prints one row per manager. By hand: their packages are large for CI. Installs them first (as
# root, or through sudo).
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
missing=""
for p in kwin-x11 mutter gnome-shell; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
cmake --preset ci
cmake --build --preset ci --target app_e2e_test app_placement_e2e_test shell_drag_e2e_test \
  resize_shell_test
status=0
MORVIK_EXTRA_MANAGERS="kwin mutter" ./build/ci/tests/app/app_e2e_test \
  --gtest_filter='Managers/*' >build/ci/wm-matrix.log 2>&1 || status=$?
# Where the windows come back after restarts, under the same managers.
MORVIK_EXTRA_MANAGERS="kwin mutter" ./build/ci/tests/app/app_placement_e2e_test \
  --gtest_filter='Managers/*' >>build/ci/wm-matrix.log 2>&1 || status=$?
# GNOME Shell (Wayland): the drop and undo through the program, and the command-line tool
# (with the extension refusing gdbus and serving the tool), under the host's GNOME Shell (43 on
# Debian 12) and, with scripts/desktops.sh, GNOME 48 (Debian 13) and 51 (unstable) in their
# roots, each at the scales 1, 1.5 and 2 (MORVIK_GNOME_SUITES and MORVIK_GNOME_SCALES choose).
for suite in ${MORVIK_GNOME_SUITES:-host trixie sid}; do
  for scale in ${MORVIK_GNOME_SCALES:-1 1.5 2}; do
    under=""
    [ "$suite" = host ] || under="./scripts/desktops.sh run $suite gnome --"
    echo "MATRIX GNOME Shell of $suite, scale $scale" >>build/ci/wm-matrix.log
    for t in e2e/shell_drag_e2e_test tools/resize_shell_test; do
      # shellcheck disable=SC2086  # the launcher's words
      MORVIK_GNOME=1 MORVIK_GNOME_SCALE=$scale $under "./build/ci/tests/$t" \
        --gtest_filter='*GNOME*:ResizeUnderGnome.*' >>build/ci/wm-matrix.log 2>&1 || status=$?
    done
  done
done
grep '^MATRIX' build/ci/wm-matrix.log | sed 's/^MATRIX //'
grep -E '^MATRIX GNOME|^\[ +(OK|FAILED) +\] (Managers/Placement|Shells/.*GNOME|ResizeUnderGnome)' \
  build/ci/wm-matrix.log || true
grep -E '^\[  FAILED  \]|Failure|wanted' build/ci/wm-matrix.log || true
exit $status
