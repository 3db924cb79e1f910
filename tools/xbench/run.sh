#!/usr/bin/env bash
# Measures Tolvane's /s from outside its process, like with like: beside xscreensaver's
# decayscreen at the same frame rate and a wake-up floor of the benchmark's own, in interleaved
# rounds on one Xvfb server per screen size, every measured program pinned to the same cores.
# Usage: tools/xbench/run.sh XWATCH SECONDS TOLVANE [TOLVANE...]
#   several Tolvane builds (say before and after a change) are measured in the same rounds.
# Env: SIZES="1280x800 3840x2160", SPEEDS="1 5 9", ROUNDS=5, CORES=3 (taskset's list for every
#   measured program), XBENCH_ARGS (extra Xvfb arguments), XFLOOR (default: beside XWATCH),
#   TOLVANE_ARGS (run options after /s: "--knife 9 --spoon-stir 0 ..." measures one utensil).
#
# The root gets a picture of its own (xfloor --paint-root), and decayscreen finds xscreensaver's
# image helper on PATH, so that both start from the same desktop. Each round measures, at each
# speed, in this order:
#   rN decayscreen -delay D    decayscreen -root at the speed's frame delay (D = 84000, 28000,
#                              4000 microseconds for speeds 1, 5, 9)
#   rN floor D ms              xfloor D: an absolute timer at the frame delay, two 65 x 100
#                              rectangles copied and put through MIT-SHM, nothing else
#   rN timer D ms              xfloor --timer-only: the same timer alone, no X (the bare wake;
#                              it draws nothing, so only its CPU per wake is given)
#   rN tolvane#i /s speed S    each Tolvane build given
# and once per round, at no speed, "rN decayscreen default" (its own random mode and delay).
# A row is xwatch's last line (see xwatch.cpp) followed by its per-frame line. After the rounds,
# "summary" rows give, per speed, the median and range over the rounds of ratios taken within
# one round: client CPU per frame against decayscreen's and against the floor's, the server's CPU
# per frame against decayscreen's and against the floor's; and the medians of the start (full_ms), pacing, threads and
# VmHWM of each program.
set -euo pipefail
xwatch="$1"; seconds="$2"; shift 2
xfloor="${XFLOOR:-$(dirname "$xwatch")/xfloor}"
decay=/usr/libexec/xscreensaver/decayscreen
sizes="${SIZES:-1280x800 3840x2160}"; speeds="${SPEEDS:-1 5 9}"; rounds="${ROUNDS:-5}"; cores="${CORES:-3}"
work=$(mktemp -d); server=
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work"
free_display() {
  local n
  for n in $(seq 140 240); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || { echo "$n"; return; }
  done
  return 1
}
delay_us() { echo $(((3 + (10 - $1) * (10 - $1)) * 1000)); }
# measure LABEL KEY PROGRAM ARGS...: one row, and its figures kept under KEY for the summary.
measure() {
  local label=$1 key=$2 out last per
  shift 2
  out=$("$xwatch" "$seconds" "$server" -- taskset -c "$cores" "$@" 2>&1 | tail -2) || true
  last=$(tail -1 <<<"$out"); per=$(head -1 <<<"$out")
  printf '%-28s %s %s\n' "$label" "$last" "$per"
  [[ $last == any_ms=* && $per == cpu_us_per_frame=* ]] && echo "$key $last $per" >>"$work/figures"
  return 0
}
# measure_alone LABEL KEY PROGRAM ARGS...: as measure, for a program that prints xwatch's two
# lines itself.
measure_alone() {
  local label=$1 key=$2 out last per
  shift 2
  out=$(taskset -c "$cores" "$@" 2>&1 | tail -2) || true
  last=$(tail -1 <<<"$out"); per=$(head -1 <<<"$out")
  printf '%-28s %s %s\n' "$label" "$last" "$per"
  [[ $last == any_ms=* && $per == cpu_us_per_frame=* ]] && echo "$key $last $per" >>"$work/figures"
  return 0
}
summary() {  # SIZE: the ratios and medians of that size's rounds
  awk -v size="$1" '
    function field(line, name,   i, n, kv) {
      n = split(line, kv, /[ =]/)
      for (i = 1; i < n; i++) if (kv[i] == name) return kv[i + 1] + 0
      return -1
    }
    function sorted(list, a,   n, i, j, t) {
      n = split(list, a, " ")
      for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return n
    }
    function spread(list,   a, n) {
      n = sorted(list, a)
      if (n == 0) return "-"
      return sprintf("%.2f (%.2f-%.2f, %d rounds)", a[int((n + 1) / 2)], a[1], a[n], n)
    }
    function median(list,   a, n) { n = sorted(list, a); return n ? a[int((n + 1) / 2)] : -1 }
    $1 == size {
      k = $2 " " $3 " " $4
      cpu[k] = field($0, "cpu_us_per_frame"); xcpu[k] = field($0, "xcpu_us_per_frame")
      id = $2 " " $4
      if (!(id in seen)) { seen[id] = 1; order[++ids] = id }
      if ($2 != "-") speedOf[$2] = 1
      for (m = 1; m <= 6; m++) {
        name = m == 1 ? "full_ms" : m == 2 ? "pace_p50_ms" : m == 3 ? "pace_p99_ms" : m == 4 ? "threads" : m == 5 ? "hwm_mb" : "cpu_us_per_frame"
        vals[id, name] = vals[id, name] " " field($0, name)
      }
      rounds[$3] = 1
    }
    END {
      for (i = 1; i <= ids; i++) {
        split(order[i], p, " ")
        printf "summary %-9s %-10s %-20s cpu/frame %7.1f us  full_ms %6.1f  pace %5.2f/%5.2f ms  threads %d  hwm %5.1f MB\n",
          size, p[1] == "-" ? "" : "speed " p[1], p[2], median(vals[order[i], "cpu_us_per_frame"]),
          median(vals[order[i], "full_ms"]), median(vals[order[i], "pace_p50_ms"]),
          median(vals[order[i], "pace_p99_ms"]), median(vals[order[i], "threads"]), median(vals[order[i], "hwm_mb"])
      }
      for (s in speedOf) for (i = 1; i <= ids; i++) {
        split(order[i], p, " ")
        if (p[1] != s || p[2] !~ /^(tolvane|floor|timer)/) continue
        byDecay = byFloor = byX = byXFloor = ""
        for (r in rounds) {
          t = s " " r " " p[2]; d = s " " r " decayscreen"; f = s " " r " floor"
          if (!(t in cpu)) continue
          if ((d in cpu) && cpu[d] > 0) byDecay = byDecay " " cpu[t] / cpu[d]
          if ((f in cpu) && cpu[f] > 0) byFloor = byFloor " " cpu[t] / cpu[f]
          if ((d in xcpu) && xcpu[d] > 0) byX = byX " " xcpu[t] / xcpu[d]
          if ((f in xcpu) && xcpu[f] > 0) byXFloor = byXFloor " " xcpu[t] / xcpu[f]
        }
        if (p[2] !~ /^tolvane/) {
          printf "summary %-9s speed %s %-12s client CPU / decayscreen %s\n", size, s, p[2], spread(byDecay)
          continue
        }
        printf "summary %-9s speed %s %-12s client CPU / decayscreen %s; / floor %s; X server CPU / decayscreen %s; / floor %s\n",
          size, s, p[2], spread(byDecay), spread(byFloor), spread(byX), spread(byXFloor)
      }
    }' "$work/figures"
}

