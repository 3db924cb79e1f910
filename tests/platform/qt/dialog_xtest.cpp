// The configuration dialog of the real program, driven by keys as a person would.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QPalette>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/x11/x_session.h"

namespace tolvane::x_testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kReturn = 0xff0d, kEscape = 0xff1b, kTab = 0xff09, kAlt = 0xffe9;

class DialogTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = MakePrivateHome("tolvane-qt-dialog");
    x_.SetRootPicture(*TestPicture(x_.Width(), x_.Height(), 5));
    x_.MovePointer(x_.Width() - 10, x_.Height() - 10);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  std::unique_ptr<Child> Start(const std::string& sw) {
    return std::make_unique<Child>(std::vector<std::string>{ProgramPath(), sw},
                                   std::map<std::string, std::optional<std::string>>{
                                       {"XDG_CONFIG_HOME", (home_ / "config").string()},
                                       {"XDG_RUNTIME_DIR", (home_ / "run").string()}});
  }

  xcb_window_t OpenDialog(std::unique_ptr<Child>& dialog) {
    dialog = Start("/c");
    const xcb_window_t w = WaitForFocusedWindow("Tolvane Configure");
    EXPECT_NE(w, 0u) << dialog->Stderr();
    return w;
  }

  // Waits for the window of that title to show and take the keys; 0 when it does not.
  xcb_window_t WaitForFocusedWindow(const std::string& title) {
    xcb_window_t w = 0;
    const bool up = WaitFor([&] {
      w = x_.FindByTitle(title);
      return w != 0 && x_.Viewable(w) && x_.HasFocus(w);
    });
    return up ? w : 0;
  }

  // Keys go where the dialog put the focus; give the program time to handle each.
  void Press(std::uint32_t keysym, std::uint32_t modifier = 0) {
    x_.Type(keysym, modifier);
    std::this_thread::sleep_for(80ms);
  }

  // Whether the value label at (left, top) twips of the dialog shows the highlight colour.
  bool Highlighted(xcb_window_t dialog, int leftTwips, int topTwips) {
    auto shot = x_.ReadWindow(dialog);
    if (!shot) return false;
    const QColor h = QApplication::palette().color(QPalette::Highlight);
    const Pixel p = RgbOf(shot->At(leftTwips / 15 + 3, topTwips / 15 + 3));
    return p == MakePixel(static_cast<std::uint8_t>(h.red()), static_cast<std::uint8_t>(h.green()),
                          static_cast<std::uint8_t>(h.blue()));
  }

  std::string Settings() {
    std::ifstream in(home_ / "config" / "Quindle.ini");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  XSession x_;
  std::filesystem::path home_;
};

constexpr int kSpeedLblLeft = 3000, kSpeedLblTop = 2340;
constexpr int kImplLblLeft = 1230, kRow0Top = 2340;

TEST_F(DialogTest, AltDFocusesTheSpeedBarAndHighlightsItsLabel) {
  std::unique_ptr<Child> dialog;
  const xcb_window_t w = OpenDialog(dialog);
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(WaitFor([&] { return Highlighted(w, kSpeedLblLeft, kSpeedLblTop); }, 3s)) << "the speed bar opens focused";
  Press(kTab);
  EXPECT_TRUE(WaitFor([&] { return Highlighted(w, kImplLblLeft, kRow0Top); }, 3s));
  EXPECT_FALSE(Highlighted(w, kSpeedLblLeft, kSpeedLblTop));
  Press('d', kAlt);
  EXPECT_TRUE(WaitFor([&] { return Highlighted(w, kSpeedLblLeft, kSpeedLblTop); }, 3s));
  EXPECT_FALSE(Highlighted(w, kImplLblLeft, kRow0Top));
  Press(kEscape);
  EXPECT_EQ(dialog->Wait(5s), 0);
}

