#!/usr/bin/env bash
# How long the installed program stays alive after the saver visibly ends, in a fresh Debian 12
# root with only the package and what it pulls in (no fonts, no fontconfig cache, no D-Bus):
# after the click that ends /s, after SIGTERM to the hack on the root and after Esc in the
# dialog, five runs each,
# measured from outside (the click or the signal to the process gone from /proc).
# Run by hand as root (debootstrap and chroot need it); about 5 minutes the first time:
#   bash tools/fresh-root/exit-times.sh build/default/tolvane_*.deb [ROOT]
# ROOT (default build/fresh-root/root) is made with debootstrap where it does not exist yet.
# TRACE=1 also writes an strace of one run of each to ROOT/tmp/exit-*.trace.
set -euo pipefail
deb=$(realpath "$1")
root=$(realpath -m "${2:-build/fresh-root/root}")
[ "$(id -u)" = 0 ] || { echo "exit-times: needs root (debootstrap, chroot)"; exit 1; }
[ -d "$root/etc" ] || debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
cleanup() { for m in dev/pts dev proc; do mountpoint -q "$root/$m" && umount "$root/$m"; done; }
trap cleanup EXIT
for m in proc dev dev/pts; do mountpoint -q "$root/$m" || mount --bind "/$m" "$root/$m"; done
cp /etc/resolv.conf "$root/etc/"
cp "$deb" "$root/tmp/tolvane.deb"
chroot "$root" bash -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /tmp/tolvane.deb xvfb xdotool procps strace >/dev/null'
cat >"$root/tmp/exit-times-inside.sh" <<'INSIDE'
set -u
id fresh >/dev/null 2>&1 || useradd -m fresh
Xvfb :7 -screen 0 1280x800x24 -nolisten tcp -noreset >/tmp/xvfb.log 2>&1 &
xvfb=$!
export DISPLAY=:7
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
as_fresh() { runuser -u fresh -- env -i DISPLAY=:7 HOME=/home/fresh PATH=/usr/bin:/bin "$@"; }
now_ms() { date +%s%3N; }
# Milliseconds from now until process $1 is gone (zombies count as gone: the work is over).
gone_in() {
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
# The dialog (Qt): Esc closes it.
for i in 1 2 3 4 5; do
  as_fresh tolvane /c &
  runner=$!
  for _ in $(seq 300); do xdotool search --name 'Tolvane Configure' >/dev/null 2>&1 && break; sleep 0.02; done
  sleep 1.5
  pid=$(pgrep -u fresh -f tolvane-dialog | head -1)
  xdotool search --name 'Tolvane Configure' windowfocus --sync key Escape 2>/dev/null
  echo "/c Esc, run $i: $(gone_in "$pid") ms"
  wait "$runner"
done
kill "$xvfb"
INSIDE
chroot "$root" env TRACE="${TRACE:-}" bash /tmp/exit-times-inside.sh
