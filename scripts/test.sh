#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Tolvane and runs every test, plain and under the
# address and undefined-behaviour sanitizers, then each check in scripts/checks/ in the order of
# its name (the Windows saver under Wine among them).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
for preset in default asan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
for check in scripts/checks/*.sh; do
  echo "== $check"
  bash "$check"
done
