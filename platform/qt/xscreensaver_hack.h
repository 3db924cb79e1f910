// Tolvane as an xscreensaver hack: "--root", "--window-id ID" (hex or decimal; one dash works
// too) or the XSCREENSAVER_WINDOW environment variable make it draw, full size, into that
// window until it gets SIGTERM or the window goes.
//
// The desktop picture comes from the pixmap that xscreensaver keeps in the
// _SCREENSAVER_SCREENSHOT property of its window (a grab of the root would see only
// xscreensaver's own blank window); without that pixmap, or when grabDesktopImages is off in
// ~/.xscreensaver, the built-in sample desktop stands in. Drawing on the real root outside
// xscreensaver, the screen as it shows at the start is the picture.
#pragma once

#include <xcb/xcb.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/driver.h"

namespace tolvane::platform::qt {

class QtPlatform;

struct HackRequest {
  // The window to draw into; 0 with `root` set means the root window itself.
  xcb_window_t window = 0;
  bool root = false;
  std::string error;  // set when the command line or the variable is not usable
};

// Hack mode when the arguments (after the program name) ask for it, or when xscreensaver's
// variable is set and the command line has none of the saver's own switches.
std::optional<HackRequest> HackRequestFrom(const std::vector<std::string>& args, const char* xscreensaverWindow);

// A window id as xscreensaver writes it: "0x" and hex digits, or decimal.
std::optional<xcb_window_t> ParseWindowId(const std::string& text);

// grabDesktopImages of an xscreensaver settings file; true when the file or the line is missing.
bool GrabDesktopImages(const std::filesystem::path& settingsFile);

// Runs the animation in the requested window; returns the exit status.
int RunHack(QtPlatform& qt, const HackRequest& request, const UtensilTable& utensils);

}  // namespace tolvane::platform::qt
