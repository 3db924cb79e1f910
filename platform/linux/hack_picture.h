// Which picture a hack's run works on, and the one line that says so. A front end may hand the
// hack a window that already covers the screen without keeping a picture of the desktop
// (MATE's screen saver maps its window, then starts the hack): the desktop is then out of
// reach, and the run falls back to a picture of the user's or the sample desktop. Whenever the
// picture is not the desktop the front end saved or the screen showed, the line says which it
// is and why, so the front end's log tells the user. Pure: no window-system calls.
#pragma once

#include <string>

#include "platform/linux/xscreensaver_prefs.h"

namespace tolvane::platform::xss {

// What the hack found out about its window at the start.
struct HackWindowFacts {
  bool savedDesktop = false;  // the front end keeps a picture of the desktop (xscreensaver does)
  bool realRoot = false;      // drawing on the root itself, which shows the desktop now
  bool shown = true;          // the window is mapped, so it covers what lies under it
  std::string id;             // the window, as a person would look it up ("0x...")
};

enum class HackPicture {
  SavedDesktop,  // the front end's picture of the desktop
  ScreenNow,     // the screen as it shows at the start (the real root, or under a window not yet shown)
  File,          // a random picture of imageDirectory
  Sample,        // the built-in sample desktop
};

struct HackPicturePlan {
  HackPicture picture = HackPicture::Sample;
  // Why, for the line; empty where the picture is the desktop as asked and nothing needs saying.
  std::string why;
};

// `chosen` is ChoosePictureSource's draw for this run.
HackPicturePlan PlanHackPicture(const ImageSettings& settings, PictureSource chosen, const HackWindowFacts& window);

// The line: "tolvane: WHY, so SHOWN is shown".
std::string PictureLine(const std::string& why, const std::string& shown);

}  // namespace tolvane::platform::xss
