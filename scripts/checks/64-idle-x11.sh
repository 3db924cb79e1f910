#!/usr/bin/env bash
# The idle service (tolvane --idle) on X11 without a screen saver daemon (Xvfb and openbox), as
# an unprivileged user: the X server's idle time (MIT-SCREEN-SAVER) brings the saver up after 2
# idle seconds and not before, pointer motion (XTEST, through xdotool) ends it, 2 more idle seconds
# bring it back; where the xscreensaver daemon runs, the service says so in one line and ends;
# the X server killed ends the service within a second.
# TOLVANE=path tries another build of the program. Takes about 20 seconds.
set -uo pipefail
cd "$(dirname "$0")/../.."
user=tolvane-idle

if [ "${1:-}" != "--inside" ]; then
  source scripts/lib/checks.sh
  for tool in Xvfb openbox xscreensaver xscreensaver-command xdotool xsetroot import compare; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
  done
  program=${TOLVANE:-build/default/platform/linux/tolvane}
  [ -x "$program" ] || { echo "FAIL: $program is not built"; exit 1; }
  work=$(mktemp -d /tmp/tolvane-idle-x11.XXXXXX)
  [ -n "${TOLVANE_E2E_KEEP:-}" ] && echo "  keeping $work" || trap 'rm -rf "$work"' EXIT
  cp "$program" scripts/lib/xvfb.sh "$0" "$work/"
  chmod 755 "$work" "$work"/*
  if [ "$(id -u)" -ne 0 ]; then
    in_ci && { echo "FAIL: xscreensaver refuses root, so the check runs as a user of its own from root"; exit 1; }
    exec bash "$work/$(basename "$0")" --inside "$work"
  fi
  ensure_user "$user" -m -s /bin/bash || { echo "FAIL: cannot create the user $user"; exit 1; }
  chown "$user" "$work"
  runuser -u "$user" -- env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$(getent passwd "$user" | cut -d: -f6)" \
    LANG=C.UTF-8 bash "$work/$(basename "$0")" --inside "$work"
  exit $?
fi

# --- as the user ---
work=$2
tolvane=$work/tolvane
failed=0
pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; failed=1; }
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null
    wait "${pids[i]}" 2>/dev/null
  done
}
trap cleanup EXIT
wait_for() { for _ in $(seq "$2"); do eval "$1" && return 0; sleep 0.1; done; return 1; }
alive() { kill -0 "$1" 2>/dev/null; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
saver_runs() { pgrep -u "$(id -u)" -f "^tolvane .*/s$" >/dev/null; }

export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" && chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
source "$work/xvfb.sh"
start_xvfb "$work" 1024x768x24 || exit 1
pids+=("$xvfb_pid")
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
xsetroot -solid '#336699'
sleep 1
shot() { import -window root "$work/$1.png" 2>/dev/null; }
differing() { compare -precision 12 -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 | cut -d' ' -f1; }
saver_shows() { shot "$1" && [ "$(differing pre "$1")" -gt 0 ]; }
end_saver_by_moves() {
  local i
  for i in 1 2 3 4 5; do xdotool mousemove_relative 3 0; sleep 0.05; done
  wait_for '! saver_runs' 30
}
shot pre

# --- idle start, not before ---
xdotool mousemove 500 400
start=$(now_ms)
"$tolvane" --idle 2 2>"$work/service.err" &
service=$!
pids+=("$service")
sleep 1.4
saver_runs && fail "the saver came before 2 idle seconds" || pass "no saver 1.4 s after the last input"
wait_for saver_runs 40
up=$(($(now_ms) - start))
wait_for 'saver_shows up' 30 && pass "the saver comes after 2 idle seconds (its process after ${up} ms) and draws" ||
  fail "the saver did not show after 2 idle seconds: $(cat "$work/service.err")"
grep -q "MIT-SCREEN-SAVER" "$work/service.err" && pass "the service says what tells it idle time ($(head -1 "$work/service.err"))" ||
  fail "the service's first line: $(cat "$work/service.err")"

# --- motion ends it; two idle seconds bring it back ---
sleep 1
end_saver_by_moves && pass "pointer motion ends the saver" || fail "pointer motion did not end the saver"
ended=$(now_ms)
wait_for saver_runs 50
back=$(($(now_ms) - ended))
[ "$back" -ge 1500 ] && [ "$back" -le 4000 ] && pass "2 more idle seconds bring it back (${back} ms after the motion)" ||
  fail "it did not come back after 2 idle seconds (${back} ms)"
end_saver_by_moves

# --- the X server gone ---
kill -KILL "$xvfb_pid"
{ wait "$xvfb_pid"; } 2>/dev/null
gone=0
for _ in $(seq 10); do alive "$service" || { gone=1; break; }; sleep 0.1; done
[ $gone = 1 ] && pass "the X server killed: the service ends within a second ($(tail -1 "$work/service.err"))" ||
  fail "the X server killed: the service still runs after a second"

# --- where xscreensaver runs ---
start_xvfb "$work" 1024x768x24 || exit 1
pids+=("$xvfb_pid")
xscreensaver -no-splash >"$work/xscreensaver.log" 2>&1 &
pids+=($!)
wait_for 'xscreensaver-command -version >/dev/null 2>&1' 100 || fail "the xscreensaver daemon did not answer"
status=""
"$tolvane" --idle 2 2>"$work/beside.err" &
beside=$!
for _ in $(seq 10); do alive "$beside" || break; sleep 0.1; done
if alive "$beside"; then
  fail "beside xscreensaver the service still runs after a second"
  kill "$beside"
else
  wait "$beside"
  status=$?
  [ "$status" = 0 ] && [ "$(wc -l <"$work/beside.err")" = 1 ] && grep -q xscreensaver "$work/beside.err" &&
    pass "beside xscreensaver the service ends at once with one line ($(cat "$work/beside.err"))" ||
    fail "beside xscreensaver: status $status: $(cat "$work/beside.err")"
fi
exit $failed
