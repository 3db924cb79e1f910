#!/usr/bin/env bash
# Tolvane as a hack of the real xscreensaver 6 daemon (Debian's), run as an unprivileged user
# (xscreensaver refuses root) on Xvfb under openbox, from an install tree:
# - `xscreensaver-command -activate` starts Tolvane on the desktop picture xscreensaver saved;
#   two screenshots two seconds apart differ only in a few spots, where the utensils pass;
# - a restart of the hack is logged by the daemon as a normal end (by SIGTERM); `-deactivate`
#   ends it within a second, with no process or window left and no abnormal end in the log;
# - with grabDesktopImages off only in the system's app-defaults, the picture is not the desktop;
# - xscreensaver-settings' preview draws the first utensil at one third of its artwork's size,
#   follows a resize, and the new run it starts draws it at one third again.
# TOLVANE_E2E_KEEP=1 keeps the work directory (screenshots, logs) for a look.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
user=tolvane-e2e
source scripts/lib/user_session.sh
skip_unless_root "the xscreensaver check"
require_session Xvfb openbox xscreensaver xscreensaver-command xscreensaver-settings xdotool xwininfo import \
  compare convert display xlogo runuser

open_work_dir xss

# The install tree: the project's install rules where they place the hack, else the binary.
prefix=$work/prefix
cmake --install build/default --prefix "$prefix" >"$work/install.log" 2>&1
hack=$prefix/libexec/xscreensaver/tolvane
if [ ! -x "$hack" ]; then
  mkdir -p "$prefix/bin" "$prefix/libexec/xscreensaver"
  cp build/default/platform/linux/tolvane "$prefix/bin/tolvane"
  ln -sf ../../bin/tolvane "$hack"
fi
chmod -R a+rX "$prefix"
home=$work/home
mkdir -p "$home" "$work/run" "$work/app-defaults"
chown "$user:" "$home" "$work/run"
chmod 700 "$work/run"

# The system's app-defaults with grabDesktopImages off (Debian ships it so), found by the daemon
# and the hack alike through the X toolkit's search path.
if [ -f /etc/X11/app-defaults/XScreenSaver ]; then
  sed 's/^\*grabDesktopImages:.*/*grabDesktopImages:\tFalse/' /etc/X11/app-defaults/XScreenSaver \
    >"$work/app-defaults/XScreenSaver"
else
  printf '*grabDesktopImages:\tFalse\n' >"$work/app-defaults/XScreenSaver"
fi
grep -q '^\*grabDesktopImages:.*False' "$work/app-defaults/XScreenSaver" ||
  printf '*grabDesktopImages:\tFalse\n' >>"$work/app-defaults/XScreenSaver"
chmod -R a+rX "$work/app-defaults"

Xvfb -displayfd 3 -screen 0 1920x1080x24 -noreset -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
display=":$(cat "$work/display")"
export DISPLAY=$display
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done

as_user() {
  runuser -u "$user" -- env -i DISPLAY="$display" HOME="$home" XDG_RUNTIME_DIR="$work/run" \
    PATH="$prefix/bin:/usr/bin:/bin" XFILESEARCHPATH="$work/%T/%N" TOLVANE_E2E="$work" "$@"
}
# Waits up to $2 tenths of a second for the command $1 to succeed.
wait_for() { for _ in $(seq "$2"); do eval "$1" && return 0; sleep 0.1; done; return 1; }
# The running hack's pid (a zombie waiting for its parent does not count).
hack_pid() {
  local pid
  for pid in $(pgrep -u "$user" -f "^$hack " 2>/dev/null); do
    [ "$(ps -o stat= -p "$pid" 2>/dev/null | cut -c1)" != Z ] && { echo "$pid"; return 0; }
  done
  return 1
}
pixels_differing() { compare -metric AE "$1" "$2" null: 2>&1 | awk '{printf "%d", $1}'; }

as_user openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window' 100 || fail "openbox did not start"
# A desktop: a picture on the root and a managed window on it.
convert -size 1920x1080 -seed 5 plasma:fractal "$work/wallpaper.png"
display -window root "$work/wallpaper.png"
xlogo -geometry 400x300+300+200 >/dev/null 2>&1 &
pids+=($!)
wait_for 'xdotool search --class xlogo >/dev/null 2>&1' 50
sleep 0.5

settings() {
  cat >"$home/.xscreensaver" <<EOF
mode:		one
selected:	0
timeout:	1:00:00
lock:		False
fade:		False
unfade:		False
splash:		False
dpmsEnabled:	False
$1
programs:	$hack --root \\n\\

EOF
  chown "$user:" "$home/.xscreensaver"
}
settings "grabDesktopImages:	True"
log=$home/xscreensaver.log
as_user xscreensaver -no-splash -verbose -log "$log" >"$work/xscreensaver.out" 2>&1 &
pids+=($!)
wait_for 'as_user xscreensaver-command -version >/dev/null 2>&1' 100 || fail "the xscreensaver daemon did not answer"

