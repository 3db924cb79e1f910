#!/usr/bin/env bash
# The preview rule against the real xscreensaver-settings (Debian's xscreensaver 6, as an
# unprivileged user, which it needs, on Xvfb under openbox): on a 1280x800 and a 1920x1080
# screen, with its dialog at its smallest and with the dialog filling the screen, the preview
# box it hands to Tolvane gets the utensils at one third. Only the Spoon Stir runs: at full size
# its sprite changes about 2,400 pixels from one look to the next (1,300 half hidden at an edge),
# at one third about 250. About 30 s.
# TOLVANE_E2E_KEEP=1 keeps the work directory (screenshots, logs) for a look.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
user=tolvane-e2e
source scripts/lib/user_session.sh
skip_unless_root "the preview-rule check"
require_session Xvfb openbox xscreensaver-settings xdotool xwininfo xprop import compare convert display runuser

open_work_dir preview
mkdir -p "$work/bin" "$work/home" "$work/run"
cp build/default/platform/linux/tolvane "$work/bin/tolvane"
chmod -R a+rX "$work/bin"
home=$work/home
chown "$user:" "$home" "$work/run"
chmod 700 "$work/run"
only_stir="--spoon-smear 0 --shaker 0 --knife 0 --rolling-pin 0 --mixer 0 --spatula 0"
printf 'mode:\t\tone\nselected:\t0\ngrabDesktopImages:\tTrue\nprograms:\t\t\\\n\t\t\t\t%s\t\t\t\t    \\n\\\n' \
  "$work/bin/tolvane --root $only_stir" >"$home/.xscreensaver"
chown "$user:" "$home/.xscreensaver"

as_user() {
  runuser -u "$user" -- env -i DISPLAY="$DISPLAY" HOME="$home" XDG_RUNTIME_DIR="$work/run" PATH=/usr/bin:/bin \
    TOLVANE_E2E="$work" "$@"
}
wait_for() { for _ in $(seq "$2"); do eval "$1" && return 0; sleep 0.1; done; return 1; }
preview_box() { xwininfo -root -tree 2>/dev/null | awk '/"XScreenSaver Settings Preview"/ {print $1; exit}'; }
# The preview box drawn into at its new size, past the first picture.
settled() {
  local size
  size=$(window_size "$1")
  [ "$size" != "$2" ] && [ "$(canvas_size "$1")" = "$size" ]
}

# check_screen WIDTH HEIGHT: the settings program at its smallest and at the screen's size.
check_screen() {
  local width=$1 height=$2 screen="$1x$2" box dialog size change
  Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -noreset -nolisten tcp 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  wait_for '[ -s "$work/display" ]' 100
  export DISPLAY=":$(cat "$work/display")"
  wait_for 'xdotool getdisplaygeometry >/dev/null 2>&1' 100
  as_user openbox >"$work/openbox.log" 2>&1 &
  pids+=($!)
  wait_for 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window' 100 || fail "openbox did not start"
  convert -size "$screen" -seed 5 plasma:fractal "$work/wallpaper.png"
  display -window root "$work/wallpaper.png"
  as_user xscreensaver-settings >"$work/settings.log" 2>&1 &
  pids+=($!)
  if ! wait_for '[ -n "$(preview_box)" ] && [ -n "$(canvas_size "$(preview_box)")" ]' 200; then
    fail "$screen: xscreensaver-settings started no preview of Tolvane"; tail -5 "$work/settings.log"
    stop_started
    return
  fi
  box=$(preview_box)
  dialog=$(xdotool search --onlyvisible --name '^XScreenSaver: ' | head -1)
  for look in smallest largest; do
    size=$(window_size "$box")
    if [ "$look" = smallest ]; then
      xdotool windowsize "$dialog" 1 1  # the dialog's minimum size holds it
    else
      xdotool windowmove "$dialog" 0 0
      xdotool windowsize "$dialog" $((width - 2)) $((height - 21))  # with openbox's frame, the screen
      wait_for 'settled "$box" "$size"' 100
    fi
    wait_for '[ "$(canvas_size "$box")" = "$(window_size "$box")" ]' 100
    sleep 1
    size=$(window_size "$box")
    # Between two passes, and while a utensil comes in from beyond the edge, nothing moves:
    # look again a little later rather than read that as a size.
    for _ in 1 2 3 4 5 6; do
      change=$(typical_change "$box")
      [ "$change" -gt 0 ] && break
      sleep 1
    done
    echo "  $screen, dialog at its $look ($(window_size "$dialog")): preview $size, $change pixels change a look"
    if [ "$change" -gt 0 ] && [ "$change" -le 600 ]; then pass "$screen: the $look preview ($size) draws at one third"
    elif [ "$change" = 0 ]; then fail "$screen: nothing moved in the $look preview ($size) in six tries"
    else fail "$screen: the $look preview ($size) changes $change pixels a look, as at full size"; fi
    shot "$work/preview-$screen-$look.png" "$box"
  done
  stop_started
}

check_screen 1280 800
check_screen 1920 1080
exit "$failed"
