#!/usr/bin/env bash
# Installs every Debian package that the build and the tests need.
set -euo pipefail
packages=(cmake ninja-build g++ libgtest-dev libgmock-dev pkg-config
          libwebp-dev libpng-dev libjpeg-dev)  # the recorder: WebP out, PNG and JPEG in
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
