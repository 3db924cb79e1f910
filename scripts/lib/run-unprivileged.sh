#!/usr/bin/env bash
# run-unprivileged.sh PROGRAM --gtest_filter=A:B ...: runs GoogleTest cases that need a user whom
# file permissions stop (root reads and writes anything). As root, as CI runs, they run as the
# user tolvane-test, made here if need be, from a copy of PROGRAM in a directory of its own; as
# any other user they run as that user. Every case named in the filter must run and pass: a skip
# is a failure here.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/checks.sh"
program=$1; shift
filter=""
for arg in "$@"; do [ "${arg#--gtest_filter=}" != "$arg" ] && filter=${arg#--gtest_filter=}; done
[ -n "$filter" ] || { echo "FAIL: run-unprivileged.sh needs a --gtest_filter naming the cases"; exit 1; }

if [ "$(id -u)" = 0 ]; then
  user=tolvane-test
  ensure_user "$user" --system --no-create-home --shell /usr/sbin/nologin ||
    { echo "FAIL: cannot create the user $user"; exit 1; }
  work=$(mktemp -d /tmp/tolvane-unprivileged.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  cp "$program" "$work/tests" && chmod 755 "$work" "$work/tests"
  mkdir "$work/tmp" && chown "$user:" "$work/tmp"
  out=$(cd "$work/tmp" && runuser -u "$user" -- env -i PATH=/usr/bin:/bin TMPDIR="$work/tmp" \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" LSAN_OPTIONS="${LSAN_OPTIONS:-}" \
    "$work/tests" "$@" 2>&1)
  status=$?
else
  out=$("$program" "$@" 2>&1)
  status=$?
fi
echo "$out"
[ "$status" = 0 ] || exit "$status"
verdict=0
IFS=: read -r -a cases <<<"$filter"
for c in "${cases[@]}"; do
  grep -qF "[       OK ] $c (" <<<"$out" || { echo "FAIL: $c did not run and pass as $(id -un ${user:-})"; verdict=1; }
done
exit "$verdict"
