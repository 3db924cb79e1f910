#!/usr/bin/env bash
# Cross-builds Tolvane.scr (32- and 64-bit) with MinGW-w64 and tests it under Wine in a private
# X server: the unit suite and the backend's own tests, the imports, then the saver itself
# (/s on the captured desktop, mouse and keys, a second start), /p in a host window, the settings
# in the registry, and the frame pacing and CPU figures.
# Then Windows as its users run it: exact cover at LogPixels 96 to 216, one saver of two started
# at once, the saver ended by another window, the user's saver setting untouched, an unquoted
# program path, the dialog owned by the settings window, the icon and PE flags.
# Usage: scripts/test-windows.sh [win32|win64 ...]   (both when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh --windows

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(win32 win64)

for preset in "${presets[@]}"; do
  start=$(date +%s)
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "build $preset: $(($(date +%s) - start)) s"
done

work=$(mktemp -d /tmp/tolvane-wine.XXXXXX)
source scripts/lib/xvfb.sh
end_wine_session_on_exit "$work"
start_xvfb "$work" 1280x800x24

wine_start=$(date +%s)
start_wine_prefix "$work"
echo "wine prefix: $(($(date +%s) - wine_start)) s"

failures=0 passes=0
check() {  # check <description> <command...>
  local what=$1; shift
  if "$@"; then
    echo "PASS $what"; passes=$((passes + 1))
  else
    echo "FAIL $what"; failures=$((failures + 1))
  fi
}

# The desktop picture the saver is to capture: a gradient with two shapes.
convert -size 1280x800 gradient:'#3060a0-#e0c040' -fill '#c03030' -draw 'rectangle 100,100 400,300' \
  -fill '#20a040' -draw 'circle 900,500 1000,600' -depth 8 "$work/desk.png"
display -window root "$work/desk.png" || true  # sets the root's picture (and exits non-zero)
import -window root "$work/root.png"
check "the X root shows the desktop picture" \
  test "$(compare -metric AE "$work/desk.png" "$work/root.png" null: 2>&1)" = 0