# --- the saver on the desktop picture ---
shot "$work/desktop.png"
screen=$((1920 * 1080))
as_user xscreensaver-command -activate >/dev/null 2>&1
if wait_for 'hack_pid >/dev/null' 100; then
  pid=$(hack_pid)
  exe=$(readlink "/proc/$pid/exe")
  [ "${exe#"$prefix"/}" != "$exe" ] && pass "xscreensaver runs the installed hack ($exe)" ||
    fail "xscreensaver runs $exe, not the installed hack"
  sleep 1.5
  shot "$work/first.png"
  sleep 2
  shot "$work/second.png"
  from_desktop=$(pixels_differing "$work/desktop.png" "$work/first.png")
  moved=$(pixels_differing "$work/first.png" "$work/second.png")
  echo "  pixels off the desktop picture: $from_desktop; changed in two seconds: $moved (of $screen)"
  if [ "$from_desktop" -lt $((screen / 25)) ]; then pass "Tolvane shows the desktop picture xscreensaver saved"
  else fail "the saver's picture is not the desktop ($from_desktop pixels differ)"; fi
  if [ "$moved" -gt 0 ] && [ "$moved" -lt $((screen / 25)) ]; then pass "two seconds apart, only where the utensils pass differs"
  else fail "two seconds apart $moved pixels differ"; fi
  # A restart of the hack (the same one selected again): the daemon itself sees how it ended.
  as_user xscreensaver-command -select 1 >/dev/null 2>&1
  wait_for '[ "$(hack_pid)" != "$pid" ] && hack_pid >/dev/null' 50
  # The restarted hack running, past the daemon's restart, before it is deactivated.
  sleep 1.5
  ended=$(grep "child pid $pid (" "$log")
  if echo "$ended" | grep -q "exited normally"; then pass "the daemon logs a normal end: ${ended#*: }"
  else fail "the daemon logs no normal end of pid $pid: ${ended:-nothing}"; fi
  pid=$(hack_pid)
  start=$(date +%s%N)
  as_user xscreensaver-command -deactivate >/dev/null 2>&1
  wait_for '! hack_pid >/dev/null' 50
  took=$((($(date +%s%N) - start) / 1000000))
  if ! hack_pid >/dev/null && [ "$took" -le 1000 ]; then pass "-deactivate ends Tolvane in $took ms"
  else fail "-deactivate: Tolvane still runs after $took ms"; fi
  sleep 0.5
  if pgrep -u "$user" -f "$prefix" >/dev/null || xwininfo -root -tree | grep -qi tolvane; then
    fail "something of Tolvane is left: $(pgrep -a -u "$user" -f "$prefix") $(xwininfo -root -tree | grep -i tolvane)"
  else pass "no process and no window of Tolvane is left"; fi
  if grep -q "abnormally" "$log"; then fail "the daemon logged an abnormal end: $(grep abnormally "$log")"
  else pass "the daemon's log has no abnormal end"; fi
else
  fail "-activate did not start Tolvane"; tail -20 "$log"
fi

# --- the system's privacy default ---
settings "chooseRandomImages:	False"
sleep 1.2  # the daemon re-reads the file when its time stamp moves on
as_user xscreensaver-command -activate >/dev/null 2>&1
if wait_for 'hack_pid >/dev/null' 100; then
  sleep 1.5
  shot "$work/private.png"
  off=$(pixels_differing "$work/desktop.png" "$work/private.png")
  echo "  pixels off the desktop picture: $off"
  if [ "$off" -gt $((screen / 2)) ]; then pass "with grabDesktopImages off only in the system's app-defaults, the picture is not the desktop"
  else fail "with grabDesktopImages off in the system's app-defaults the desktop shows ($off pixels differ)"; fi
  as_user xscreensaver-command -deactivate >/dev/null 2>&1
  wait_for '! hack_pid >/dev/null' 50 || fail "Tolvane did not end after the second -deactivate"
else
  fail "the second -activate did not start Tolvane"
fi

