#!/usr/bin/env bash
# The Wayland saver on desks as people have them, each on a fresh headless sway (pixman): two
# equal outputs side by side (1280x720, 1920x1080), 1280x720 beside 1920x1080, three in a row,
# offset heights, stacked, one at a negative position, a scale-2 output with a one-pixel checker
# desktop beside a scale-1 one, and outputs plugged in and taken away during the run. On every
# output the shot during /s equals the shot before it outside the utensil (the desktop behind is
# changed once the saver shows, so an output it does not cover fails). Then: the move rule with
# a pointer that was there before the saver (three 1-pixel moves leave it running, the fourth
# ends it), on Wayland and on X11 (Xvfb); sway's cursor over the desktop at the start is not in
# the picture; swaylock on a seat without a keyboard ends the saver
# (it takes the pointer) and shows; a socket that never answers, one that sends garbage
# and a stopped sway end /s within 10 s with one line, or with DISPLAY set let it run on X11,
# and a sway stopped during the run ends it with one line; a stand-in portal of ours on a
# session bus of the check's own, answering from a foreign connection, naming a text file saved
# a moment before, a fresh picture outside the portals' folders or a fresh text file in them:
# nothing is removed and the fallback picture shows with one line, while its plain answer is
# read and removed; under cage (a kiosk compositor) shots a second apart differ.
# sway refuses root, so as root the check runs as a user of its own.
# TOLVANE=path tries another build of the program (the sanitizers' one, say).
# Takes about 2 minutes.
set -uo pipefail
user=tolvane-wl

