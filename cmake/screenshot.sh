#!/bin/sh
# screenshot.sh PROGRAM OUT.png
# Starts the program on a fresh settings store on an Xvfb display of its own (no window
# manager, so the picture is the window alone) and writes its main window to OUT.png once it
# is mapped and has stopped changing. No download is made: the helper named by
# BRELVANE_FETCH fails at once, so the picture does not depend on the network.
set -eu
program=$1
out=$2
tmp=$(mktemp -d)
xvfb=
app=
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
i=0
until [ -s "$tmp/display" ]; do
  kill -0 "$xvfb" 2>/dev/null || { cat "$tmp/xvfb.log" >&2; exit 1; }
  i=$((i + 1)); [ $i -le 300 ] || { echo "screenshot.sh: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
DISPLAY=":$(cat "$tmp/display")"
export DISPLAY

mkdir -p "$tmp/home" "$tmp/config" "$tmp/xdg"
env -u WAYLAND_DISPLAY -u http_proxy -u HTTP_PROXY -u https_proxy -u all_proxy \
  HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_CONFIG_DIRS="$tmp/xdg" \
  XDG_SESSION_TYPE=x11 BRELVANE_WINDOW_SYSTEM=x11 BRELVANE_FETCH=/bin/false \
  QT_QPA_PLATFORM=xcb LANG=C.UTF-8 "$program" >"$tmp/program.log" 2>&1 &
app=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Brelvane' | head -n 1) || {
  echo "screenshot.sh: the main window did not show" >&2
  cat "$tmp/program.log" >&2
  exit 1
}
# Painting follows the map: the picture is taken when two grabs in a row have the same
# pixels.
import -window "$window" "ppm:$tmp/a.ppm"
i=0
while :; do
  import -window "$window" "ppm:$tmp/b.ppm"
  cmp -s "$tmp/a.ppm" "$tmp/b.ppm" && break
  mv "$tmp/b.ppm" "$tmp/a.ppm"
  i=$((i + 1)); [ $i -le 50 ] || { echo "screenshot.sh: the window kept changing" >&2; exit 1; }
done
# Without time stamps, so that the same window gives the same file.
import -window "$window" -strip -define png:exclude-chunks=date,time "png:$tmp/shot.png"
mv "$tmp/shot.png" "$out"
