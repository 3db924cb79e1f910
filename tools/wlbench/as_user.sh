# Sourced by the wlbench scripts. sway refuses root, so as root a script runs again as a user of
# its own, on copies of the builds in a folder of that user's.
# stage_as_user NAME SCRIPT BUILD...: the user, and the folder ($work, /tmp/NAME.*) with the
# script, this file and the builds in it, their paths in $copies.
stage_as_user() {
  local name=$1 script=$2 i=0 build
  shift 2
  id tolvane-wl >/dev/null 2>&1 || useradd -m -s /bin/bash tolvane-wl
  work=$(mktemp -d "/tmp/$name.XXXXXX")
  copies=()
  for build in "$@"; do
    cp "$build" "$work/tolvane$i" && copies+=("$work/tolvane$i")
    i=$((i + 1))
  done
  cp "$script" "${BASH_SOURCE[0]}" "$work/" && chmod 755 "$work" "$work"/* && chown tolvane-wl "$work"
}

# begin_run SPEED: the run's own folder ($work), its runtime and settings folder with the saver
# at SPEED; at the exit it goes, with every process in $pids.
begin_run() {
  work=$(mktemp -d); pids=()
  trap end_run EXIT
  export XDG_RUNTIME_DIR=$work XDG_CONFIG_HOME=$work
  printf '[Tolvane]\nSpeed=%s\n' "$1" >"$work/Quindle.ini"
}

# Most are gone by then: a kill that finds none must not end this (set -e) before the rm.
end_run() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
