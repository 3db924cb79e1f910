#!/usr/bin/env bash
# A recording ended by SIGINT, SIGTERM, SIGHUP (the terminal closed) or SIGPIPE (its reader gone)
# writes nothing, leaves no temporary file or directory behind and says so in one line; the
# program exits 130. A signal while the picture is still being read ends the run as well. A
# standard output nobody reads does not fail a finished recording, and what a killed recording
# left is removed by the next one to the same name.
set -uo pipefail
cd "$(dirname "$0")/../.."
tolvane=${TOLVANE:-build/default/platform/linux/tolvane}
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
fail=0
pass() { echo "PASS: $*"; }
failed() { echo "FAIL: $*"; cat "$work/stderr"; fail=1; }

# Waits until the recording has started (its temporary output exists).
wait_for_temporary() {
  for _ in $(seq 200); do
    compgen -G "$work/out/.*part-*" >/dev/null && return 0
    sleep 0.02
  done
  return 1
}

# The end of a run by a signal: status 130, nothing left, one line that says so.
check_interrupted() {
  local what=$1 status=$2 left lines
  left=$(ls -A "$work/out")
  lines=$(wc -l <"$work/stderr")
  if [ "$status" = 130 ] && [ -z "$left" ] && [ "$lines" = 1 ] && grep -q "interrupted" "$work/stderr"; then
    pass "$what"
  else
    failed "$what: status $status, left [$left], stderr:"
  fi
}

for out in clip.webp frames/; do
  for signal in INT TERM HUP PIPE; do
    rm -rf "$work/out" && mkdir -p "$work/out"
    "$tolvane" --record "$work/out/$out" --size 320x200 --seconds 3600 --seed 1 \
      >"$work/stdout" 2>"$work/stderr" &
    pid=$!
    wait_for_temporary
    sleep 0.2
    kill -s "$signal" "$pid"
    wait "$pid"; status=$?
    check_interrupted "SIG$signal during a recording to $out" "$status"
  done
done

# A picture of 8192x8192 takes a while to read; SIGTERM then ends the run before any output.
rm -rf "$work/out" "$work/big" && mkdir -p "$work/out"
"$tolvane" --record "$work/big/" --size 8192x8192 --frames 1 --seed 1 >/dev/null 2>&1
"$tolvane" --record "$work/out/clip.webp" --desktop "$work/big/frame-000000.png" --seconds 3600 \
  >"$work/stdout" 2>"$work/stderr" &
pid=$!
sleep 0.1
kill -s TERM "$pid"
wait "$pid"; status=$?
check_interrupted "SIGTERM while the picture is read" "$status"

# A FIFO as the picture is refused at once in one line (it once held the run in open()).
rm -rf "$work/out" && mkdir -p "$work/out" && mkfifo "$work/picture.png"
timeout 20 "$tolvane" --record "$work/out/clip.webp" --desktop "$work/picture.png" --frames 1 \
  >"$work/stdout" 2>"$work/stderr"
status=$?
if [ "$status" = 2 ] && [ "$(wc -l <"$work/stderr")" = 1 ] && grep -q "not a regular file" "$work/stderr" &&
   [ -z "$(ls -A "$work/out")" ]; then
  pass "a FIFO as the picture"
else
  failed "a FIFO as the picture: status $status (124: still waiting after 20 s)"
fi

# Standard output a pipe whose reader has gone, and standard output closed.
rm -rf "$work/out" && mkdir -p "$work/out" && mkfifo "$work/fifo"
(exec 3<"$work/fifo") &
"$tolvane" --record "$work/out/piped.webp" --size 64x64 --frames 20 --seed 1 >"$work/fifo" 2>"$work/stderr"
piped=$?
"$tolvane" --record "$work/out/closed.webp" --size 64x64 --frames 20 --seed 1 >&- 2>"$work/stderr"
closed=$?
if [ "$piped" = 0 ] && [ "$closed" = 0 ] && [ -s "$work/out/piped.webp" ] && [ -s "$work/out/closed.webp" ]; then
  pass "a finished recording whose summary nobody reads"
else
  failed "a finished recording whose summary nobody reads: status $piped (a pipe nobody reads), $closed (closed)"
fi

# SIGKILL leaves the temporaries; the next recording to the same name removes them.
for out in clip.webp frames/; do
  rm -rf "$work/out" && mkdir -p "$work/out"
  "$tolvane" --record "$work/out/$out" --size 320x200 --seconds 3600 --seed 1 >/dev/null 2>&1 &
  pid=$!
  wait_for_temporary
  kill -s KILL "$pid"
  wait "$pid" 2>/dev/null
  "$tolvane" --record "$work/out/$out" --size 64x64 --frames 2 --seed 1 >/dev/null 2>"$work/stderr"
  status=$?
  left=$(ls -A "$work/out")
  if [ "$status" = 0 ] && [ "$left" = "${out%/}" ]; then
    pass "a recording to $out after one killed by SIGKILL"
  else
    failed "a recording to $out after one killed by SIGKILL: status $status, left [$left]"
  fi
done
exit "$fail"
