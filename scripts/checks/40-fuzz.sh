#!/usr/bin/env bash
# Every fuzz target briefly, from the seeds in the repository (longer runs: scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
