// The hack's picture for each front end: xscreensaver's saved desktop, the real root, and a
// window that covers the screen with no picture of the desktop kept (MATE's screen saver).
#include "platform/linux/hack_picture.h"

#include <gtest/gtest.h>

namespace tolvane::platform::xss {
namespace {

// A row gives PlanHackPicture the user's settings, the source already chosen and the facts about
// the window. The chosen source is only a wish: the plan may still fall back to another picture.
TEST(HackPicture, TheDesktopWhereItCanBeHadElseAPictureOfTheUsersOrTheSampleWithTheReason) {
  // In order: desktop allowed, picture files allowed, folder of the pictures.
  const ImageSettings desktopOnly{true, false, ""};
  const ImageSettings desktopAndFiles{true, true, "/home/u/Pictures"};
  const ImageSettings filesOnly{false, true, "/home/u/Pictures"};
  const ImageSettings nothing{false, false, ""};
  // The flags are positional, so their order matters. mate and notYetShown differ only in the last
  // one, whether the window covers the screen, and that alone turns the plan from Sample to
  // ScreenNow.
  const HackWindowFacts xscreensaver{true, false, true, "0x400001"};
  const HackWindowFacts root{false, true, true, "0x1e0"};
  const HackWindowFacts mate{false, false, true, "0x200010"};
  const HackWindowFacts notYetShown{false, false, false, "0x200010"};
  struct Case {
    const char* what;
    ImageSettings settings;
    PictureSource chosen;
    HackWindowFacts window;
    HackPicture picture;
    const char* says;  // a part of the reason; nullptr: no line
  };
  // With Desktop chosen on MATE, the settings decide the fallback: File where pictures are
  // allowed, else Sample. With Sample chosen, the reason depends on the settings too: if they
  // allow nothing, they are named, but if the desktop is allowed, the window's size is given as
  // the cause.
  for (const Case& c : std::initializer_list<Case>{
           {"xscreensaver's desktop", desktopOnly, PictureSource::Desktop, xscreensaver, HackPicture::SavedDesktop, nullptr},
           {"the real root", desktopOnly, PictureSource::Desktop, root, HackPicture::ScreenNow, nullptr},
           {"a window not shown yet", desktopOnly, PictureSource::Desktop, notYetShown, HackPicture::ScreenNow,
            "window 0x200010 does not cover the screen yet"},
           {"MATE, desktop only", desktopOnly, PictureSource::Desktop, mate, HackPicture::Sample,
            "window 0x200010 already covers the screen and its screen saver keeps no picture of the desktop"},
           {"MATE, pictures allowed too", desktopAndFiles, PictureSource::Desktop, mate, HackPicture::File,
            "keeps no picture of the desktop (grabDesktopImages)"},
           {"pictures chosen", desktopAndFiles, PictureSource::File, xscreensaver, HackPicture::File,
            "a random picture from /home/u/Pictures (chooseRandomImages)"},
           {"pictures only", filesOnly, PictureSource::File, mate, HackPicture::File, "random picture"},
           {"nothing allowed", nothing, PictureSource::Sample, xscreensaver, HackPicture::Sample,
            "allow neither the desktop (grabDesktopImages) nor picture files"},
           {"nothing allowed, MATE", nothing, PictureSource::Sample, mate, HackPicture::Sample, "allow neither"},
           {"a tiny window", desktopOnly, PictureSource::Sample, xscreensaver, HackPicture::Sample,
            "window 0x400001 is too small for a picture"}}) {
    const HackPicturePlan plan = PlanHackPicture(c.settings, c.chosen, c.window);
    EXPECT_EQ(plan.picture, c.picture) << c.what;
    // A null text still checks something: the plan must then give no reason at all, so a desktop
    // picture comes without a message.
    if (c.says)
      EXPECT_NE(plan.why.find(c.says), std::string::npos) << c.what << ": " << plan.why;
    else
      EXPECT_EQ(plan.why, "") << c.what;
  }
  // PictureLine adds the program's prefix and the ending, so a reason must carry neither.
  EXPECT_EQ(PictureLine("window 0x2 is too small for a picture", "the sample desktop"),
            "tolvane: window 0x2 is too small for a picture, so the sample desktop is shown");
}

}  // namespace
}  // namespace tolvane::platform::xss