TEST_F(DialogTest, DigitsSetTheValuesAndEnterSavesThem) {
  std::unique_ptr<Child> dialog;
  ASSERT_NE(OpenDialog(dialog), 0u);
  Press('3');
  Press(kTab);
  Press('0');
  Press(kTab);
  Press(kTab);
  Press('9');
  Press(kReturn);
  EXPECT_EQ(dialog->Wait(5s), 0) << dialog->Stderr();
  EXPECT_EQ(dialog->Stderr(), "");
  EXPECT_EQ(Settings(), "[Tolvane]\nSpeed=3\nFreqs=0595555\n");
}

// A click on a row's number gives that row's bar the focus: the arrow then changes that row
// alone, and OK saves it.
TEST_F(DialogTest, AClickOnAUtensilsNumberFocusesItsBarAndUpRaisesThatOneAlone) {
  std::unique_ptr<Child> dialog;
  const xcb_window_t w = OpenDialog(dialog);
  ASSERT_NE(w, 0u);
  const auto origin = x_.RootPosition(w);
  ASSERT_TRUE(origin);
  constexpr int kKnifeRowTop = kRow0Top + 3 * 360;
  x_.MovePointer(origin->first + kImplLblLeft / 15 + 8, origin->second + kKnifeRowTop / 15 + 10);
  x_.Click();
  EXPECT_TRUE(WaitFor([&] { return Highlighted(w, kImplLblLeft, kKnifeRowTop); }, 3s)) << "the focus is seen on the row";
  EXPECT_FALSE(Highlighted(w, kSpeedLblLeft, kSpeedLblTop));
  Press(0xff52);  // Up
  Press(kReturn);
  EXPECT_EQ(dialog->Wait(5s), 0) << dialog->Stderr();
  EXPECT_EQ(Settings(), "[Tolvane]\nSpeed=5\nFreqs=5556555\n");
}

// With a scale of its own on each monitor, the preview draws at the scale of the screen the
// dialog is on (the first, where it opens): its spoon is a third of the artwork, k times over.
TEST_F(DialogTest, ThePreviewsUtensilsFollowTheScaleOfTheDialogsScreen) {
  XSession monitors;
  ASSERT_TRUE(monitors.SplitIntoMonitors(2));
  std::filesystem::create_directories(home_ / "config");
  // The slowest speed: a frame or so between two looks, so the change is mostly the spoon.
  std::ofstream(home_ / "config" / "Quindle.ini") << "[Tolvane]\nSpeed=1\nFreqs=9000000\n";
  std::vector<int> sizes;  // at k = 1, then 2
  for (int k : {1, 2}) {
    auto dialog = std::make_unique<Child>(std::vector<std::string>{ProgramPath(), "/c"},
                                          std::map<std::string, std::optional<std::string>>{
                                              {"XDG_CONFIG_HOME", (home_ / "config").string()},
                                              {"XDG_RUNTIME_DIR", (home_ / "run").string()},
                                              {"QT_SCREEN_SCALE_FACTORS", k == 2 ? "2;1" : "1;2"}});
    const xcb_window_t w = WaitForFocusedWindow("Tolvane Configure");
    ASSERT_NE(w, 0u) << dialog->Stderr();
    sizes.push_back(TypicalStepOfChange(x_, w, Rect{8 * k, 8 * k, 168 * k, 128 * k}));
    ASSERT_GT(sizes.back(), 0) << "the preview is at work";
    Press(kEscape);
    EXPECT_EQ(dialog->Wait(5s), 0);
  }
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_GT(sizes[1] * 2, sizes[0] * 3) << "k 1: " << sizes[0] << ", k 2: " << sizes[1];
}

TEST_F(DialogTest, EscapeClosesWithoutSaving) {
  std::unique_ptr<Child> dialog;
  ASSERT_NE(OpenDialog(dialog), 0u);
  Press('2');
  Press(kEscape);
  EXPECT_EQ(dialog->Wait(5s), 0);
  EXPECT_FALSE(std::filesystem::exists(home_ / "config" / "Quindle.ini"));
}

