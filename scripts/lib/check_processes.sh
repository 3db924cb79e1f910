# Sourced by the checks that run as a user of their own from a work directory (copied there
# beside them): their verdicts, and the processes they started, ended newest first on the way
# out (a stopped one is let go on first, so that it can end).
failed=0
pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; failed=1; }
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -CONT "${pids[i]}" 2>/dev/null
    kill "${pids[i]}" 2>/dev/null
    wait "${pids[i]}" 2>/dev/null
  done
}
trap cleanup EXIT
# wait_for CONDITION TENTHS: true once CONDITION holds, false when it has not within the time.
wait_for() { for _ in $(seq "$2"); do eval "$1" && return 0; sleep 0.1; done; return 1; }
alive() { kill -0 "$1" 2>/dev/null; }
ended_within() {  # $1: pid, $2: tenths of a second; sets status
  for _ in $(seq "$2"); do alive "$1" || { wait "$1"; status=$?; return 0; }; sleep 0.1; done
  return 1
}
