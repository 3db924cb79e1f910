#!/usr/bin/env bash
# Memory of long recordings: the recorder's peak resident memory (VmHWM, sampled from /proc all
# through the run) for each frame count, and how far each lies from the first. A WebP
# recording writes its frames as it goes, so the peak should not follow the length.
#
#   tools/recorder_memory.sh [FRAMES...]    (default 10000 1000000; output .webp, 16x16, seed 1)
#   OUT=dir/ SIZE=320x200 tools/recorder_memory.sh 10000 100000    (PNG frames, another size)
set -uo pipefail
cd "$(dirname "$0")/.."
tolvane=${TOLVANE:-build/default/platform/linux/tolvane}
[ -x "$tolvane" ] || { echo "no $tolvane (cmake --build --preset default)"; exit 1; }
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(10000 1000000)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"

kib() { sed -n "s/^$1:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$2/status" 2>/dev/null; }

first=""
for n in "${counts[@]}"; do
  out="$work/${OUT:-a.webp}"
  rm -rf "$out"
  start=$(date +%s%N)
  "$tolvane" --record "$out" --size "${SIZE:-16x16}" --frames "$n" --seed 1 >"$work/summary" 2>&1 &
  pid=$!
  peak=0 samples=0
  while kill -0 "$pid" 2>/dev/null; do
    hwm=$(kib VmHWM "$pid")
    [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
    samples=$((samples + 1))
    sleep 0.05
  done
  wait "$pid" || { echo "the recording of $n frames failed:"; cat "$work/summary"; exit 1; }
  end=$(date +%s%N)
  [ -n "$first" ] || first=$peak
  awk -v n="$n" -v peak="$peak" -v first="$first" -v samples="$samples" -v ns="$((end - start))" \
      -v file="$(sed 's/.*(\(.*\))/\1/' "$work/summary")" 'BEGIN {
    printf "%9d frames: VmHWM %6d KiB (%+.1f %% of the first), %d samples, %.1f s, %s\n",
           n, peak, (peak - first) * 100 / first, samples, ns / 1e9, file }'
done
