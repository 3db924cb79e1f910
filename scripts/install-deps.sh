#!/usr/bin/env bash
# Installs every Debian package that the build and the tests need.
set -euo pipefail
packages=(cmake ninja-build g++ libgtest-dev libgmock-dev pkg-config
  # the Linux program: Qt 6 Widgets, the xcb calls beside it, and a font for its labels
  qt6-base-dev libxcb1-dev libxcb-shm0-dev libxcb-screensaver0-dev fonts-dejavu-core
  # its tests: a private X server, monitors (xrandr), synthetic input and the cursor's image
  xvfb xauth x11-xserver-utils libxcb-xtest0-dev libxcb-xfixes0-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
