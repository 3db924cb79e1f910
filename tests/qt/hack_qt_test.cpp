// Tolvane as an xscreensaver hack: how it reads its target, and the real program drawing into
// a window the way xscreensaver hands one over.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/qt/xscreensaver_hack.h"
#include "tests/qt/x_session.h"

namespace tolvane::qt_testing {
namespace {

using namespace std::chrono_literals;
using platform::qt::GrabDesktopImages;
using platform::qt::HackRequestFrom;
using platform::qt::ParseWindowId;

// 0x1a00007 and 27262983 are the same number in both notations. Blanks around an id are accepted,
// but trailing letters, a sign, and a bare prefix are not. 0 names no window in X, and 0x100000000
// is one more than 32 bits can hold.
TEST(HackCommandLine, WindowIdsAreHexOrDecimal) {
  struct Case {
    const char* text;
    std::optional<xcb_window_t> id;
  };
  for (const Case& c : std::initializer_list<Case>{{"0x1a00007", 0x1a00007u},
                                                   {"0X1A00007", 0x1a00007u},
                                                   {"27262983", 27262983u},
                                                   {" 42 ", 42u},
                                                   {"0", std::nullopt},
                                                   {"0x", std::nullopt},
                                                   {"12ab", std::nullopt},
                                                   {"-5", std::nullopt},
                                                   {"0x100000000", std::nullopt},
                                                   {"", std::nullopt}})
    EXPECT_EQ(ParseWindowId(c.text), c.id) << c.text;
}

// There are three outcomes: no request means that the program was not started as a hack, a request
// with an error means that it was but its target is unusable, and otherwise the request names a
// window or the real root.
TEST(HackCommandLine, WhatStartsTheHackAndWhere) {
  auto r = HackRequestFrom({"--window-id", "0x400002"}, nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->window, 0x400002u);
  r = HackRequestFrom({"-window-id", "77"}, "0x999");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->window, 77u) << "the command line names the window before the variable";
  r = HackRequestFrom({"--root"}, "0x999");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->window, 0x999u) << "xscreensaver's window is the virtual root";
  // Without the variable there is no virtual root, so the flag is set and the window stays 0.
  r = HackRequestFrom({"-root"}, nullptr);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->root);
  EXPECT_EQ(r->window, 0u);
  r = HackRequestFrom({}, "0x999");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->window, 0x999u);
  EXPECT_FALSE(HackRequestFrom({"/s"}, "0x999")) << "the saver's own switches win";
  EXPECT_FALSE(HackRequestFrom({"/p", "42"}, nullptr));
  EXPECT_FALSE(HackRequestFrom({}, nullptr));
  // An empty variable counts as an unset one, not as a bad id.
  EXPECT_FALSE(HackRequestFrom({}, ""));
  // A missing id or a malformed variable still yields a request, so the caller can report the
  // error instead of falling back to another mode.
  r = HackRequestFrom({"--window-id"}, nullptr);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->error.empty());
  r = HackRequestFrom({"--root"}, "junk");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->error.empty());
}

TEST(HackCommandLine, GrabDesktopImagesIsReadFromTheUsersSettings) {
  // The process id keeps test programs running at the same time off each other's file.
  const auto file = std::filesystem::temp_directory_path() / ("tolvane-xss-" + std::to_string(getpid()));
  struct Case {
    const char* text;
    bool grab;
  };
  // The key is matched without regard to case, and tabs or spaces may follow the colon. A file
  // that lacks the key gives true, just as a missing file does.
  for (const Case& c : std::initializer_list<Case>{{"grabDesktopImages:\tFalse\n", false},
                                                   {"timeout: 0:10:00\ngrabDesktopImages:  True\n", true},
                                                   {"GRABDESKTOPIMAGES: false\n", false},
                                                   {"mode: random\n", true}}) {
    // The temporary stream truncates the file and closes it at the end of this statement, so the
    // next line reads this case's text in full.
    std::ofstream(file) << c.text;
    EXPECT_EQ(GrabDesktopImages(file), c.grab) << c.text;
  }
  std::filesystem::remove(file);
  EXPECT_TRUE(GrabDesktopImages(file)) << "no settings file";
}

// Compares the area common to both bitmaps, from the top left corner. A difference in size alone
// adds nothing to the count.
int CountDiffering(const Bitmap& a, const Bitmap& b) {
  int n = 0;
  for (int y = 0; y < std::min(a.Height(), b.Height()); ++y)
    for (int x = 0; x < std::min(a.Width(), b.Width()); ++x)
      if (RgbOf(a.At(x, y)) != RgbOf(b.At(x, y))) ++n;
  return n;
}

