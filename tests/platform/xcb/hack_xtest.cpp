// Tolvane as an xscreensaver hack: how it reads its target, and the real program drawing into
// a window the way xscreensaver hands one over.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/linux/xscreensaver_prefs.h"
#include "platform/linux/hack_request.h"
#include "platform/media/image_io.h"
#include "platform/media/sample_desktop.h"
#include "tests/support/x11/x_session.h"

namespace tolvane::x_testing {
namespace {

using namespace std::chrono_literals;

// The rectangle is half-open, and a negative x1 or y1 stands for the bitmap's own width or height.
// Nothing is clipped, so a caller's bounds must lie inside the bitmap. For example, 400, 300, 600,
// 380 looks at 200 * 80 = 16000 pixels.
int CountOfColour(const Bitmap& b, Pixel colour, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
  if (x1 < 0) x1 = b.Width();
  if (y1 < 0) y1 = b.Height();
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (RgbOf(b.At(x, y)) == RgbOf(colour)) ++n;
  return n;
}

constexpr int kSignalled = 128;  // Child's status for a process ended by a signal, plus its number

// Each test starts with a mapped target window the size of the screen, which holds a desktop
// picture. A test that needs another kind destroys window_ and calls MakeTarget again before
// StartHack, because the hack is told the id that window_ holds at that moment.
class HackTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = MakePrivateHome("tolvane-qt-hack");
    // An empty file, so that the lookup through XFILESEARCHPATH finds one with no settings in it
    // until a test writes its own.
    SystemSettings("");
    x_.SetRootPicture(*TestPicture(x_.Width(), x_.Height(), 3));
    // Made with another number than the root's picture, so that a hack which captured the screen
    // can be told from one which used the kept picture. It must exist before MakeTarget, which
    // dereferences it.
    screenshot_ = TestPicture(x_.Width(), x_.Height(), 71);
    MakeTarget(x_.Width(), x_.Height());
  }
  void TearDown() override {
    x_.Destroy(window_);
    std::filesystem::remove_all(home_);
  }

  // xscreensaver's window, with the desktop picture it keeps; without, MATE's.
  void MakeTarget(int width, int height, bool keepsDesktop = true, bool map = true) {
    // The old id is overwritten, not destroyed, so a caller that replaces the window destroys the
    // old one first. The background is black, which lets a test recognise parts that nothing has
    // drawn on.
    window_ = x_.CreateWindow(0, 0, width, height, 0x000000);
    if (keepsDesktop) x_.SetPixmapProperty(window_, "_SCREENSAVER_SCREENSHOT", x_.MakePixmap(*screenshot_));
    if (map) x_.Map(window_);
  }
  // The system's app-defaults file for xscreensaver, found through XFILESEARCHPATH.
  void SystemSettings(const std::string& text) { std::ofstream(home_ / "XScreenSaver") << text; }
  // Opening the stream truncates the file, so a second call in one test replaces the earlier
  // settings instead of adding to them.
  void UserSettings(const std::string& text) { std::ofstream(home_ / ".xscreensaver") << text; }

