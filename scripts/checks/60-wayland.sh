#!/usr/bin/env bash
# The native Wayland saver on a real compositor: headless sway (pixman, no GPU) with two outputs
# of different sizes, the second at scale 2, and Xwayland. Screenshots (grim) equal the desktop
# outside the utensil, the utensil moves and is drawn 2x on the scale-2 output; keys typed
# (wtype) at a terminal under the saver reach nothing, against a control step without it; the
# fourth pointer movement (our virtual-pointer client) ends it, and so does a click; swayidle
# starts it; swaylock started during a run locks the screen and its password unlocks it; an
# output plugged in during a run is covered, one taken away dropped; fullscreen xdg toplevels
# instead of the layer shell cover both outputs, keep keys, and end when the focus goes; sway
# killed ends it within a second with one line; under Xwayland the X11 backend does not show a
# black desktop; with screencopy set aside, the desktop portal's screenshot (xdg-desktop-portal
# with its wlroots backend, on a session bus of the check's own) is the picture, and where the
# portal fails or there is no session bus, the sample desktop, with one line, and the portal's
# file is removed once read; an output's scale changed during a run still shows the desktop one
# to one; a second saver on the same display ends at once and leaves the first alone; the
# settings dialog (/c) under Xwayland and on Wayland alone shows the desktop in its preview.
# sway refuses root, so as root the check runs as a user of its own.
# TOLVANE=path tries another build of the program (the sanitizers' one, say).
# Takes about 55 seconds.
set -uo pipefail
cd "$(dirname "$0")/../.."
here=$PWD
user=tolvane-wl
password=tolvane-wl-pass

