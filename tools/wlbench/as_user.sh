# Sourced by the wlbench scripts. sway refuses root, so as root a script runs again as a user of
# its own, on copies of the builds in a folder of that user's.
# stage_as_user NAME SCRIPT BUILD...: the user, and the folder ($work, /tmp/NAME.*) with the script
# and the builds in it, their paths in $copies.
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
  cp "$script" "$work/" && chmod 755 "$work" "$work"/* && chown tolvane-wl "$work"
}
