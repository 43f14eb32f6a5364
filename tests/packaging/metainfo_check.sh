#!/bin/sh
# metainfo_check.sh METAINFO DESKTOP_ENTRY [SCREENSHOT]
# appstreamcli's verdict on the metainfo (no warning, no error; the network is not asked),
# the French summary the same as the desktop entry's comment, and the screenshot the build
# took, when it took one, a picture of a drawn window rather than of an empty screen.
set -eu
metainfo=$1
desktop=$2
screenshot=${3:-}
status=0

out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || status=1
printf '%s\n' "$out"
if printf '%s\n' "$out" | grep -q '^[EW]: '; then status=1; fi

summary=$(sed -n 's:.*<summary xml\:lang="fr">\(.*\)</summary>.*:\1:p' "$metainfo")
comment=$(sed -n 's/^Comment=//p' "$desktop")
if [ "$summary" != "$comment" ]; then
  echo "FAIL: the French summary '$summary' is not the desktop entry's comment '$comment'"
  status=1
fi

if [ -n "$screenshot" ]; then
  read -r width height colours <<EOF_SIZE
$(identify -format '%w %h %k' "$screenshot")
EOF_SIZE
  echo "screenshot: ${width}x$height, $colours colours"
  # The main window is a tool bar and a row of sizes: wide and low, in many colours.
  if [ "$width" -lt 300 ] || [ "$height" -lt 30 ] || [ "$colours" -lt 16 ]; then
    echo "FAIL: the screenshot shows no drawn main window"
    status=1
  fi
fi
exit $status