  // The program's path goes in front of the arguments. HOME is the private directory, so "~/pics"
  // in a settings file means home_ / "pics".
  std::unique_ptr<Child> StartHack(std::vector<std::string> args = {"--root"}, bool inXscreensaver = true) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%x", window_);
    args.insert(args.begin(), ProgramPath());
    std::map<std::string, std::optional<std::string>> env{{"HOME", home_.string()},
                                                           {"XFILESEARCHPATH", (home_ / "%N").string()},
                                                           {"XDG_CONFIG_HOME", (home_ / "config").string()},
                                                           {"XDG_RUNTIME_DIR", (home_ / "run").string()}};
    // Outside xscreensaver the variable gets an empty optional, not an empty string: the hack is
    // then to draw on the real root.
    env["XSCREENSAVER_WINDOW"] = inXscreensaver ? std::optional<std::string>(id) : std::nullopt;
    return std::make_unique<Child>(args, env);
  }

  // Polls until a child of `parent` is viewable, and returns the last such child. On a timeout the
  // failure is recorded but the test goes on, and the result is 0.
  xcb_window_t CanvasIn(Child& hack, xcb_window_t parent) {
    xcb_window_t canvas = 0;
    EXPECT_TRUE(WaitFor([&] {
      for (xcb_window_t child : x_.Children(parent))
        if (x_.Viewable(child)) canvas = child;
      return canvas != 0;
    })) << hack.Stderr();
    return canvas;
  }

  // Waits for the hack's drawing in the window and returns how far it is from `picture`.
  int DistanceOnceDrawn(Child& hack, const Bitmap& picture) {
    // A viewable canvas need not be painted yet, hence the pause after it. The result is -1 when
    // the window cannot be read. That would pass an upper limit by itself, so callers also check
    // for at least 0 or ask for a large distance.
    CanvasIn(hack, window_);
    std::this_thread::sleep_for(300ms);
    auto shown = x_.ReadWindow(window_);
    return shown ? CountDiffering(*shown, picture) : -1;
  }

  // Whether the window comes to show `picture`, give or take a utensil's marks.
  bool ComesToShow(Child& hack, const Bitmap& picture) {
    CanvasIn(hack, window_);
    // Polls instead of sleeping once, since the picture may come late. The allowance is 122 * 122
    // = 14884 differing pixels, the square of one full-size utensil.
    return WaitFor([&] {
      auto shown = x_.ReadWindow(window_);
      return shown && CountDiffering(*shown, picture) <= 122 * 122;
    });
  }

  // `said`: the one line expected on standard error, which says which picture and why; empty
  // for the desktop as asked.
  void EndBySigterm(Child& hack, const std::string& said = "") {
    // Checked before the signal, so that a hack which ended by itself is reported with its own
    // message and not as a wrong status.
    EXPECT_TRUE(hack.Running()) << hack.Stderr();
    hack.Signal(SIGTERM);
    // SIGTERM is 15 on Linux, so the status expected is 128 + 15 = 143; a hack that caught the
    // signal and exited with 0 would fail.
    EXPECT_EQ(hack.Wait(5s), kSignalled + SIGTERM) << "a hack ends by the signal, as xscreensaver expects";
    // Read only after the wait, when the hack can write no more.
    const std::string text = hack.Stderr();
    if (said.empty()) {
      EXPECT_EQ(text, "");
    } else {
      EXPECT_NE(text.find(said), std::string::npos) << text;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
  }
  // The same format as in XSCREENSAVER_WINDOW, so the result can be matched against the hack's
  // messages. It follows window_, so it must be called before that changes.
  std::string Id() const {
    char id[32];
    std::snprintf(id, sizeof id, "0x%x", window_);
    return id;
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
  EXPECT_LE(distance, 122 * 122) << "the picture is xscreensaver's, not the screen under its window";
  EndBySigterm(*hack);
}

TEST_F(HackTest, WithoutDesktopGrabsTheSampleDesktopStandsInAndALineSaysWhy) {
  UserSettings("grabDesktopImages:\tFalse\n");
  auto hack = StartHack();
  // More than half the pixels must differ from the kept picture, which also rules out the -1 of a
  // failed read.
  EXPECT_GT(DistanceOnceDrawn(*hack, *screenshot_), x_.Width() * x_.Height() / 2);
  EndBySigterm(*hack, "xscreensaver's settings allow neither the desktop (grabDesktopImages) nor picture files "
                      "(chooseRandomImages, imageDirectory), so the sample desktop is shown");
}

// MATE's screen saver maps its window over the screen, then starts the hack, and keeps no
// picture of the desktop: the desktop is out of reach, and the line in its log says so.
TEST_F(HackTest, AWindowThatCoversTheScreenWithNoDesktopKeptGivesAPictureOfTheUsersOrTheSample) {
  x_.Destroy(window_);
  MakeTarget(x_.Width(), x_.Height(), false);
  // Grabbing is allowed here, so the settings cannot be the reason why the desktop is not shown.
  UserSettings("grabDesktopImages: True\n");
  const auto sample = media::DrawSampleDesktop(x_.Width(), x_.Height());
  auto hack = StartHack();
  EXPECT_TRUE(ComesToShow(*hack, *sample)) << hack->Stderr();
  EndBySigterm(*hack, "tolvane: window " + Id() + " already covers the screen and its screen saver keeps no picture of "
                      "the desktop (grabDesktopImages; chooseRandomImages and imageDirectory in ~/.xscreensaver would "
                      "give a picture of yours), so the sample desktop is shown");

  std::filesystem::create_directories(home_ / "pics");
  Bitmap photo(300, 200);
  const Pixel colour = MakePixel(20, 130, 60);
  for (int y = 0; y < photo.Height(); ++y)
    for (int x = 0; x < photo.Width(); ++x) photo.Row(y)[x] = colour;
  media::WritePng(photo, home_ / "pics" / "garden.png");
  UserSettings("grabDesktopImages: True\nchooseRandomImages: True\nimageDirectory: ~/pics\n");
  hack = StartHack();
  CanvasIn(*hack, window_);
  EXPECT_TRUE(WaitFor([&] {
    auto shown = x_.ReadWindow(window_);
    // The photo has to be enlarged to pass: on a 1024 by 768 screen the count must exceed 707788,
    // and at its own size it has only 300 * 200 = 60000 pixels.
    return shown && CountOfColour(*shown, colour) > x_.Width() * x_.Height() * 9 / 10;
  })) << hack->Stderr();
  // Nine runs in ten choose a file in any case, as xscreensaver's own do; the tenth, the desktop, has none.
  EndBySigterm(*hack, ", so " + (home_ / "pics" / "garden.png").string() + " is shown");
}

// A window the front end maps only after the hack has started covers nothing yet: the screen
// under it is the desktop.
TEST_F(HackTest, AWindowNotShownYetGetsTheDesktopAsTheScreenShowsIt) {
  x_.Destroy(window_);
  MakeTarget(x_.Width(), x_.Height(), false, false);
  // Taken while the window is still unmapped and before the hack starts, so neither is in the
  // picture.
  const auto desktop = x_.Screenshot();
  ASSERT_TRUE(desktop);
  UserSettings("grabDesktopImages: True\n");
  auto hack = StartHack();
  // CanvasIn would not do here, because a child of an unmapped window is never viewable. Mapping
  // before the hack has made its child could let it find the screen already covered.
  ASSERT_TRUE(WaitFor([&] { return !x_.Children(window_).empty(); })) << hack->Stderr();
  x_.Map(window_);
  EXPECT_TRUE(ComesToShow(*hack, *desktop)) << hack->Stderr();
  EndBySigterm(*hack, "window " + Id() + " does not cover the screen yet, so the desktop as it shows now is shown");
}

TEST_F(HackTest, TheUsersSettingsComeFirstThenTheSystems) {
  struct Case {
    const char* user;
    const char* system;
    bool desktop;
  };
  const auto sample = media::DrawSampleDesktop(x_.Width(), x_.Height());
  // The first user file leaves the key out, so the system's value counts. The other two set it
  // against the system's value, once each way, and must win.
  for (const Case& c : std::initializer_list<Case>{{"mode: random\n", "*grabDesktopImages:\tFalse\n", false},
                                                   {"grabDesktopImages: True\n", "*grabDesktopImages:\tFalse\n", true},
                                                   {"grabDesktopImages: False\n", "*grabDesktopImages:\tTrue\n", false}}) {
    UserSettings(c.user);
    SystemSettings(c.system);
    auto hack = StartHack();
    EXPECT_TRUE(ComesToShow(*hack, c.desktop ? *screenshot_ : *sample))
        << c.user << " over " << c.system << (c.desktop ? ": the desktop" : ": the sample desktop");
    // For the desktop the expected text is empty, which requires silence on standard error.
    EndBySigterm(*hack, c.desktop ? "" : "so the sample desktop is shown");
  }
}

TEST_F(HackTest, ASettingsFileThatIsNoFileNeitherHoldsTheStartNorFillsMemory) {
  for (const char* kind : {"fifo", "device"}) {
    // The first round's FIFO must go before the second, since a symbolic link cannot be made over
    // an existing name. Opening a FIFO to read blocks until a writer comes, and /dev/zero never
    // reaches an end.
    std::filesystem::remove(home_ / ".xscreensaver");
    if (std::string(kind) == "fifo") ASSERT_EQ(mkfifo((home_ / ".xscreensaver").c_str(), 0600), 0);
    else std::filesystem::create_symlink("/dev/zero", home_ / ".xscreensaver");
    auto hack = StartHack();
    EXPECT_TRUE(ComesToShow(*hack, *screenshot_)) << kind << ": the start goes on, with the defaults";
    hack->Signal(SIGTERM);
    EXPECT_EQ(hack->Wait(5s), kSignalled + SIGTERM) << kind;
    EXPECT_NE(hack->Stderr().find("not a regular file"), std::string::npos) << kind << ": " << hack->Stderr();
  }
}

TEST_F(HackTest, RandomImagesComeFromTheImageDirectory) {
  // The only picture lies one level down, so the search has to enter subdirectories, and the name
  // in the message is known beforehand.
  std::filesystem::create_directories(home_ / "pics" / "holiday");
  Bitmap photo(600, 600);
  const Pixel colour = MakePixel(200, 30, 60);
  for (int y = 0; y < photo.Height(); ++y)
    for (int x = 0; x < photo.Width(); ++x) photo.Row(y)[x] = colour;
  media::WritePng(photo, home_ / "pics" / "holiday" / "beach.png");
  UserSettings("grabDesktopImages: False\nchooseRandomImages: True\nimageDirectory: ~/pics\n");
  auto hack = StartHack();
  CanvasIn(*hack, window_);
  EXPECT_TRUE(WaitFor([&] {
    auto shown = x_.ReadWindow(window_);
    // The photo is square. Fitted whole into a 4:3 screen it would cover three quarters at most,
    // which is short of the nine tenths asked for.
    return shown && CountOfColour(*shown, colour) > x_.Width() * x_.Height() * 9 / 10;
  })) << hack->Stderr();
  EndBySigterm(*hack, "xscreensaver's settings ask for a random picture from " + (home_ / "pics").string() +
                          " (chooseRandomImages), so " + (home_ / "pics" / "holiday" / "beach.png").string() + " is shown");
}

// A FIFO among the pictures (xscreensaver's own picker hands it over) once held the start in
// open() with nothing drawn.
TEST_F(HackTest, AFifoInTheImageDirectoryGivesTheSampleDesktop) {
  std::filesystem::create_directories(home_ / "pics");
  ASSERT_EQ(mkfifo((home_ / "pics" / "pipe.png").c_str(), 0644), 0);
  UserSettings("grabDesktopImages: False\nchooseRandomImages: True\nimageDirectory: ~/pics\n");
  const auto sample = media::DrawSampleDesktop(x_.Width(), x_.Height());
  auto hack = StartHack();
  EXPECT_TRUE(ComesToShow(*hack, *sample)) << hack->Stderr();
  hack->Signal(SIGTERM);
  EXPECT_EQ(hack->Wait(5s), kSignalled + SIGTERM);
  // Refused by the loader where xscreensaver's picker runs; our own walk takes regular files only.
  const std::string said = hack->Stderr();
  EXPECT_TRUE(said.find("pipe.png: it is not a regular file, so the sample desktop is shown") != std::string::npos ||
              said.find("no picture was found in " + (home_ / "pics").string() + ", so the sample desktop is shown") !=
                  std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

TEST_F(HackTest, APreviewWindowGetsTheUtensilsAtOneThird) {
  x_.Destroy(window_);
  MakeTarget(400, 300);
  x_.MovePointer(200, 150);  // where a full-size first stir would begin
  auto hack = StartHack();
  CanvasIn(*hack, window_);
  std::this_thread::sleep_for(300ms);  // past the first picture
  const int step = LargestStepOfChange(x_, window_);
  EXPECT_GT(step, 0) << "the utensils are at work";
  // The limit is 122 / 3 + 12 = 40 + 12 = 52 pixels, well under a full-size utensil. The check
  // above it keeps a still window from passing with 0.
  EXPECT_LE(step, 122 / 3 + 12) << "a utensil at full size is 122 pixels";
  EndBySigterm(*hack);
}

TEST_F(HackTest, TheDrawingFollowsTheWindowsSize) {
  x_.Destroy(window_);
  MakeTarget(400, 300);
  auto hack = StartHack();
  const xcb_window_t first = CanvasIn(*hack, window_);
  EXPECT_EQ(x_.Size(first), std::make_pair(400, 300));
  x_.Resize(window_, 600, 380);
  // The children are listed afresh instead of asking `first`, so a canvas that was resized and one
  // that was replaced both pass.
  EXPECT_TRUE(WaitFor([&] {
    for (xcb_window_t child : x_.Children(window_))
      if (x_.Viewable(child) && x_.Size(child) == std::make_pair(600, 380)) return true;
    return false;
  })) << "the canvas takes the window's new size";
  EXPECT_TRUE(WaitFor([&] {
    auto shown = x_.ReadWindow(window_);
    // Only the new lower right corner is counted: at most 1600 of its 16000 pixels may be black.
    return shown && CountOfColour(*shown, MakePixel(0, 0, 0), 400, 300, 600, 380) < 200 * 80 / 10;
  })) << "the grown part shows the picture, not the window's black";
  EndBySigterm(*hack);
}

TEST_F(HackTest, OnTheRealRootItLiesUnderEveryWindowAndTakesNoInput) {
  x_.Destroy(window_);
  window_ = x_.CreateWindow(100, 100, 300, 200, 0x00ff00);  // a terminal, say
  x_.Map(window_);
  // Listed after the terminal is mapped and before the hack starts, so a root child missing from
  // this list is taken for the canvas.
  const auto before = x_.Children(x_.Root());
  auto hack = StartHack({"--root"}, false);
  xcb_window_t canvas = 0;
  ASSERT_TRUE(WaitFor([&] {
    for (xcb_window_t child : x_.Children(x_.Root()))
      if (std::find(before.begin(), before.end(), child) == before.end() && x_.Viewable(child)) canvas = child;
    return canvas != 0;
  })) << hack->Stderr();
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(x_.OverrideRedirect(canvas)) << "no window manager takes the desktop's drawing";
  EXPECT_NE(x_.InputFocus(), canvas);
  const auto children = x_.Children(x_.Root());
  const auto canvasAt = std::find(children.begin(), children.end(), canvas);
  const auto terminalAt = std::find(children.begin(), children.end(), window_);
  // The X server lists children from bottom to top, so an earlier place in the list means lower in
  // the stack.
  EXPECT_LT(canvasAt, terminalAt) << "stacked under the other windows";
  auto shown = x_.Screenshot();
  ASSERT_TRUE(shown);
  // All 60000 pixels of the terminal must still be green, so nothing was drawn over it.
  EXPECT_EQ(CountOfColour(*shown, MakePixel(0, 255, 0), 100, 100, 400, 300), 300 * 200);
  EndBySigterm(*hack);
  for (xcb_window_t child : x_.Children(x_.Root())) EXPECT_NE(child, canvas) << "nothing left behind";
}

TEST_F(HackTest, EndsWhenItsWindowGoes) {
  auto hack = StartHack();
  EXPECT_GE(DistanceOnceDrawn(*hack, *screenshot_), 0);
  x_.Destroy(window_);
  // Losing the window is a normal end with status 0 and no message, unlike the end by a signal.
  EXPECT_EQ(hack->Wait(5s), 0) << hack->Stderr();
  EXPECT_EQ(hack->Stderr(), "");
  window_ = x_.CreateWindow(0, 0, 10, 10);  // for TearDown
}

TEST_F(HackTest, AWindowDestroyedWhileItStartsEndsTheRun) {
  // A fixed seed gives the same series of delays in every run of the test.
  std::mt19937 random(12);
  for (int attempt = 0; attempt < 80; ++attempt) {
    x_.Destroy(window_);
    MakeTarget(320, 240);
    auto hack = StartHack();
    // The remainder gives 0 to 80 milliseconds, so over the attempts the window goes at different
    // stages of the start.
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 81));
    x_.Destroy(window_);
    const auto status = hack->Wait(10s);
    ASSERT_TRUE(status) << "attempt " << attempt << ": the run goes on with its window gone";
    // Both ends are accepted, since the delay decides how far the start has come; 2 is also the
    // program's status for a preview handle that names no window.
    EXPECT_TRUE(*status == 0 || *status == 2) << *status << " " << hack->Stderr();
    // Gives the next attempt's Destroy, and TearDown after the last, a window that exists.
    window_ = x_.CreateWindow(0, 0, 10, 10);
  }
}

}  // namespace
}  // namespace tolvane::x_testing
