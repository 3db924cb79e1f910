#!/usr/bin/env bash
# Installs every Debian package that the build and the tests need.
set -euo pipefail
packages=(cmake ninja-build g++ libgtest-dev libgmock-dev pkg-config
  libwebp-dev libpng-dev libjpeg-dev  # the recorder: WebP out, PNG and JPEG in
  # the Linux program: Qt 6 Widgets, the xcb calls beside it, and a font for its labels
  qt6-base-dev libxcb1-dev libxcb-shm0-dev libxcb-screensaver0-dev fonts-dejavu-core
  # its tests: a private X server, monitors (xrandr), synthetic input and the cursor's image
  xvfb xauth x11-xserver-utils libxcb-xtest0-dev libxcb-xfixes0-dev
  # the main job: is there a display to show the saver on
  x11-utils)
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

# With --windows: the MinGW-w64 cross compilers, and Wine (64- and 32-bit) in a private X server
# with input, screenshots and image comparison for the tests of Tolvane.scr.
if [ "${1:-}" = "--windows" ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  dpkg --print-foreign-architectures | grep -qx i386 || {
    $sudo_cmd dpkg --add-architecture i386
    $sudo_cmd apt-get update -qq
  }
  windows_packages=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 wine32
    xvfb xdotool imagemagick procps)
  missing=()
  for p in "${windows_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
  fi
fi
