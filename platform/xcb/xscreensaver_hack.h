// Tolvane as an xscreensaver hack (platform/linux/hack_request.h says what asks for it): it
// draws into the window until it gets SIGTERM (or SIGINT) or the window goes; a signal ends
// it, after the clean-up, by that signal, as xscreensaver expects of a hack.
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
// A window much smaller than the screen is a preview (hack::IsPreviewWindow) and gets the
// utensils at one third, as /p does.
#pragma once

#include <xcb/xcb.h>

#include "engine/driver.h"
#include "platform/linux/hack_request.h"

namespace tolvane::platform::xcb {

class XcbPlatform;

// Runs the animation in the requested window; returns the exit status. When a signal ended the
// run, HackEndSignal() names it and the caller, done with its own clean-up, ends by it.
int RunHack(XcbPlatform& p, const hack::HackRequest& request, const UtensilTable& utensils);
int HackEndSignal();

}  // namespace tolvane::platform::xcb
