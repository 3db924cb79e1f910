#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Tolvane and runs every test, plain and under the
# address and undefined-behaviour sanitizers, then cross-builds Tolvane.scr and tests it under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
for preset in default asan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
# The Windows build, cross-compiled, and its tests under Wine.
bash scripts/test-windows.sh
