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
# A list whose first line is "# without recommends" is installed without the packages its
# packages recommend (gnome-shell's would bring a display manager and the whole desktop).
plain=() bare=()
for list in "${lists[@]}"; do
  if [ "$(head -1 "$list")" = "# without recommends" ]; then bare+=("$list"); else plain+=("$list"); fi
done
updated=0
install_lists() {  # install_lists [APT OPTION] -- LIST...
  local option=() p
  [ "$1" != -- ] && { option=("$1"); shift; }
  shift
  [ $# -gt 0 ] || return 0
  read -r -a packages <<<"$(sed 's/#.*//' "$@" | tr '\n' ' ')"
  missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    [ $updated = 1 ] || { apt_get update -qq; updated=1; }
    apt_get install -y -qq "${option[@]}" "${missing[@]}"
  fi
}
install_lists -- "${plain[@]}"
install_lists --no-install-recommends -- "${bare[@]}"
