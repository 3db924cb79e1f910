#!/usr/bin/env bash
# Runs qtbench on Xvfb at 1920x1080 and 3840x2160, at speeds 5 and 9, 30 s each.
# Usage: tools/qtbench/run.sh build/default/tools/qtbench/qtbench [seconds]
set -euo pipefail
bench="$1"; seconds="${2:-30}"
runtime=$(mktemp -d); trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"
for size in 1920x1080 3840x2160; do
  for speed in 5 9; do
    echo "== $size speed $speed"
    xvfb-run -a -s "-screen 0 ${size}x24 -noreset" "$bench" "$speed" "$seconds"
  done
done
