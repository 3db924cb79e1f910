#!/usr/bin/env bash
# What the idle service costs while it waits, on headless sway (the compositor's idle
# notification) and on Xvfb (the X server's idle time), each for SECONDS (default 60): first
# tolvane --idle 3600 with nobody there, then tolvane --idle 10 with the pointer moving ten
# times a second (a user at work, never idle for 10 s). On a session bus of its own, as a
# desktop session has one (the service watches it for Plasma's inhibitors). From /proc: CPU time (schedstat), wake-ups
# (context switches, voluntary and not), the peak resident set (VmHWM).
#   bash tools/idlecost/idle_cost.sh [SECONDS]       (as root: runs as a user of its own)
#   bash tools/idlecost/idle_cost.sh --measure PID SECONDS [LABEL]: one measurement of PID
set -uo pipefail
measure() {
  local pid=$1 seconds=$2 label=${3:-} run0 run1 v0 v1 n0 n1
  read -r run0 _ < "/proc/$pid/schedstat"
  v0=$(awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$pid/status")
  n0=$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "/proc/$pid/status")
  sleep "$seconds"
  read -r run1 _ < "/proc/$pid/schedstat"
  v1=$(awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$pid/status")
  n1=$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "/proc/$pid/status")
  printf '%-40s CPU %7.3f ms in %s s, wake-ups %d (+%d involuntary), VmHWM %s kB, VmRSS %s kB\n' "$label" \
    "$(echo "($run1 - $run0) / 1000000" | bc -l)" "$seconds" $((v1 - v0)) $((n1 - n0)) \
    "$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")" "$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")"
}
if [ "${1:-}" = --measure ]; then
  measure "$2" "$3" "${4:-}"
  exit 0
fi
seconds=${1:-60}
here=$(cd "$(dirname "$0")/../.." && pwd)
if [ "${1:-}" != --inside ]; then
  user=tolvane-idle
  work=$(mktemp -d /tmp/tolvane-idlecost.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  cp "$here/build/default/platform/linux/tolvane" "$here/build/default/tools/wlpointer/tolvane-wl-pointer" \
    "$here/scripts/lib/xvfb.sh" "$0" "$work/"
  chmod 755 "$work" "$work"/*
  if [ "$(id -u)" = 0 ]; then
    id "$user" >/dev/null 2>&1 || useradd -m "$user"
    chown "$user" "$work"
    exec runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME=/tmp \
      dbus-run-session -- bash "$work/idle_cost.sh" --inside "$work" "$seconds" 2>/dev/null
  fi
  exec dbus-run-session -- bash "$work/idle_cost.sh" --inside "$work" "$seconds" 2>/dev/null
fi
work=$2 seconds=$3
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done' EXIT
echo "output HEADLESS-1 mode 1280x800 bg #336699 solid_color" >"$work/sway.config"
WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway -c "$work/sway.config" >"$work/sway.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/wayland-1" ] && break; sleep 0.1; done
WAYLAND_DISPLAY=wayland-1 "$work/tolvane" --idle 3600 2>/dev/null &
service=$!
pids+=("$service")
sleep 1
measure "$service" "$seconds" "sway, --idle 3600, nobody there"
kill "$service"
WAYLAND_DISPLAY=wayland-1 "$work/tolvane" --idle 10 2>/dev/null &
service=$!
pids+=("$service")
sleep 1
# One device for all of it, as a real mouse: a device coming or going is news to every client
# of the seat.
moves=()
for _ in $(seq $((seconds * 10))); do moves+=(move 1 1 0 sleep 80); done
WAYLAND_DISPLAY=wayland-1 "$work/tolvane-wl-pointer" "${moves[@]}" >/dev/null 2>&1 &
pids+=($!)
measure "$service" "$seconds" "sway, --idle 10, pointer moving 10/s"
kill "$service"
source "$work/xvfb.sh"
start_xvfb "$work" 1280x800x24 >/dev/null || exit 1
pids+=("$xvfb_pid")
WAYLAND_DISPLAY= "$work/tolvane" --idle 3600 2>/dev/null &
service=$!
pids+=("$service")
sleep 1
measure "$service" "$seconds" "X11, --idle 3600, nobody there"
kill "$service"
WAYLAND_DISPLAY= "$work/tolvane" --idle 10 2>/dev/null &
service=$!
pids+=("$service")
sleep 1
(for _ in $(seq $((seconds * 10))); do xdotool mousemove_relative 1 0; sleep 0.1; done) &
pids+=($!)
measure "$service" "$seconds" "X11, --idle 10, pointer moving 10/s"
