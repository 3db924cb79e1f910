#!/usr/bin/env bash
# A recording ended by SIGINT, SIGTERM or SIGHUP (the terminal closed) writes nothing, leaves no
# temporary file or directory behind and says so in one line; the program exits 130.
set -uo pipefail
cd "$(dirname "$0")/../.."
tolvane=build/default/platform/linux/tolvane
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
fail=0
for out in clip.webp frames/; do
  for signal in INT TERM HUP; do
    rm -rf "$work/out" && mkdir -p "$work/out"
    "$tolvane" --record "$work/out/$out" --size 320x200 --seconds 3600 --seed 1 \
      >"$work/stdout" 2>"$work/stderr" &
    pid=$!
    # Wait until the recording has started (its temporary output exists).
    for _ in $(seq 200); do
      compgen -G "$work/out/.*part-*" >/dev/null && break
      sleep 0.02
    done
    sleep 0.2
    kill -s "$signal" "$pid"
    wait "$pid"; status=$?
    left=$(ls -A "$work/out")
    lines=$(wc -l <"$work/stderr")
    if [ "$status" = 130 ] && [ -z "$left" ] && [ "$lines" = 1 ] && grep -q "interrupted" "$work/stderr"; then
      echo "PASS: SIG$signal during a recording to $out"
    else
      echo "FAIL: SIG$signal during a recording to $out: status $status, left [$left], stderr:"
      cat "$work/stderr"
      fail=1
    fi
  done
done
exit "$fail"
