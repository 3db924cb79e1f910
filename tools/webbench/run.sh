#!/usr/bin/env bash
# The page against the native programs in one run, at one size and speed: the page in Debian's
# chromium (tools/webbench/webbench.js: CPU per frame of each browser process, page load to first
# frame), then the X11 saver on Xvfb through tools/xbench (its cpu_us_per_frame row), then the
# recorder's CPU per frame (drawing in virtual time plus writing PNG frames). Every measured
# program is pinned to the cores CORES with taskset.
# Usage: tools/webbench/run.sh SECONDS [WxH] [SPEED]   (after cmake --build --preset web and default)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:?seconds}; size=${2:-1280x720}; speed=${3:-5}; cores=${CORES:-3}
work=$(mktemp -d)
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory build/web >"$work/http.log" 2>&1 &
server=$!
trap 'kill "$server"; rm -rf "$work"' EXIT
sleep 0.5
echo "== page files"
stat -c '%n %s' build/web/index.html build/web/page.js build/web/page.css build/web/tolvane.js build/web/tolvane.wasm
echo "== the page in chromium, $size, speed $speed"
taskset -c "$cores" node tools/webbench/webbench.js "http://127.0.0.1:$port/index.html" "$seconds" "$size" "$speed"
echo "== the X11 saver on Xvfb (tools/xbench)"
SIZES=$size SPEEDS=$speed ROUNDS=1 CORES=$cores bash tools/xbench/run.sh build/default/tools/xbench/xwatch "$seconds" \
  build/default/platform/linux/tolvane 2>&1 | grep -E 'tolvane#1' | head -2
echo "== the recorder, $size, speed $speed, PNG frames"
frames=$(( seconds * 1000 / (3 + (10 - speed) * (10 - speed)) ))
XDG_CONFIG_HOME=$work taskset -c "$cores" /usr/bin/time -f 'recorder cpu_s=%U+%S' build/default/platform/linux/tolvane \
  --record "$work/rec/" --seed 856 --frames "$frames" --size "$size" --speed "$speed" 2>&1 | tail -2
echo "recorder frames=$frames"
