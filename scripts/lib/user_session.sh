# Sourced by the checks that run real X clients as an unprivileged user of their own on Xvfb
# and look at what Tolvane draws into another program's window (ImageMagick's import, compare
# and convert; xwininfo). They set $user, $work (a scratch directory) and $pids.

failed=0
pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; failed=1; }

source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

# skip_unless_root WHAT: the check (WHAT) creates a user and runs as it, which needs root; without
# root it is skipped on a developer's machine and fails in CI.
skip_unless_root() {
  [ "$(id -u)" = 0 ] || cannot_run 0 "$1 creates and runs as a user of its own, which needs root"
}

# require_session TOOL...: the tools, the build and the user are there, or the check fails now.
require_session() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
  done
  [ -x build/default/platform/linux/tolvane ] || { echo "FAIL: build/default is not built"; exit 1; }
  ensure_user "$user" -m || { echo "FAIL: cannot create the user $user"; exit 1; }
}

# open_work_dir NAME: $work, a world-readable directory for what the user runs (the clone may sit
# under directories only root can enter), removed at the end with everything started, unless
# TOLVANE_E2E_KEEP is set (to keep screenshots and logs for a look).
open_work_dir() {
  work=$(mktemp -d "/tmp/tolvane-$1.XXXXXX")
  chmod 755 "$work"
  pids=()
  trap close_work_dir EXIT
}
close_work_dir() {
  stop_started
  [ -n "${TOLVANE_E2E_KEEP:-}" ] || rm -rf "$work"
}

# stop_started: ends the user's processes started with TOLVANE_E2E=$work, then each of $pids.
stop_started() {
  local pid
  for pid in $(pgrep -u "$user" 2>/dev/null); do
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qx "TOLVANE_E2E=$work" && kill "$pid" 2>/dev/null
  done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  pids=()
}

# shot FILE [WINDOW]: a screenshot of the window, or of the whole screen.
shot() { import -window "${2:-root}" "$1" 2>/dev/null; }
# window_size WINDOW: its size as WxH.
window_size() { xwininfo -id "$1" 2>/dev/null | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
# canvas_size WINDOW: the size of the window's first child, the hack's drawing.
canvas_size() {
  xwininfo -children -id "$1" 2>/dev/null | awk '/^ +0x/ {print $(NF-1)}' | head -1 | sed 's/+.*//'
}
# typical_change WINDOW: the median count of pixels that changed from one of 15 quick looks at the
# window to the next; a look that sees a whole new picture is rare, so it does not move the median.
typical_change() {
  local count
  shot "$work/look0.png" "$1"
  for _ in $(seq 15); do
    shot "$work/look1.png" "$1"
    count=$(compare -metric AE "$work/look0.png" "$work/look1.png" null: 2>&1)
    echo "${count%%[^0-9]*}"
    mv "$work/look1.png" "$work/look0.png"
  done | sort -n | awk '{v[NR] = $1} END {print NR ? v[int((NR + 1) / 2)] : 0}'
}
