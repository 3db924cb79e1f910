#!/usr/bin/env bash
# Measures the Wayland saver's /s from outside its process on headless sway (pixman) with one
# output, beside the X11 saver on Xvfb at the same size, in interleaved rounds of the same run,
# both pinned to the same cores:
#   cpu_us_per_frame  the saver's CPU per frame (schedstat of every thread), from 1.5 s in
#   wake_per_frame    its voluntary context switches per frame
#   peer_us_per_frame the compositor's (sway's) or the X server's CPU per frame over that span
#   hwm_mb            the saver's VmHWM at the end
# and, for the Wayland saver, from one more run traced with WAYLAND_DEBUG (whose timestamps
# share the clock of `date`):
#   full_ms           exec to the first commit that damages the whole output
#   p50_ms p99_ms     intervals between its commits
# The summary gives the medians over the rounds and the ratios Wayland / X11 taken per round
# (median and range).
# Usage: tools/wlbench/run.sh TOLVANE[,TOLVANE...] SECONDS [WxH] [SPEED] [RUN OPTIONS...]
# Several builds, comma-separated, run in the same rounds one after the other (rows and summaries
# marked -b1, -b2, ... in that order), each one's ratios taken against its own X11 run.
# Env: ROUNDS=3, CORES=3; OUTPUTS="WxH@SCALE ..." gives sway those outputs side by side instead
# of one of WxH (the X11 saver then gets one screen as wide as all of them in device pixels and
# as high as the highest). As root it runs as a user of its own, since sway refuses root.
set -euo pipefail
IFS=, read -r -a builds <<<"$1"
for i in "${!builds[@]}"; do builds[$i]=$(readlink -f "${builds[$i]}"); done
seconds=$2; size=${3:-1280x800}; speed=${4:-5}
shift $(($# < 4 ? $# : 4))
rounds=${ROUNDS:-3}; cores=${CORES:-3}
source "$(dirname "$0")/as_user.sh"
if [ "$(id -u)" -eq 0 ]; then
  stage_as_user tolvane-wlbench "$0" "${builds[@]}"
  status=0
  runuser -u tolvane-wl -- env -i PATH=/usr/bin:/bin HOME="$work" ROUNDS="$rounds" CORES="$cores" OUTPUTS="${OUTPUTS:-}" \
    bash "$work/run.sh" "$(IFS=,; echo "${copies[*]}")" "$seconds" "$size" "$speed" "$@" || status=$?
  rm -rf "$work"; exit $status
fi
begin_run "$speed"
delay_ms=$((3 + (10 - speed) * (10 - speed)))
outputs=(${OUTPUTS:-$size@1})
: >"$work/sway.config"
x=0 n=0 wide=0 high=0
for o in "${outputs[@]}"; do
  mode=${o%@*} scale=${o#*@} n=$((n + 1))
  echo "output HEADLESS-$n mode $mode position $x 0 scale $scale bg #336699 solid_color" >>"$work/sway.config"
  x=$((x + ${mode%x*} / scale)) wide=$((wide + ${mode%x*}))
  [ "${mode#*x}" -gt "$high" ] && high=${mode#*x}
done
[ -n "${OUTPUTS:-}" ] && size=${wide}x$high
WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway -c "$work/sway.config" >"$work/sway.log" 2>&1 &
sway=$!; pids+=("$sway")
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/xdisplay" >"$work/xvfb.log" 2>&1 &
xvfb=$!; pids+=("$xvfb")
for _ in $(seq 100); do [ -S "$work/wayland-1" ] && [ -s "$work/xdisplay" ] && break; sleep 0.1; done
xdisplay=:$(head -1 "$work/xdisplay")
for ((i = 2; i <= n; i++)); do
  WAYLAND_DISPLAY=wayland-1 SWAYSOCK=$(ls "$work"/sway-ipc.*.sock | head -1) swaymsg create_output >/dev/null
done
sleep 0.5

run_ns() { awk '{s += $1} END {print s}' /proc/"$1"/task/*/schedstat; }
switches() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$1/status"; }
# measure LABEL PEER_PID TOLVANE ENV_ARGS...: one row of the saver run with ENV, its figures kept
# for the summary.
measure() {
  local label=$1 peer=$2 tolvane=$3 saver c0 p0 v0 c1 p1 v1 t0 t1 hwm
  shift 3
  env "$@" taskset -c "$cores" "$tolvane" /s "${options[@]}" 2>>"$work/saver.err" &
  saver=$!; pids+=("$saver")
  sleep 1.5
  c0=$(run_ns "$saver") p0=$(run_ns "$peer") v0=$(switches "$saver") t0=$(date +%s%N)
  sleep "$seconds"
  c1=$(run_ns "$saver") p1=$(run_ns "$peer") v1=$(switches "$saver") t1=$(date +%s%N)
  hwm=$(awk '/VmHWM/ {print $2}' "/proc/$saver/status")
  kill "$saver"; wait "$saver" 2>/dev/null || true
  awk -v label="$label" -v c=$((c1 - c0)) -v p=$((p1 - p0)) -v v=$((v1 - v0)) -v span=$((t1 - t0)) \
      -v delay="$delay_ms" -v hwm="$hwm" 'BEGIN {
    frames = span / 1e6 / delay
    printf "%s cpu_us_per_frame=%.1f wake_per_frame=%.2f peer_us_per_frame=%.1f hwm_mb=%.1f\n",
      label, c / 1000 / frames, v / frames, p / 1000 / frames, hwm / 1024 }' | tee -a "$work/rows"
}
options=("$@")
# The mark of build K in rows and summaries: none where there is one build.
mark() { [ "${#builds[@]}" -gt 1 ] && echo "-b$(($1 + 1))" || true; }
for round in $(seq "$rounds"); do
  for i in "${!builds[@]}"; do
    measure "r$round x11$(mark "$i")" "$xvfb" "${builds[$i]}" -u WAYLAND_DISPLAY DISPLAY="$xdisplay"
    measure "r$round wayland$(mark "$i")" "$sway" "${builds[$i]}" -u DISPLAY WAYLAND_DISPLAY=wayland-1
  done
done

# The traced run, one for each build: WAYLAND_DEBUG stamps each message with the wall clock's
# microseconds mod 2^32.
# The first output's whole buffer.
first_mode=${outputs[0]%@*}
w=${first_mode%x*} h=${first_mode#*x}
for i in "${!builds[@]}"; do
  start=$(date +%s%6N)
  env -u DISPLAY WAYLAND_DISPLAY=wayland-1 WAYLAND_DEBUG=client "${builds[$i]}" /s "${options[@]}" 2>"$work/trace" & saver=$!; pids+=("$saver")
  sleep 4
  kill "$saver"; wait "$saver" 2>/dev/null || true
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
  echo "wayland$(mark "$i") traced full_ms=$(awk -v f="$first" -v b="$base" 'BEGIN {printf "%.0f", f - b}') p50_ms=$(pick 50) p99_ms=$(pick 99) commits=$((n + 1))"
done

awk '
  function field(line, name,   i, n, kv) {
    n = split(line, kv, /[ =]/)
    for (i = 1; i < n; i++) if (kv[i] == name) return kv[i + 1] + 0
    return -1
  }
  function spread(list,   a, n, i, j, t) {
    n = split(list, a, " ")
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n ? sprintf("%.2f (%.2f-%.2f)", a[int((n + 1) / 2)], a[1], a[n]) : "-"
  }
  { for (k = 1; k <= 4; k++) { name = k == 1 ? "cpu_us_per_frame" : k == 2 ? "wake_per_frame" : k == 3 ? "peer_us_per_frame" : "hwm_mb"
      v[$2, name] = v[$2, name] " " field($0, name); by[$1, $2, name] = field($0, name) }
    rounds[$1] = 1
    mark = $2; sub(/^(x11|wayland)/, "", mark)
    if (!(mark in seen)) { seen[mark] = 1; marks[++nmarks] = mark } }
  END {
    for (m = 1; m <= nmarks; m++) {
      mark = marks[m]
      for (b = 1; b <= 2; b++) {
        id = (b == 1 ? "x11" : "wayland") mark
        printf "summary %-11s cpu/frame %s us  wakes/frame %s  peer/frame %s us  hwm %s MB\n", id,
          spread(v[id, "cpu_us_per_frame"]), spread(v[id, "wake_per_frame"]), spread(v[id, "peer_us_per_frame"]),
          spread(v[id, "hwm_mb"])
      }
      for (k = 1; k <= 3; k++) {
        name = k == 1 ? "cpu_us_per_frame" : k == 2 ? "peer_us_per_frame" : "hwm_mb"
        list = ""
        for (r in rounds)
          if (by[r, "x11" mark, name] > 0) list = list " " by[r, "wayland" mark, name] / by[r, "x11" mark, name]
        printf "summary wayland%s / x11%s, %s: %s\n", mark, mark, name, spread(list)
      }
    }
  }' "$work/rows"
