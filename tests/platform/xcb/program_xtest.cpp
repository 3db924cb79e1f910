// The real program on the X server: full screen, preview into a foreign window, start-up errors.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "engine/resources.h"
#include "tests/support/x11/x_session.h"

namespace tolvane::x_testing {
namespace {

using namespace std::chrono_literals;

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = MakePrivateHome("tolvane-qt-home");
    desktop_ = TestPicture(x_.Width(), x_.Height(), 17);
    x_.SetRootPicture(*desktop_);
    x_.MovePointer(x_.Width() / 2, x_.Height() / 2);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  std::unique_ptr<Child> Start(std::vector<std::string> args,
                               std::map<std::string, std::optional<std::string>> env = {}) {
    args.insert(args.begin(), ProgramPath());
    env.emplace("XDG_CONFIG_HOME", (home_ / "config").string());
    env.emplace("XDG_RUNTIME_DIR", (home_ / "run").string());
    return std::make_unique<Child>(args, env);
  }

  // Starts the saver and waits for its window on the screen.
  xcb_window_t StartSaver(std::unique_ptr<Child>& saver,
                          std::map<std::string, std::optional<std::string>> env = {}) {
    saver = Start({"/s"}, std::move(env));
    xcb_window_t w = 0;
    const bool up = WaitFor([&] {
      w = x_.FindByTitle("Tolvane Screen Saver");
      return w != 0 && x_.Viewable(w);
    });
    EXPECT_TRUE(up) << saver->Stderr();
    std::this_thread::sleep_for(200ms);  // its first paint
    return w;
  }

