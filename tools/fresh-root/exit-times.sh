#!/usr/bin/env bash
# The installed package in a fresh Debian 12 root with only what it pulls in (no fonts cache, no
# session bus): how long the program stays alive after the saver visibly ends (after the click
# that ends /s, SIGTERM to the hack on the root, /p's window going, Esc in the dialog), five
# runs each, measured from outside (the event to the process gone from /proc); then MATE's
# screen saver (mate-screensaver) running the hack, and the line its log keeps.
# Run by hand as root (debootstrap and chroot need it); about 5 minutes the first time:
#   bash tools/fresh-root/exit-times.sh build/default/tolvane_*.deb [ROOT]
# ROOT (default build/fresh-root/root) is made with debootstrap where it does not exist yet.
# TRACE=1 also writes an strace of one run of each to ROOT/tmp/exit-*.trace.
set -euo pipefail
deb=$(realpath "$1")
root=$(realpath -m "${2:-build/fresh-root/root}")
[ "$(id -u)" = 0 ] || { echo "exit-times: needs root (debootstrap, chroot)"; exit 1; }
[ -d "$root/etc" ] || debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
# Every process still running in the root (a bus the dialog's toolkit launched, say) ends
# before the mounts go; a process left for a moment keeps them busy, so each is tried a while.
cleanup() {
  local p m
  for p in /proc/[0-9]*; do [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && kill "${p#/proc/}" 2>/dev/null; done
  for m in dev/pts dev proc; do
    for _ in $(seq 50); do mountpoint -q "$root/$m" || break; umount "$root/$m" 2>/dev/null || sleep 0.1; done
  done
}
trap cleanup EXIT
for m in proc dev dev/pts; do mountpoint -q "$root/$m" || mount --bind "/$m" "$root/$m"; done
cp /etc/resolv.conf "$root/etc/"
cp "$deb" "$root/tmp/tolvane.deb"
chroot "$root" bash -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /tmp/tolvane.deb xvfb xdotool x11-utils x11-apps procps strace \
  mate-screensaver dbus-daemon dbus-bin >/dev/null'
cat >"$root/tmp/exit-times-inside.sh" <<'INSIDE'
set -u
id fresh >/dev/null 2>&1 || useradd -m fresh
# A display number of its own: the host's servers are seen from here too.
rm -f /tmp/xvfb.display
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>/tmp/xvfb.display 2>/tmp/xvfb.log &
xvfb=$!
for _ in $(seq 100); do [ -s /tmp/xvfb.display ] && break; sleep 0.05; done
export DISPLAY=":$(cat /tmp/xvfb.display)"
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
as_fresh() { runuser -u fresh -- env -i DISPLAY="$DISPLAY" HOME=/home/fresh PATH=/usr/bin:/bin "$@"; }
now_ms() { date +%s%3N; }
# Milliseconds from now until process $1 is gone (zombies count as gone: the work is over).
gone_in() {
  [ -n "$1" ] || { echo "no process"; return; }
  local start; start=$(now_ms)
  while [ -d "/proc/$1" ] && [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" != Z ]; do sleep 0.005; done
  echo $(($(now_ms) - start))
}
trace=${TRACE:-}
for i in 1 2 3 4 5; do
  xdotool mousemove 640 400
  if [ -n "$trace" ] && [ "$i" = 1 ]; then as_fresh strace -f -tt -o /tmp/exit-click.trace tolvane /s &
  else as_fresh tolvane /s & fi
  runner=$!
  for _ in $(seq 200); do xdotool search --name 'Tolvane Screen Saver' >/dev/null 2>&1 && break; sleep 0.02; done
  sleep 1.5
  pid=$(pgrep -u fresh -x tolvane | head -1)
  xdotool click 1
  echo "/s click, run $i: $(gone_in "$pid") ms"
  wait "$runner"
done
for i in 1 2 3 4 5; do
  if [ -n "$trace" ] && [ "$i" = 1 ]; then as_fresh strace -f -tt -o /tmp/exit-term.trace tolvane --root &
  else as_fresh tolvane --root & fi
  runner=$!
  sleep 2
  pid=$(pgrep -u fresh -x tolvane | head -1)
  kill -TERM "$pid"
  echo "hack SIGTERM, run $i: $(gone_in "$pid") ms"
  wait "$runner"
done
# /p in another program's window (xlogo's): the window goes, and so must the preview.
for i in 1 2 3 4 5; do
  as_fresh xlogo -geometry 300x200+10+10 &
  owner=$!
  id=""
  for _ in $(seq 200); do id=$(xdotool search --class xlogo 2>/dev/null | head -1) && [ -n "$id" ] && break; sleep 0.02; done
  as_fresh tolvane /p "$id" &
  runner=$!
  sleep 1.5
  pid=$(pgrep -u fresh -x tolvane | head -1)
  pkill -u fresh -x xlogo  # inside the fresh root, where only this run's programs are
  echo "/p window gone, run $i: $(gone_in "$pid") ms"
  wait "$runner" "$owner"
done
# The dialog (Qt): Esc closes it.
for i in 1 2 3 4 5; do
  as_fresh tolvane /c 2>/dev/null &
  runner=$!
  pid=""
  for _ in $(seq 300); do pid=$(pgrep -u fresh -x tolvane-dialog) && break; sleep 0.02; done
  for _ in $(seq 300); do xwininfo -root -tree | grep -q '"Tolvane Configure"' && break; sleep 0.02; done
  sleep 1.5
  xdotool key Escape
  echo "/c Esc, run $i: $(gone_in "$pid") ms"
  wait "$runner"
done
# MATE's screen saver running the installed hack: its log (--debug) keeps the hack's standard
# error; --deactivate ends the hack by SIGTERM.
mkdir -p /tmp/mate-run && chown fresh: /tmp/mate-run && chmod 700 /tmp/mate-run
cat >/tmp/mate-session.sh <<'SESSION'
gsettings set org.mate.screensaver mode single
gsettings set org.mate.screensaver themes "['screensavers-tolvane']"
gsettings set org.mate.screensaver lock-enabled false
for grab in "" "grabDesktopImages: True"; do
  printf '%s\n' "$grab" >"$HOME/.xscreensaver"
  mate-screensaver --no-daemon --debug >/tmp/mate-screensaver.log 2>&1 &
  ms=$!
  for _ in $(seq 50); do mate-screensaver-command --query >/dev/null 2>&1 && break; sleep 0.1; done
  mate-screensaver-command --activate
  for _ in $(seq 100); do pgrep -u fresh -x tolvane >/dev/null && break; sleep 0.05; done
  sleep 2
  pid=$(pgrep -u fresh -x tolvane)
  echo "MATE (~/.xscreensaver: ${grab:-none}): runs $(tr '\0' ' ' <"/proc/$pid/cmdline")"
  start=$(date +%s%3N)
  mate-screensaver-command --deactivate
  while [ -d "/proc/$pid" ] && [ "$(cut -d' ' -f3 "/proc/$pid/stat")" != Z ]; do sleep 0.005; done
  echo "MATE: the hack gone $(($(date +%s%3N) - start)) ms after --deactivate"
  grep -o 'command output: .*' /tmp/mate-screensaver.log | sed 's/^/MATE log: /'
  kill "$ms"; wait "$ms" 2>/dev/null
done
SESSION
runuser -u fresh -- env -i DISPLAY="$DISPLAY" HOME=/home/fresh XDG_RUNTIME_DIR=/tmp/mate-run XDG_CURRENT_DESKTOP=MATE \
  PATH=/usr/bin:/bin dbus-run-session -- sh /tmp/mate-session.sh 2>/dev/null
kill "$xvfb"
INSIDE
chroot "$root" env TRACE="${TRACE:-}" bash /tmp/exit-times-inside.sh