# --- the settings program's preview ---
settings "grabDesktopImages:	True"
as_user xscreensaver-settings >"$work/settings.log" 2>&1 &
pids+=($!)
# Its window id, from the command line the settings program gave the hack.
preview_window() {
  local pid
  pid=$(hack_pid) || return 1
  tr '\0' '\n' <"/proc/$pid/cmdline" | grep -A1 -x -- '--window-id' | tail -1
}
# Shots of the window $1 for $2 seconds, one after the other: $work/run-N.png, and in
# $work/run.times each N with its time in ms from the start.
shoot_run() {
  local i=0 start end
  rm -f "$work"/run-*.png
  : >"$work/run.times"
  start=$(date +%s%3N)
  end=$((start + $2 * 1000))
  while [ "$(date +%s%3N)" -lt "$end" ]; do
    shot "$work/run-$i.png" "$1" && echo "$i $(($(date +%s%3N) - start))" >>"$work/run.times"
    i=$((i + 1))
  done
}
# The box (WxH) of the first sprite of a run wholly inside a preview of size $1, from the shots of
# shoot_run. The first sprite is Spoon Stir's upright spoon, which travels in from an edge and
# changes nothing else until it stirs: two shots 1.5 s apart (at one third it travels some 50
# pixels in that time, more than its size) differ where it was and where it is, and the first such
# place that touches no edge of the preview is its box. Pairs in which more than 5 % changed (the
# picture coming) are passed over.
first_sprite_box() {
  local w=${1%x*} h=${1#*x} a b t changed box
  while read -r b t; do
    a=$(awk -v t=$((t - 1500)) '$2 <= t {i = $1} END {print i}' "$work/run.times")
    [ -n "$a" ] || continue
    rm -f "$work/diff.png"
    compare "$work/run-$a.png" "$work/run-$b.png" -compose src -highlight-color white \
      -lowlight-color black "$work/diff.png" 2>/dev/null
    [ $? -le 1 ] || continue  # 2: the two shots cannot be compared (sizes differ)
    changed=$(convert "$work/diff.png" -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null)
    [ -n "$changed" ] && [ "$changed" -gt 0 ] && [ "$changed" -lt $((w * h / 20)) ] || continue
    box=$(convert "$work/diff.png" -define connected-components:verbose=true -connected-components 8 null: |
      awk -v W="$w" -v H="$h" '$NF ~ /255/ {
        split($2, g, /[x+]/)
        if (g[3] > 0 && g[4] > 0 && g[3] + g[1] < W && g[4] + g[2] < H && $4 > best) { best = $4; box = g[1] "x" g[2] }
      } END { print box }')
    [ -n "$box" ] && { echo "$box (shots $a and $b)"; return 0; }
  done <"$work/run.times"
  return 1
}
# The upright spoon's opaque box in its artwork, and at one third: a measured box may be a pixel
# off either way (the shrunk mask's edges).
read -r art_w art_h < <(convert res/02-spoon-upright-mask.bmp -negate -threshold 0 -trim -format '%w %h' info:)
third_w=$(((art_w + 1) / 3)) third_h=$(((art_h + 1) / 3))
at_one_third() {
  local bw=${1%x*} bh=${1#*x}
  [ $((bw - third_w)) -ge -1 ] && [ $((bw - third_w)) -le 1 ] && [ $((bh - third_h)) -ge -1 ] && [ $((bh - third_h)) -le 1 ]
}
check_first_sprite() {  # check_first_sprite <what> <size>
  local box
  box=$(first_sprite_box "$2")
  echo "  $1 ($2): first sprite's box ${box:-not found}; the artwork ${art_w}x$art_h, one third ${third_w}x$third_h"
  box=${box%% *}
  if [ -n "$box" ] && at_one_third "$box"; then pass "$1 ($2) draws the first utensil at one third ($box)"
  else fail "$1 ($2) draws the first utensil as ${box:-nothing found}, not ${third_w}x$third_h"; fi
}
if wait_for 'preview_window >/dev/null' 150; then
  win=$(preview_window)
  shoot_run "$win" 4
  size=$(window_size "$win")
  echo "  preview window $win: $size"
  check_first_sprite "the preview" "$size"
  shot "$work/preview.png"
  dialog=$(xdotool search --onlyvisible --name '^XScreenSaver: ' | head -1)
  xdotool windowsize "$dialog" 1400 880
  wait_for '[ "$(window_size "$win")" != "$size" ]' 50
  grown=$(window_size "$win")
  wait_for '[ "$(canvas_size "$win")" = "$grown" ]' 50
  shoot_run "$win" 4
  canvas=$(canvas_size "$win")
  echo "  after the dialog grew: preview $grown, drawing $canvas"
  if [ "$grown" != "$size" ] && [ "$canvas" = "$grown" ]; then pass "the preview's drawing follows the resize to $grown"
  else fail "the preview grew from $size to $grown but the drawing is $canvas"; fi
  check_first_sprite "the grown preview" "$grown"
  shot "$work/preview-grown.png"
else
  fail "xscreensaver-settings started no preview of Tolvane"; tail -5 "$work/settings.log"
fi
exit "$failed"
