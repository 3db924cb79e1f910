#!/usr/bin/env bash
# Soak: the Linux saver full screen (/s) at speed 9 on a private Xvfb for a long run, sampling its
# resident memory, open descriptors and X resources (xrestop) at a fixed interval. Passes when
# nothing grows after the first minute. Not part of CI.
#
#   tools/soak.sh [SECONDS] [INTERVAL] [BINARY]     (default 600 30 build/default/platform/linux/tolvane)
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
interval=${2:-30}
binary=${3:-build/default/platform/linux/tolvane}
[ -x "$binary" ] || { echo "FAIL soak: no $binary (cmake --build --preset default)"; exit 1; }
command -v xrestop >/dev/null || { echo "FAIL soak: xrestop missing (apt-get install xrestop)"; exit 1; }

work=$(mktemp -d /tmp/tolvane-soak.XXXXXX)
source scripts/lib/xvfb.sh
saver_pid=""
cleanup() {
  [ -n "$saver_pid" ] && kill "$saver_pid" 2>/dev/null
  stop_xvfb
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb "$work" 1024x768x24 || exit 1
xdisplay=$DISPLAY

# Speed 9 and every utensil, in a settings directory of its own.
mkdir -p "$work/config"
printf '[Tolvane]\nSpeed=9\nFreqs=9999999\n' >"$work/config/Quindle.ini"
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" "$binary" /s >"$work/saver.log" 2>&1 &
saver_pid=$!
sleep 2

# The saver's X resources from xrestop: windows, GCs, pixmaps, other resources, pixmap bytes.
# Xvfb gives xrestop no pid, so the client is found by its name; its clients are summed.
x_resources() {
  xrestop -display "$xdisplay" -b -m 1 2>/dev/null | awk '
    /^[0-9]+ - / { ours = ($0 ~ /tolvane/); next }
    !ours { next }
    /windows *:/ { w += $3 } /GCs *:/ { g += $3 } /pixmaps *:/ { p += $3 }
    /fonts *:|pictures *:|glyphsets *:|colormaps *:|passive grabs *:|cursors *:|unknowns *:/ { o += $NF }
    /pixmap bytes *:/ { pm += $4 }
    END { if (w == "") print "? ? ? ? ?"; else print w + 0, g + 0, p + 0, o + 0, pm + 0 }'
}

printf '%6s %9s %4s %8s %4s %7s %6s %12s\n' "s" "rss_kib" "fds" "windows" "gcs" "pixmaps" "other" "pixmap_bytes" | tee "$work/samples"
start=$(date +%s)
while :; do
  now=$(( $(date +%s) - start ))
  kill -0 "$saver_pid" 2>/dev/null || { echo "FAIL soak: the saver ended after ${now} s"; cat "$work/saver.log"; exit 1; }
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$saver_pid/status")
  fds=$(ls "/proc/$saver_pid/fd" | wc -l)
  read -r w g p o pm <<<"$(x_resources "$saver_pid")"
  printf '%6d %9d %4d %8s %4s %7s %6s %12s\n' "$now" "$rss" "$fds" "$w" "$g" "$p" "$o" "$pm" | tee -a "$work/samples"
  [ "$now" -ge "$seconds" ] && break
  sleep $(( interval - ( ( $(date +%s) - start ) % interval ) ))
done

# From the first minute on: descriptors and X resources the same, memory within 2 MiB.
awk -v settle=60 'NR > 1 && $1 >= settle {
    n++; if (n == 1) { rss0 = $2; key0 = $3 " " $4 " " $5 " " $6 " " $7 " " $8 }
    if ($2 - rss0 > grow) grow = $2 - rss0
    if ($3 " " $4 " " $5 " " $6 " " $7 " " $8 != key0) changed = changed " at " $1 " s"
  } END {
    if (n < 2) { print "FAIL soak: too few samples"; exit 1 }
    if (changed != "" || grow > 2048) { printf "FAIL soak: growth (rss +%d KiB; descriptors or X resources changed%s)\n", grow, changed; exit 1 }
    printf "PASS soak: %d samples from %d s on, rss +%d KiB at most, descriptors and X resources unchanged\n", n, settle, grow
  }' "$work/samples"
