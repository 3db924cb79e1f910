#!/usr/bin/env bash
# The page (platform/web) in Debian's real chromium, headless, driven over the DevTools protocol
# by tests/platform/web/page_check.js: the web preset is built, served on 127.0.0.1 with
# python3 -m http.server, and its frames are compared with the recorder's byte for byte.
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/checks.sh
for tool in emcc chromium node python3; do
  command -v "$tool" >/dev/null || cannot_run 0 "$tool is not installed (scripts/deps/web.txt)"
done
recorder=build/default/platform/linux/tolvane
if [ ! -x "$recorder" ]; then
  echo "FAIL: $recorder was not built (cmake --preset default && cmake --build --preset default)"
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! { cmake --preset web && cmake --build --preset web -j8; } >"$work/build.log" 2>&1; then
  tail -30 "$work/build.log"
  echo "FAIL: the web preset does not build"
  exit 1
fi
for f in index.html page.js page.css tolvane.js tolvane.wasm; do
  printf '%s %s bytes\n' "build/web/$f" "$(stat -c %s "build/web/$f")"
done

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory build/web >"$work/http.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$work"' EXIT
url="http://127.0.0.1:$port/index.html"
for _ in $(seq 50); do
  python3 -c "import urllib.request, sys; urllib.request.urlopen(sys.argv[1], timeout=1)" "$url" 2>/dev/null && break
  sleep 0.1
done
timeout 600 node tests/platform/web/page_check.js "$url" "$recorder" "$work"
