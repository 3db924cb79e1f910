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
  cp "$program" scripts/lib/xvfb.sh scripts/lib/idle_check.sh scripts/lib/check_processes.sh "$0" "$work/"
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
source "$work/idle_check.sh"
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

nudge() { xdotool mousemove 500 400; }

# --- idle start, not before; input ends it, and idle brings it back ---
check_idle_start MIT-SCREEN-SAVER
sleep 1
check_restart

# --- the X server gone ---
check_ends_with "$xvfb_pid" "the X server"

# --- where xscreensaver runs ---
start_xvfb "$work" 1024x768x24 || exit 1
pids+=("$xvfb_pid")
xscreensaver -no-splash >"$work/xscreensaver.log" 2>&1 &
pids+=($!)
wait_for 'xscreensaver-command -version >/dev/null 2>&1' 100 || fail "the xscreensaver daemon did not answer"
check_ends_at_once "beside xscreensaver" xscreensaver --idle 2
exit $failed
