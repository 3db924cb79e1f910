#!/usr/bin/env bash
# The build graph follows the layering the root CMakeLists.txt states: no layer below the
# backends links a backend, and no real backend links the simulated platform or the recorder.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -f build/default/CMakeCache.txt ] || cmake --preset default >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --graphviz="$work/graph.dot" build/default >/dev/null
python3 scripts/lib/layering.py "$work/graph.dot"
