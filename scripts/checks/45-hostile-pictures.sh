#!/usr/bin/env bash
# Hostile pictures as desktop pictures, measured from outside with /usr/bin/time: sparse JPEG and
# PNG files that claim gigabytes, progressive RGB (4:4:4), CMYK and 4:2:0-with-Exif JPEGs at
# 8192x8192, 100 and 110 scans, a 1-bit 8192x8192 PNG. Each one recorded at 1280x720 either shows
# under 300 MB of peak memory (VmHWM) or is declined with one line. Times are printed beside them,
# and fail only far beyond the 2 s they should take (a loaded machine is no fault). Then the
# xscreensaver hack, given SIGTERM while it decodes the slowest of them, ends within 300 ms (in CI
# a generous 600 ms).
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/checks.sh
source scripts/lib/xvfb.sh
tolvane=${TOLVANE:-build/default/platform/linux/tolvane}
picturecost=${PICTURECOST:-build/default/tools/picturecost/tolvane_picturecost}
[ -x /usr/bin/time ] || cannot_run 77 "/usr/bin/time not installed (scripts/deps/hostile-pictures.txt)"
command -v Xvfb >/dev/null || cannot_run 77 "Xvfb not installed"
[ -x "$tolvane" ] && [ -x "$picturecost" ] || cannot_run 77 "build first: $tolvane and $picturecost"

work=$(mktemp -d /tmp/tolvane-hostile-pictures.XXXXXX)
trap 'stop_xvfb; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$work/pictures"
"$picturecost" --write "$work/pictures" || { echo "FAIL: the hostile pictures cannot be written"; exit 1; }

max_kb=$((300 * 1024))
fail=0
printf '%-26s %12s %10s %7s  %s\n' picture "on disk" VmHWM time outcome
for file in "$work/pictures"/*; do
  name=$(basename "$file")
  /usr/bin/time -f '%M %e' -o "$work/cost" "$tolvane" --record "$work/out.webp" --frames 1 --seed 1 \
    --size 1280x720 --desktop "$file" >"$work/stdout" 2>"$work/stderr"
  status=$?
  read -r kb seconds < <(tail -1 "$work/cost")
  lines=$(wc -l <"$work/stderr")
  if [ "$status" = 0 ]; then outcome="shown"; else outcome="declined: $(sed 's/.*: //' "$work/stderr")"; fi
  printf '%-26s %10s K %7s MB %6s s  %s\n' "$name" "$(du -k "$file" | cut -f1)" "$((kb / 1024))" "$seconds" "$outcome"
  if [ "$kb" -gt "$max_kb" ]; then echo "FAIL: $name peaked at $((kb / 1024)) MB"; fail=1; fi
  if [ "$status" != 0 ] && { [ "$lines" != 1 ] || ! grep -q "cannot read the picture" "$work/stderr"; }; then
    echo "FAIL: $name: status $status and not one line of why:"; cat "$work/stderr"; fail=1
  fi
  if awk -v s="$seconds" 'BEGIN { exit !(s > 10) }'; then echo "FAIL: $name took $seconds s"; fail=1; fi
done

# The hack on a private screen, its picture the slowest one to decode.
start_xvfb "$work" 1280x720x24 || exit 1
mkdir -p "$work/home" "$work/slow"
cp "$work/pictures/scans-100.jpg" "$work/slow/"
printf 'grabDesktopImages: False\nchooseRandomImages: True\nimageDirectory: %s\n' "$work/slow" >"$work/home/.xscreensaver"
limit_ms=300
in_ci && limit_ms=600
worst=0
for _ in 1 2 3; do
  HOME="$work/home" XFILESEARCHPATH="$work/none/%N" "$tolvane" --root 2>"$work/hack.err" &
  pid=$!
  sleep 0.35  # the picture takes about 0.8 s: this is in the middle of it
  start=$(date +%s%N)
  kill -TERM "$pid"
  wait "$pid"; status=$?
  ms=$((($(date +%s%N) - start) / 1000000))
  [ "$ms" -gt "$worst" ] && worst=$ms
  [ "$status" = 143 ] || { echo "FAIL: the hack ended with status $status, not by SIGTERM"; cat "$work/hack.err"; fail=1; }
done
if [ "$worst" -le "$limit_ms" ]; then
  echo "PASS: SIGTERM in the middle of a decode ends the hack in at most $worst ms (three tries)"
else
  echo "FAIL: SIGTERM in the middle of a decode took $worst ms to end the hack"; fail=1
fi
[ "$fail" = 0 ] && echo "PASS: every hostile picture shown under 300 MB or declined in one line"
exit "$fail"
