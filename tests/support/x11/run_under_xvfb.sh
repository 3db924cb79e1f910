#!/usr/bin/env bash
# Runs a suite of tests that needs an X server on a private Xvfb server. Exit 77 (skipped) only when no X
# server can be started on this machine, and in CI not even then: there it fails.
# XVFB_EXTRA: more server arguments (as "-extension MIT-SHM", for a server without shared memory).
set -u
source "$(dirname "$0")/../../../scripts/lib/checks.sh"
tests="$1"; shift
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v Xvfb >/dev/null 2>&1; then
  cannot_run 77 "xvfb-run/Xvfb not installed (scripts/install-deps.sh installs them); the X11 tests not run"
fi
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"
exec xvfb-run -a -s "-screen 0 1280x800x24 -noreset +extension XFIXES ${XVFB_EXTRA:-}" "$tests" "$@"
