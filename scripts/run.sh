#!/bin/sh
# Builds the program, its helpers and its tools, and starts the program. Without a desktop
# (no DISPLAY), it starts a virtual X display with a window manager first and says how to
# look at it.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset release
# The program, the helpers it starts from beside itself (downloads, the desktop's proxy
# settings), and the command-line tools the README shows next.
cmake --build --preset release --target brelvane brelvane-fetch brelvane-desktop-proxy brelvane-resize brelvane-reg
BIN=build/release/src/app/brelvane

if [ -n "${DISPLAY:-}" ]; then
  exec "$BIN"
fi

# No display: a virtual one on the first free number, with openbox.
n=99
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
export DISPLAY=":$n"
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
XVFB=$!
trap 'kill $XVFB 2>/dev/null || true' EXIT INT TERM
i=0
until xdpyinfo >/dev/null 2>&1; do
  i=$((i + 1)); [ $i -gt 100 ] && { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
openbox >/dev/null 2>&1 &
cat <<MSG
No desktop was found, so Brelvane runs on the virtual X display $DISPLAY (Xvfb with openbox).
To see it, take a screenshot from another terminal:
  DISPLAY=$DISPLAY import -window root /tmp/brelvane.png
To drag a size onto a window there, start one first, e.g.:  DISPLAY=$DISPLAY xterm &
Stop the program with Ctrl+C.
MSG
"$BIN"
