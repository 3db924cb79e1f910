#!/usr/bin/env bash
# The main job: sets up a fresh Debian machine and builds Tolvane. Where an X display is at hand
# it shows the saver full screen (move the mouse or click to end it); where none is, it records
# a 20-second demo of the full-screen saver on the sample desktop to tolvane-demo.webp in the
# repository root. `--record` forces the recording.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default
tolvane=./build/default/platform/linux/tolvane

display_usable() {
  [ -n "${DISPLAY:-}" ] && command -v xdpyinfo >/dev/null && xdpyinfo >/dev/null 2>&1
}

if [ "${1:-}" != "--record" ] && display_usable; then
  echo "Showing Tolvane full screen on $DISPLAY; move the mouse or click to end it."
  exec "$tolvane" /s
fi
out="$PWD/tolvane-demo.webp"
"$tolvane" --record "$out" --seconds 20
echo "The demo is in $out (open it in a web browser or an image viewer)."
