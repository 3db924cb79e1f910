#!/usr/bin/env bash
# Measures the Wayland saver's /s from outside its process on headless sway (pixman) with one
# output, for comparison with tools/xbench on Xvfb at the same size:
#   cpu_pct    the saver's CPU (user + system, /proc) over SECONDS, from one second in
#   sway_pct   the compositor's CPU over the same span
#   hwm_mb     the saver's VmHWM at the end
#   full_ms    exec to the first commit that damages the whole output (a second run, traced
#              with WAYLAND_DEBUG, whose timestamps share the clock of `date`)
#   p50_ms p99_ms  intervals between the traced run's commits
# Usage: tools/wlbench/run.sh TOLVANE SECONDS [WxH] [SPEED]   (as root it runs as a user of its own,
# since sway refuses root)
set -euo pipefail
tolvane=$(readlink -f "$1"); seconds=$2; size=${3:-1280x800}; speed=${4:-5}
if [ "$(id -u)" -eq 0 ]; then
  id tolvane-wl >/dev/null 2>&1 || useradd -m -s /bin/bash tolvane-wl
  work=$(mktemp -d /tmp/tolvane-wlbench.XXXXXX)
  cp "$tolvane" "$0" "$work/" && chmod 755 "$work" "$work"/* && chown tolvane-wl "$work"
  runuser -u tolvane-wl -- env -i PATH=/usr/bin:/bin HOME="$work" bash "$work/run.sh" "$work/tolvane" "$seconds" "$size" "$speed"
  status=$?; rm -rf "$work"; exit $status
fi
work=$(mktemp -d); pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
export XDG_RUNTIME_DIR=$work XDG_CONFIG_HOME=$work WAYLAND_DISPLAY=wayland-1
printf '[Tolvane]\nSpeed=%s\n' "$speed" >"$work/Quindle.ini"
echo "output HEADLESS-1 mode $size bg #336699 solid_color" >"$work/sway.config"
WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway -c "$work/sway.config" >"$work/sway.log" 2>&1 &
sway=$!; pids+=("$sway")
for _ in $(seq 100); do [ -S "$work/wayland-1" ] && break; sleep 0.1; done
sleep 0.5
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
"$tolvane" /s 2>"$work/saver.err" & saver=$!; pids+=("$saver")
sleep 1
c0=$(ticks "$saver") s0=$(ticks "$sway") t0=$(date +%s%N)
sleep "$seconds"
c1=$(ticks "$saver") s1=$(ticks "$sway") t1=$(date +%s%N)
hwm=$(awk '/VmHWM/ {print $2}' "/proc/$saver/status")
kill "$saver"; wait "$saver" 2>/dev/null || true
span=$(( (t1 - t0) / 1000000 ))
# The traced run: WAYLAND_DEBUG stamps each message with the wall clock's microseconds mod 2^32.
start=$(date +%s%6N)
WAYLAND_DEBUG=client "$tolvane" /s 2>"$work/trace" & saver=$!; pids+=("$saver")
sleep 4
kill "$saver"; wait "$saver" 2>/dev/null || true
w=${size%x*} h=${size#*x}
w=${size%x*} h=${size#*x}
awk -v w="$w" -v h="$h" '
  /-> wl_surface@[0-9]+\.damage_buffer\(0, 0, / { if (index($0, "(0, 0, " w ", " h ")")) full = 1 }
  /-> wl_surface@[0-9]+\.commit\(\)/ {
    match($0, /[0-9]+\.[0-9]+\]/); t = substr($0, RSTART, RLENGTH - 1) + 0
    if (full && !seen) { seen = 1; print "first", t }
    if (seen) { if (last) print "gap", t - last; last = t }
  }' "$work/trace" >"$work/commits"
base=$(awk -v s="$start" 'BEGIN { printf "%.3f", (s % 4294967296) / 1000 }')
first=$(awk '$1 == "first" {print $2}' "$work/commits")
awk '$1 == "gap" {print $2}' "$work/commits" | sort -n >"$work/gaps"
n=$(wc -l <"$work/gaps")
pick() { sed -n "$(( n * $1 / 100 + 1 ))p" "$work/gaps"; }
awk -v c=$(( c1 - c0 )) -v s=$(( s1 - s0 )) -v hz="$hz" -v span="$span" -v hwm="$hwm" -v first="$first" \
    -v base="$base" -v p50="$(pick 50)" -v p99="$(pick 99)" -v n="$n" 'BEGIN {
  printf "cpu_pct=%.2f sway_pct=%.2f hwm_mb=%.1f full_ms=%.0f p50_ms=%.1f p99_ms=%.1f commits=%d\n",
    c * 100000 / hz / span, s * 100000 / hz / span, hwm / 1024, first - base, p50, p99, n + 1 }'
