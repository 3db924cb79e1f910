#!/usr/bin/env bash
# The Windows saver under Wine at 96, 120, 144, 168, 192 and 288 DPI: the first spoon, drawn at
# the cursor before anything else changes, is its artwork k times over, k the scaling rounded to
# a whole number with halves up (1, 1, 2, 2, 2, 3), and the saver still covers the whole screen
# with the desktop picture pixel for pixel; a click ends it with exit status 0. Screenshots go
# to build/wine-shots.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
preset=win32
bash scripts/install-deps.sh --windows >/dev/null
cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" --target tolvane_scr >/dev/null ||
  { echo "FAIL: the $preset saver does not build"; exit 1; }

work=$(mktemp -d /tmp/tolvane-hidpi.XXXXXX)
source scripts/lib/xvfb.sh
end_wine_session_on_exit "$work"
start_xvfb "$work" 1280x800x24 || exit 1
start_wine_prefix "$work"

failures=0
pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

convert -size 1280x800 gradient:'#3060a0-#e0c040' -fill '#c03030' -draw 'rectangle 100,100 400,300' \
  -fill '#20a040' -draw 'circle 900,500 1000,600' -depth 8 "$work/desk.png"
display -window root "$work/desk.png" || true  # sets the root's picture (and exits non-zero)

# The upright spoon's opaque box: where its mask is black.
read -r art_w art_h < <(convert res/02-spoon-upright-mask.bmp -negate -threshold 0 -trim \
  -format '%w %h' info:)

set_dpi() {
  for key in 'HKCU\Control Panel\Desktop' \
    'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'; do
    wine reg add "$key" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  done
  wineserver -w
}
saver_window() { xdotool search --name '^Tolvane Screen Saver$' 2>/dev/null | head -1; }
saver_running() { [ -n "$(ps -o stat= -p "$saver" 2>/dev/null | grep -v Z)" ]; }

shots=$root/build/wine-shots
mkdir -p "$shots"
for dpi in 96 120 144 168 192 288; do
  k=$(( (dpi + 48) / 96 ))
  set_dpi "$dpi"
  xdotool mousemove 640 400
  sleep 0.3
  (cd "$root/build/$preset" && exec wine start /wait /exec ./Tolvane.scr /s >/dev/null 2>&1) &
  saver=$!
  w=""
  for _ in $(seq 150); do w=$(saver_window); [ -n "$w" ] && break; sleep 0.1; done
  if [ -z "$w" ]; then fail "$dpi DPI: the saver's window did not appear"; wineserver -k; continue; fi
  # The first screenshot on which the spoon shows, soon after the window appears.
  box=""
  for _ in $(seq 10); do
    sleep 0.2
    import -window root "$work/shot.png"
    box=$(convert "$work/desk.png" "$work/shot.png" -compose difference -composite -threshold 0 \
      -trim -format '%w %h' info: 2>/dev/null)
    [ "$box" != "1 1" ] && [ -n "$box" ] && break
  done
  cp "$work/shot.png" "$shots/$preset-$dpi-dpi.png"
  changed=$(compare -metric AE "$work/desk.png" "$work/shot.png" null: 2>&1 || true)
  read -r box_w box_h <<<"$box"
  geometry=$(xwininfo -id "$w" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {wd=$NF} /Height:/ {ht=$NF} END {print x "," y " " wd "x" ht}')
  echo "  $dpi DPI: window $geometry; $changed pixels differ, within ${box_w}x${box_h}; artwork ${art_w}x${art_h}"
  [ "$geometry" = "0,0 1280x800" ] && pass "$dpi DPI: the saver covers the 1280x800 screen" ||
    fail "$dpi DPI: the saver's window is $geometry, not the screen"
  [ "$box_w" = $((k * art_w)) ] && [ "$box_h" = $((k * art_h)) ] &&
    pass "$dpi DPI: the spoon is ${k} times its artwork (${box_w}x${box_h})" ||
    fail "$dpi DPI: the spoon's box is ${box_w}x${box_h}, not $((k * art_w))x$((k * art_h))"
  [ "${changed%%.*}" -gt 0 ] 2>/dev/null && [ "${changed%%.*}" -le $((box_w * box_h)) ] &&
    pass "$dpi DPI: outside the spoon the screen is the desktop, pixel for pixel" ||
    fail "$dpi DPI: $changed pixels differ from the desktop"
  xdotool click 1
  for _ in $(seq 50); do saver_running || break; sleep 0.1; done
  if saver_running; then
    fail "$dpi DPI: a click did not end the saver within 5 s"
    wineserver -k
  fi
  rc=0
  wait "$saver" 2>/dev/null || rc=$?
  [ "$rc" = 0 ] && pass "$dpi DPI: the saver ended with exit status 0" ||
    fail "$dpi DPI: the saver ended with exit status $rc"
done
echo "screenshots in $shots"
exit $((failures > 0))
