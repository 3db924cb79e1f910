#!/usr/bin/env bash
# Installs every Debian package that the build and the tests need: the lists in scripts/deps/*.txt
# (one or more names a line, # starts a comment). With --windows also scripts/deps/windows/*.txt,
# for which the i386 architecture is added (Wine's 32-bit half).
set -euo pipefail
cd "$(dirname "$0")"
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
apt_get() { DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get -o DPkg::Lock::Timeout=900 "$@"; }

lists=(deps/*.txt)
if [ "${1:-}" = "--windows" ]; then
  lists+=(deps/windows/*.txt)
  dpkg --print-foreign-architectures | grep -qx i386 || {
    $sudo_cmd dpkg --add-architecture i386
    apt_get update -qq
  }
fi
read -r -a packages <<<"$(sed 's/#.*//' "${lists[@]}" | tr '\n' ' ')"
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt_get update -qq
  apt_get install -y -qq "${missing[@]}"
fi
