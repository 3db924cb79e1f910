#!/usr/bin/env bash
# Measures Tolvane's /s from outside its process, beside xscreensaver's decayscreen in the same
# run, on Xvfb at 1280x800 and 3840x2160 and at speeds 1, 5 and 9.
# Usage: tools/xbench/run.sh XWATCH SECONDS TOLVANE [TOLVANE...]
#   several Tolvane builds (say before and after a change) are measured side by side.
# Env: SIZES="1280x800 3840x2160", SPEEDS="1 5 9", XBENCH_ARGS (extra Xvfb arguments).
set -euo pipefail
xwatch="$1"; seconds="$2"; shift 2
decay=/usr/libexec/xscreensaver/decayscreen
sizes="${SIZES:-1280x800 3840x2160}"; speeds="${SPEEDS:-1 5 9}"
work=$(mktemp -d); server=
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work"
free_display() {
  local n
  for n in $(seq 140 240); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || { echo "$n"; return; }
  done
  return 1
}
row() {  # label, then xwatch's line
  printf '%-28s %s\n' "$1" "$2"
}
for size in $sizes; do
  n=$(free_display)
  # shellcheck disable=SC2086
  Xvfb ":$n" -screen 0 "${size}x24" -noreset -nolisten tcp ${XBENCH_ARGS:-} >"$work/xvfb.log" 2>&1 &
  server=$!
  export DISPLAY=":$n"
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
  echo "== $size"
  if [ -x "$decay" ]; then
    row "decayscreen -root" "$("$xwatch" "$seconds" "$server" -- "$decay" -root 2>&1 | tail -1)"
  else
    echo "(decayscreen not installed: apt-get install xscreensaver-data-extra)"
  fi
  for speed in $speeds; do
    mkdir -p "$work/speed$speed"
    printf '[Tolvane]\nSpeed=%s\n' "$speed" >"$work/speed$speed/Quindle.ini"
    i=0
    for tolvane in "$@"; do
      i=$((i + 1))
      row "tolvane#$i /s speed $speed" \
        "$(XDG_CONFIG_HOME="$work/speed$speed" "$xwatch" "$seconds" "$server" -- "$tolvane" /s 2>&1 | tail -1)"
    done
  done
  kill "$server"; wait "$server" 2>/dev/null || true; server=
done
