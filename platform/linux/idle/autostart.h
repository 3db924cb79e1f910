// The idle service turned on and off: the text of its autostart entry (XDG autostart, which
// GNOME, KDE Plasma, MATE and Xfce start at login) and its lines in a sway config. The delay
// lives in the entry's and the line's command, where the user may change it. Pure text work,
// for the tests; idle_switch.h writes the files.
#pragma once

#include <optional>
#include <string>

namespace tolvane::idle {

// The delay --idle-enable sets where none is given: under GNOME's default Screen Blank (5 min),
// so that the saver is seen before the screen goes dark.
constexpr int kDefaultIdleSeconds = 240;

// The command that starts the service: `program --idle SECONDS`. The program is said as it may
// stand unquoted in an Exec key and a sway config; nullopt for a path that would need quoting.
std::optional<std::string> ServiceCommand(const std::string& program, int seconds);

// The autostart entry: `shipped` (the package's copy) with its Exec line set to `command`;
// the entry's own text where nothing is shipped.
std::string AutostartEntry(const std::string& shipped, const std::string& command);

// A sway config with the service's two lines (a marking comment and its exec) at its end, in
// place of any it had; and without them.
std::string SwayConfigWith(const std::string& config, const std::string& command);
std::string SwayConfigWithout(const std::string& config);

// The line --idle-enable adds where the desktop's own delay (`what`: GNOME's Screen Blank,
// KDE's screen lock) comes first, so that the saver would never be seen: empty where the saver's
// delay is shorter, or the desktop's is off (0).
std::string DesktopDelayNote(int saverSeconds, int desktopSeconds, const std::string& what);

// GNOME's `gsettings get org.gnome.desktop.session idle-delay` answer ("uint32 300") as seconds.
std::optional<int> GsettingsSeconds(const std::string& answer);

// KDE's screen-lock delay in seconds from kscreenlockerrc's text: [Daemon] Timeout (minutes,
// default 5), none where Autolock=false.
std::optional<int> KdeLockSeconds(const std::string& kscreenlockerrc);

}  // namespace tolvane::idle
