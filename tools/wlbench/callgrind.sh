#!/usr/bin/env bash
# The saver's frame under callgrind with its cache simulation, on headless sway (pixman) with one
# output and on Xvfb at the same size, for each build given: instructions and D1 misses (read and
# write) a frame, counted inside the utensils' passes only (drawing, utensil work, the wait and
# its events, the present), frames being calls of the form's Refresh.
# Usage: tools/wlbench/callgrind.sh SECONDS WxH SPEED TOLVANE... [-- RUN OPTIONS...]
# Env: CORES=3; KEEP=DIR keeps the callgrind files there. As root it runs as a user of its own,
# since sway refuses root. The utensils come at random unless the run options fix them
# (--knife 9 --spoon-stir 0 ...), and a different mix gives a different frame.
set -euo pipefail
seconds=$1 size=$2 speed=$3
shift 3
builds=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do builds+=("$(readlink -f "$1")"); shift; done
[ $# -gt 0 ] && shift
cores=${CORES:-3}
source "$(dirname "$0")/as_user.sh"
if [ "$(id -u)" -eq 0 ]; then
  stage_as_user tolvane-wlcg "$0" "${builds[@]}"
  status=0
  runuser -u tolvane-wl -- env -i PATH=/usr/bin:/bin HOME="$work" CORES="$cores" KEEP="${KEEP:+$work/keep}" \
    bash "$work/callgrind.sh" "$seconds" "$size" "$speed" "${copies[@]}" -- "$@" || status=$?
  if [ -n "${KEEP:-}" ] && [ -d "$work/keep" ]; then mkdir -p "$KEEP" && cp "$work"/keep/* "$KEEP"/; fi
  rm -rf "$work"; exit $status
fi
begin_run "$speed"
echo "output HEADLESS-1 mode $size position 0 0 scale 1 bg #336699 solid_color" >"$work/sway.config"
WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway -c "$work/sway.config" >"$work/sway.log" 2>&1 &
pids+=($!)
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/xdisplay" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$work/wayland-1" ] && [ -s "$work/xdisplay" ] && break; sleep 0.1; done
xdisplay=:$(head -1 "$work/xdisplay")
sleep 0.5

# frame_figures FILE: "frames Ir D1mr D1mw" of a callgrind file, frames being the calls of a
# form's Refresh.
frame_figures() {
  awk '
    /^events:/ { for (i = 2; i <= NF; i++) col[$i] = i - 1 }
    /^summary:|^totals:/ { for (i = 2; i <= NF; i++) total[i - 1] = $i }
    /^c?fn=/ {
      s = $0; called = substr(s, 1, 1) == "c"; sub(/^c?fn=/, "", s); name = s
      if (match(s, /^\([0-9]+\)/)) {
        id = substr(s, 2, RLENGTH - 2); rest = substr(s, RLENGTH + 1); sub(/^ /, "", rest)
        if (rest != "") names[id] = rest
        name = names[id]
      }
      if (called) callee = name
    }
    /^calls=/ { if (callee ~ /(SaverForm|XcbForm)::Refresh\(\)/) { split($1, c, "="); frames += c[2] } }
    END { printf "%d %s %s %s\n", frames, total[col["Ir"]], total[col["D1mr"]], total[col["D1mw"]] }' "$1"
}

# profile LABEL BUILD ENV...: one callgrind run of /s with ENV, its figures printed.
profile() {
  local label=$1 build=$2 saver out
  shift 2
  out="$work/cg.$label"
  env "$@" taskset -c "$cores" valgrind --tool=callgrind --cache-sim=yes --collect-atstart=no \
    --toggle-collect='*Entry(tolvane::UtensilCall&)' --callgrind-out-file="$out" \
    "$build" /s "${options[@]}" 2>>"$work/saver.err" &
  saver=$!; pids+=("$saver")
  sleep "$seconds"
  kill "$saver"; wait "$saver" 2>/dev/null || true
  [ -n "${KEEP:-}" ] && mkdir -p "$KEEP" && cp "$out" "$KEEP/"
  frame_figures "$out" | awk -v label="$label" '{
    if ($1 > 0) printf "%s frames=%d instructions_per_frame=%.0f d1_misses_per_frame=%.0f (read %.0f, write %.0f)\n",
      label, $1, $2 / $1, ($3 + $4) / $1, $3 / $1, $4 / $1
    else printf "%s no frames\n", label }'
}
options=("$@")
for i in "${!builds[@]}"; do
  profile "build$i-x11" "${builds[$i]}" -u WAYLAND_DISPLAY DISPLAY="$xdisplay"
  profile "build$i-wayland" "${builds[$i]}" -u DISPLAY WAYLAND_DISPLAY=wayland-1
done
