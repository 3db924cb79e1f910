#!/usr/bin/env bash
# The main job: sets up a fresh Debian machine, builds Tolvane and records a 20-second demo of
# the full-screen saver on the sample desktop to tolvane-demo.webp in the repository root.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default
out="$PWD/tolvane-demo.webp"
./build/default/platform/linux/tolvane --record "$out" --seconds 20
echo "The demo is in $out (open it in a web browser or an image viewer)."
