#!/usr/bin/env bash
# The idle service (tolvane --idle) on real headless GNOME Shell 43 (gnome-shell --headless
# --wayland --no-x11 --virtual-monitor, under dbus-run-session), as an unprivileged user: GNOME's
# idle monitor (org.gnome.Mutter.IdleMonitor) brings the saver up after 2 idle seconds and not
# before, pointer motion through org.gnome.Mutter.RemoteDesktop ends it, 2 more idle seconds bring
# it back; an inhibitor with the idle flag (gnome-session-inhibit) keeps it away and its end lets
# it come; GNOME Shell killed ends the service within a second. Each saver stays up until the
# input comes. Screenshots through org.gnome.Shell.Screenshot.
# The inhibitor is held on a stand-in for gnome-session's org.gnome.SessionManager (its documented
# Inhibit, Uninhibit, IsInhibited and signals: scripts/lib/gnome/session_manager.js), since
# gnome-session cannot run headless here (it needs a systemd user session). GNOME Shell needs a
# system bus: a private one of the check's own, on which nothing answers (no logind).
# TOLVANE=path tries another build of the program. Takes about 20 seconds.
set -uo pipefail
cd "$(dirname "$0")/../.."
user=tolvane-idle

if [ "${1:-}" != "--inside" ]; then
  source scripts/lib/checks.sh
  for tool in gnome-shell gnome-session-inhibit gjs gdbus dbus-run-session dbus-daemon compare convert; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
  done
  program=${TOLVANE:-build/default/platform/linux/tolvane}
  [ -x "$program" ] || { echo "FAIL: $program is not built"; exit 1; }
  work=$(mktemp -d /tmp/tolvane-idle-gnome.XXXXXX)
  [ -n "${TOLVANE_E2E_KEEP:-}" ] && echo "  keeping $work" || trap 'rm -rf "$work"' EXIT
  cp "$program" scripts/lib/gnome/remote.js scripts/lib/gnome/session_manager.js scripts/lib/idle_check.sh scripts/lib/check_processes.sh "$0" "$work/"
  chmod 755 "$work" "$work"/*
  if [ "$(id -u)" -ne 0 ]; then
    exec dbus-run-session -- bash "$work/$(basename "$0")" --inside "$work" 3>&1 >"$work/bus.out"
  fi
  ensure_user "$user" -m -s /bin/bash || { echo "FAIL: cannot create the user $user"; exit 1; }
  chown "$user" "$work"
  runuser -u "$user" -- env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$(getent passwd "$user" | cut -d: -f6)" \
    LANG=C.UTF-8 dbus-run-session -- bash "$work/$(basename "$0")" --inside "$work" 3>&1 >"$work/bus.out" 2>"$work/bus.log"
  status=$?
  [ "$status" = 0 ] || { echo "  the session bus's log:"; tail -5 "$work/bus.log" | sed 's/^/    /'; }
  exit "$status"
fi

# --- as the user, on the session bus dbus-run-session made ---
# What the bus starts writes to the bus's output; the check's own lines go to fd 3.
exec 1>&3 3>&-
work=$2
source "$work/idle_check.sh"
cleanup_session() {
  cleanup
  [ -n "${system_bus:-}" ] && kill "$system_bus" 2>/dev/null
}
trap cleanup_session EXIT
unset DISPLAY WAYLAND_DISPLAY
system_bus=$(dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$work/system-bus" 4>&1 | tail -1)
export DBUS_SYSTEM_BUS_ADDRESS
DBUS_SYSTEM_BUS_ADDRESS=$(head -1 "$work/system-bus")
gnome-shell --headless --wayland --no-x11 --virtual-monitor 1280x800 >"$work/shell.log" 2>&1 &
shell=$!
pids+=("$shell")
idle_monitor_answers() {
  gdbus call --session -d org.gnome.Mutter.IdleMonitor -o /org/gnome/Mutter/IdleMonitor/Core \
    -m org.gnome.Mutter.IdleMonitor.GetIdletime >/dev/null 2>&1
}
wait_for idle_monitor_answers 200 || { fail "GNOME Shell did not start: $(grep -v dbus-daemon "$work/shell.log" | tail -3)"; exit 1; }
export WAYLAND_DISPLAY=wayland-0
gjs "$work/session_manager.js" >"$work/sm.out" 2>&1 &
pids+=($!)
wait_for 'grep -q ready "$work/sm.out"' 50 || fail "the session manager's stand-in did not start: $(cat "$work/sm.out")"
coproc remote { gjs "$work/remote.js" 2>"$work/remote.err"; }
pids+=("$remote_PID")
# do COMMAND...: one command to the remote client; its answer in $reply, true for "ok".
do_() { echo "$*" >&"${remote[1]}"; read -r -t 20 reply <&"${remote[0]}"; [ "${reply%% *}" = ok ]; }
shot() { do_ shot "$work/$1.png"; }
differing() { compare -precision 12 -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 | cut -d' ' -f1; }
# The saver in sight: most of the screen differs from the desktop before (its picture there is
# the sample desktop, without the desktop portal).
saver_shows() { shot "$1" && [ "$(differing pre "$1")" -gt 100000 ]; }
# The saver stays up until input comes (not ended for want of the focus), then motion ends it.
end_saver_by_moves() {
  local i
  sleep 1.5
  saver_runs || { echo "  the saver ended by itself: $(tail -1 "$work/service.err")"; return 1; }
  for i in 1 2 3 4 5; do do_ move 3 0; sleep 0.05; done
  wait_for '! saver_runs' 30
}
# GNOME Shell starts in the Activities overview, where no window gets the focus: Escape closes it.
sleep 1
do_ key 1 || fail "no key press: $reply"
sleep 1
shot pre || { fail "no screenshot: $reply"; exit 1; }

nudge() { do_ move 1 1; }

# --- idle start, not before; input ends it, and idle brings it back ---
check_idle_start Mutter.IdleMonitor
check_restart

# --- a session inhibitor with the idle flag ---
# gnome-session's own client, as a player that asks GNOME to stay awake holds it.
gnome-session-inhibit --inhibit idle --reason "a video plays" --inhibit-only >"$work/inhibit.log" 2>&1 &
inhibitor=$!
pids+=("$inhibitor")
wait_for 'gdbus call --session -d org.gnome.SessionManager -o /org/gnome/SessionManager \
  -m org.gnome.SessionManager.IsInhibited 8 2>/dev/null | grep -q true' 50 ||
  fail "gnome-session-inhibit did not inhibit: $(cat "$work/inhibit.log")"
do_ move 1 1
sleep 4
saver_runs && fail "the saver came while an idle inhibitor was held" ||
  pass "an inhibitor with the idle flag (gnome-session-inhibit --inhibit idle) keeps the saver away for 4 s"
kill "$inhibitor"
wait "$inhibitor" 2>/dev/null
wait_for saver_runs 20 && pass "its end lets the saver come at once, the user being away" ||
  fail "the saver did not come once the inhibitor went"
end_saver_by_moves
grep -q "keyboard focus" "$work/service.err" && fail "a saver ended for want of the focus: $(grep focus "$work/service.err" | head -1)"

# --- GNOME Shell gone ---
check_ends_with "$shell" "GNOME Shell"
exit $failed
