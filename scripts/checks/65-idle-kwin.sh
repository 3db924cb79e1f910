#!/usr/bin/env bash
# The idle service (tolvane --idle) on real headless KWin 5.27 (kwin_wayland --virtual), as an
# unprivileged user: KWin's ext_idle_notifier_v1 brings the saver up after 2 idle seconds and not
# before, pointer motion (KWin's fake input, tools/kwinfake) ends it, 2 more idle seconds bring it
# back; a window holding a Wayland idle inhibitor keeps it away and its end lets it come; KWin
# killed ends the service within a second; a Plasma inhibitor (what an application's
# org.freedesktop.ScreenSaver.Inhibit becomes, on a stand-in for PowerDevil's PolicyAgent, which
# cannot run headless here: scripts/lib/kde/policy_agent.js) keeps it away and its end lets it come. KWin runs with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1, so
# that the check's client may send fake input; it gives no screenshot to a client its desktop
# files do not name, so the saver is seen by its process, up and staying up. KWin's binary is run
# from a copy: the package gives it a file capability that a container may refuse to grant.
# TOLVANE=path tries another build of the program. Takes about 30 seconds.
set -uo pipefail
cd "$(dirname "$0")/../.."
user=tolvane-idle

if [ "${1:-}" != "--inside" ]; then
  source scripts/lib/checks.sh
  for tool in kwin_wayland dbus-run-session gjs; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
  done
  program=${TOLVANE:-build/default/platform/linux/tolvane}
  helpers=(build/default/tools/kwinfake/tolvane-kwin-input build/default/tools/wlinhibit/tolvane-wl-inhibit)
  for built in "$program" "${helpers[@]}"; do
    [ -x "$built" ] || { echo "FAIL: $built is not built (the packages: scripts/deps/wayland.txt, idle.txt)"; exit 1; }
  done
  work=$(mktemp -d /tmp/tolvane-idle-kwin.XXXXXX)
  [ -n "${TOLVANE_E2E_KEEP:-}" ] && echo "  keeping $work" || trap 'rm -rf "$work"' EXIT
  cp "$program" "${helpers[@]}" "$(command -v kwin_wayland)" scripts/lib/idle_check.sh scripts/lib/check_processes.sh scripts/lib/kde/policy_agent.js \
    "$0" "$work/"
  chmod 755 "$work" "$work"/*
  if [ "$(id -u)" -ne 0 ]; then
    exec dbus-run-session -- bash "$work/$(basename "$0")" --inside "$work" 3>&1 >"$work/bus.out" 2>"$work/bus.log"
  fi
  ensure_user "$user" -m -s /bin/bash || { echo "FAIL: cannot create the user $user"; exit 1; }
  chown "$user" "$work"
  runuser -u "$user" -- env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$(getent passwd "$user" | cut -d: -f6)" \
    LANG=C.UTF-8 dbus-run-session -- bash "$work/$(basename "$0")" --inside "$work" 3>&1 >"$work/bus.out" 2>"$work/bus.log"
  exit $?
fi

# --- as the user, on a session bus of its own (KWin wants one) ---
exec 1>&3 3>&-
work=$2
source "$work/idle_check.sh"
unset DISPLAY WAYLAND_DISPLAY
KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 QT_QPA_PLATFORM=offscreen "$work/kwin_wayland" --virtual --width 1280 --height 800 \
  --socket wayland-kwin >"$work/kwin.log" 2>&1 &
kwin=$!
pids+=("$kwin")
wait_for '[ -S "$XDG_RUNTIME_DIR/wayland-kwin" ]' 100 || { fail "KWin did not start: $(tail -3 "$work/kwin.log")"; exit 1; }
export WAYLAND_DISPLAY=wayland-kwin
sleep 1
motion() { "$work/tolvane-kwin-input" "$@" >>"$work/input.log" 2>&1; }
nudge() { motion 1 1 0; }
# Up, and still up half a second later (not ended at once for want of anything).
saver_shows() { saver_runs && sleep 0.5 && saver_runs; }
# A user moves on until the saver goes: up to three strokes of five moves, a second apart (the
# saver maps its surfaces after it has its picture, and KWin gives a new surface the pointer on
# the next motion).
end_saver_by_moves() {
  local stroke
  for stroke in 1 2 3; do
    sleep 0.5
    motion 5 3 0
    wait_for '! saver_runs' 10 && return 0
  done
  return 1
}
motion 1 0 0 || { fail "no fake input: $(cat "$work/input.log")"; exit 1; }
coproc agent { gjs "$work/policy_agent.js" 2>"$work/agent.err"; }
pids+=("$agent_PID")
# tell_agent LINE: one line to the PolicyAgent's stand-in, true once it answered.
tell_agent() { echo "$1" >&"${agent[1]}"; read -r -t 10 reply <&"${agent[0]}"; [ "$reply" = "${2:-ok}" ]; }
read -r -t 10 reply <&"${agent[0]}"
[ "$reply" = ready ] || fail "the PolicyAgent's stand-in did not start: $(cat "$work/agent.err")"

# --- idle start, not before; input ends it, and idle brings it back ---
check_idle_start ext_idle_notifier_v1
check_restart

# --- an idle inhibitor keeps it away ---
"$work/tolvane-wl-inhibit" >"$work/inhibit.out" 2>&1 &
inhibitor=$!
pids+=("$inhibitor")
wait_for 'grep -qs inhibiting "$work/inhibit.out"' 50 || fail "the inhibitor's window did not show: $(cat "$work/inhibit.out")"
nudge
sleep 4
saver_runs && fail "the saver came while a window held an idle inhibitor" ||
  pass "a visible window holding an idle inhibitor keeps the saver away for 4 s"
kill "$inhibitor"
wait "$inhibitor" 2>/dev/null
wait_for saver_runs 40 && pass "once that window goes, the saver comes" || fail "the saver did not come once the inhibitor went"
end_saver_by_moves

# --- a Plasma inhibitor (org.freedesktop.ScreenSaver.Inhibit) ---
saver_runs && fail "a saver still runs before the Plasma inhibitor's case"
tell_agent inhibit
nudge
sleep 4
saver_runs && fail "the saver came while Plasma held an inhibitor" ||
  pass "a Plasma inhibitor (ChangeScreenSettings) keeps the saver away for 4 s"
tell_agent release
wait_for saver_runs 20 && pass "its end lets the saver come at once, the user being away" ||
  fail "the saver did not come once Plasma's inhibitor went"
end_saver_by_moves

# --- KWin gone ---
check_ends_with "$kwin" KWin
exit $failed
