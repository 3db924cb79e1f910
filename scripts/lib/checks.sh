# Sourced by the checks and test wrappers that cannot run on every machine.

# in_ci: true where CI runs (CI set, as .ci/run is run), where every check must run.
in_ci() { [ -n "${CI:-}" ] && [ "$CI" != false ] && [ "$CI" != 0 ]; }

# cannot_run STATUS REASON: ends a script that cannot run here. On a developer's machine that is a
# skip (SKIPPED and the reason, exit STATUS); in CI it is a failure, so a skip never passes there.
cannot_run() {
  if in_ci; then
    echo "FAIL: $2 (in CI every check must run)"
    exit 1
  fi
  echo "SKIPPED: $2"
  exit "$1"
}

# ensure_user NAME [USERADD_OPTIONS...]: an unprivileged user NAME exists afterwards, made here if
# it was not (two runs at once may both try; either one making it is enough).
ensure_user() {
  local name=$1; shift
  id "$name" >/dev/null 2>&1 || useradd "$@" "$name" >/dev/null 2>&1 || id "$name" >/dev/null 2>&1
}