if [ "${1:-}" != "--inside" ]; then
  for tool in sway swaymsg swayidle swaylock grim wtype foot Xwayland compare convert dbus-run-session \
    dbus-update-activation-environment pipewire; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
  done
  program=${TOLVANE:-build/default/platform/linux/tolvane}
  [ -x /usr/libexec/xdg-desktop-portal-wlr ] && [ -x /usr/libexec/xdg-desktop-portal-gtk ] ||
    { echo "FAIL: the desktop portal's backends are missing (scripts/install-deps.sh installs them)"; exit 1; }
  for built in "$program" build/default/tools/wlpointer/tolvane-wl-pointer; do
    [ -x "$built" ] || { echo "FAIL: $built is not built (the Wayland backend's packages: scripts/deps/wayland.txt)"; exit 1; }
  done
  work=$(mktemp -d /tmp/tolvane-wayland.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  cp "$program" build/default/tools/wlpointer/tolvane-wl-pointer scripts/lib/check_processes.sh "$0" "$work/"
  [ -x "$(dirname "$program")/tolvane-dialog" ] && cp "$(dirname "$program")/tolvane-dialog" "$work/"
  chmod 755 "$work" "$work"/*
  if [ "$(id -u)" -ne 0 ]; then
    exec bash "$work/$(basename "$0")" --inside "$work" ""
  fi
  id "$user" >/dev/null 2>&1 || useradd -m -s /bin/bash "$user"
  echo "$user:$password" | chpasswd
  chown "$user" "$work"
  runuser -u "$user" -- env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$(getent passwd "$user" | cut -d: -f6)" \
    LANG=C.UTF-8 bash "$work/$(basename "$0")" --inside "$work" "$password"
  exit $?
fi

# --- as the user, on a session bus of its own (the desktop portal's) ---
work=$2
password=$3
# The bus and the portals it starts write to its standard error: a log of their own.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec 3>&1 4>&2
  exec dbus-run-session -- bash "$0" "$@" >"$work/bus.log" 2>&1
fi
exec 1>&3 2>&4 3>&- 4>&-
tolvane=$work/tolvane
pointer=$work/tolvane-wl-pointer
source "$work/check_processes.sh"
skip() { echo "SKIP: $*"; }

export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" && chmod 700 "$XDG_RUNTIME_DIR"
cat >"$work/sway.config" <<'EOF'
output HEADLESS-1 mode 1280x800 position 0 0 scale 1 bg #336699 solid_color
output HEADLESS-2 mode 1600x1200 position 1280 0 scale 2 bg #993366 solid_color
xwayland enable
default_border none
EOF
start_sway() {
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway -c "$work/sway.config" \
    >"$work/sway.log" 2>&1 &
  sway_pid=$!
  pids+=("$sway_pid")
  wait_for 'ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock >/dev/null 2>&1 && [ -S "$XDG_RUNTIME_DIR/wayland-1" ]' 100 ||
    { fail "sway did not start: $(tail -3 "$work/sway.log")"; exit 1; }
  export WAYLAND_DISPLAY=wayland-1 SWAYSOCK
  SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock | tail -1)
  swaymsg create_output >/dev/null
  wait_for 'swaymsg -t get_outputs | grep -q "HEADLESS-2"' 50 || fail "the second output did not come"
  sleep 0.5
}
start_sway
# The desktop portal, started by the bus when first asked, takes its screenshot on this sway;
# its wlroots backend needs PipeWire to start.
export XDG_CURRENT_DESKTOP=sway
dbus-update-activation-environment WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_RUNTIME_DIR XDG_CONFIG_HOME
pipewire >"$work/pipewire.log" 2>&1 &
pids+=($!)
wait_for '[ -S "$XDG_RUNTIME_DIR/pipewire-0" ]' 50 || fail "PipeWire did not start: $(tail -2 "$work/pipewire.log")"
# A keyboard for the seat as long as the check runs, as a real one would be.
wtype -s 600000 &
pids+=($!)
shot() { grim -o "$1" "$work/$2.png"; }
grim_all() { shot HEADLESS-1 "$1-1" && shot HEADLESS-2 "$1-2"; }
# The desktop before a run, once it has settled (a locker just gone, a terminal taking the focus
# back, redraw for a moment): two shots half a second apart that agree, or the last after 5 s.
grim_settled() {
  local _
  grim_all "$1"
  for _ in $(seq 10); do
    sleep 0.5
    grim_all "$1-again"
    [ "$(differing "$1-1" "$1-again-1")" = 0 ] && [ "$(differing "$1-2" "$1-again-2")" = 0 ] && return 0
    mv "$work/$1-again-1.png" "$work/$1-1.png"
    mv "$work/$1-again-2.png" "$work/$1-2.png"
  done
}
# Pixels of $2 that differ from $1, and their bounding box (WxH+X+Y).
differing() { compare -precision 12 -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 | cut -d' ' -f1; }
changed_box() {
  convert "$work/$1.png" "$work/$2.png" -compose difference -composite -threshold 0 -format %@ info:
}
# Whether the utensil in shot $1, in its changed box $2 (WxH+X+Y), is drawn at twice the size:
# made of 2x2 blocks of one colour. The blocks start where the box does, wherever the utensil
# stands (a stir may put it on an odd pixel); at the output's left or top edge, where it may be
# cut on an odd pixel, either way counts.
in_2x2_blocks() {
  local w=${2%%x*} rest=${2#*x} h x y dx dy
  h=${rest%%+*} rest=${rest#*+} x=${rest%%+*} y=${rest#*+}
  for dx in 0 $([ "$x" = 0 ] && echo 1); do
    for dy in 0 $([ "$y" = 0 ] && echo 1); do
      convert "$work/$1.png" -crop "$(((w - dx) / 2 * 2))x$(((h - dy) / 2 * 2))+$((x + dx))+$((y + dy))" +repage \
        "$work/sprite.png"
      convert "$work/sprite.png" -sample 50% -sample 200% "$work/blocks.png"
      [ "$(differing sprite blocks)" = 0 ] && return 0
    done
  done
  return 1
}
# Only the spoons: on a plain desktop nothing but the sprite differs.
spoons=(--spoon-stir 9 --spoon-smear 9 --shaker 0 --knife 0 --rolling-pin 0 --mixer 0 --spatula 0)
start_saver() {
  "$tolvane" "${spoons[@]}" /s 2>"$work/saver.err" &
  saver=$!
  pids+=("$saver")
  sleep 1
}

# --- the picture ---
grim_settled pre
start_saver
# The first shots, before a utensil's marks pile up: a move on either output ends the looking (a
# spoon that crosses into output 2 may come back to output 1 only once it has stirred there).
seen1=0 seen2=0 moved=0 fits=1 blocky=1 last1="" last2=""
for i in $(seq 60); do
  grim_all "run$i"
  d1=$(differing pre-1 "run$i-1") d2=$(differing pre-2 "run$i-2")
  if [ "$d1" -gt 0 ]; then
    seen1=1
    box=$(changed_box pre-1 "run$i-1")
    w=${box%%x*} h=${box#*x} h=${h%%+*}
    [ "$w" -le 122 ] && [ "$h" -le 122 ] || { fits=0; echo "  output 1 changed in $box"; }
    [ -n "$last1" ] && [ "$box" != "$last1" ] && moved=1
    last1=$box
  fi
  if [ "$d2" -gt 0 ]; then
    seen2=1
    box=$(changed_box pre-2 "run$i-2")
    w=${box%%x*} h=${box#*x} h=${h%%+*}
    [ "$w" -le 244 ] && [ "$h" -le 244 ] || { fits=0; echo "  output 2 changed in $box"; }
    [ -n "$last2" ] && [ "$box" != "$last2" ] && moved=1
    last2=$box
    in_2x2_blocks "run$i-2" "$box" || blocky=0
  fi
  [ $seen1 = 1 ] && [ $seen2 = 1 ] && [ $moved = 1 ] && break
  sleep 0.2
done
[ $seen1 = 1 ] && [ $seen2 = 1 ] && pass "the utensil shows on both outputs" || fail "the utensil did not show on both outputs (1: $seen1, 2: $seen2)"
[ $fits = 1 ] && pass "outside the utensil every pixel equals the desktop before the run" || fail "pixels outside the utensil changed"
[ $moved = 1 ] && pass "the utensil moves between two screenshots" || fail "the utensil did not move"
[ $seen2 = 1 ] && [ $blocky = 1 ] && pass "the scale-2 output shows it magnified 2x" || fail "the scale-2 output is not drawn 2x"
alive "$saver" && kill "$saver"
wait "$saver" 2>/dev/null

# --- keys reach nothing ---
(cd "$work" && swaymsg exec foot >/dev/null)
wait_for 'swaymsg -t get_tree | grep -q "\"app_id\": \"foot\""' 100 || fail "foot did not appear"
sleep 1
wtype "touch $work/leak-control"; wtype -k Return
wait_for '[ -e "$work/leak-control" ]' 30 && pass "control: keys typed without the saver reach the terminal" ||
  fail "control: keys typed at the terminal did not reach it, so the check cannot see a leak"
start_saver
wtype "touch $work/leak-saver"; wtype -k Return
sleep 1
[ -e "$work/leak-saver" ] && fail "keys typed under the saver reached the terminal" || pass "keys typed under the saver reach no other client"
alive "$saver" && pass "keys do not end the saver" || fail "keys ended the saver: $(cat "$work/saver.err")"

# --- the pointer ---
"$pointer" move 3 6 0
sleep 0.3
alive "$saver" && pass "three pointer movements leave it running" || fail "three pointer movements ended it"
"$pointer" move 1 6 0
ended_within "$saver" 20 && pass "the fourth pointer movement ends it" || { fail "the fourth movement did not end it"; kill "$saver"; }
# The mouse is there before the saver and clicks without moving.
"$pointer" move 1 6 0 sleep 2000 click &
clicker=$!
start_saver
wait "$clicker"
ended_within "$saver" 20 && pass "a click ends it" || { fail "a click did not end it"; kill "$saver"; }

# --- swayidle ---
swayidle timeout 2 "$tolvane ${spoons[*]} /s" >"$work/swayidle.log" 2>&1 &
idle=$!
pids+=("$idle")
wait_for 'pgrep -u "$(id -u)" -xf "$tolvane .*/s" >/dev/null' 60 && pass "swayidle started the saver after 2 idle seconds" ||
  fail "swayidle did not start the saver"
sleep 0.5
"$pointer" move 5 6 0
wait_for '! pgrep -u "$(id -u)" -xf "$tolvane .*/s" >/dev/null' 20 && pass "motion ends the saver swayidle started" ||
  fail "motion did not end the saver swayidle started"
kill "$idle"
wait "$idle" 2>/dev/null

# --- a locker during the run ---
start_saver
sleep 2
swaylock -c 00ff00 >"$work/swaylock.log" 2>&1 &
lock=$!
pids+=("$lock")
sleep 1.5
grim_all locked
green() { convert -precision 12 "$work/$1.png" -fill black +opaque '#00ff00' -fill white -opaque '#00ff00' -format '%[fx:mean*w*h]' info:; }
g1=$(green locked-1) g2=$(green locked-2)
[ "$g1" = 1024000 ] && [ "$g2" = 1920000 ] && pass "swaylock started during the run shows on both outputs" ||
  fail "the screen did not show swaylock (green pixels $g1 of 1024000, $g2 of 1920000)"
if [ -n "$password" ]; then
  wtype "$password"; wtype -k Return
  ended_within "$lock" 30 && [ "$status" = 0 ] && pass "typing the password unlocks" || fail "the password did not unlock"
else
  skip "the unlock (run as root, so the check's user has a known password)"
  kill "$lock"
fi
alive "$saver" && { echo "  the saver stays, beneath the locker"; kill "$saver"; } || echo "  the saver ended: $(cat "$work/saver.err")"
wait "$saver" 2>/dev/null

# Screenshots of both outputs until the utensil showed on each: seen1, seen2, and fits=0 where
# anything outside a box the utensil's size changed. $1: the shots before, $2: these ones' name,
# $3: "inner" leaves each edge's pixels out.
utensil_on_both() {
  seen1=0 seen2=0 fits=1
  local i o a b box w h
  for i in $(seq 60); do
    grim_all "$2$i"
    for o in 1 2; do
      a=$1-$o b=$2$i-$o
      if [ "${3:-}" = inner ]; then
        inner "$a"; inner "$b"; a=$a-inner b=$b-inner
      fi
      [ "$(differing "$a" "$b")" -gt 0 ] || continue
      eval "seen$o=1"
      box=$(changed_box "$a" "$b")
      w=${box%%x*} h=${box#*x} h=${h%%+*}
      [ "$w" -le $((122 * o)) ] && [ "$h" -le $((122 * o)) ] || { fits=0; echo "  output $o changed in $box"; }
    done
    [ $seen1 = 1 ] && [ $seen2 = 1 ] && break
    sleep 0.2
  done
}
inner() { convert "$work/$1.png" -shave 1x1 "$work/$1-inner.png"; }

# --- an output's scale changed during the run ---
# The scale-1 output, with the terminal's text on it, goes to 2 and back to 1 while the saver
# runs: its shot stays the desktop before the run, 1:1 at its device size, but for a box the
# utensil's size (a surface left at its old scale is stretched by the compositor: the text in
# 2x2 blocks).
rescaled_output_shows() {
  local d box=none w=0 h=0 size
  swaymsg output HEADLESS-1 scale "$1" >/dev/null
  sleep 0.5
  shot HEADLESS-1 "scale$1"
  size=$(convert "$work/scale$1.png" -format %wx%h info:)
  d=$(differing pre-scale-1 "scale$1")
  if [ "$d" -gt 0 ]; then
    box=$(changed_box pre-scale-1 "scale$1")
    w=${box%%x*} h=${box#*x} h=${h%%+*}
  fi
  [ "$size" = 1280x800 ] && [ "$w" -le 122 ] && [ "$h" -le 122 ] &&
    pass "output 1 changed to scale $1 during the run shows the desktop before it 1:1 at 1280x800 outside the utensil" ||
    fail "output 1 changed to scale $1 during the run: a ${size} shot, $d pixels changed in $box"
}
grim_settled pre-scale
start_saver
rescaled_output_shows 2
rescaled_output_shows 1
alive "$saver" && pass "the saver runs on after the scale changes" || fail "a scale change ended the saver: $(cat "$work/saver.err")"
kill "$saver" 2>/dev/null
wait "$saver" 2>/dev/null

# --- one saver at a time on one display ---
# A second saver on the same compositor ends at once with one line and the first draws on; once
# the first is gone (killed, as a crash would end it), a new one starts as usual.
still_drawing() {
  local i
  grim_all drawing
  for i in $(seq 20); do
    sleep 0.2
    grim_all drawing-again
    { [ "$(differing drawing-1 drawing-again-1)" -gt 0 ] || [ "$(differing drawing-2 drawing-again-2)" -gt 0 ]; } &&
      return 0
  done
  return 1
}
start_saver
first=$saver
status=""
"$tolvane" "${spoons[@]}" /s 2>"$work/second.err" &
second=$!
pids+=("$second")
ended_within "$second" 10 && [ "$status" = 0 ] && [ "$(wc -l <"$work/second.err")" = 1 ] &&
  grep -q "already runs" "$work/second.err" &&
  pass "a second saver on the same display ends within a second, status 0, with one line ($(cat "$work/second.err"))" ||
  { fail "a second saver on the same display (status ${status:-running}): $(cat "$work/second.err")"; kill "$second" 2>/dev/null; }
alive "$first" && still_drawing && pass "the first saver draws on" || fail "the first saver stopped drawing: $(cat "$work/saver.err")"
kill -KILL "$first" 2>/dev/null
wait "$first" 2>/dev/null
start_saver
alive "$saver" && [ ! -s "$work/saver.err" ] && still_drawing && pass "after the first was killed, a new saver starts and draws" ||
  fail "after the first was killed, a new saver did not run: $(cat "$work/saver.err")"
kill "$saver" 2>/dev/null
wait "$saver" 2>/dev/null

# --- fullscreen toplevels, as where there is no layer shell (GNOME, KDE Plasma) ---
grim_settled pre-xdg
TOLVANE_WAYLAND_SHELL=xdg start_saver
utensil_on_both pre-xdg xdg
[ $seen1 = 1 ] && [ $seen2 = 1 ] && [ $fits = 1 ] &&
  pass "toplevels: both outputs show the desktop, unchanged outside the utensil" ||
  fail "toplevels: the utensil on both outputs over the desktop (1: $seen1, 2: $seen2, outside unchanged: $fits)"
wtype "touch $work/leak-xdg"; wtype -k Return
sleep 0.5
[ -e "$work/leak-xdg" ] && fail "toplevels: keys typed under the saver reached the terminal" ||
  pass "toplevels: keys typed under the saver reach no other client"
swaymsg workspace 9 >/dev/null
ended_within "$saver" 20 && grep -q "keyboard focus" "$work/saver.err" && [ "$(wc -l <"$work/saver.err")" = 1 ] &&
  pass "toplevels: the focus taken away ends the saver, with one line ($(cat "$work/saver.err"))" ||
  { fail "toplevels: the focus taken away did not end the saver with one line: $(cat "$work/saver.err")"; kill "$saver"; }
swaymsg workspace back_and_forth >/dev/null

# --- the desktop portal's screenshot, as where there is no screencopy (GNOME, KDE Plasma) ---
# The terminal goes: text on the scale-1 output goes through grim's 2x image and back.
swaymsg '[app_id="foot"] kill' >/dev/null
wait_for '! swaymsg -t get_tree | grep -q "\"app_id\": \"foot\""' 30
[ -e /tmp/out.png ] && portal_file_before=1 || portal_file_before=0
grim_settled pre-portal
started=$(date +%s%N)
TOLVANE_WAYLAND_SHELL=xdg TOLVANE_WAYLAND_CAPTURE=portal "$tolvane" "${spoons[@]}" /s 2>"$work/saver.err" &
saver=$!
pids+=("$saver")
wait_for 'shot HEADLESS-1 portal-shown && [ "$(differing pre-portal-1 portal-shown)" -gt 0 ]' 100
shown_ms=$((($(date +%s%N) - started) / 1000000))
# grim makes the portal's screenshot at the largest scale, so the edge pixels of the scale-1
# output blend with the nothing around it: one pixel of each edge is not compared.
utensil_on_both pre-portal portal inner
[ $seen1 = 1 ] && [ $seen2 = 1 ] && [ $fits = 1 ] && [ ! -s "$work/saver.err" ] &&
  pass "portal: both outputs show the portal's screenshot of the desktop, unchanged outside the utensil (shown after ${shown_ms} ms)" ||
  fail "portal: the desktop through the portal (1: $seen1, 2: $seen2, outside unchanged: $fits): $(cat "$work/saver.err")"
# Its file is the picture of the desktop: read, then removed, so no pile of them is left.
[ ! -e /tmp/out.png ] && pass "portal: its screenshot file is removed once read" ||
  fail "portal: its screenshot file is left ($(ls -l /tmp/out.png))"
kill "$saver"
wait "$saver" 2>/dev/null
[ $portal_file_before = 0 ] && [ -O /tmp/out.png ] && rm -f /tmp/out.png
# The sample desktop, with one line saying why: $1 names the case, $2 what the line says, the
# rest runs the saver.
sample_desktop_when() {
  local case=$1 says=$2 black
  shift 2
  "$@" "$tolvane" "${spoons[@]}" /s 2>"$work/saver.err" &
  saver=$!
  pids+=("$saver")
  sleep 1.5
  shot HEADLESS-1 sample
  black=$(convert -precision 12 "$work/sample.png" -fill white +opaque black -fill black -opaque black -negate -format '%[fx:mean*w*h]' info:)
  if [ "$(wc -l <"$work/saver.err")" = 1 ] && grep -q "$says.*sample desktop" "$work/saver.err" &&
    [ "$(differing pre-portal-1 sample)" -gt 100000 ] && [ "$black" -lt 512000 ]; then
    pass "portal: $case, the sample desktop with one line ($(cat "$work/saver.err"))"
  else
    fail "portal: $case ($black black pixels): $(cat "$work/saver.err")"
  fi
  kill "$saver"
  wait "$saver" 2>/dev/null
}
# The wlroots portal's grim writes /tmp/out.png: where that is a folder, it cannot.
if [ ! -e /tmp/out.png ] && mkdir /tmp/out.png; then
  sample_desktop_when "the portal failing" "portal gave no screenshot" env TOLVANE_WAYLAND_CAPTURE=portal
  rmdir /tmp/out.png
else
  skip "the portal failing (/tmp/out.png is there)"
fi
# Without a session bus there is no portal.
sample_desktop_when "without a session bus" "no session bus" env -u DBUS_SESSION_BUS_ADDRESS TOLVANE_WAYLAND_CAPTURE=portal

# --- outputs plugged in and taken away during a run ---
swaymsg "output HEADLESS-3 bg #00ff00 solid_color" >/dev/null
start_saver
swaymsg create_output >/dev/null
wait_for 'swaymsg -t get_outputs | grep -q "HEADLESS-3"' 30
sleep 0.5
shot HEADLESS-3 plugged
g3=$(green plugged)
[ "$g3" = 0 ] && pass "an output plugged in during the run is covered" || fail "an output plugged in during the run shows the desktop ($g3 green pixels)"
swaymsg output HEADLESS-3 disable >/dev/null
sleep 0.5
alive "$saver" && pass "an output taken away during the run is dropped, the saver goes on" ||
  fail "the saver ended when an output went: $(cat "$work/saver.err")"
kill "$saver" 2>/dev/null
wait "$saver" 2>/dev/null

# --- Xwayland and the X11 backend ---
swaymsg exec "echo \$DISPLAY > $work/xdisplay" >/dev/null
wait_for '[ -s "$work/xdisplay" ]' 30
DISPLAY=$(cat "$work/xdisplay") "$tolvane" --backend x11 "${spoons[@]}" /s 2>"$work/x11.err" &
xsaver=$!
pids+=("$xsaver")
sleep 4
shot HEADLESS-1 xwayland
black=$(convert -precision 12 "$work/xwayland.png" -fill white +opaque black -fill black -opaque black -negate -format '%[fx:mean*w*h]' info:)
if ! alive "$xsaver"; then
  fail "the X11 saver under Xwayland did not run: $(cat "$work/x11.err")"
elif [ "$(differing pre-1 xwayland)" -lt 100000 ]; then
  fail "the X11 saver under Xwayland does not cover the screen"
elif [ "$black" -gt 512000 ]; then
  fail "the X11 saver under Xwayland shows a black desktop ($black of 1024000 pixels black)"
else
  pass "the X11 saver under Xwayland shows a picture, not black ($(head -1 "$work/x11.err"))"
fi
kill "$xsaver" 2>/dev/null
wait "$xsaver" 2>/dev/null

# --- the settings dialog: its preview on the desktop's picture ---
# Pixels of $1 in the colour $2.
pixels_of() { convert -precision 12 "$work/$1.png" -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:mean*w*h]' info:; }
# The dialog on this sway ($1 names the shot, the rest is its environment), placed at (40, 40)
# without a border: its preview, 8 pixels in, 160 x 120, the desktop at a third of its size.
dialog_preview() {
  local name=$1
  shift
  env "$@" "$tolvane" /c 2>"$work/$name.err" &
  dialog=$!
  pids+=("$dialog")
  if wait_for 'swaymsg -t get_tree | grep -q "\"name\": \"Tolvane Configure\""' 50; then
    swaymsg '[title="^Tolvane Configure$"] floating enable, border none, move absolute position 40 40' >/dev/null
    sleep 1
    grim -g "48,48 160x120" "$work/$name.png"
  fi
  kill "$dialog" 2>/dev/null
  wait "$dialog" 2>/dev/null
  wait_for '! swaymsg -t get_tree | grep -q "\"name\": \"Tolvane Configure\""' 30
}
# Mostly the outputs' backgrounds (the third one's too, which stays in the layout), or (the
# control) hardly any of them.
desktop_in_preview() {
  [ -s "$work/$1.png" ] || { echo 0; return; }
  echo $(($(pixels_of "$1" '#336699') + $(pixels_of "$1" '#993366') + $(pixels_of "$1" '#00ff00')))
}
[ -s "$work/xdisplay" ] || { swaymsg exec "echo \$DISPLAY > $work/xdisplay" >/dev/null; wait_for '[ -s "$work/xdisplay" ]' 30; }
xdisplay=$(cat "$work/xdisplay")
for run in "xwayland DISPLAY=$xdisplay" "wayland -u DISPLAY"; do
  where=${run%% *}
  dialog_preview "dialog-$where" ${run#* }
  seen=$(desktop_in_preview "dialog-$where")
  [ "$seen" -gt 11520 ] && pass "/c on $where: the dialog maps, its preview shows the desktop ($seen of 19200 pixels)" ||
    fail "/c on $where: the preview shows $seen of 19200 pixels of the desktop: $(cat "$work/dialog-$where.err")"
done
dialog_preview dialog-off DISPLAY="$xdisplay" TOLVANE_WAYLAND_SNAPSHOT=off
seen=$(desktop_in_preview dialog-off)
[ -s "$work/dialog-off.png" ] && [ "$seen" -lt 1920 ] && grep -q "sample desktop" "$work/dialog-off.err" &&
  pass "control: with the snapshot off the preview shows the sample desktop ($seen pixels of the desktop)" ||
  fail "control: with the snapshot off the preview shows $seen pixels of the desktop: $(cat "$work/dialog-off.err")"

# --- the compositor gone ---
start_saver
kill -KILL "$sway_pid"
{ wait "$sway_pid"; } 2>/dev/null
if ended_within "$saver" 10; then
  lines=$(wc -l <"$work/saver.err")
  [ "$lines" = 1 ] && [ "$status" != 0 ] && pass "sway killed: the saver ends within a second with one line ($(cat "$work/saver.err"))" ||
    fail "sway killed: $lines lines, status $status: $(cat "$work/saver.err")"
else
  fail "sway killed: the saver still runs after a second"
fi
pgrep -u "$(id -u)" -xf "$tolvane .*" >/dev/null && fail "a saver process is left" || pass "no saver process is left"
exit $failed
