#!/usr/bin/env bash
# A very short run of the outside benchmark (tools/xbench): the saver and decayscreen each
# measured for two seconds on a small Xvfb screen. Only that it measures is checked here; the
# figures themselves belong to a full run by hand (tools/xbench/run.sh).
set -uo pipefail
cd "$(dirname "$0")/../.."
xwatch=build/default/tools/xbench/xwatch
tolvane=build/default/platform/linux/tolvane
if [ ! -x "$xwatch" ]; then
  echo "FAIL: $xwatch was not built (libxcb-damage0-dev missing?)"
  exit 1
fi
out=$(SIZES=640x400 SPEEDS=5 bash tools/xbench/run.sh "$xwatch" 2 "$tolvane" 2>&1)
echo "$out"
fail=0
for label in "decayscreen" "tolvane#1 /s speed 5"; do
  line=$(grep -F "$label" <<<"$out" | head -1)
  if grep -Eq "any_ms=[0-9]+ " <<<"$line" && grep -Eq "frames=[1-9]" <<<"$line"; then
    echo "PASS: xbench measures $label"
  else
    echo "FAIL: xbench measured nothing for $label"
    fail=1
  fi
done
exit "$fail"
