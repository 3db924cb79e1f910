#!/usr/bin/env bash
# The full-screen saver under a window manager (openbox) on Xvfb: a terminal mapped while the
# saver runs gets none of the keys typed at the saver, Alt+Tab does nothing, the fourth mouse
# move still ends the saver, and a grab held by another client (the window manager's menu) makes it end with one line.
# Each step is checked against the same step with no saver running, so the test sees the leak
# it guards against.
set -uo pipefail
cd "$(dirname "$0")/../.."
tolvane=$PWD/build/default/platform/linux/tolvane
failed=0
pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; failed=1; }
[ -x "$tolvane" ] || { echo "FAIL: $tolvane is not built"; exit 1; }
for tool in Xvfb openbox xterm xdotool xprop; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done

work=$(mktemp -d /tmp/tolvane-grab.XXXXXX)
pids=()
cleanup() {  # the clients first, the server last
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null
    wait "${pids[i]}" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
# The server picks a free display itself, so parallel runs never meet.
Xvfb -displayfd 3 -screen 0 1280x800x24 -noreset -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" HOME="$work"
mkdir -p "$work/config" "$work/run" "$work/term" && chmod 700 "$work/run"
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done

# Waits up to $2 tenths of a second for the command $1 to succeed.
wait_for() { for _ in $(seq "$2"); do eval "$1" && return 0; sleep 0.1; done; return 1; }
saver_up() { xdotool search --name '^Tolvane Screen Saver$' >/dev/null 2>&1; }
start_saver() {
  "$tolvane" /s 2>"$work/saver.err" &
  saver=$!
  pids+=("$saver")
  wait_for saver_up 100 || fail "the saver's window did not appear"
  sleep 0.3
}
start_terminal() {  # $1: title
  (cd "$work/term" && exec xterm -title "$1" -e sh) &
  pids+=($!)
  wait_for "xdotool search --name '^$1\$' >/dev/null 2>&1" 100 || fail "xterm $1 did not appear"
  sleep 0.5
}
active() { xdotool getactivewindow 2>/dev/null; }
ended_within() {  # $1: pid, $2: tenths of a second; sets status
  for _ in $(seq "$2"); do kill -0 "$1" 2>/dev/null || { wait "$1"; status=$?; return 0; }; sleep 0.1; done
  return 1
}

# 1. A terminal that maps while the saver runs gets the focus but none of the keys.
xdotool mousemove 640 400
start_saver
start_terminal tolvane-one
start_terminal tolvane-two
two=$(xdotool search --name '^tolvane-two$' | head -1)
wait_for '[ "$(active)" = "$two" ]' 30 && pass "the terminal mapped during the saver has the focus" ||
  fail "the terminal mapped during the saver did not get the focus, so typing tests nothing"
xdotool type --delay 20 'touch TYPED'
xdotool key Return
sleep 0.8
if [ -e "$work/term/TYPED" ]; then fail "keys typed at the saver ran as a command in the terminal"; else pass "keys typed at the saver reached no terminal"; fi

# 2. Alt+Tab does nothing while the saver runs.
before=$(active)
xdotool key alt+Tab
sleep 0.8
after=$(active)
if [ -n "$before" ] && [ "$before" = "$after" ]; then pass "Alt+Tab changed nothing (active window $before)"; else fail "Alt+Tab switched the active window ($before to $after)"; fi
kill -0 "$saver" 2>/dev/null && pass "keys did not end the saver" || fail "keys ended the saver"

# 3. Three moves leave it running, the fourth ends it.
for p in "700 420" "720 440" "740 460"; do xdotool mousemove $p; sleep 0.2; done
sleep 0.3
kill -0 "$saver" 2>/dev/null && pass "three moves left the saver running" || fail "the saver ended before the fourth move"
xdotool mousemove 800 500
if ended_within "$saver" 50 && [ "$status" -eq 0 ]; then pass "the fourth move ended the saver (status 0)"; else fail "the fourth move did not end the saver cleanly"; fi

# The same steps with no saver: the terminal gets the keys and Alt+Tab switches, so the checks
# above can see a leak.
xdotool type --delay 20 'touch CONTROL'
xdotool key Return
wait_for "[ -e '$work/term/CONTROL' ]" 30 && pass "control: without the saver the terminal gets the keys" ||
  fail "control: the terminal got no keys even without the saver"
before=$(active)
xdotool key alt+Tab
sleep 0.8
after=$(active)
[ "$before" != "$after" ] && pass "control: without the saver Alt+Tab switches windows" ||
  fail "control: Alt+Tab switched nothing even without the saver"

# 4. The window manager holds the keyboard and the pointer while its desktop menu is open: a
# saver started then ends with one line.
xdotool mousemove 1270 790 click 3
sleep 0.5
t0=$(date +%s%N)
"$tolvane" /s 2>"$work/held.err" &
saver=$!
pids+=("$saver")
if ended_within "$saver" 100; then
  ms=$((($(date +%s%N) - t0) / 1000000))
  lines=$(wc -l <"$work/held.err")
  if [ "$status" -ne 0 ] && [ "$lines" -eq 1 ] && grep -q "cannot hold the keyboard" "$work/held.err"; then
    pass "with the input held by the window manager the saver ended in $ms ms, status $status: $(cat "$work/held.err")"
  else
    fail "with the input held elsewhere: status $status, $lines lines: $(cat "$work/held.err")"
  fi
else
  fail "the saver ran while the window manager held the input"
fi
xdotool key Escape
exit $failed