// Puts a different picture in each place the hack might take one from: one on the root, another in
// the property on the window, and plain black in the window itself. The distance to `screenshot_`
// then tells which one was drawn.
class HackTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::temp_directory_path() / ("tolvane-qt-hack-" + std::to_string(getpid()));
    std::filesystem::create_directories(home_ / "run");
    // The runtime directory is made accessible to its owner alone, as the XDG base directory
    // specification demands.
    chmod((home_ / "run").c_str(), 0700);
    x_.SetRootPicture(*TestPicture(x_.Width(), x_.Height(), 3));
    screenshot_ = TestPicture(x_.Width(), x_.Height(), 71);
    window_ = x_.CreateWindow(0, 0, x_.Width(), x_.Height(), 0x000000);
    // The property must be in place before a test starts the hack, which looks for its picture
    // there.
    x_.SetPixmapProperty(window_, "_SCREENSAVER_SCREENSHOT", x_.MakePixmap(*screenshot_));
    x_.Map(window_);
  }
  void TearDown() override {
    x_.Destroy(window_);
    std::filesystem::remove_all(home_);
  }

  std::unique_ptr<Child> StartHack() {
    char id[32];
    std::snprintf(id, sizeof id, "0x%x", window_);
    // The window goes in through the variable, with --root selecting it as the virtual root. The
    // private HOME keeps the settings of whoever runs the tests out of the result.
    return std::make_unique<Child>(std::vector<std::string>{ProgramPath(), "--root"},
                                   std::map<std::string, std::optional<std::string>>{
                                       {"XSCREENSAVER_WINDOW", std::string(id)},
                                       {"HOME", home_.string()},
                                       {"XDG_CONFIG_HOME", (home_ / "config").string()},
                                       {"XDG_RUNTIME_DIR", (home_ / "run").string()}});
  }

  // Waits for the hack's drawing in the window and returns how far it is from `picture`.
  int DistanceOnceDrawn(Child& hack, const Bitmap& picture) {
    // The hack draws in a child of the window it is given, so a viewable child is the sign that it
    // has got that far.
    xcb_window_t canvas = 0;
    EXPECT_TRUE(WaitFor([&] {
      for (xcb_window_t child : x_.Children(window_))
        if (x_.Viewable(child)) canvas = child;
      return canvas != 0;
    })) << hack.Stderr();
    // A mapped canvas may still be empty, so the first picture gets a moment to appear.
    std::this_thread::sleep_for(300ms);
    auto shown = x_.ReadWindow(window_);
    // -1 stands for a window that could not be read. It would satisfy an upper bound, so callers
    // that set one also check for at least 0.
    return shown ? CountDiffering(*shown, picture) : -1;
  }

  XSession x_;
  std::filesystem::path home_;
  std::unique_ptr<Bitmap> screenshot_;
  xcb_window_t window_ = 0;
};

TEST_F(HackTest, DrawsXscreensaversDesktopPictureIntoItsWindowAndEndsOnSigterm) {
  auto hack = StartHack();
  const int distance = DistanceOnceDrawn(*hack, *screenshot_);
  EXPECT_GE(distance, 0);
  // Up to 122 * 122 = 14884 pixels may differ, which leaves room for what the hack draws over the
  // picture; a wrong picture would differ over far more of the screen.
  EXPECT_LE(distance, 122 * 122) << "the picture is xscreensaver's, not the screen under its window";
  EXPECT_TRUE(hack->Running());
  hack->Signal(SIGTERM);
  EXPECT_EQ(hack->Wait(5s), 0) << hack->Stderr();
  EXPECT_EQ(hack->Stderr(), "");
}

TEST_F(HackTest, WithoutDesktopGrabsTheSampleDesktopStandsIn) {
  // Has to be written before the hack starts, into the directory that StartHack passes as HOME.
  std::ofstream(home_ / ".xscreensaver") << "grabDesktopImages:\tFalse\n";
  auto hack = StartHack();
  // More than half of the pixels must differ: on a screen of 640 by 480 that is more than 153600.
  // A failed read, -1, fails here too.
  EXPECT_GT(DistanceOnceDrawn(*hack, *screenshot_), x_.Width() * x_.Height() / 2);
  hack->Signal(SIGTERM);
  EXPECT_EQ(hack->Wait(5s), 0);
}

TEST_F(HackTest, EndsWhenItsWindowGoes) {
  auto hack = StartHack();
  EXPECT_GE(DistanceOnceDrawn(*hack, *screenshot_), 0);
  x_.Destroy(window_);
  // Losing the window is a normal end for a hack, so the status is 0 and nothing is printed,
  // unlike the loss of the whole server.
  EXPECT_EQ(hack->Wait(5s), 0) << hack->Stderr();
  EXPECT_EQ(hack->Stderr(), "");
  window_ = x_.CreateWindow(0, 0, 10, 10);  // for TearDown
}

}  // namespace
}  // namespace tolvane::qt_testing
