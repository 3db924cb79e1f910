# Sourced by the scripts that need a private X server (and Wine on it).

# start_xvfb WORK GEOMETRY: starts Xvfb on a display number it picks itself (so two scripts never
# race for one), waits until it answers, and exports DISPLAY; xvfb_pid is its process.
start_xvfb() {
  local work=$1 geometry=$2
  Xvfb -displayfd 3 -screen 0 "$geometry" -noreset -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; return 1; }
  DISPLAY=:$(head -1 "$work/display")
  export DISPLAY
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
}

# stop_xvfb: ends the server start_xvfb started.
stop_xvfb() {
  [ -n "${xvfb_pid:-}" ] || return 0
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}

# end_wine_session_on_exit WORK: WINEPREFIX is WORK/prefix, and when the script ends for whatever
# reason its Wine programs end, then the X server, and WORK is removed.
end_wine_session_on_exit() {
  wine_session_work=$1
  export WINEPREFIX=$1/prefix
  trap end_wine_session EXIT
}
end_wine_session() {
  wineserver -k >/dev/null 2>&1 || true
  stop_xvfb
  rm -rf "$wine_session_work"
}

# start_wine_prefix WORK: a fresh Wine prefix in WORK/prefix, its windows unmanaged (no window
# manager, and no two-second wait on every close).
start_wine_prefix() {
  export WINEPREFIX=$1/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wineboot -i >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  wineserver -w
}

# wine_pids PROGRAM [SWITCH]: the Linux process ids of this Wine session's live processes (those
# of this WINEPREFIX, so never another run's) whose program's file name is PROGRAM, and, where
# SWITCH is given, whose first argument is SWITCH; both in any case. One a line.
wine_pids() {
  local program=${1,,} switch=${2:-} p arg0 arg1 state
  switch=${switch,,}
  for p in /proc/[0-9]*; do
    arg0="" arg1=""
    { IFS= read -r -d '' arg0; IFS= read -r -d '' arg1; } 2>/dev/null <"$p/cmdline" || true
    arg0=${arg0##*[\\/]}
    [ "${arg0,,}" = "$program" ] || continue
    [ -z "$switch" ] || [ "${arg1,,}" = "$switch" ] || continue
    grep -qzxF "WINEPREFIX=$WINEPREFIX" "$p/environ" 2>/dev/null || continue
    read -r _ _ state _ 2>/dev/null <"$p/stat" || continue
    [ "$state" != Z ] && echo "${p#/proc/}"
  done
  return 0
}
