#!/usr/bin/env bash
# The idle service (tolvane --idle) on real headless sway 1.7 (its org_kde_kwin_idle), as an
# unprivileged user, with a keyboard (wtype -s) and a pointer (our virtual-pointer client) on
# the seat: --idle 2 brings the saver up after 2 idle seconds and not before (grim shows the
# utensil), four small moves end it, 2 more idle seconds bring it back; a window holding a
# Wayland idle inhibitor keeps it away, and once that window goes it comes; swayidle's
# `timeout 5 'swaylock -f -c 00ff00'` beside it locks the whole output at 5 s and the typed
# password unlocks; a saver the service starts again while it is locked stays beneath the lock;
# a keyboard that comes during a run is taken by a locker, which ends the saver; a second
# service ends at once with one line; --idle-enable writes the
# autostart entry and the sway exec line and starts the service, --idle-disable undoes both
# and ends it; sway killed ends the service within a second.
# sway refuses root, so as root the check runs as a user of its own.
# TOLVANE=path tries another build of the program. Takes about 50 seconds.
set -uo pipefail
cd "$(dirname "$0")/../.."
user=tolvane-idle
password=tolvane-idle-pass

if [ "${1:-}" != "--inside" ]; then
  source scripts/lib/checks.sh
  for tool in sway swayidle swaylock grim wtype compare convert; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
  done
  program=${TOLVANE:-build/default/platform/linux/tolvane}
  helpers=(build/default/tools/wlpointer/tolvane-wl-pointer build/default/tools/wlinhibit/tolvane-wl-inhibit)
  for built in "$program" "${helpers[@]}"; do
    [ -x "$built" ] || { echo "FAIL: $built is not built (the packages: scripts/deps/wayland.txt, idle.txt)"; exit 1; }
  done
  work=$(mktemp -d /tmp/tolvane-idle-sway.XXXXXX)
  [ -n "${TOLVANE_E2E_KEEP:-}" ] && echo "  keeping $work" || trap 'rm -rf "$work"' EXIT
  cp "$program" "${helpers[@]}" scripts/lib/idle_check.sh scripts/lib/check_processes.sh "$0" "$work/"
  chmod 755 "$work" "$work"/*
  if [ "$(id -u)" -ne 0 ]; then
    in_ci && { echo "FAIL: the check types its user's password, so it runs as root (in CI every check must run)"; exit 1; }
    exec bash "$work/$(basename "$0")" --inside "$work" ""
  fi
  ensure_user "$user" -m -s /bin/bash || { echo "FAIL: cannot create the user $user"; exit 1; }
  echo "$user:$password" | chpasswd
  chown "$user" "$work"
  runuser -u "$user" -- env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$(getent passwd "$user" | cut -d: -f6)" \
    LANG=C.UTF-8 bash "$work/$(basename "$0")" --inside "$work" "$password"
  exit $?
fi

# --- as the user ---
work=$2
password=$3
pointer=$work/tolvane-wl-pointer
source "$work/idle_check.sh"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY
cat >"$work/sway.config" <<'CONFIG'
output HEADLESS-1 mode 1280x800 position 0 0 scale 1 bg #336699 solid_color
default_border none
CONFIG
WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway -c "$work/sway.config" >"$work/sway.log" 2>&1 &
sway_pid=$!
pids+=("$sway_pid")
wait_for 'ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock >/dev/null 2>&1 && [ -S "$XDG_RUNTIME_DIR/wayland-1" ]' 100 ||
  { fail "sway did not start: $(tail -3 "$work/sway.log")"; exit 1; }
export WAYLAND_DISPLAY=wayland-1
SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock | tail -1)
export SWAYSOCK
# A keyboard for the seat as long as the check runs, as a real one would be.
wtype -s 600000 &
keyboard=$!
pids+=("$keyboard")
sleep 0.5

shot() { grim -o HEADLESS-1 "$work/$1.png"; }
differing() { compare -precision 12 -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 | cut -d' ' -f1; }
# The utensil over the desktop: some pixels differ from the shot before, all in a box its size.
saver_shows() {
  shot "$1"
  [ "$(differing pre "$1")" -gt 0 ] || return 1
  local box w h
  box=$(convert "$work/pre.png" "$work/$1.png" -compose difference -composite -threshold 0 -format %@ info:)
  w=${box%%x*} h=${box#*x} h=${h%%+*}
  [ "$w" -le 122 ] && [ "$h" -le 122 ]
}
# Spoons only: on a plain desktop nothing but the sprite differs.
spoons=(--spoon-stir 9 --spoon-smear 9 --shaker 0 --knife 0 --rolling-pin 0 --mixer 0 --spatula 0)
# Four small moves, as the saver counts them; waits until its process is gone.
end_saver_by_moves() {
  "$pointer" move 4 2 0
  wait_for '! saver_runs' 30
}
nudge() { "$pointer" move 1 1 0; }
shot pre

# --- idle start, not before; input ends it, and idle brings it back ---
check_idle_start org_kde_kwin_idle "${spoons[@]}"
check_restart

# --- an idle inhibitor keeps it away ---
"$work/tolvane-wl-inhibit" >"$work/inhibit.out" 2>&1 &
inhibitor=$!
pids+=("$inhibitor")
wait_for 'grep -qs inhibiting "$work/inhibit.out"' 50
"$pointer" move 1 1 0
sleep 4
saver_runs && fail "the saver came while a window held an idle inhibitor" ||
  pass "a visible window holding an idle inhibitor keeps the saver away for 4 s"
kill "$inhibitor"
wait "$inhibitor" 2>/dev/null
wait_for 'saver_runs' 40 && pass "once that window goes, the saver comes" || fail "the saver did not come once the inhibitor went"
end_saver_by_moves

# --- a second service ---
check_ends_at_once "a second service in the session" "already runs" --idle 2
alive "$service" && pass "the first service runs on" || fail "the first service ended"

# --- swayidle's lock beside it ---
green() { convert -precision 12 "$work/$1.png" -fill black +opaque '#00ff00' -fill white -opaque '#00ff00' -format '%[fx:mean*w*h]' info:; }
swayidle timeout 5 'swaylock -f -c 00ff00' >"$work/swayidle.log" 2>&1 &
swayidle=$!
pids+=("$swayidle")
sleep 0.3
"$pointer" move 1 1 0
lockstart=$(now_ms)
wait_for 'saver_runs' 40 && pass "the saver comes at 2 s beside swayidle" || fail "the saver did not come beside swayidle"
wait_for 'pgrep -u "$(id -u)" -x swaylock >/dev/null' 60
locked_at=$(($(now_ms) - lockstart))
sleep 1
shot locked
g=$(green locked)
[ "$g" = 1024000 ] && pass "swayidle's swaylock locks at 5 s (${locked_at} ms) over the saver: the whole output is the lock colour" ||
  fail "swaylock did not cover the output ($g of 1024000 pixels green, swaylock after ${locked_at} ms)"
saver_runs && echo "  the saver still runs beneath the lock" || echo "  the saver ended when the locker took the keyboard"
# Input at the lock and 2 more idle seconds start the saver again, beneath the lock: it stays in sight.
"$pointer" move 1 1 0
sleep 3.5
shot relocked
g=$(green relocked)
[ "$g" = 1024000 ] && pass "a saver started again while locked does not hide the lock (saver $(saver_runs && echo runs || echo absent), $g green)" ||
  fail "a saver started again while locked hides the lock ($g of 1024000 pixels green)"
wtype "$password"; wtype -k Return
wait_for '! pgrep -u "$(id -u)" -x swaylock >/dev/null' 50 && pass "the typed password unlocks" || fail "the password did not unlock"
end_saver_by_moves

# --- a keyboard that comes while the saver runs ---
# The saver starts on a seat without a keyboard; one comes; a locker then takes it from the saver.
kill "$keyboard"
wait "$keyboard" 2>/dev/null
kill "$swayidle"
wait "$swayidle" 2>/dev/null
"$pointer" move 1 1 0
wait_for 'saver_runs' 40 || fail "the saver did not come on a seat without a keyboard"
wtype -s 600000 &
keyboard=$!
pids+=("$keyboard")
sleep 1
swaylock -f -c 00ff00 >"$work/swaylock2.log" 2>&1
sleep 1
shot locked-later
g=$(green locked-later)
[ "$g" = 1024000 ] && ! saver_runs &&
  pass "a keyboard that came during the run: a locker takes it, the saver ends and the lock shows" ||
  fail "a keyboard that came during the run: the lock shows $g of 1024000 pixels, saver $(saver_runs && echo runs || echo ended)"
wtype "$password"; wtype -k Return
wait_for '! pgrep -u "$(id -u)" -x swaylock >/dev/null' 50 || fail "the password did not unlock the second lock"
end_saver_by_moves

# --- turned on and off ---
kill "$service"
wait "$service" 2>/dev/null
cp "$work/sway.config" "$XDG_CONFIG_HOME/sway-config-before" 2>/dev/null
mkdir -p "$XDG_CONFIG_HOME/sway" && cp "$work/sway.config" "$XDG_CONFIG_HOME/sway/config"
"$tolvane" --idle-enable 3 >"$work/enable.out" 2>&1
entry=$XDG_CONFIG_HOME/autostart/tolvane-idle.desktop
grep -qx "Exec=$tolvane --idle 3" "$entry" 2>/dev/null && grep -qx "exec $tolvane --idle 3" "$XDG_CONFIG_HOME/sway/config" &&
  wait_for 'pgrep -u "$(id -u)" -xf "tolvane --idle 3" >/dev/null' 20 &&
  pass "--idle-enable 3 writes the autostart entry and the sway exec line and starts the service" ||
  fail "--idle-enable: $(cat "$work/enable.out")"
"$tolvane" --idle-disable >"$work/disable.out" 2>&1
[ ! -e "$entry" ] && cmp -s "$XDG_CONFIG_HOME/sway/config" "$work/sway.config" &&
  ! pgrep -u "$(id -u)" -xf "tolvane --idle 3" >/dev/null &&
  pass "--idle-disable removes both and ends the service ($(cat "$work/disable.out"))" ||
  fail "--idle-disable: $(cat "$work/disable.out")"

# --- sway gone ---
"$tolvane" --idle 30 2>"$work/service.err" &
service=$!
pids+=("$service")
sleep 0.5
check_ends_with "$sway_pid" sway
exit $failed
