#!/usr/bin/env bash
# A short run of the outside benchmark (tools/xbench): the saver at speeds 1 and 5 and
# decayscreen, each watched for three seconds on a small Xvfb screen. It checks that the
# benchmark measures, and that the saver keeps its frame delay: the median interval between the
# screen's updates (robust to a loaded machine, unlike the mean) is within a few per cent of
# FrameDelay for the speed. The other figures belong to a full run by hand (tools/xbench/run.sh).
set -uo pipefail
cd "$(dirname "$0")/../.."
xwatch=build/default/tools/xbench/xwatch
tolvane=build/default/platform/linux/tolvane
if [ ! -x "$xwatch" ]; then
  echo "FAIL: $xwatch was not built (libxcb-damage0-dev missing?)"
  exit 1
fi
out=$(SIZES=640x400 SPEEDS="1 5" ROUNDS=1 bash tools/xbench/run.sh "$xwatch" 3 "$tolvane" 2>&1)
status=$?
echo "$out"
fail=0
if [ "$status" -ne 0 ]; then
  echo "FAIL: tools/xbench/run.sh ended with status $status"
  fail=1
fi
for label in "decayscreen" "tolvane#1 /s speed 1" "tolvane#1 /s speed 5"; do
  line=$(grep -F "$label" <<<"$out" | head -1)
  if grep -Eq "any_ms=[0-9]+ " <<<"$line" && grep -Eq "frames=[1-9]" <<<"$line"; then
    echo "PASS: xbench measures $label"
  else
    echo "FAIL: xbench measured nothing for $label"
    fail=1
  fi
done
# FrameDelay for a speed is 3 + (10 - speed)^2 milliseconds; the tolerance, 5 %, is half of the
# frames 10 % long that a slow wait makes.
for speed_delay in "1 84" "5 28"; do
  read -r speed delay <<<"$speed_delay"
  p50=$(grep -F "tolvane#1 /s speed $speed " <<<"$out" | head -1 | grep -Eo ' p50_ms=[0-9.]+' | cut -d= -f2)
  if [ -z "$p50" ]; then
    echo "FAIL: no median frame interval for speed $speed"
    fail=1
  elif awk -v m="$p50" -v d="$delay" 'BEGIN { r = m / d; exit !(r >= 0.95 && r <= 1.05) }'; then
    echo "PASS: speed $speed keeps its frame delay: median interval $p50 ms, FrameDelay $delay ms"
  else
    echo "FAIL: speed $speed: median interval $p50 ms, FrameDelay $delay ms ($(awk -v m="$p50" -v d="$delay" 'BEGIN { printf "%.2f", m / d }') times)"
    fail=1
  fi
done
exit "$fail"
