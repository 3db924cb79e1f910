#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz": clang 14, libFuzzer, address and undefined-behaviour
# sanitizers) and runs each for a bounded time from its seeds in tests/fuzz/corpus/<target>.
#
#   scripts/fuzz.sh [SECONDS-PER-TARGET] [TARGET...]     (default 60 s, every target)
#
# New inputs go to a scratch corpus, never into the repository. Prints one PASS or FAIL line per
# target with its executions and findings; a finding's input is kept under build/fuzz/findings.
# Exits 1 when any target found something.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(bmp png jpeg settings command_line xscreensaver)

cmake --preset fuzz >/dev/null || { echo "FAIL fuzz: configure"; exit 1; }
cmake --build --preset fuzz -j"${FUZZ_JOBS:-6}" >/dev/null || { echo "FAIL fuzz: build"; exit 1; }

bin=build/fuzz/tests/fuzz
findings_dir=build/fuzz/findings
mkdir -p "$findings_dir"
# Scratch space in memory where there is some: the settings target writes a file per input.
scratch=${TMPDIR:-/dev/shm}
[ -d "$scratch" ] && [ -w "$scratch" ] || scratch=/tmp
status=0
for t in "${targets[@]}"; do
  work=$(mktemp -d "$scratch/tolvane-fuzz-$t.XXXXXX")
  mkdir -p "$work/corpus" "$work/artifacts"
  log="$work/log"
  # Leaks, timeouts and running out of memory count as findings, as crashes do. The picture
  # targets decode every size the loader accepts: their cap is what its largest picture may
  # cost under the sanitizers (about 0.8 GB and 7 s at 8192x8192), so more is a finding.
  case $t in
    png | jpeg) limits=(-timeout=30 -rss_limit_mb=1536) ;;
    *) limits=(-timeout=10 -rss_limit_mb=2560) ;;
  esac
  TMPDIR="$work" "$bin/fuzz_$t" "$work/corpus" "tests/fuzz/corpus/$t" \
    -max_total_time="$seconds" "${limits[@]}" -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" >"$log" 2>&1
  rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  [ -n "$execs" ] || execs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')
  found=$(find "$work/artifacts" -type f | wc -l)
  if [ "$rc" -ne 0 ] && [ "$found" -eq 0 ]; then found=1; fi
  if [ "$found" -eq 0 ]; then
    echo "PASS fuzz_$t: ${execs:-0} executions in ${seconds} s, 0 findings"
  else
    status=1
    cp "$work/artifacts/"* "$findings_dir/" 2>/dev/null || true
    cp "$log" "$findings_dir/fuzz_$t.log"
    echo "FAIL fuzz_$t: ${execs:-0} executions, $found findings (see $findings_dir/fuzz_$t.log)"
    grep -m3 -E 'ERROR|SUMMARY|fuzz finding' "$log" | sed 's/^/  /'
  fi
  rm -rf "$work"
done
exit $status