  XSession x_;
  std::filesystem::path home_;
  std::unique_ptr<Bitmap> desktop_;
};

// Checks that the saver, started with `env`, covers the screen with the captured desktop.
void ExpectCoverWithDesktop(XSession& x, const Bitmap& desktop, Child& saver, xcb_window_t w) {
  ASSERT_NE(w, 0u);
  const auto size = x.Size(w);
  ASSERT_TRUE(size);
  EXPECT_GE(size->first, x.Width());
  EXPECT_GE(size->second, x.Height());
  EXPECT_EQ(x.RootPosition(w), std::make_pair(0, 0));
  // Change the root under the saver, cover the saver and uncover it: what shows then is
  // what the saver paints from its own picture.
  x.SetRootPicture(*TestPicture(x.Width(), x.Height(), 99));
  const xcb_window_t cover = x.CreateWindow(0, 0, x.Width(), x.Height(), 0x00FF00);
  x.Map(cover);
  x.Unmap(cover);
  x.Destroy(cover);
  std::this_thread::sleep_for(300ms);
  auto shot = x.Screenshot();
  ASSERT_TRUE(shot);
  // Outside the sprite's rectangle the screen is the desktop the saver captured, pixel for pixel.
  EXPECT_LE(CountDiffering(*shot, desktop), 122 * 122);
  EXPECT_TRUE(saver.Running());
}

TEST_F(ProgramTest, SaverCoversTheWholeScreenWithTheDesktopPictureAndHidesTheCursor) {
  std::unique_ptr<Child> saver;
  const xcb_window_t w = StartSaver(saver);
  EXPECT_TRUE(WaitFor([&] { return x_.CursorBlank(); }, 3s));
  ExpectCoverWithDesktop(x_, *desktop_, *saver, w);
}

TEST_F(ProgramTest, SaverCoversEveryMonitorNotOnlyTheFirst) {
  XSession monitors;  // its monitors last as long as it does
  ASSERT_TRUE(monitors.SplitIntoMonitors(2));
  std::this_thread::sleep_for(200ms);
  std::unique_ptr<Child> saver;
  const xcb_window_t w = StartSaver(saver);
  ExpectCoverWithDesktop(x_, *desktop_, *saver, w);
}

TEST_F(ProgramTest, OnAFractionalScaleTheSaverIsStillPixelForPixel) {
  std::unique_ptr<Child> saver;
  const xcb_window_t w = StartSaver(saver, {{"QT_SCALE_FACTOR", "1.5"}});
  ExpectCoverWithDesktop(x_, *desktop_, *saver, w);
}

// The bounding box of the pixels where a and b differ.
Rect DifferingBounds(const Bitmap& a, const Bitmap& b) {
  Rect r{a.Width(), a.Height(), 0, 0};
  for (int y = 0; y < std::min(a.Height(), b.Height()); ++y)
    for (int x = 0; x < std::min(a.Width(), b.Width()); ++x)
      if (RgbOf(a.At(x, y)) != RgbOf(b.At(x, y)))
        r = {std::min(r.left, x), std::min(r.top, y), std::max(r.right, x + 1), std::max(r.bottom, y + 1)};
  return r;
}

// Where the upright spoon's artwork is opaque: its mask (resource 2) is black there.
Rect OpaqueBoundsOfTheUprightSpoon() {
  const auto mask = LoadResourceBitmap(2);
  Rect r{mask->Width(), mask->Height(), 0, 0};
  for (int y = 0; y < mask->Height(); ++y)
    for (int x = 0; x < mask->Width(); ++x)
      if (RgbOf(mask->At(x, y)) == 0)
        r = {std::min(r.left, x), std::min(r.top, y), std::max(r.right, x + 1), std::max(r.bottom, y + 1)};
  return r;
}

// At a device-pixel ratio of 2 the saver still covers the screen pixel for pixel, and the
// first spoon, drawn at the cursor before anything else changes, is its artwork k times over,
// k the primary screen's ratio: Qt's overall factor times the first screen's own entry.
TEST_F(ProgramTest, TheFirstSpoonIsThePrimaryScreensScaleTimesTheArtworkAndTheScreenStillCovered) {
  struct Case {
    const char* variable;
    const char* value;
    int k;
  };
  const Rect art = OpaqueBoundsOfTheUprightSpoon();
  for (const Case& c : {Case{"QT_SCALE_FACTOR", "2", 2}, Case{"QT_SCREEN_SCALE_FACTORS", "2;1", 2},
                        Case{"QT_SCREEN_SCALE_FACTORS", "1;2", 1}, Case{"QT_SCREEN_SCALE_FACTORS", "3", 3}}) {
    const std::string what = std::string(c.variable) + "=" + c.value;
    std::unique_ptr<Child> saver;
    const xcb_window_t w = StartSaver(saver, {{c.variable, c.value}});
    ASSERT_NE(w, 0u) << what;
    EXPECT_EQ(x_.Size(w), std::make_pair(x_.Width(), x_.Height())) << what;
    EXPECT_EQ(x_.RootPosition(w), std::make_pair(0, 0)) << what;
    auto shot = x_.Screenshot();
    ASSERT_TRUE(shot);
    const Rect changed = DifferingBounds(*shot, *desktop_);
    EXPECT_EQ(changed.Width(), c.k * art.Width()) << what;
    EXPECT_EQ(changed.Height(), c.k * art.Height()) << what;
    // Only the spoon differs from the captured desktop: the picture is neither scaled nor moved.
    EXPECT_LE(CountDiffering(*shot, *desktop_), changed.Width() * changed.Height()) << what;
    EXPECT_TRUE(saver->Running()) << what;
    saver->Signal(SIGTERM);
    saver->Wait(5s);
  }
}

TEST_F(ProgramTest, ThreeMovesKeepTheSaverTheFourthEndsItAndTheCursorComesBack) {
  std::unique_ptr<Child> saver;
  ASSERT_NE(StartSaver(saver), 0u);
  for (int i = 1; i <= 3; ++i) {
    x_.MovePointer(100 + 20 * i, 100 + 10 * i);
    std::this_thread::sleep_for(150ms);
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(saver->Running());
  x_.MovePointer(300, 300);
  EXPECT_EQ(saver->Wait(5s), 0) << saver->Stderr();
  EXPECT_EQ(saver->Stderr(), "") << "no warning from the toolkit either";
  EXPECT_FALSE(x_.CursorBlank());
  EXPECT_EQ(x_.FindByTitle("Tolvane Screen Saver"), 0u);
}

TEST_F(ProgramTest, AClickEndsTheSaver) {
  std::unique_ptr<Child> saver;
  ASSERT_NE(StartSaver(saver), 0u);
  x_.Click(1);
  EXPECT_EQ(saver->Wait(5s), 0) << saver->Stderr();
}

TEST_F(ProgramTest, KeysDoNotEndTheSaver) {
  std::unique_ptr<Child> saver;
  ASSERT_NE(StartSaver(saver), 0u);
  for (std::uint32_t keysym : {0xff1bu /* Escape */, 0x61u /* a */, 0xff0du /* Return */, 0x20u}) {
    const std::uint8_t code = x_.KeycodeFor(keysym);
    ASSERT_NE(code, 0);
    x_.Key(code);
  }
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(saver->Running());
  x_.Click(3);
  EXPECT_EQ(saver->Wait(5s), 0);
}

TEST_F(ProgramTest, ASecondSaverStartsNothingWhileOneRuns) {
  std::unique_ptr<Child> saver;
  ASSERT_NE(StartSaver(saver), 0u);
  auto second = Start({"/S:0"});
  EXPECT_EQ(second->Wait(10s), 0);
  EXPECT_TRUE(saver->Running());
  x_.Click(1);
  EXPECT_EQ(saver->Wait(5s), 0);
}

TEST_F(ProgramTest, PreviewDrawsTheShrunkDesktopIntoTheForeignWindowAndEndsWithIt) {
  const int w = 300, h = 200;
  const xcb_window_t host = x_.CreateWindow(40, 60, w, h, 0x000000);
  x_.Map(host);
  auto screen = x_.Screenshot();  // what the preview will capture
  ASSERT_TRUE(screen);
  auto preview = Start({"/p", std::to_string(host)});

  xcb_window_t canvas = 0;
  ASSERT_TRUE(WaitFor([&] {
    for (xcb_window_t child : x_.Children(host))
      if (x_.Viewable(child)) canvas = child;
    return canvas != 0;
  })) << preview->Stderr();
  EXPECT_EQ(x_.Size(canvas), std::make_pair(w, h));
  EXPECT_EQ(x_.RootPosition(canvas), std::make_pair(40, 60));

  // The whole screen, shrunk by the raster layer's own rule, fills the window.
  Bitmap expected(w, h);
  {
    Surface from, to;
    from.Select(screen.get());
    to.Select(&expected);
    StretchBlt(to, 0, 0, w, h, from, 0, 0, screen->Width(), screen->Height(), SRCCOPY);
  }
  std::unique_ptr<Bitmap> shown;
  EXPECT_TRUE(WaitFor([&] {
    shown = x_.ReadWindow(host);
    return shown && CountDiffering(*shown, expected) <= 41 * 41 * 2;  // the one-third-size sprite
  })) << (shown ? CountDiffering(*shown, expected) : -1);

  x_.Destroy(host);
  EXPECT_EQ(preview->Wait(5s), 0) << preview->Stderr();
  EXPECT_EQ(preview->Stderr(), "") << "no warning from the toolkit either";
}

TEST_F(ProgramTest, PreviewOfAHandleThatNamesNoWindowEndsAtOnceWithOneLine) {
  const xcb_window_t unused = xcb_generate_id(x_.c());
  auto preview = Start({"/p", std::to_string(unused)});
  EXPECT_EQ(preview->Wait(10s), 2);
  EXPECT_EQ(Lines(preview->Stderr()), 1) << preview->Stderr();
  EXPECT_NE(preview->Stderr().find("names no window"), std::string::npos);
}

TEST_F(ProgramTest, WithoutADisplayTheProgramSaysSoInOneLineAndExitsWithStatusOne) {
  for (const std::optional<std::string>& display : {std::optional<std::string>{}, std::optional<std::string>{":4321"}}) {
    auto program = Start({"/s"}, {{"DISPLAY", display}});
    EXPECT_EQ(program->Wait(10s), 1);
    EXPECT_EQ(Lines(program->Stderr()), 1) << program->Stderr();
    EXPECT_NE(program->Stderr().find("display"), std::string::npos);
  }
}

// Without DISPLAY the dialog tries a Wayland compositor, and Qt would abort on one that is not there.
TEST_F(ProgramTest, TheDialogWithoutADisplayOrACompositorSaysSoInOneLineAndExitsWithStatusOne) {
  for (const std::optional<std::string>& wayland : {std::optional<std::string>{}, std::optional<std::string>{"none-4321"}}) {
    auto dialog = Start({"/c"}, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", wayland}});
    EXPECT_EQ(dialog->Wait(10s), 1) << dialog->Stderr();
    EXPECT_EQ(Lines(dialog->Stderr()), 1) << dialog->Stderr();
    EXPECT_NE(dialog->Stderr().find("no X display"), std::string::npos) << dialog->Stderr();
  }
}

TEST_F(ProgramTest, PasswordChangeSaysThatLinuxHasNoneAndExitsCleanly) {
  auto program = Start({"/a", "42"});
  EXPECT_EQ(program->Wait(10s), 0);
  EXPECT_EQ(Lines(program->Stderr()), 1) << program->Stderr();
  EXPECT_NE(program->Stderr().find("no screen-saver password"), std::string::npos);
}

}  // namespace
}  // namespace tolvane::x_testing