TEST_F(DialogTest, AllFrequenciesZeroGiveTheMessageBoxAndNothingIsSaved) {
  std::unique_ptr<Child> dialog;
  const xcb_window_t w = OpenDialog(dialog);
  ASSERT_NE(w, 0u);
  for (int i = 0; i < 7; ++i) {
    Press(kTab);
    Press('0');
  }
  Press(kReturn);
  const xcb_window_t box = WaitForFocusedWindow("Nothing chosen");
  ASSERT_NE(box, 0u) << dialog->Stderr();
  EXPECT_TRUE(dialog->Running());
  Press(kReturn);  // dismisses the box
  EXPECT_TRUE(WaitFor([&] { return !x_.Viewable(box); }));
  EXPECT_FALSE(std::filesystem::exists(home_ / "config" / "Quindle.ini"));
  EXPECT_TRUE(WaitFor([&] { return x_.HasFocus(w); })) << "the keys go back to the dialog";
  Press(kEscape);
  EXPECT_EQ(dialog->Wait(5s), 0);
}

// A save that fails (here a directory stands where the settings file goes) says so in a box
// over the dialog, and the dialog stays open so the person can fix it and try again.
TEST_F(DialogTest, ASaveThatFailsShowsWhyAndTheDialogStaysOpen) {
  std::filesystem::create_directories(home_ / "config" / "Quindle.ini");
  std::unique_ptr<Child> dialog;
  const xcb_window_t w = OpenDialog(dialog);
  ASSERT_NE(w, 0u);
  Press('3');
  Press(kReturn);
  const xcb_window_t box = WaitForFocusedWindow("Settings not saved");
  ASSERT_NE(box, 0u) << dialog->Stderr();
  EXPECT_TRUE(dialog->Running());
  Press(kReturn);  // dismisses the box
  EXPECT_TRUE(WaitFor([&] { return !x_.Viewable(box); }));
  EXPECT_TRUE(dialog->Running());
  // With the directory gone, OK saves and closes.
  std::filesystem::remove_all(home_ / "config" / "Quindle.ini");
  EXPECT_TRUE(WaitFor([&] { return x_.HasFocus(w); })) << "the keys go back to the dialog";
  Press(kReturn);
  EXPECT_EQ(dialog->Wait(5s), 0) << dialog->Stderr();
  EXPECT_EQ(Settings(), "[Tolvane]\nSpeed=3\nFreqs=5555555\n");
}

TEST_F(DialogTest, ASecondConfigureRaisesTheFirstAndASaverStartsNothingMeanwhile) {
  std::unique_ptr<Child> dialog;
  const xcb_window_t w = OpenDialog(dialog);
  ASSERT_NE(w, 0u);
  // Another window over the dialog; the second start must bring the dialog back on top.
  const xcb_window_t other = x_.CreateWindow(0, 0, 400, 400, 0x0000FF);
  x_.Map(other);
  ASSERT_EQ(x_.Children(x_.Root()).back(), other);
  auto second = Start("/c");
  EXPECT_EQ(second->Wait(10s), 0);
  EXPECT_EQ(x_.Children(x_.Root()).back(), w) << "raised";
  x_.Destroy(other);
  auto saver = Start("/s");
  EXPECT_EQ(saver->Wait(10s), 0);
  EXPECT_EQ(x_.FindByTitle("Tolvane Screen Saver"), 0u);
  int dialogs = 0;
  for (xcb_window_t child : x_.Children(x_.Root()))
    if (x_.FindByTitle("Tolvane Configure") == child && x_.Viewable(child)) ++dialogs;
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(dialog->Running());
  Press(kEscape);
  EXPECT_EQ(dialog->Wait(5s), 0);
}

}  // namespace
}  // namespace tolvane::x_testing