# The saver runs under "wine start /wait", whose process lives exactly as long as the saver's.
saver=""
launch() {  # launch <preset> <switch>
  (cd "$root/build/$1" && exec wine start /wait /exec ./Tolvane.scr "$2" >/dev/null 2>&1) &
  saver=$!
}
# The configuration dialog, the same way.
dialog=""
launch_dialog() {
  (cd "$root/build/$1" && exec wine start /wait /exec ./Tolvane.scr /c >/dev/null 2>&1) &
  dialog=$!
}
dialog_running() { [ -n "$dialog" ] && [ -n "$(ps -o stat= -p "$dialog" 2>/dev/null | grep -v Z)" ]; }
# ended <pid> <tenths of a second> <status|any>: the program ends within that time with that exit
# status (what "start /wait" hands on); says which, where it does not.
ended() {
  local pid=$1 tenths=$2 want=$3 rc=0
  for _ in $(seq "$tenths"); do
    if [ -z "$(ps -o stat= -p "$pid" 2>/dev/null | grep -v Z)" ]; then
      wait "$pid" 2>/dev/null || rc=$?
      [ "$want" = any ] || [ "$rc" = "$want" ] || { echo "  exit status $rc, not $want"; return 1; }
      return 0
    fi
    sleep 0.1
  done
  echo "  still running after $((tenths / 10)).$((tenths % 10)) s"
  return 1
}
dialog_gone() { ended "$dialog" "$1" "${2:-0}"; }  # dialog_gone <tenths> [status|any]
window_of() {  # the X window of a Windows window, by its exact title; waits up to 10 s
  for _ in $(seq 100); do
    local w
    w=$(xdotool search --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}
has_window() { window_of "$1" >/dev/null; }
no_window() { ! xdotool search --name "^$1\$" >/dev/null 2>&1; }
type_keys() {  # type_keys <key or digit> ...: each as one key press, a little apart
  for k in "$@"; do xdotool key "$k"; sleep 0.08; done
}
running() { [ -n "$saver" ] && [ -n "$(ps -o stat= -p "$saver" 2>/dev/null | grep -v Z)" ]; }
stopped() { ! running; }
wait_gone() { ended "$saver" "$1" "${2:-0}"; }  # wait_gone <tenths> [status|any]
wait_window() {  # until the saver's window is there
  for _ in $(seq 100); do
    xdotool search --name "^Tolvane Screen Saver$" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}
# The saver's own process, for its CPU figures: this Wine session's Tolvane.scr /s, the only one.
saver_process() {
  local pids
  pids=$(wine_pids Tolvane.scr /s)
  [ "$(wc -w <<<"$pids")" = 1 ] && echo "$pids"
  return 0
}
# kill_by_pid <build> <program>: the one process of that program in this Wine session, ended as
# Task Manager ends it (taskkill /f by its Windows process id), and gone within three seconds.
kill_by_pid() {
  local pids said
  pids=$(cd "$1" && wine ./settings_host.exe pids "$2" 2>/dev/null | tr -d '\r')
  [ "$(wc -w <<<"$pids")" = 1 ] || { echo "  $2 processes: ${pids:-none}"; return 1; }
  said=$(wine taskkill /f /pid "$pids" 2>&1 | tr -d '\r')
  echo "  taskkill /f /pid $pids: $said"
  for _ in $(seq 30); do [ -z "$(wine_pids "$2")" ] && return 0; sleep 0.1; done
  echo "  $2 still runs: $(wine_pids "$2" | tr '\n' ' ')"
  return 1
}
reg_value() {
  wine reg query 'HKCU\Software\Quindle\Tolvane' /v "$1" 2>/dev/null | tr -d '\r' |
    awk -v k="$1" '$1 == k {print $3}'
}

# Every verdict on a program of the build takes its exit status: gtest, for one, prints PASSED
# above its failures.
wine_in() {  # wine_in <build> <program> [arguments]: sets out (what it printed) and rc
  rc=0
  out=$(cd "$1" && shift && timeout 120 wine "$@" 2>&1) || rc=$?
  out=${out//$'\r'/}
}
in_build() {  # in_build <build> <program> [arguments]: passes when it exits 0; its output shown
  wine_in "$@"
  [ -n "$out" ] && sed 's/^/  /' <<<"$out"
  return "$rc"
}
exited() {  # exited <status> [command...]: the last wine_in ended so, and the command holds
  [ "$rc" = "$1" ] || { echo "  exit status $rc, not $1"; return 1; }
  shift
  [ $# -eq 0 ] || "$@"
}
placed_over_owner() {  # on what settings_host printed
  grep -q 'disabled while open: yes' <<<"$out" && grep -q 'centre off by: [01]$' <<<"$out" &&
    grep -q 'dialog ended: yes' <<<"$out" && grep -q 'enabled after: yes' <<<"$out"
}
owned_above_owner() {
  grep -q 'owner is the window: yes' <<<"$out" && grep -q 'shown after a raise: yes' <<<"$out" &&
    grep -q 'shown after a minimise and restore: yes' <<<"$out"
}
paced_by_frame_delay() {  # paced_by_frame_delay <build>: median interval / FrameDelay in 0.98-1.02
  wine_in "$1" ./tolvane_win32_bench.exe 5
  echo "  pacing: $out"
  [ "$rc" = 0 ] || return 1
  sed -n 's/.*FrameDelay \([0-9]*\) ms:.* median \([0-9.]*\),.*/\2 \1/p' <<<"$out" |
    awk '{r = $1 / $2; printf "  median / FrameDelay: %.3f\n", r; ok = r >= 0.98 && r <= 1.02}
      END {exit !(NR == 1 && ok)}'
}
dpi_tests_pass() {  # dpi_tests_pass <build> <dpi>: the DPI tests pass, run at that DPI
  wine_in "$1" ./tolvane_win32_tests.exe --gtest_brief=1 --gtest_filter='AtThisDpi.*'
  [ "$rc" = 0 ] || { tail -20 <<<"$out" | sed 's/^/  /'; return 1; }
  grep -q "^dpi $2\$" <<<"$out"
}
diff_ok() {  # diff_ok <desktop> <screenshot> [limit]: the desktop, but for what the utensil drew
  local before=$1 after=$2 limit=${3:-20000} changed box
  changed=$(compare -metric AE "$before" "$after" null: 2>&1 || true)
  box=$(convert "$before" "$after" -compose difference -composite -threshold 0 -trim \
    -format '%wx%h%X%Y' info: 2>/dev/null)
  echo "  screenshot: $changed pixels differ from the desktop, within $box"
  [ "${changed%%.*}" -gt 0 ] && [ "${changed%%.*}" -lt "$limit" ]
}
# shot_once_drawn <desktop> <screenshot>: a shot of the screen once it differs from the desktop
# (the first utensil may take a few seconds to come on a loaded machine); the last one after 15 s.
shot_once_drawn() {
  local changed
  for _ in $(seq 30); do
    import -window root "$2"
    changed=$(compare -metric AE "$1" "$2" null: 2>&1 || true)
    [ "${changed%%.*}" != 0 ] && return 0
    sleep 0.5
  done
}
set_dpi() {  # the DPI Wine gives programs started from now on
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}
dialog_on_screen() {  # dialog_on_screen <X window> <dpi>: inside the 1280x800 screen; shot kept
  [ -n "$1" ] || { echo "  no dialog"; return 1; }
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "  dialog at $2 DPI: ${WIDTH}x${HEIGHT} at $X,$Y"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$shots/$preset-dialog-${2}dpi.png"
  [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1280 ] && [ $((Y + HEIGHT)) -le 800 ]
}
x_saver_timeout() { xset q | awk '/timeout:/ {print $2}'; }
saver_sleeps() {  # this session's one saver used under a quarter of a core over five seconds
  local pid t0 t1 permille
  pid=$(saver_process)
  [ -n "$pid" ] || { echo "  no single saver process: $(wine_pids Tolvane.scr | tr '\n' ' ')"; return 1; }
  t0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sleep 5
  t1=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null) || { echo "  the saver ended"; return 1; }
  permille=$(( (t1 - t0) * 1000 / $(getconf CLK_TCK) / 5 ))
  echo "  CPU of the running saver: $((permille / 10)).$((permille % 10)) % of one core"
  [ "$permille" -lt 250 ]
}
no_saver_left() {  # within three seconds, in this Wine session
  for _ in $(seq 30); do [ -z "$(wine_pids Tolvane.scr)" ] && return 0; sleep 0.1; done
  echo "  left: $(wine_pids Tolvane.scr | tr '\n' ' ')"
  return 1
}

shots=$root/build/wine-shots
mkdir -p "$shots"
for preset in "${presets[@]}"; do
  build=$root/build/$preset
  scr="$build/Tolvane.scr"
  winscr="Z:${scr//\//\\}"
  echo "== $preset"
  objdump=x86_64-w64-mingw32-objdump
  [ "$preset" = win32 ] && objdump=i686-w64-mingw32-objdump

  check "$preset imports only system DLLs" bash -c "set -o pipefail
    dlls=\$($objdump -p '$scr' | awk '/DLL Name:/ {print tolower(\$3)}' | sort -u | tr '\n' ' ') || exit 1
    echo \"  imports: \$dlls\"
    [ -n \"\$dlls\" ] || exit 1
    for d in \$dlls; do
      case \$d in kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|winmm.dll|comctl32.dll|msvcrt.dll) ;; *) exit 1 ;; esac
    done"

  check "$preset carries no debug sections, its symbols are beside it" bash -c "set -o pipefail
    sections=\$($objdump -h '$scr' | awk '\$1 ~ /^[0-9]+\$/ {print \$2}' | tr '\n' ' ') || exit 1
    echo \"  sections: \$sections\"
    ! grep -q '\\.debug' <<<\"\$sections\" &&
      $objdump -h '$scr.debug' | grep -q ' \\.debug_info '"

  start=$(date +%s)
  # Left out: the Linux settings file's POSIX modes, its XDG folders, and two file names that
  # differ only in case (one file on Windows).
  check "$preset unit suite under Wine" in_build "$build" tests/tolvane_tests.exe --gtest_brief=1 \
    --gtest_filter=-IniStoreTest.SaveKeepsTheFilesPermissions:IniStoreDirectoryTest.ConfigDirectoryFollowsXdgThenHome
  check "$preset backend tests under Wine" in_build "$build" ./tolvane_win32_tests.exe --gtest_brief=1
  echo "  unit tests: $(($(date +%s) - start)) s"

  # /s: a screenshot shows the captured desktop and a utensil.
  xdotool mousemove 640 400
  sleep 0.3
  import -window root "$work/before.png"
  launch "$preset" /s
  check "$preset /s starts and shows its window" wait_window
  sleep 1
  shot_once_drawn "$work/before.png" "$shots/$preset-saver.png"
  check "$preset /s shows the desktop and a utensil" diff_ok "$work/before.png" "$shots/$preset-saver.png"

  # A second /s while one runs starts nothing and ends at once.
  check "$preset a second /s ends at once" bash -c "cd '$build' && timeout 20 wine start /wait /exec ./Tolvane.scr /s"
  check "$preset the first saver runs on" running

  # CPU of the running saver over five seconds, from its process's clock ticks: printed, and far
  # below the whole core that a frame wait which never sleeps would take.
  check "$preset the running saver sleeps between frames" saver_sleeps

  # Keys never end it; three moves keep it, the fourth ends it.
  xdotool key Escape a Return space alt+F4
  sleep 0.5
  check "$preset keys do not end the saver" running
  for i in 1 2 3; do xdotool mousemove $((500 + 30 * i)) 400; sleep 0.3; done
  check "$preset three mouse moves keep it" running
  xdotool mousemove 700 450
  check "$preset the fourth move ends it" wait_gone 30

  # A click ends it at once.
  launch "$preset" /S
  wait_window || true
  sleep 1
  xdotool click 1
  check "$preset a click ends it" wait_gone 30

  # Settings: a bad Speed in the registry is repaired by the run.
  wine reg add 'HKCU\Software\Quindle\Tolvane' /v Speed /d 12 /f >/dev/null 2>&1
  launch "$preset" /s
  wait_window || true
  sleep 1
  xdotool click 1
  check "$preset the run with a bad Speed ends" wait_gone 30
  check "$preset a bad Speed in the registry becomes 5" test "$(reg_value Speed)" = 5

  # /p in a host window: the child is sized to the client area; destroying the window ends the
  # preview within a frame. (Wine does not show another process's drawing in a child window.)
  wine_in "$build" ./preview_host.exe "$winscr" 2000 152 112
  echo "  $out" | tr '\n' ' '; echo
  ms=$(echo "$out" | sed -n 's/^exit yes after \([0-9]*\) ms.*/\1/p' || true)
  check "$preset /p draws into a 152x112 child" exited 0 grep -q "child 1 152x112" <<<"$out"
  check "$preset /p ends within a frame of its window's end" test -n "$ms" -a "${ms:-999}" -lt 200
  wine_in "$build" ./Tolvane.scr /p 12345
  check "$preset /p with a handle of no window says so" exited 2 grep -q "names no window" <<<"$out"
  # The settings page moving on, started as it starts a saver (no standard error): its window
  # closed before the start, and 10, 100 and 300 ms after. The saver ends and shows nothing; a
  # /p with no number is what a person typed, and gets its box.
  for when in before 10 100 300; do
    check "$preset /p with its window closed $when: the saver ends and shows no box" \
      in_build "$build" ./preview_host.exe "$winscr" gone "$when"
  done
  check "$preset /p with no number shows its box" in_build "$build" ./preview_host.exe "$winscr" gone typo

  # /c: digits and Enter write the settings; Esc writes nothing; seven zeros are refused.
  wine reg delete 'HKCU\Software\Quindle\Tolvane' /f >/dev/null 2>&1 || true
  launch_dialog "$preset"
  check "$preset /c opens the dialog" has_window "Tolvane Configure"
  sleep 1.5
  type_keys 7 Tab 1 Tab 2 Tab 3
  sleep 0.5
  import -window root "$shots/$preset-dialog.png"
  type_keys Return
  check "$preset Enter closes the dialog" dialog_gone 50
  check "$preset digits and Enter write Speed" test "$(reg_value Speed)" = 7
  check "$preset digits and Enter write Freqs" test "$(reg_value Freqs)" = 1235555

  launch_dialog "$preset"
  window_of "Tolvane Configure" >/dev/null || true
  sleep 1
  type_keys 2 Tab 9 Tab 9 alt+k 0 Escape
  check "$preset Esc closes the dialog" dialog_gone 50
  check "$preset Esc writes nothing" test "$(reg_value Speed) $(reg_value Freqs)" = "7 1235555"

  launch_dialog "$preset"
  first=$(window_of "Tolvane Configure" || true)
  sleep 1
  # Another program takes the focus; the second /c gives it back to the open dialog.
  (wine notepad >/dev/null 2>&1 &)
  has_window "Untitled - Notepad" || true
  sleep 0.5
  check "$preset a second /c ends at once" bash -c "cd '$build' && timeout 20 wine start /wait /exec ./Tolvane.scr /c"
  check "$preset a second /c leaves one dialog" test "$(xdotool search --name '^Tolvane Configure$' | wc -l)" = 1
  check "$preset a second /c raises the first" test "$(xdotool getwindowfocus 2>/dev/null)" = "$first"
  check "$preset /s while the dialog is open starts no saver" bash -c "cd '$build' && timeout 20 wine start /wait /exec ./Tolvane.scr /s"
  check "$preset the dialog runs on" dialog_running
  type_keys Tab 0 Tab 0 Tab 0 Tab 0 Tab 0 Tab 0 Tab 0 Return
  check "$preset seven zeros give the message box" has_window "Nothing chosen"
  import -window root "$shots/$preset-nothing-chosen.png"
  type_keys Return
  sleep 0.5
  check "$preset after the box the dialog stays" dialog_running
  check "$preset seven zeros write nothing" test "$(reg_value Freqs)" = 1235555
  type_keys Escape
  check "$preset then Esc closes it" dialog_gone 50
  check "$preset notepad is ended by its process id" kill_by_pid "$build" notepad.exe

  # Exact cover at every scaling: the backend's own checks, then the saver's screenshot, which
  # is the desktop outside the sprite; the dialog's preview is checked in its process. 288 DPI
  # (300 %) on this 800-pixel-high screen cannot hold the dialog at its size: it shrinks to fit.
  for dpi in 96 120 144 168 192 216 288; do
    set_dpi "$dpi"
    check "$preset at $dpi DPI the screen, the form and the preview are exact" dpi_tests_pass "$build" "$dpi"
    xdotool mousemove 640 400
    sleep 0.3
    launch "$preset" /s
    wait_window || true
    sleep 1
    shot_once_drawn "$work/before.png" "$work/shot.png"
    k=$(( (dpi + 48) / 96 ))
    check "$preset at $dpi DPI the saver covers the screen exactly" \
      diff_ok "$work/before.png" "$work/shot.png" $((20000 * k * k))
    [ "$dpi" = 192 ] && cp "$work/shot.png" "$shots/$preset-saver-192dpi.png"
    xdotool click 1
    check "$preset at $dpi DPI a click ends the saver" wait_gone 30
    if [ "$dpi" = 96 ] || [ "$dpi" = 144 ] || [ "$dpi" = 192 ] || [ "$dpi" = 288 ]; then
      launch_dialog "$preset"
      w=$(window_of "Tolvane Configure" || true)
      sleep 1.5
      check "$preset at $dpi DPI the dialog lies wholly on the screen" dialog_on_screen "$w" "$dpi"
      type_keys Escape
      check "$preset at $dpi DPI Esc closes the dialog" dialog_gone 50
    fi
  done
  set_dpi 96

  # Two starts at the same moment give one saver, the other ending at once; others' windows with
  # our titles stop nothing.
  launch "$preset" /s
  first=$saver
  launch "$preset" /s
  second=$saver
  sleep 3
  check "$preset two /s at once give one saver window" \
    test "$(xdotool search --name '^Tolvane Screen Saver$' 2>/dev/null | wc -l)" = 1
  saver=$first
  if running; then runner=$first saver=$second; else runner=$second; fi
  check "$preset of two /s at once one has ended" wait_gone 1
  xdotool click 1
  saver=$runner
  check "$preset one click ends the other" wait_gone 30
  check "$preset after one click no saver is left" no_saver_left
  for title in "Tolvane Screen Saver" "Tolvane Configure"; do
    (cd "$build" && exec wine ./settings_host.exe hold "$title" 8000 >/dev/null 2>&1) &
    holder=$!
    has_window "$title" || true
    launch "$preset" /s
    sleep 2
    check "$preset another program's window titled $title stops no saver" running
    xdotool click 1
    check "$preset with a window titled $title a click ends the saver" wait_gone 30
    wait "$holder" 2>/dev/null || true
  done

  # Another window coming up ends the saver (it would run on behind it, taking the keys).
  launch "$preset" /s
  wait_window || true
  sleep 1
  (wine notepad >/dev/null 2>&1 &)
  check "$preset a window opened over the saver ends it" wait_gone 50
  check "$preset notepad over the saver is ended by its process id" kill_by_pid "$build" notepad.exe

  # The user's saver setting (here the X server's own) is what it was, after a run that ends
  # and after one that is killed, with the setting on and with it off.
  for setting in 600 0; do
    if [ "$setting" = 0 ]; then xset s off; else xset s "$setting"; fi
    launch "$preset" /s
    wait_window || true
    sleep 1
    check "$preset the saver setting $setting is kept while it runs" test "$(x_saver_timeout)" = "$setting"
    xdotool click 1
    check "$preset with the saver setting $setting a click ends the saver" wait_gone 30
    check "$preset the saver setting $setting is kept after it ends" test "$(x_saver_timeout)" = "$setting"
    launch "$preset" /s
    wait_window || true
    sleep 1
    check "$preset with the saver setting $setting the saver is killed by its process id" \
      kill_by_pid "$build" Tolvane.scr
    check "$preset with the saver setting $setting the killed saver's start ends" wait_gone 30 any
    check "$preset the saver setting $setting is kept after it is killed" test "$(x_saver_timeout)" = "$setting"
  done
  xset s 600

  # A launcher that passes the program's path unquoted, blanks and all.
  mkdir -p "$WINEPREFIX/drive_c/Program Files/Tolvane Test"
  cp "$scr" "$WINEPREFIX/drive_c/Program Files/Tolvane Test/Tolvane.scr"
  wine_in "$build" ./preview_host.exe 'C:\Program Files\Tolvane Test\Tolvane.scr' 1000 152 112 unquoted
  check "$preset an unquoted path with blanks still reads /p" exited 0 grep -q "child 1 152x112" <<<"$out"

  # /c:HWND: the settings window is disabled and owns the dialog, which stays above it when it is
  # raised, minimised and restored; without a handle, the window found by either title is
  # disabled alone.
  for how in handle "Screen Saver Settings" "Display Properties"; do
    if [ "$how" = handle ]; then set -- owner; else set -- owner "$how"; fi
    wine_in "$build" ./settings_host.exe "$winscr" "$@"
    echo "  owner by $how: $(echo "$out" | tr '\n' ';')"
    check "$preset the dialog placed by $how disables it, centred, and gives it back" \
      exited 0 placed_over_owner
    if [ "$how" = handle ]; then
      check "$preset the dialog owned by handle stays in sight when it is raised, minimised and restored" \
        exited 0 owned_above_owner
    fi
  done

  # The PE as other tools read it: the icon's images, the terminal-services flag.
  wrestool -x -t 14 "$scr" -o "$work/icon.ico" 2>/dev/null || true
  sizes=$(icotool -l "$work/icon.ico" 2>/dev/null |
    sed -n 's/.*--width=\([0-9]*\).*/\1/p' | sort -n | tr '\n' ' ')
  echo "  icon sizes: $sizes"
  check "$preset the icon has 16, 24, 32, 48 and 256" test "$sizes" = "16 24 32 48 256 "
  check "$preset the PE is terminal-services aware" /usr/bin/python3 -c "
import pefile, sys
pe = pefile.PE(sys.argv[1], fast_load=True)
sys.exit(0 if pe.OPTIONAL_HEADER.DllCharacteristics & 0x8000 else 1)" "$scr"

  # Frame pacing at speeds 1, 5 and 9 (FrameDelay 84, 28 and 4 ms): the frame delay is behaviour,
  # so the median interval, which a loaded machine hardly moves, is held to it within 2 %; the CPU
  # is printed.
  for speed in 1 5 9; do
    wine reg add 'HKCU\Software\Quindle\Tolvane' /v Speed /d "$speed" /f >/dev/null 2>&1
    check "$preset at speed $speed the median frame lasts FrameDelay" paced_by_frame_delay "$build"
  done
  wine reg delete 'HKCU\Software\Quindle\Tolvane' /f >/dev/null 2>&1 || true
done

echo "Wine tests: $(($(date +%s) - wine_start)) s with the prefix; screenshots in $shots"
echo "Windows checks: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