if [ "${1:-}" != "--inside" ]; then
  cd "$(dirname "$0")/../.."
  source scripts/lib/checks.sh
  for tool in sway swaymsg swaylock grim compare convert dbus-daemon Xvfb xdotool perl cage; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
  done
  program=${TOLVANE:-build/default/platform/linux/tolvane}
  for built in "$program" build/default/tools/wlpointer/tolvane-wl-pointer build/default/tools/fakeportal/tolvane-fake-portal; do
    [ -x "$built" ] || { echo "FAIL: $built is not built (the Wayland backend's packages: scripts/deps/wayland.txt)"; exit 1; }
  done
  work=$(mktemp -d /tmp/tolvane-desks.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  cp "$program" build/default/tools/wlpointer/tolvane-wl-pointer build/default/tools/fakeportal/tolvane-fake-portal \
    scripts/lib/check_processes.sh "$0" "$work/"
  chmod 755 "$work" "$work"/*
  if [ "$(id -u)" -ne 0 ]; then
    bash "$work/$(basename "$0")" --inside "$work"
    exit $?
  fi
  ensure_user "$user" -m -s /bin/bash
  chown "$user" "$work"
  runuser -u "$user" -- env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$(getent passwd "$user" | cut -d: -f6)" \
    LANG=C.UTF-8 bash "$work/$(basename "$0")" --inside "$work"
  exit $?
fi

# --- as the user ---
work=$2
tolvane=$work/tolvane
pointer=$work/tolvane-wl-pointer
source "$work/check_processes.sh"
lines() { wc -l <"$1" | tr -d ' '; }
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
spoons=(--spoon-stir 9 --spoon-smear 9 --shaker 0 --knife 0 --rolling-pin 0 --mixer 0 --spatula 0)
differing() { compare -precision 12 -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 | cut -d' ' -f1; }
changed_box() {
  convert "$work/$1.png" "$work/$2.png" -compose difference -composite -threshold 0 -format %@ info:
}

# A fresh sway whose outputs are the arguments, each "WxH X,Y SCALE BACKGROUND" (a colour, or
# "checker" for a one-pixel checker of the output's device size, drawn 1:1).
outputs=()
start_sway() {
  local i=0 spec mode pos scale bg
  outputs=("$@")
  : >"$work/sway.config"
  for spec in "$@"; do
    i=$((i + 1))
    read -r mode pos scale bg <<<"$spec"
    if [ "$bg" = checker ]; then
      convert -size "$mode" pattern:gray50 "$work/checker-$i.png"
      bg="$work/checker-$i.png fill"
    else
      bg="$bg solid_color"
    fi
    echo "output HEADLESS-$i mode $mode position ${pos/,/ } scale $scale bg $bg" >>"$work/sway.config"
  done
  echo "default_border none" >>"$work/sway.config"
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway -c "$work/sway.config" \
    >"$work/sway.log" 2>&1 &
  sway_pid=$!
  pids+=("$sway_pid")
  wait_for 'ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock >/dev/null 2>&1 && [ -S "$XDG_RUNTIME_DIR/wayland-1" ]' 100 ||
    { fail "sway did not start: $(tail -3 "$work/sway.log")"; return 1; }
  export WAYLAND_DISPLAY=wayland-1
  SWAYSOCK=$(ls -t "$XDG_RUNTIME_DIR"/sway-ipc.*.sock | head -1)
  export SWAYSOCK
  for ((i = 2; i <= $#; i++)); do swaymsg create_output >/dev/null; done
  wait_for "[ \$(swaymsg -t get_outputs | grep -c '\"name\": \"HEADLESS-') = $# ]" 50 ||
    { fail "sway did not make $# outputs"; return 1; }
  sleep 0.7
}
stop_sway() {
  kill "$sway_pid" 2>/dev/null
  wait "$sway_pid" 2>/dev/null
  rm -f "$XDG_RUNTIME_DIR"/sway-ipc.*.sock
  wait_for '[ ! -e "$XDG_RUNTIME_DIR/wayland-1" ]' 30
}
start_saver() {
  "$tolvane" "${spoons[@]}" /s 2>"$work/saver.err" &
  saver=$!
  pids+=("$saver")
}
stop_saver() {
  kill "$saver" 2>/dev/null
  wait "$saver" 2>/dev/null
}
# Output $1 (of scale $3) shot as $2 equals the shot before the run but for a box the utensil's
# size; prints why not.
like_before() {
  local d box w h
  d=$(differing "pre-$1" "$2")
  [ "$d" = 0 ] && return 0
  box=$(changed_box "pre-$1" "$2")
  w=${box%%x*} h=${box#*x} h=${h%%+*}
  [ "$w" -le $((122 * $3)) ] && [ "$h" -le $((122 * $3)) ] && return 0
  echo "output $1: $d pixels changed in $box"
  return 1
}

# --- desks ---
# The shots before, the saver, the desktop behind turned green, then two shots of each output.
desk() {
  local name=$1 i scale why="" n
  shift
  start_sway "$@" || return
  n=$#
  for ((i = 1; i <= n; i++)); do grim -o "HEADLESS-$i" "$work/pre-$i.png"; done
  start_saver
  sleep 0.8
  for ((i = 1; i <= n; i++)); do swaymsg "output HEADLESS-$i bg #00ff00 solid_color" >/dev/null; done
  for round in 1 2; do
    sleep 0.4
    for ((i = 1; i <= n; i++)); do
      read -r _ _ scale _ <<<"${outputs[i - 1]}"
      grim -o "HEADLESS-$i" "$work/run-$i.png" || why="$why no shot of output $i;"
      why="$why$(like_before "$i" "run-$i" "$scale")"
    done
  done
  if ! alive "$saver"; then
    fail "$name: the saver ended: $(cat "$work/saver.err")"
  elif [ -n "$why" ] || [ -s "$work/saver.err" ]; then
    fail "$name: $why $(cat "$work/saver.err")"
  else
    pass "$name: every output shows its desktop from before the run, outside the utensil"
  fi
  stop_saver
  stop_sway
}
desk "two 1280x720 side by side" "1280x720 0,0 1 #336699" "1280x720 1280,0 1 #993366"
desk "two 1920x1080 side by side" "1920x1080 0,0 1 #336699" "1920x1080 1920,0 1 #993366"
desk "1280x720 beside 1920x1080" "1280x720 0,0 1 #336699" "1920x1080 1280,0 1 #993366"
desk "three in a row" "1280x720 0,0 1 #336699" "1920x1080 1280,0 1 #993366" "1920x1080 3200,0 1 #669933"
desk "offset heights" "1920x1080 0,0 1 #336699" "1920x1080 1920,360 1 #993366"
desk "stacked" "1280x720 0,0 1 #336699" "1920x1080 0,720 1 #993366"
desk "a negative position" "1920x1080 -1920,200 1 #336699" "1280x720 0,0 1 #993366"
# The scale-2 output's checker would turn into 2x2 blocks (half its pixels wrong) at half its
# resolution.
desk "scale 2 with a one-pixel checker beside scale 1" "1280x720 0,0 1 #336699" "1600x1200 1280,0 2 checker"

# Plugged in and taken away during the run: the new output is covered, the others still show
# their desktop, and the saver goes on.
start_sway "1280x720 0,0 1 #336699" "1280x720 1280,0 1 #993366"
for i in 1 2; do grim -o "HEADLESS-$i" "$work/pre-$i.png"; done
start_saver
sleep 0.8
swaymsg "output HEADLESS-3 bg #00ff00 solid_color" >/dev/null
swaymsg create_output >/dev/null
wait_for 'swaymsg -t get_outputs | grep -q "HEADLESS-3"' 30
sleep 0.6
grim -o HEADLESS-3 "$work/plugged.png"
green=$(convert -precision 12 "$work/plugged.png" -fill black +opaque '#00ff00' -fill white -opaque '#00ff00' -format '%[fx:mean*w*h]' info:)
swaymsg output HEADLESS-2 disable >/dev/null
sleep 0.6
grim -o HEADLESS-1 "$work/run-1.png"
why=$(like_before 1 run-1 1)
alive "$saver" && [ "$green" = 0 ] && [ -z "$why" ] && [ ! -s "$work/saver.err" ] &&
  pass "outputs plugged in and taken away during the run: the new one covered, the first one still its desktop" ||
  fail "plugging during the run: $green green pixels on the new output; $why $(cat "$work/saver.err")"
stop_saver

# --- the move rule, with a pointer that is there before the saver starts ---
"$pointer" move 1 5 5 sleep 2500 move 3 1 0 sleep 1500 move 1 1 0 &
mover=$!
pids+=("$mover")
sleep 0.5
start_saver
sleep 2.6
alive "$saver" && pass "Wayland: three 1-pixel moves of a pointer there before the saver leave it running" ||
  fail "Wayland: three 1-pixel moves ended it: $(cat "$work/saver.err")"
ended_within "$saver" 25 && pass "Wayland: the fourth move ends it" || { fail "Wayland: the fourth move did not end it"; stop_saver; }
wait "$mover" 2>/dev/null

# --- a locker on a seat without a keyboard: it takes the pointer ---
"$pointer" move 1 5 5 sleep 6000 &
mover=$!
pids+=("$mover")
sleep 0.5
start_saver
sleep 1.5
swaylock -c 00ff00 >"$work/swaylock.log" 2>&1 &
lock=$!
pids+=("$lock")
if ended_within "$saver" 30; then
  sleep 0.5
  grim -o HEADLESS-1 "$work/locked.png"
  [ "$(convert "$work/locked.png" -format '%[pixel:p{10,10}]' info:)" = "srgb(0,255,0)" ] &&
    [ "$(lines "$work/saver.err")" = 1 ] && grep -q "took the pointer" "$work/saver.err" &&
    pass "a locker on a seat without a keyboard: the saver ends with one line and the locker shows ($(cat "$work/saver.err"))" ||
    fail "a locker on a seat without a keyboard: $(cat "$work/saver.err")"
else
  fail "a locker on a seat without a keyboard: the saver stays over it"
  stop_saver
fi
kill "$lock" "$mover" 2>/dev/null
wait "$lock" "$mover" 2>/dev/null
stop_sway

# --- the cursor over the desktop at the start stays out of the picture ---
# sway draws it into the output (a software cursor), so every screen capture has it unless the
# saver hides it first.
start_sway "1280x720 0,0 1 #336699"
grim -o HEADLESS-1 "$work/pre-1.png"
"$pointer" move 1 300 200 sleep 6000 &
mover=$!
pids+=("$mover")
sleep 0.6
grim -o HEADLESS-1 "$work/cursor.png"
drawn=$(differing pre-1 cursor)
start_saver
sleep 3
grim -o HEADLESS-1 "$work/run-1.png"
why=$(like_before 1 run-1 1)
[ "$drawn" -gt 0 ] && [ -z "$why" ] && alive "$saver" &&
  pass "the cursor over the desktop at the start ($drawn pixels of it in a shot) is not in the saver's picture" ||
  fail "the cursor at the start: $drawn pixels drawn; $why $(cat "$work/saver.err")"
stop_saver
kill "$mover" 2>/dev/null
wait "$mover" 2>/dev/null
stop_sway

Xvfb :57 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
pids+=("$xvfb")
wait_for 'DISPLAY=:57 xdotool getmouselocation >/dev/null 2>&1' 50 || fail "Xvfb did not start"
DISPLAY=:57 xdotool mousemove 300 300
DISPLAY=:57 "$tolvane" --backend x11 "${spoons[@]}" /s 2>"$work/x11.err" &
xsaver=$!
pids+=("$xsaver")
sleep 1.5
for _ in 1 2 3; do DISPLAY=:57 xdotool mousemove_relative 1 0; sleep 0.1; done
sleep 0.5
alive "$xsaver" && pass "X11: three 1-pixel moves leave it running" || fail "X11: three 1-pixel moves ended it"
DISPLAY=:57 xdotool mousemove_relative 1 0
ended_within "$xsaver" 20 && pass "X11: the fourth move ends it" || { fail "X11: the fourth move did not end it"; kill "$xsaver"; }

# --- compositors that do not answer ---
# $1 names the case; WAYLAND_DISPLAY names it. Without DISPLAY: one line and an end within 10 s;
# with DISPLAY: one line, and the saver runs on X11.
silent_compositor() {
  local started=$(date +%s%N) ms
  env -u DISPLAY "$tolvane" "${spoons[@]}" /s 2>"$work/silent.err" &
  local s=$!
  pids+=("$s")
  if ended_within "$s" 100; then
    ms=$((($(date +%s%N) - started) / 1000000))
    [ "$(lines "$work/silent.err")" = 1 ] && [ "$status" != 0 ] &&
      pass "$1: /s ends after $ms ms with one line ($(cat "$work/silent.err"))" ||
      fail "$1: status $status, $(lines "$work/silent.err") lines: $(cat "$work/silent.err")"
  else
    fail "$1: /s still runs after 10 s"
    kill "$s"
  fi
  DISPLAY=:57 "$tolvane" "${spoons[@]}" /s 2>"$work/silent.err" &
  s=$!
  pids+=("$s")
  sleep 6
  alive "$s" && [ "$(grep -c Wayland "$work/silent.err")" = 1 ] && grep -q "X display :57" "$work/silent.err" &&
    pass "$1: with DISPLAY set, one line and the saver runs on X11" ||
    fail "$1: with DISPLAY set: $(cat "$work/silent.err")"
  kill "$s" 2>/dev/null
  wait "$s" 2>/dev/null
}
perl -MIO::Socket::UNIX -e '
  my $s = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => $ARGV[0], Listen => 5) or die "$!";
  my @held; while (my $c = $s->accept) { push @held, $c }' "$XDG_RUNTIME_DIR/wl-silent" &
pids+=($!)
perl -MIO::Socket::UNIX -e '
  $SIG{PIPE} = "IGNORE";
  my $s = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => $ARGV[0], Listen => 5) or die "$!";
  my @held; while (my $c = $s->accept) { $c->autoflush(1); print $c pack("C*", map { int(rand(256)) } 1..4096); push @held, $c }' \
  "$XDG_RUNTIME_DIR/wl-garbage" &
pids+=($!)
wait_for '[ -S "$XDG_RUNTIME_DIR/wl-silent" ] && [ -S "$XDG_RUNTIME_DIR/wl-garbage" ]' 30
WAYLAND_DISPLAY=wl-silent silent_compositor "a socket that never answers"
WAYLAND_DISPLAY=wl-garbage silent_compositor "a socket that sends garbage"
start_sway "1280x720 0,0 1 #336699"
kill -STOP "$sway_pid"
silent_compositor "a stopped sway"
kill -CONT "$sway_pid"
sleep 0.5
start_saver
sleep 1.5
kill -STOP "$sway_pid"
if ended_within "$saver" 150; then
  [ "$(lines "$work/saver.err")" = 1 ] && pass "sway stopped during the run: the saver ends with one line ($(cat "$work/saver.err"))" ||
    fail "sway stopped during the run: $(cat "$work/saver.err")"
else
  fail "sway stopped during the run: the saver still runs after 15 s"
  stop_saver
fi
kill -CONT "$sway_pid"

# --- a stand-in portal ---
dbus-daemon --session --nofork --print-address=3 3>"$work/bus.address" >/dev/null 2>&1 &
pids+=($!)
wait_for '[ -s "$work/bus.address" ]' 50
export DBUS_SESSION_BUS_ADDRESS
DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus.address")
portal_tmp=$work/portal-tmp
mkdir -p "$portal_tmp" "$HOME/Documents"
grim -o HEADLESS-1 "$work/pre-1.png"
echo "a user's notes" >"$work/notes.txt"
# $1 names the case, $2 the file the portal names, $3 what the saver's line says ("" for the
# picture shown and its file removed), the rest the portal's mode and the files it copies.
portal_case() {
  local name=$1 file=$2 says=$3 mode=$4 shown
  shift 4
  "$work/tolvane-fake-portal" "$mode" "file://$file" "$@" >"$work/portal.out" 2>&1 &
  local fake=$!
  pids+=("$fake")
  wait_for 'grep -q ready "$work/portal.out"' 50
  TMPDIR=$portal_tmp TOLVANE_WAYLAND_CAPTURE=portal "$tolvane" "${spoons[@]}" /s 2>"$work/saver.err" &
  saver=$!
  pids+=("$saver")
  sleep 2.5
  grim -o HEADLESS-1 "$work/portal-shown.png"
  shown=$(differing pre-1 portal-shown)
  if [ -z "$says" ]; then
    [ ! -e "$file" ] && [ "$shown" -lt 30000 ] && [ ! -s "$work/saver.err" ] &&
      pass "portal: $name: the picture is shown and its file removed" ||
      fail "portal: $name: ($shown pixels unlike the desktop, file $([ -e "$file" ] && echo kept || echo removed)): $(cat "$work/saver.err")"
  else
    [ -e "$file" ] && [ "$shown" -gt 100000 ] && [ "$(lines "$work/saver.err")" = 1 ] &&
      grep -q "$says.*sample desktop" "$work/saver.err" &&
      pass "portal: $name: nothing removed, the fallback picture with one line ($(cat "$work/saver.err"))" ||
      fail "portal: $name: ($shown pixels unlike the desktop, file $([ -e "$file" ] && echo kept || echo removed)): $(cat "$work/saver.err")"
  fi
  stop_saver
  kill "$fake" 2>/dev/null
  wait "$fake" 2>/dev/null
}
portal_case "its own answer" "$portal_tmp/shot.png" "" owner "$work/pre-1.png" "$portal_tmp/shot.png"
portal_case "a picture named from a foreign connection" "$portal_tmp/shot.png" "portal gave no screenshot" foreign \
  "$work/pre-1.png" "$portal_tmp/shot.png"
cp "$work/notes.txt" "$HOME/Documents/notes.txt"
portal_case "a text file saved a moment before in ~/Documents" "$HOME/Documents/notes.txt" "outside the folders" owner
portal_case "a fresh picture in ~/Documents" "$HOME/Documents/shot.png" "outside the folders" owner \
  "$work/pre-1.png" "$HOME/Documents/shot.png"
portal_case "a fresh text file in the portals' folder" "$portal_tmp/notes.txt" "cannot be read" owner \
  "$work/notes.txt" "$portal_tmp/notes.txt"
rm -f "$HOME/Documents/notes.txt" "$HOME/Documents/shot.png"
stop_sway

# --- cage ---
WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 cage -- "$tolvane" "${spoons[@]}" /s \
  >"$work/cage.log" 2>&1 &
cage_pid=$!
pids+=("$cage_pid")
wait_for '[ -S "$XDG_RUNTIME_DIR/wayland-0" ]' 50
sleep 1.5
frozen=0
for i in 1 2 3 4; do
  WAYLAND_DISPLAY=wayland-0 grim "$work/cage-$i.png"
  [ "$i" -gt 1 ] && [ "$(differing "cage-$((i - 1))" "cage-$i")" = 0 ] && frozen=$((frozen + 1))
  sleep 1
done
[ "$frozen" = 0 ] && pass "cage: shots a second apart differ" || fail "cage: $frozen of 3 shots a second apart equal the one before"
kill "$cage_pid" 2>/dev/null
wait "$cage_pid" 2>/dev/null

# The saver under cage ends within a second of cage's end.
wait_for '! pgrep -u "$(id -u)" -xf "$tolvane .*" >/dev/null' 20 && pass "no saver process is left" || fail "a saver process is left"
exit $failed
