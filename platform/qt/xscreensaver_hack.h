// Tolvane as an xscreensaver hack: "--root", "--window-id ID" (hex or decimal; one dash works
// too) or the XSCREENSAVER_WINDOW environment variable make it draw into that window until it
// gets SIGTERM (or SIGINT) or the window goes; a signal ends it, after the clean-up, by that
// signal, as xscreensaver expects of a hack.
//
// The picture is chosen as xscreensaver's image hacks choose theirs (xscreensaver_prefs.h):
// the desktop from the pixmap that xscreensaver keeps in the _SCREENSAVER_SCREENSHOT property
// of its window (a grab of the root would see only xscreensaver's own blank window), or a
// random file of imageDirectory; where neither may be used, the recorder's sample desktop.
// Drawing on the real root outside xscreensaver, the screen as it shows at the start is the
// desktop picture, and the drawing lies on the desktop background, under every window, taking
// no input.
//
// The drawing follows the window's size: a resize starts the animation afresh at the new size.
// A window that does not cover its monitor is a preview (platform/linux/preview_rule.h) and
// gets the utensils at one third, as /p does.
#pragma once

#include <xcb/xcb.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/driver.h"
#include "platform/x11/x11.h"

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

// Runs the animation in the requested window; returns the exit status. When a signal ended the
// run, HackEndSignal() names it and the caller, done with its own clean-up, ends by it.
int RunHack(QtPlatform& qt, const HackRequest& request, const UtensilTable& utensils);
int HackEndSignal();

}  // namespace tolvane::platform::qt
