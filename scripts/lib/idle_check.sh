# Sourced by the idle service's checks (scripts/checks/6[234]-idle-*.sh) as their user, from
# their work directory ($work, with the program in it): the helpers and the steps every desktop
# shares. The check defines, for its desktop:
#   nudge               one small input, the user's last before going away
#   saver_shows NAME    true when a screenshot, NAME, shows the saver
#   end_saver_by_moves  input that ends the saver; true once its process is gone

tolvane=$work/tolvane
source "$work/check_processes.sh"
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# The saver the service started: its child, `tolvane ... /s`.
saver_runs() { pgrep -u "$(id -u)" -f "^tolvane .*/s$" >/dev/null; }

export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" && chmod 700 "$XDG_RUNTIME_DIR"

# check_idle_start SOURCE ARGS...: tolvane --idle 2 ARGS after a nudge: no saver 1.4 s later,
# then the saver within the next two seconds, in sight; the service's first line names SOURCE.
# The service is $service afterwards.
check_idle_start() {
  local source=$1 start up
  shift
  nudge
  start=$(now_ms)
  "$tolvane" --idle 2 "$@" 2>"$work/service.err" &
  service=$!
  pids+=("$service")
  sleep 1.4
  saver_runs && fail "the saver came before 2 idle seconds" || pass "no saver 1.4 s after the last input"
  wait_for saver_runs 40
  up=$(($(now_ms) - start))
  wait_for 'saver_shows up' 30 && pass "the saver comes after 2 idle seconds (its process after ${up} ms) and shows" ||
    fail "the saver did not show after 2 idle seconds: $(cat "$work/service.err")"
  grep -q "$source" "$work/service.err" && pass "the service says what tells it idle time ($(head -1 "$work/service.err"))" ||
    fail "the service's first line does not name $source: $(cat "$work/service.err")"
}

# check_restart: input ends the saver, 2 more idle seconds bring it back, input ends it again.
check_restart() {
  local ended back
  end_saver_by_moves && pass "input ends the saver" || fail "input did not end the saver: $(tail -1 "$work/service.err")"
  ended=$(now_ms)
  wait_for saver_runs 50
  back=$(($(now_ms) - ended))
  [ "$back" -ge 1500 ] && [ "$back" -le 4000 ] && wait_for 'saver_shows back' 30 &&
    pass "2 more idle seconds bring it back (${back} ms after the input)" ||
    fail "it did not come back after 2 idle seconds (${back} ms)"
  end_saver_by_moves
}

# check_ends_with SESSION_PID WHAT: the session's process killed, the service ends within a second.
check_ends_with() {
  local gone=0
  kill -KILL "$1"
  { wait "$1"; } 2>/dev/null
  for _ in $(seq 10); do alive "$service" || { gone=1; break; }; sleep 0.1; done
  [ $gone = 1 ] && pass "$2 killed: the service ends within a second ($(tail -1 "$work/service.err"))" ||
    fail "$2 killed: the service still runs after a second"
}

# check_ends_at_once WHAT PATTERN ARGS...: tolvane ARGS ends within a second with status 0 and
# one line matching PATTERN.
check_ends_at_once() {
  local what=$1 pattern=$2 pid status
  shift 2
  "$tolvane" "$@" 2>"$work/at-once.err" &
  pid=$!
  for _ in $(seq 10); do alive "$pid" || break; sleep 0.1; done
  if alive "$pid"; then
    fail "$what: the service still runs after a second"
    kill "$pid"
    return
  fi
  wait "$pid"
  status=$?
  [ "$status" = 0 ] && [ "$(wc -l <"$work/at-once.err")" = 1 ] && grep -q "$pattern" "$work/at-once.err" &&
    pass "$what: the service ends at once, status 0, one line ($(cat "$work/at-once.err"))" ||
    fail "$what: status $status: $(cat "$work/at-once.err")"
}
