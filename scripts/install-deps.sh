#!/bin/sh
# Installs every Debian package that building, running and testing the program needs.
# Idempotent: packages already present are left as they are.
set -eu
PACKAGES="
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-translations-l10n
  libx11-dev libxtst-dev libxdamage-dev
  libxrandr-dev
  nodejs
  libcurl4-openssl-dev libseccomp-dev
  libproxy-dev libproxy1-plugin-gsettings dconf-gsettings-backend dconf-cli
  libsqlite3-dev sqlite3
  xvfb xauth openbox x11-apps x11-utils xterm xdotool imagemagick
  xfwm4 xfconf dbus-daemon i3-wm wmctrl
  sway foot xwayland
  kwin-wayland kwin-decoration-oxygen zenity plasma-wayland-protocols libwayland-dev
  wayland-protocols
  desktop-file-utils
  xserver-xorg-core
  xserver-xorg-video-dummy
  x11-xserver-utils
  tinyproxy python3
  lintian appstream bash-completion man-db
  fonts-dejavu-core fonts-liberation2
"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  # Waits for another apt run on the same system instead of failing at once.
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y \
    --no-install-recommends $missing
fi
