// The preview rule against the windows real hosts hand over: xscreensaver-settings' preview box
// as measured with xwininfo at its dialog's smallest and largest on 1280x800 and 1920x1080, and
// the saver windows that cover a monitor.
#include "platform/linux/preview_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane::platform::xss {
namespace {

// The rows put the limit on a 1280x800 monitor at 1152x720, nine tenths each way: a window
// covering that much is a saver's, and one pixel less in either direction makes it a preview.
TEST(PreviewRule, ASettingsPreviewIsOneAtEverySizeAndASaversWindowIsNot) {
  const std::vector<ScreenArea> small{{0, 0, 1280, 800}};
  const std::vector<ScreenArea> large{{0, 0, 1920, 1080}};
  const std::vector<ScreenArea> two{{0, 0, 1920, 1080}, {1920, 0, 1280, 800}};
  struct Case {
    const char* what;
    // Left, top, width and height. The part inside the monitor is what counts: the 1280x800 window
    // at 200,100 has only 1080x700 on its monitor, so it is a preview despite its size.
    ScreenArea window;
    // Held by reference, so the lists above must outlive the loop.
    const std::vector<ScreenArea>& monitors;
    bool preview;
  };
  // With two monitors, the 1282x720 settings window would be large enough for the small one by
  // size alone, but it ends at x 1777, left of that monitor's start at 1920, and stays a preview.
  // A window at -1280,-800 overlaps nothing, so its size is compared instead. With no monitor to
  // compare against, the answer is not a preview.
  for (const Case& c : std::initializer_list<Case>{
           {"1280x800: settings at its smallest", {453, 146, 725, 407}, small, true},
           {"1280x800: settings enlarged", {440, 140, 755, 424}, small, true},
           {"1280x800: settings filling the screen", {424, 132, 784, 440}, small, true},
           {"1280x800: settings larger than the screen", {381, 452, 3592, 2020}, small, true},
           {"1280x800: xscreensaver's window", {0, 0, 1280, 800}, small, false},
           {"1280x800: a saver's window beside a panel", {0, 32, 1280, 768}, small, false},
           {"1280x800: the docs' 1000x700 is a preview", {140, 50, 1000, 700}, small, true},
           {"1280x800: the docs' least full size, 1152x720", {64, 40, 1152, 720}, small, false},
           {"1280x800: a pixel narrower than that", {64, 40, 1151, 720}, small, true},
           {"1280x800: a pixel lower than that", {64, 40, 1152, 719}, small, true},
           {"1280x800: large, but 1152x720 of it is off the monitor", {200, 100, 1280, 800}, small, true},
           {"1920x1080: settings at its smallest", {773, 286, 725, 407}, large, true},
           {"1920x1080: settings filling the screen", {495, 132, 1282, 720}, large, true},
           {"1920x1080: xscreensaver's window", {0, 0, 1920, 1080}, large, false},
           {"two monitors: xscreensaver's window on the small one", {1920, 0, 1280, 800}, two, false},
           {"two monitors: xscreensaver's window on the large one", {0, 0, 1920, 1080}, two, false},
           {"two monitors: one window over both", {0, 0, 3200, 1080}, two, false},
           {"two monitors: settings filling the large one", {495, 132, 1282, 720}, two, true},
           {"two monitors: settings at its smallest on the small one", {2200, 150, 725, 407}, two, true},
           {"place unknown: a monitor's size", {-1280, -800, 1280, 800}, small, false},
           {"place unknown: the settings box's size", {-725, -407, 725, 407}, small, true},
           {"no monitor known", {0, 0, 400, 300}, {}, false}}) {
    EXPECT_EQ(IsPreviewWindow(c.window, c.monitors), c.preview) << c.what;
  }
}

}  // namespace
}  // namespace tolvane::platform::xss
