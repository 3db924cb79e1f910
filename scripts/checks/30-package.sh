#!/usr/bin/env bash
# The Debian package: built by CPack from the install rules; its file list and dependencies;
# lintian (pedantic) finds no error and no warning in it, and the program is built hardened;
# installed into this machine with apt-get; then the man page renders, the desktop entries
# validate, --idle-enable copies the idle service's entry and --idle-disable removes it, every slider of the xscreensaver description passes a run option that tolvane takes
# over its whole range, and the real xscreensaver-settings (as an unprivileged user on Xvfb)
# reads the description for Tolvane without a complaint, runs its preview, shows its sliders and
# writes a moved slider's option into ~/.xscreensaver; MATE's screen saver runs the hack and its
# log says which picture and why. Last the package is purged: every file it
# brought is gone, and so is every directory no other package owns.
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/checks.sh
[ "$(id -u)" = 0 ] || cannot_run 0 "the package check installs into this machine and creates a user, which needs root"
root=$PWD
shots=$root/build/package-shots
work=$(mktemp -d /tmp/tolvane-package.XXXXXX)
user=tolvanepkg
made_user=0 xvfb_pid="" settings_pid=""
failures=0
check() {  # check <description> <command...>
  local what=$1; shift
  if "$@"; then echo "PASS $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 -y -qq "$@"; }
installed() { dpkg-query -W -f='${Status}' tolvane 2>/dev/null | grep -q "install ok installed"; }
user_pids() { ps -o pid= -u "$user" 2>/dev/null | tr -d ' '; }
stop_settings() {
  [ -n "$settings_pid" ] && kill -- -"$settings_pid" 2>/dev/null
  settings_pid=""
  sleep 0.5
  for pid in $(user_pids); do kill "$pid" 2>/dev/null; done
}
cleanup() {
  stop_settings
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  installed && apt_get purge tolvane >/dev/null 2>&1
  [ "$made_user" = 1 ] && userdel -r "$user" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

# Build.
cmake --preset default >/dev/null
rm -f build/default/tolvane_*.deb
cmake --build --preset default --target package >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls build/default/tolvane_*.deb)
echo "  package: $deb ($(stat -c %s "$deb") bytes)"

# Its contents: exactly these files, the hack a link to the program.
expected="./usr/bin/tolvane
./usr/libexec/tolvane/tolvane-dialog
./usr/libexec/xscreensaver/tolvane -> ../../bin/tolvane
./usr/share/applications/screensavers/tolvane.desktop
./usr/share/applications/tolvane.desktop
./usr/share/doc/tolvane/changelog.Debian.gz
./usr/share/doc/tolvane/copyright
$(for s in 16 22 24 32 48 64 128 256; do echo "./usr/share/icons/hicolor/${s}x$s/apps/tolvane.png"; done)
./usr/share/lintian/overrides/tolvane
./usr/share/man/man1/tolvane.1.gz
./usr/share/tolvane/tolvane-idle.desktop
./usr/share/xscreensaver/config/tolvane.xml"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {$1=$2=$3=$4=$5=""; sub(/^ +/, ""); print}' | sort >"$work/files"
check "the package holds exactly the expected files" diff <(sort <<<"$expected") "$work/files"
depends=$(dpkg-deb -f "$deb" Depends)
echo "  Depends: $depends"
check "its dependencies are the libraries it links" \
  bash -c "grep -q 'libqt6widgets6' <<<'$depends' && grep -q 'libwebp7' <<<'$depends' && grep -q 'libc6' <<<'$depends'"

# Lintian, Debian's package checker, as the unprivileged user (it advises against root): no
# error and no warning; what it says at the info and pedantic levels is shown, and so is what
# the package overrides, with why.
if ! id "$user" >/dev/null 2>&1; then useradd -m -s /bin/sh "$user" && made_user=1; fi
home=$(getent passwd "$user" | cut -d: -f6)
chmod 755 "$work"
cp "$deb" "$work/" && chmod 644 "$work/${deb##*/}"
runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME="$home" lintian --pedantic --display-info \
  --display-experimental --fail-on error,warning --color never "$work/${deb##*/}" >"$work/lintian.log" 2>&1
lintian_status=$?
[ -s "$work/lintian.log" ] || echo "no tag at any level" >"$work/lintian.log"
sed 's/^/  lintian: /' "$work/lintian.log"
dpkg-deb -x "$deb" "$work/unpacked"
sed 's/^/  lintian override: /' "$work/unpacked/usr/share/lintian/overrides/tolvane"
check "lintian finds no error and no warning in the package" \
  bash -c "[ $lintian_status = 0 ] && ! grep -q '^[EW]: ' '$work/lintian.log'"
# Debian's hardening flags in the packaged program: a position-independent executable, read-only
# relocations bound at start, fortified libc calls and the stack protector.
program=$work/unpacked/usr/bin/tolvane
check "the program is a position-independent executable" \
  bash -c "readelf -h '$program' | grep -q 'Type: *DYN'"
check "its relocations are read-only and bound at start (relro, now)" \
  bash -c "readelf -lW '$program' | grep -q GNU_RELRO && readelf -d '$program' | grep -q BIND_NOW"
check "it calls fortified libc functions and has the stack protector" \
  bash -c "nm -D '$program' | grep -q '__[a-z]*_chk@' && nm -D '$program' | grep -q '__stack_chk_fail@'"

# Install it as a user would.
if installed; then echo "  tolvane was installed already: purging it first"; apt_get purge tolvane >/dev/null; fi
check "apt-get installs the package" bash -c "$(declare -f apt_get); apt_get install '$root/$deb' >'$work/apt.log' 2>&1 || { cat '$work/apt.log'; exit 1; }"
dpkg -L tolvane | sort >"$work/owned"

check "tolvane is on the PATH and runs" bash -c 'version=$(tolvane --version) && grep -q "^tolvane " <<<"$version"'
MANWIDTH=80 MANPAGER=cat man tolvane >"$work/man.txt" 2>"$work/man.err"
check "man tolvane renders, with every section" \
  bash -c "for s in NAME SYNOPSIS SWITCHES 'XSCREENSAVER HACK' 'RUN OPTIONS' 'RECORDING OPTIONS' ENVIRONMENT FILES 'EXIT STATUS'; do grep -q \"^\$s\" '$work/man.txt' || exit 1; done"
check "man tolvane renders without a warning" bash -c \
  "[ ! -s '$work/man.err' ] && [ -z \"\$(MANWIDTH=80 man --warnings -l /usr/share/man/man1/tolvane.1.gz 2>&1 >/dev/null)\" ]"
# Every option of the help text has its place in the man page (a help that fails or names no
# option covers nothing).
help_options=$(tolvane --help | grep -o -- '--[a-z][a-z-]*' | sort -u; exit "${PIPESTATUS[0]}") || : >"$work/man.missing"
[ -n "$help_options" ] || : >"$work/man.missing"
for opt in $help_options; do
  grep -q -- "$opt" "$work/man.txt" || { echo "  the man page lacks $opt"; echo missing >>"$work/man.missing"; }
done
check "the man page covers every option of --help" test ! -e "$work/man.missing"
# (The hack's entry, like every hack's entry Debian ships, is in no main category: a hint only.)
for entry in screensavers/tolvane.desktop tolvane.desktop; do
  check "desktop-file-validate passes on $entry" desktop-file-validate "/usr/share/applications/$entry"
done
check "the settings entry opens the dialog" \
  grep -qx 'Exec=tolvane /c' /usr/share/applications/tolvane.desktop
# The idle service's entry: shipped outside the autostart folders, copied by --idle-enable.
check "desktop-file-validate passes on the idle service's entry" desktop-file-validate /usr/share/tolvane/tolvane-idle.desktop
idle_home=$work/idle-home
mkdir -p "$idle_home" && chown "$user" "$idle_home"
as_idle_user() { runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME="$idle_home" "$@" >/dev/null 2>&1; }
check "--idle-enable 60 copies the shipped entry into the user's autostart with its delay" bash -c "
  $(declare -f as_idle_user); user=$user idle_home=$idle_home
  as_idle_user tolvane --idle-enable 60 &&
  diff <(sed 's/^Exec=.*/Exec=tolvane --idle 60/' /usr/share/tolvane/tolvane-idle.desktop) '$idle_home/.config/autostart/tolvane-idle.desktop'"
check "--idle-disable removes it" bash -c "
  $(declare -f as_idle_user); user=$user idle_home=$idle_home
  as_idle_user tolvane --idle-disable && [ ! -e '$idle_home/.config/autostart/tolvane-idle.desktop' ]"

# The description: well-formed, and each slider's option takes its whole range and no more.
xml=/usr/share/xscreensaver/config/tolvane.xml
check "tolvane.xml is well-formed XML" xmllint --noout "$xml"
sliders=$(xmllint --xpath '//number[@type="slider"]/@arg' "$xml" | grep -o -- '--[a-z-]*' | tr '\n' ' ')
echo "  sliders: $sliders"
check "the sliders are the speed and the seven utensils" \
  test "$sliders" = "--speed --spoon-stir --spoon-smear --shaker --knife --rolling-pin --mixer --spatula "
slider_ranges_ok() {
  local n arg low high def
  n=$(xmllint --xpath 'count(//number[@type="slider"])' "$xml")
  for i in $(seq "$n"); do
    arg=$(xmllint --xpath "string((//number[@type='slider'])[$i]/@arg)" "$xml")
    low=$(xmllint --xpath "string((//number[@type='slider'])[$i]/@low)" "$xml")
    high=$(xmllint --xpath "string((//number[@type='slider'])[$i]/@high)" "$xml")
    def=$(xmllint --xpath "string((//number[@type='slider'])[$i]/@default)" "$xml")
    arg=${arg% %}
    for v in "$low" "$def" "$high"; do
      rm -rf "$work/rec"
      tolvane --record "$work/rec" --frames 1 --size 64x64 --seed 1 "$arg" "$v" >/dev/null 2>&1 ||
        { echo "  $arg $v refused"; return 1; }
    done
    for v in $((low - 1)) $((high + 1)); do
      rm -rf "$work/rec"
      tolvane --record "$work/rec" --frames 1 --size 64x64 --seed 1 "$arg" "$v" >/dev/null 2>&1
      [ $? = 2 ] || { echo "  $arg $v not refused"; return 1; }
    done
  done
}
check "every slider's option is taken from low to high, and refused beyond" slider_ranges_ok
check "the description carries the image options" \
  test "$(xmllint --xpath 'count(//xscreensaver-image)' "$xml")" = 1

# The real xscreensaver-settings, which refuses root: an unprivileged user on a private Xvfb.
display=""
for n in $(seq 160 200); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
printf 'mode:\t\tone\nselected:\t0\nprograms:\t\t\\\n\t\t\t\ttolvane --root\t\t\t\t    \\n\\\n' >"$home/.xscreensaver"
chown "$user" "$home/.xscreensaver"
log=$work/settings.log
setsid runuser -u "$user" -- env DISPLAY="$display" HOME="$home" xscreensaver-settings --debug \
  >"$log" 2>&1 </dev/null &
settings_pid=$!
wait_log() {  # wait_log <pattern>: up to 20 s
  for _ in $(seq 200); do grep -q -- "$1" "$log" && return 0; sleep 0.1; done
  return 1
}
mkdir -p "$shots"
check "xscreensaver-settings reads tolvane.xml for Tolvane" wait_log "reading $xml"
check "xscreensaver-settings runs Tolvane's preview" wait_log "forked [0-9]* (tolvane)"
sleep 2
import -window root "$shots/settings-list.png" 2>/dev/null
check "xscreensaver-settings finds nothing wrong in tolvane.xml" bash -c "! grep -i 'warning.*tolvane' '$log'"
# The settings dialog of Tolvane (its button at the same place on this screen size), moved on
# screen; then the speed slider dragged to its end and the dialog saved.
xdotool mousemove 812 540 click 1
check "its Settings button opens Tolvane's sliders" wait_log "settings button"
sleep 1
dialog=""
for w in $(xdotool search --name '^XScreenSaver: Tolvane Settings$' 2>/dev/null); do
  xwininfo -id "$w" | grep -q 'Width: 680' && dialog=$w
done
if [ -n "$dialog" ]; then
  xdotool windowmove "$dialog" 100 50
  sleep 0.5
  import -window root "$shots/settings-sliders.png" 2>/dev/null
  xdotool mousemove 283 132 mousedown 1 mousemove 310 132 mousemove 340 132 mousemove 360 132 mouseup 1
  sleep 0.5
  xdotool mousemove 722 544 click 1
fi
check "a moved slider becomes --speed 9 in Tolvane's command" wait_log 'command => "tolvane --root --speed 9"'
check "and is saved in ~/.xscreensaver" grep -q 'tolvane --root --speed 9' "$home/.xscreensaver"
stop_settings
echo "  screenshots: $shots/settings-list.png, $shots/settings-sliders.png"

# MATE's screen saver runs the installed hack from its desktop entry, in a window of its own that
# already covers the screen and keeps no picture of the desktop: its log (--debug keeps the
# hack's standard error) says which picture is shown and why, and --deactivate ends the hack.
printf 'grabDesktopImages:\tTrue\n' >"$home/.xscreensaver"
mkdir -p "$work/mate-run"
chown "$user" "$home/.xscreensaver" "$work/mate-run"
chmod 700 "$work/mate-run"
cat >"$work/mate-session.sh" <<'EOF'
gsettings set org.mate.screensaver mode single
gsettings set org.mate.screensaver themes "['screensavers-tolvane']"
gsettings set org.mate.screensaver lock-enabled false
mate-screensaver --no-daemon --debug >"$1" 2>&1 &
saver=$!
for _ in $(seq 100); do mate-screensaver-command --query >/dev/null 2>&1 && break; sleep 0.1; done
mate-screensaver-command --activate
for _ in $(seq 100); do pid=$(pgrep -u "$(id -u)" -x tolvane) && break; sleep 0.1; done
if [ -n "${pid:-}" ]; then
  sleep 1
  echo "runs: $(tr '\0' ' ' <"/proc/$pid/cmdline")"
  mate-screensaver-command --deactivate
  for _ in $(seq 100); do [ -d "/proc/$pid" ] || break; sleep 0.01; done
  [ -d "/proc/$pid" ] && echo "gone: no" || echo "gone: yes"
fi
kill "$saver"
wait "$saver"
EOF
chmod a+r "$work/mate-session.sh"
setsid runuser -u "$user" -- env -i DISPLAY="$display" HOME="$home" XDG_RUNTIME_DIR="$work/mate-run" \
  XDG_CURRENT_DESKTOP=MATE PATH=/usr/bin:/bin dbus-run-session -- sh "$work/mate-session.sh" "$work/mate-run/mate.log" \
  >"$work/mate.out" 2>&1 </dev/null
check "MATE's screen saver runs the installed hack" grep -q '^runs: tolvane --root' "$work/mate.out"
check "its log says which picture and why" grep -q "command output: tolvane: window 0x[0-9a-f]* already covers the screen and its screen saver keeps no picture of the desktop.*so the sample desktop is shown" "$work/mate-run/mate.log"
check "--deactivate ends the hack within a second" grep -q '^gone: yes' "$work/mate.out"
grep -o 'command output: .*' "$work/mate-run/mate.log" | sed 's/^/  MATE log: /'
grep -q '^runs: ' "$work/mate.out" || { sed 's/^/  /' "$work/mate.out"; grep -E 'job|command|rror' "$work/mate-run/mate.log" | tail -8 | sed 's/^/  /'; }
stop_settings

# Purge: nothing of the package is left.
check "apt-get purges the package" bash -c "$(declare -f apt_get); apt_get purge tolvane >'$work/apt.log' 2>&1 || { cat '$work/apt.log'; exit 1; }"
left_over() {
  local bad=0 p
  while read -r p; do
    [ -e "$p" ] || [ -L "$p" ] || continue
    if [ -d "$p" ] && [ ! -L "$p" ] && dpkg -S "$p" >/dev/null 2>&1; then continue; fi
    echo "  left behind: $p"; bad=1
  done <"$work/owned"
  compgen -G "/var/lib/dpkg/info/tolvane.*" >/dev/null && { echo "  dpkg still keeps tolvane.*"; bad=1; }
  return "$bad"
}
check "the purge leaves none of its files or directories" left_over
check "dpkg knows tolvane no more" bash -c "! dpkg-query -W tolvane >/dev/null 2>&1 || [ -z \"\$(dpkg-query -W -f='\${Status}' tolvane | grep -v not-installed)\" ]"

echo "package check: $failures failed"
[ "$failures" = 0 ]
