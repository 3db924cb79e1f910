#!/usr/bin/env bash
# The main job: sets up a fresh Debian machine and builds Tolvane. Where a display (a Wayland
# compositor or an X server) is at hand it shows the saver full screen (move the mouse or click
# to end it); where none is, it records a 34-second demo of the full-screen saver on the sample
# desktop to tolvane-demo.webp in the repository root. `--record` forces the recording.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default
tolvane=./build/default/platform/linux/tolvane

x_display_usable() {
  [ -n "${DISPLAY:-}" ] && command -v xdpyinfo >/dev/null && xdpyinfo >/dev/null 2>&1
}
# A Wayland compositor's socket: WAYLAND_DISPLAY is a path, or a name in XDG_RUNTIME_DIR.
wayland_display_usable() {
  local socket=${WAYLAND_DISPLAY:-}
  [ -n "$socket" ] || return 1
  [ "${socket#/}" != "$socket" ] || socket=${XDG_RUNTIME_DIR:-/nonexistent}/$socket
  [ -S "$socket" ]
}
display_usable() { wayland_display_usable || x_display_usable; }

if [ "${1:-}" != "--record" ] && display_usable; then
  echo "Showing Tolvane full screen; move the mouse or click to end it."
  exec "$tolvane" /s
fi
out="$PWD/tolvane-demo.webp"
# Speed 7 (12 ms a frame; some viewers slow frames of 10 ms or less down), every utensil at
# frequency 5 whatever the saved settings say, and a seed whose first seven passes bring all
# seven utensils: the stirring spoon, spatula, rolling pin, knife, smearing spoon, shaker and
# hand mixer, the last ending at 33.3 s.
"$tolvane" --record "$out" --seconds 34 --seed 856 --speed 7 --spoon-stir 5 --spoon-smear 5 \
  --shaker 5 --knife 5 --rolling-pin 5 --mixer 5 --spatula 5
echo "The demo is in $out (open it in a web browser or an image viewer)."
