#!/usr/bin/env bash
# The Windows build, cross-compiled, and its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/test-windows.sh
