# Sourced by the checks that look at a preview drawn into another program's window on Xvfb
# (ImageMagick's import, compare and convert; xwininfo). They set $work, a scratch directory.

# shot FILE [WINDOW]: a screenshot of the window, or of the whole screen.
shot() { import -window "${2:-root}" "$1" 2>/dev/null; }
# window_size WINDOW: its size as WxH.
window_size() { xwininfo -id "$1" 2>/dev/null | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
# canvas_size WINDOW: the size of the window's first child, the hack's drawing.
canvas_size() {
  xwininfo -children -id "$1" 2>/dev/null | awk '/^ +0x/ {print $(NF-1)}' | head -1 | sed 's/+.*//'
}
# largest_step WINDOW: the largest side of what changed between quick looks at the window,
# about a sprite's size (122 pixels for a utensil at full size, 41 at one third).
largest_step() {
  local largest=0 box w h s
  shot "$work/look0.png" "$1"
  for _ in $(seq 15); do
    shot "$work/look1.png" "$1"
    box=$(compare "$work/look0.png" "$work/look1.png" -compose src -highlight-color white -lowlight-color black \
      png:- 2>/dev/null | convert png:- -trim -format '%w %h' info: 2>/dev/null)
    w=${box% *}; h=${box#* }
    [ -n "$box" ] && [ "$w" -gt 1 ] && { [ "$w" -lt "$h" ] && s=$w || s=$h; [ "$s" -gt "$largest" ] && largest=$s; }
    mv "$work/look1.png" "$work/look0.png"
  done
  echo "$largest"
}