: >"$work/figures"
for size in $sizes; do
  n=$(free_display)
  # shellcheck disable=SC2086
  Xvfb ":$n" -screen 0 "${size}x24" -noreset -nolisten tcp ${XBENCH_ARGS:-} >"$work/xvfb.log" 2>&1 &
  server=$!
  export DISPLAY=":$n"
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
  "$xfloor" --paint-root
  echo "== $size"
  [ -x "$decay" ] || echo "(decayscreen not installed: apt-get install xscreensaver-data-extra)"
  for round in $(seq "$rounds"); do
    if [ -x "$decay" ]; then
      HOME="$work" PATH="/usr/libexec/xscreensaver:$PATH" \
        measure "r$round decayscreen default" "$size - $round decayscreen-default" "$decay" -root
    fi
    for speed in $speeds; do
      delay=$(delay_us "$speed")
      if [ -x "$decay" ]; then
        HOME="$work" PATH="/usr/libexec/xscreensaver:$PATH" \
          measure "r$round decayscreen -delay $delay" "$size $speed $round decayscreen" "$decay" -root -delay "$delay"
      fi
      measure "r$round floor $((delay / 1000)) ms" "$size $speed $round floor" "$xfloor" $((delay / 1000))
      measure_alone "r$round timer $((delay / 1000)) ms" "$size $speed $round timer" "$xfloor" --timer-only \
        $((delay / 1000)) "$seconds"
      mkdir -p "$work/speed$speed"
      printf '[Tolvane]\nSpeed=%s\n' "$speed" >"$work/speed$speed/Quindle.ini"
      i=0
      for tolvane in "$@"; do
        i=$((i + 1))
        # shellcheck disable=SC2086
        XDG_CONFIG_HOME="$work/speed$speed" \
          measure "r$round tolvane#$i /s speed $speed" "$size $speed $round tolvane#$i" "$tolvane" /s ${TOLVANE_ARGS:-}
      done
    done
  done
  summary "$size"
  kill "$server"; wait "$server" 2>/dev/null || true; server=
done
