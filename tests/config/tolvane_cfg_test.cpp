/*
 * Drives the configure dialog on a simulated desktop with scripted clicks and keys, then checks
 * its controls, the shared settings, the stored settings and the window state. A test stores its
 * starting values first, queues input with At and, where that input must be handled before a
 * check, queues the check with Then. Run starts the program and pumps events until the dialog goes
 * or the time limit passes; tests that need just the opened dialog call Load alone. The globals
 * FrameDelay and Frequencies follow the dialog while it is open, so checks read them beside the
 * bars.
 */
#include "config/tolvane_cfg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>

#include "engine/settings.h"
#include "engine/shared.h"
#include "host/program.h"
#ifdef TOLVANE_HAVE_INI_STORE
#include "platform/linux/ini_store.h"
#endif
#include "platform/sim/sim_dialog.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/fake_utensils.h"
#include "tests/support/sim_env.h"

namespace tolvane::config {
namespace {

using platform::SysColor;
using platform::sim::ScrollKey;
using platform::sim::SimDialog;
using platform::sim::SimPlatform;
using Input = std::function<void(SimDialog&)>;

// Indexed by row, 0 to 6: Alt with letter i must focus ImplScrl(i), so the string has to keep the
// order of the rows.
constexpr const char* kAccessLetters = "SEHKRMA";  // of the seven rows' name labels

// The configure mode on the simulated platform, driven by scripted user input.
class Cfg : public ::testing::Test {
 protected:
  // The list of recorded calls is shared between tests, so it is emptied here; otherwise passes
  // made in an earlier test would be counted in this one.
  Cfg() {
    testing::FillPattern(sim.Desktop());
    sim.SetCommandLine("/c");
    testing::RecordedCalls().clear();
  }

  void Store(const char* key, const char* value) {
    sim.SaveSetting("Quindle", "Tolvane", key, value);
  }
  // An empty text from GetSetting could mean an absent key or a key stored empty. Asking Has first
  // keeps the two apart, with nullopt for absent.
  std::optional<std::string> Stored(const char* key) {
    if (!sim.memorySettings().Has("Quindle", "Tolvane", key)) return std::nullopt;
    return sim.GetSetting("Quindle", "Tolvane", key, "");
  }

  // Runs `input` on the open dialog `ms` after the start; a later check can follow it with Then.
  void At(std::uint32_t ms, Input input) {
    // Input is dropped without a failure when the dialog is missing or already unloaded, and the
    // checks inside it go with it. A test therefore needs something outside the lambda, such as
    // Run() being true or a count of recorded steps, to prove that its script ran.
    sim.At(start + ms, [this, input] {
      if (SimDialog* d = Dialog(); d && d->Loaded()) input(*d);
    });
  }
  // Runs `check` once the input posted before it has been handled.
  void Then(std::function<void()> check) { sim.Post(std::move(check)); }

  // Main and the program's events until the dialog has gone or `limit` ms have passed.
  // True when the dialog was closed by its user before the limit.
  bool Run(std::uint32_t limit = 5000, const UtensilTable& utensils = testing::IdleUtensils()) {
    Load(utensils);
    // Main returns with the dialog still open, so the limit can be set after it. It is counted
    // from start, as the times given to At are.
    sim.SetTimeLimit(start + limit);
    sim.RunUntilNoForms();
    // The signed difference stays right when the 32-bit clock wraps. With a limit of 5000 and the
    // dialog closed at 100 ms it is -4900, so true; a run stopped by the limit gives 0 or more, so
    // false.
    return static_cast<std::int32_t>(sim.Now() - (start + limit)) < 0;
  }
  void Load(const UtensilTable& utensils = testing::IdleUtensils()) {
    // Kept in a member because the program has to outlive Load: its events are pumped later, by
    // Run.
    program = std::make_unique<host::Program>(sim.platform(), utensils);
    host::Main(*program);
  }
  // Still gives the dialog after it has been unloaded; tests read its message boxes and Loaded()
  // once Run has returned.
  SimDialog* Dialog() { return sim.Dialogs().Current(); }
  // Dereferences without a check, so it may be used only while the dialog's window exists.
  platform::sim::SimWindow& DialogWindow() { return *sim.Find(Dialog()->hwnd()); }
  Bitmap& PreviewImage() { return *Dialog()->Picture(PreviewPic).hdc().Selected(); }

  // Member order matters: start is initialised from sim, and program, declared last, is destroyed
  // before the platform it runs on.
  SimPlatform sim;
  std::uint32_t start = sim.Now();
  std::unique_ptr<host::Program> program;
};

// --- loading ---

struct StoredCase {
  const char* speed;  // nullptr: absent
  // The too short "555" shows seven fives, while in "12a4567" just the letter turns into 0 and the
  // other six digits are kept.
  const char* freqs;
  int shownSpeed;
  FrequencyArray shownFreqs;
  // Speeds "0" and "12" lie outside 1 to 9 and are stored again as "5"; an absent speed stays
  // absent. Frequencies have no such field because their stored text must stay as it was, even
  // when the dialog shows corrected values.
  const char* speedAfter;  // the stored speed once the dialog has opened
};
void PrintTo(const StoredCase& c, std::ostream* os) {
  *os << "Speed " << (c.speed ? c.speed : "absent") << ", Freqs " << (c.freqs ? c.freqs : "absent");
}

class CfgLoad : public Cfg, public ::testing::WithParamInterface<StoredCase> {};

// The dialog is left by Escape, so a stored value that changed was changed by loading and not by
// OK.
TEST_P(CfgLoad, ShowsTheStoredSettingsWithTheirCorrections) {
  const StoredCase& c = GetParam();
  if (c.speed) Store("Speed", c.speed);
  if (c.freqs) Store("Freqs", c.freqs);
  At(100, [&](SimDialog& d) {
    EXPECT_EQ(d.Value(SpeedScrl), c.shownSpeed);
    EXPECT_EQ(d.Caption(SpeedLbl), std::to_string(c.shownSpeed));
    EXPECT_EQ(FrameDelay, FrameDelayForSpeed(c.shownSpeed));
    for (int i = 0; i < RowCount; ++i) {
      const int f = c.shownFreqs[static_cast<std::size_t>(i)];
      EXPECT_EQ(d.Value(ImplScrl(i)), f) << "row " << i;
      EXPECT_EQ(d.Caption(ImplLbl(i)), std::to_string(f)) << "row " << i;
    }
    // The shared array must hold the corrected values too, not just the bars and their labels.
    EXPECT_EQ(Frequencies, c.shownFreqs);
    EXPECT_EQ(d.Focused(), SpeedScrl);
    EXPECT_EQ(d.Refreshes(), 1) << "activation repaints the dialog once";
    d.PressEscape();
  });
  EXPECT_TRUE(Run());
  EXPECT_TRUE(Dialog()->MessageBoxes().empty());
  EXPECT_EQ(Stored("Speed"),
            c.speedAfter ? std::optional<std::string>(c.speedAfter) : std::nullopt);
  EXPECT_EQ(Stored("Freqs"), c.freqs ? std::optional<std::string>(c.freqs) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CfgLoad,
    ::testing::Values(StoredCase{nullptr, nullptr, 5, {5, 5, 5, 5, 5, 5, 5}, nullptr},
                      StoredCase{"9", "0123456", 9, {0, 1, 2, 3, 4, 5, 6}, "9"},
                      StoredCase{"1", "0000000", 1, {0, 0, 0, 0, 0, 0, 0}, "1"},
                      StoredCase{"0", "12a4567", 5, {1, 2, 0, 4, 5, 6, 7}, "5"},
                      StoredCase{"12", "555", 5, {5, 5, 5, 5, 5, 5, 5}, "5"}));

TEST_F(Cfg, CreditsShowTheTitleTheVersionAndAThreeLineNotice) {
  Load();
  std::vector<std::string> lines;
  const std::string text = Dialog()->Caption(Credits);
  // Splits at CR LF. On the last round find gives npos, and substr cuts the oversized count back
  // to what is left, so the last line is stored before the loop breaks.
  for (std::size_t from = 0;;) {
    const std::size_t end = text.find("\r\n", from);
    lines.push_back(text.substr(from, end - from));
    if (end == std::string::npos) break;
    from = end + 2;
  }
  ASSERT_EQ(lines.size(), 6u) << text;
  EXPECT_EQ(lines[0], "Tolvane Screensaver");
  EXPECT_EQ(lines[1], " version 2");
  EXPECT_EQ(lines[2], "");
  for (int i = 3; i < 6; ++i) {
    EXPECT_FALSE(lines[i].empty());
    EXPECT_EQ(lines[i].find('\n'), std::string::npos);
    EXPECT_EQ(lines[i].find('&'), std::string::npos) << "a label would take it for an access key";
  }
  EXPECT_EQ(DialogWindow().title, "Tolvane Configure");
}

// --- the scroll bars ---

struct ScrollCase {
  const char* what;
  ControlId bar;
  Input input;
  // Expected position after the input. Nothing is stored, so the bars start at 5 and twelve down
  // clicks on the speed go 4, 3, 2, 1 and then change nothing.
  int value;
};
void PrintTo(const ScrollCase& c, std::ostream* os) { *os << c.what; }

class CfgScroll : public Cfg, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(CfgScroll, BarsKeepTheirRangeAndTheSharedValuesFollowThem) {
  const ScrollCase& c = GetParam();
  At(100, [&](SimDialog& d) {
    c.input(d);
    // Clicks and keys are handled as queued events. Read straight after the input, the bar could
    // still have its old value.
    Then([&] {
      EXPECT_EQ(d.Value(c.bar), c.value) << c.what;
      if (c.bar == SpeedScrl) {
        EXPECT_EQ(d.Caption(SpeedLbl), std::to_string(c.value)) << c.what;
        EXPECT_EQ(FrameDelay, FrameDelayForSpeed(c.value)) << c.what;
      } else {
        // RowOf turns the bar's id back into its row, so the label and the array entry compared
        // are those of the bar that moved.
        const int row = RowOf(c.bar);
        EXPECT_EQ(d.Caption(ImplLbl(row)), std::to_string(c.value)) << c.what;
        EXPECT_EQ(Frequencies[static_cast<std::size_t>(row)], c.value) << c.what;
      }
      d.PressEscape();
    });
  });
  EXPECT_TRUE(Run());
}

// n clicks on one arrow of a bar.
Input Arrows(ControlId bar, bool up, int n) {
  // Captures by value: the returned function is kept in a ScrollCase and called long after bar, up
  // and n are gone.
  return [=](SimDialog& d) {
    for (int i = 0; i < n; ++i) d.ClickArrow(bar, up);
  };
}

// The speed runs from 1 to 9 and a frequency from 0 to 9, so the digit 0 is refused on one bar and
// taken on the others. Home gives the highest value and End the lowest. Click counts exceed the
// distance to the limit: six up clicks from 5 reach 9 after four.
INSTANTIATE_TEST_SUITE_P(
    Inputs, CfgScroll,
    ::testing::Values(
        ScrollCase{"down arrows stop the speed at 1", SpeedScrl, Arrows(SpeedScrl, false, 12), 1},
        ScrollCase{"the digit 0 leaves the speed alone", SpeedScrl,
                   [](SimDialog& d) { d.DragThumb(SpeedScrl, 3), d.TypeChar('0'); }, 3},
        ScrollCase{
            "the digit 0 cannot follow a 1 down to 0", SpeedScrl,
            [](SimDialog& d) { d.TypeChar('1'), d.TypeChar('0'), d.PressKey(ScrollKey::Down); }, 1},
        ScrollCase{"a digit sets the speed", SpeedScrl, [](SimDialog& d) { d.TypeChar('7'); }, 7},
        ScrollCase{"a letter does nothing", SpeedScrl, [](SimDialog& d) { d.TypeChar('a'); }, 5},
        ScrollCase{"the up arrow raises the speed", SpeedScrl,
                   [](SimDialog& d) { d.PressKey(ScrollKey::Up); }, 6},
        ScrollCase{"a page click below the thumb lowers it", SpeedScrl,
                   [](SimDialog& d) { d.ClickTrack(SpeedScrl, false); }, 4},
        ScrollCase{"up arrows stop the speed at 9", SpeedScrl, Arrows(SpeedScrl, true, 6), 9},
        ScrollCase{"End puts the speed at the bottom", SpeedScrl,
                   [](SimDialog& d) { d.PressKey(ScrollKey::End); }, 1},
        ScrollCase{"Home puts the speed at the top", SpeedScrl,
                   [](SimDialog& d) { d.PressKey(ScrollKey::Home); }, 9},
        ScrollCase{"the digit 0 sets a frequency", ImplScrl(0),
                   [](SimDialog& d) { d.PressTab(), d.TypeChar('0'); }, 0},
        ScrollCase{"down arrows stop a frequency at 0", ImplScrl(3), Arrows(ImplScrl(3), false, 8),
                   0},
        ScrollCase{"up arrows stop a frequency at 9", ImplScrl(6), Arrows(ImplScrl(6), true, 7), 9},
        ScrollCase{"a digit on one bar leaves the others", ImplScrl(5),
                   [](SimDialog& d) {
                     // Sets row 5 to 8, then moves to row 4 and sets 2 there; row 5 must still
                     // read 8.
                     d.PressAlt('m'), d.TypeChar('8'), d.PressAlt('r'), d.TypeChar('2');
                   },
                   8}));

// The desktop is altered once the preview runs, so a new capture would show. An unchanged picture
// and capture count prove that the frequency left the preview's background alone; one more capture
// proves that the speed change took a new one. The pixel comparisons need utensils that draw
// nothing, which the default table provides.
TEST_F(Cfg, ASpeedChangeRepaintsThePreviewFromAFreshCaptureAFrequencyChangeDoesNot) {
  int captures = 0;
  std::unique_ptr<Bitmap> before;
  At(100, [&](SimDialog& d) {
    testing::FillPattern(sim.Desktop(), 3);  // the screen changes under the running preview
    captures = sim.Captures();
    // A copy, since PreviewImage refers to the live bitmap that the speed change repaints.
    before = testing::Copy(PreviewImage());
    d.ClickArrow(ImplScrl(2), true);
    d.TypeChar('2');  // on the frequency bar that now has the focus
    Then([&] {
      EXPECT_EQ(d.Value(ImplScrl(2)), 2);
      EXPECT_EQ(sim.Captures(), captures);
      EXPECT_TRUE(testing::SamePixels(PreviewImage(), *before));
      d.ClickArrow(SpeedScrl, true);
      Then([&] {
        EXPECT_EQ(sim.Captures(), captures + 1);
        // A fresh picture of the screen as it is now, the dialog included, shrunk to 160 x 120.
        auto screen = sim.ComposeScreen();
        testing::Painted expected(160, 120);
        Surface from;
        from.Select(screen.get());
        // From 800 x 600 to 160 x 120 is a factor of 5 in both directions, so the proportions are
        // kept.
        StretchBlt(expected.dc, 0, 0, 160, 120, from, 0, 0, 800, 600, SRCCOPY);
        EXPECT_TRUE(testing::SamePixels(PreviewImage(), *expected.bitmap));
        // Rules out a match that comes about because the old and the new screen shrink to the same
        // picture.
        EXPECT_FALSE(testing::SamePixels(PreviewImage(), *before));
        d.PressEscape();
      });
    });
  });
  EXPECT_TRUE(Run());
}

// --- OK and the sum check ---

class CfgSingleFrequency : public Cfg, public ::testing::WithParamInterface<int> {};

// A sum of 1 is the smallest that passes the sum check. Trying it in each row also proves that the
// digits are saved in row order: one = 2 gives "0010000".
TEST_P(CfgSingleFrequency, OneFrequencyAt1IsSavedAsSevenDigitsWithThe1InItsPlace) {
  const int one = GetParam();
  // Taken before Run opens the dialog, as the baseline for the count at the end.
  const int bitmaps = Bitmap::LiveCount();
  At(100, [&](SimDialog& d) {
    d.PressAlt('d'), d.TypeChar('8');
    for (int i = 0; i < RowCount; ++i) {
      // Alt with the row's letter moves the focus and the digit goes to the focused bar; without
      // the first step the digits would all land on one bar.
      d.PressAlt(kAccessLetters[i]);
      d.TypeChar(i == one ? '1' : '0');
    }
    d.PressEnter();
  });
  EXPECT_TRUE(Run());
  std::string expected = "0000000";
  expected[static_cast<std::size_t>(one)] = '1';
  EXPECT_EQ(Stored("Freqs"), expected);
  EXPECT_EQ(Stored("Speed"), "8");
  EXPECT_TRUE(Dialog()->MessageBoxes().empty());
  EXPECT_FALSE(Dialog()->Loaded());
  EXPECT_EQ(sim.LoadedForms(), 0);
  EXPECT_EQ(Bitmap::LiveCount(), bitmaps) << "the preview's run released everything";
}

INSTANTIATE_TEST_SUITE_P(Rows, CfgSingleFrequency, ::testing::Range(0, RowCount));

// A refused OK must leave a dialog that can still be used. Enter comes at 100 ms with a sum of 0,
// the box is examined at 200 ms, and at 400 ms a Mixer of 4 and a second Enter save and close.
TEST_F(Cfg, AllZerosGiveTheMessageBoxAndTheDialogStaysOpenWithThePreviewRunning) {
  Store("Speed", "3");
  Store("Freqs", "1234567");
  // Read after both Store calls, so that it is a baseline for the dialog's own writes. Speed 3 is
  // in range and causes no correcting write.
  const int writes = sim.memorySettings().Writes();
  std::size_t callsAfterBox = 0;
  At(100, [&](SimDialog& d) {
    for (int i = 0; i < RowCount; ++i) d.DragThumb(ImplScrl(i), 0);
    d.PressEnter();
  });
  At(200, [&](SimDialog& d) {
    ASSERT_EQ(d.MessageBoxes().size(), 1u);
    EXPECT_EQ(d.MessageBoxes()[0].text, "At least one Frequency must be greater than 0.");
    EXPECT_EQ(d.MessageBoxes()[0].title, "Nothing chosen");
    EXPECT_EQ(d.MessageBoxes()[0].icon, platform::MessageIcon::Critical);
    EXPECT_EQ(sim.memorySettings().Writes(), writes) << "nothing saved";
    // Taken after the box has been shown; an earlier count would also grow from passes made ahead
    // of it.
    callsAfterBox = testing::RecordedCalls().size();
  });
  At(400, [&](SimDialog& d) {
    EXPECT_GT(testing::RecordedCalls().size(), callsAfterBox) << "the preview goes on";
    d.DragThumb(ImplScrl(Mixer), 4);
    d.PressEnter();
  });
  EXPECT_TRUE(Run(5000, testing::RecordingUtensils()));
  EXPECT_EQ(Dialog()->MessageBoxes().size(), 1u);
  // Mixer is row 5, so its 4 is the sixth digit.
  EXPECT_EQ(Stored("Freqs"), "0000040");
  EXPECT_EQ(Stored("Speed"), "3");
  // The preview's passes keep scale 3 throughout, those after the refused OK included.
  for (const auto& call : testing::RecordedCalls()) EXPECT_EQ(call.scale, 3);
}

// --- a save that fails (the settings file, where the build has it) ---
#ifdef TOLVANE_HAVE_INI_STORE

struct SpoiledFileCase {
  const char* what;
  // Puts something at the path of the settings file that makes a save fail. It must run before the
  // dialog tries to save.
  void (*spoil)(const std::filesystem::path& file);
};
void PrintTo(const SpoiledFileCase& c, std::ostream* os) { *os << c.what; }

class CfgSaveFails : public Cfg, public ::testing::WithParamInterface<SpoiledFileCase> {
 protected:
  void SetUp() override {
    // The random suffix keeps test processes that run side by side out of each other's
    // directories. TearDown deletes the directory with whatever the case put into it.
    dir = std::filesystem::temp_directory_path() /
          ("tolvane-cfg-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(dir);
    // The directory must exist by now, since the case creates its entry inside it.
    GetParam().spoil(dir / "Quindle.ini");
    sim.UseSettingsStore(store);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
  platform::IniFileStore store{std::filesystem::path()};
};

TEST_P(CfgSaveFails, SaysWhyInAMessageBoxAndTheDialogStaysOpen) {
  // Assigned into the member that SetUp passed to UseSettingsStore, not into a new object, so that
  // the store the platform was given is the one that receives the directory.
  store = platform::IniFileStore(dir);
  // The box expected below comes from the save itself, so the sum check has to pass first; the
  // default fives see to that.
  At(100, [](SimDialog& d) { d.PressEnter(); });
  At(300, [&](SimDialog& d) {
    ASSERT_EQ(d.MessageBoxes().size(), 1u);
    EXPECT_EQ(d.MessageBoxes()[0].title, "Settings not saved");
    // Matches the file name alone, as the directory differs from run to run.
    EXPECT_NE(d.MessageBoxes()[0].text.find("Quindle.ini"), std::string::npos)
        << d.MessageBoxes()[0].text;
    EXPECT_EQ(d.MessageBoxes()[0].icon, platform::MessageIcon::Critical);
    EXPECT_TRUE(d.Loaded());
    d.PressEscape();
  });
  EXPECT_TRUE(Run()) << "closed by Cancel, not by OK";
}

// Both cases must make the save fail: one has a directory where the file belongs, the other a file
// of 2 << 20 = 2097152 line feeds without a single setting.
INSTANTIATE_TEST_SUITE_P(
    Files, CfgSaveFails,
    ::testing::Values(
        SpoiledFileCase{"directory", [](const auto& f) { std::filesystem::create_directory(f); }},
        SpoiledFileCase{"oversized",
                        [](const auto& f) { std::ofstream(f) << std::string(2u << 20, '\n'); }}));
#endif

// --- closing without saving ---

struct CloseCase {
  const char* what;
  // Must make the open dialog go, since the tests that use it expect Run to be true.
  Input close;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.what; }

class CfgCancel : public Cfg, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CfgCancel, LeavesTheStoreUnchangedThoughThePreviewShowedTheNewValues) {
  Store("Speed", "4");
  Store("Freqs", "1111111");
  const int writes = sim.memorySettings().Writes();
  At(100, [&](SimDialog& d) {
    d.TypeChar('9');
    d.PressAlt('s'), d.TypeChar('7');
    Then([&] {
      // Speed 9 means a FrameDelay of 4. Checking the shared values before closing proves that the
      // edits took effect, so an unchanged store cannot be explained by lost input.
      EXPECT_EQ(FrameDelay, 4);
      EXPECT_EQ(Frequencies[SpoonStir], 7);
      GetParam().close(d);
    });
  });
  EXPECT_TRUE(Run()) << GetParam().what;
  EXPECT_EQ(sim.memorySettings().Writes(), writes) << GetParam().what;
  EXPECT_EQ(Stored("Speed"), "4");
  EXPECT_EQ(Stored("Freqs"), "1111111");
}

// Alt+D focuses the speed bar, the first stop, and a backward Tab wraps from there to Cancel, the
// last. Enter must then act as Cancel and not as OK, which it means while a bar has the focus.
INSTANTIATE_TEST_SUITE_P(
    Ways, CfgCancel,
    ::testing::Values(
        CloseCase{"Cancel clicked", [](SimDialog& d) { d.ClickButton(CancelBtn); }},
        CloseCase{"Esc", [](SimDialog& d) { d.PressEscape(); }},
        CloseCase{"the title bar's close box", [](SimDialog& d) { d.ClickCloseBox(); }},
        CloseCase{"Enter with the focus on Cancel",
                  [](SimDialog& d) { d.PressAlt('d'), d.PressTab(true), d.PressEnter(); }},
        CloseCase{"Space on the focused Cancel",
                  [](SimDialog& d) { d.PressAlt('d'), d.PressTab(true), d.PressSpace(); }}));

// --- the display settings window ---

class CfgOwner : public Cfg, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CfgOwner, IsCentredOverTheDialogAndDisabledExactlyWhileItIsOpen) {
  const Hwnd owner = sim.CreateForeignWindow("Display Properties", 400, 400);
  // Set before Run, because the dialog takes its position from the owner's placement while it
  // opens.
  sim.SetPlacement(owner, platform::ClientRect{100, 50, 500, 450});
  At(100, [&](SimDialog& d) {
    EXPECT_FALSE(sim.Find(owner)->enabled);
    // [((100 + 500) * 15 - 3675) / 2] = [2662.5], ties to even; (50 + 18 + 35) * 15.
    EXPECT_EQ(DialogWindow().left, 2662);
    EXPECT_EQ(DialogWindow().top, 1545);
    GetParam().close(d);
  });
  EXPECT_TRUE(Run()) << GetParam().what;
  EXPECT_TRUE(sim.Find(owner)->enabled) << GetParam().what;
  // The log shows what the final state cannot: exactly one disable followed by one enable, with
  // neither repeated.
  std::vector<std::string> enables;
  for (const auto& line : sim.Log())
    if (line.rfind("EnableWindow", 0) == 0) enables.push_back(line);
  const std::string h = std::to_string(owner);
  EXPECT_EQ(enables,
            (std::vector<std::string>{"EnableWindow " + h + " 0", "EnableWindow " + h + " 1"}));
}

// OK stands here beside the ways to cancel, because the owner has to be enabled again whichever
// way the dialog goes.
INSTANTIATE_TEST_SUITE_P(
    Ways, CfgOwner,
    ::testing::Values(CloseCase{"OK", [](SimDialog& d) { d.PressEnter(); }},
                      CloseCase{"Cancel", [](SimDialog& d) { d.ClickButton(CancelBtn); }},
                      CloseCase{"Esc", [](SimDialog& d) { d.PressEscape(); }},
                      CloseCase{"the close box", [](SimDialog& d) { d.ClickCloseBox(); }}));

struct PlacementCase {
  const char* what;
  // False means that no such window is created; the dialog must then make no EnableWindow call at
  // all.
  bool owner;
  std::optional<platform::ClientRect> normal;  // pixels; none: the placement cannot be read
  // Expected corner: centred over the owner, then held on the screen. An owner from 700 to 800
  // gives (1500 * 15 - 3675) / 2 = 9412.5, beyond 12000 - 3675 = 8325, so 8325. A top of 500 gives
  // (500 + 18 + 35) * 15 = 8295, beyond 9000 - 4875 = 4125, so 4125. Negative results become 0.
  float left, top;                             // twips
};
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.what; }

class CfgPlacement : public Cfg, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(CfgPlacement, KeepsTheDialogOnTheScreen) {
  const PlacementCase& c = GetParam();
  Hwnd owner = 0;
  if (c.owner) {
    owner = sim.CreateForeignWindow("Display Properties");
    sim.SetPlacement(owner, c.normal);
  }
  // Load is enough: the position is settled by the time Main returns, so no events need pumping.
  Load();
  EXPECT_EQ(DialogWindow().left, c.left) << c.what;
  EXPECT_EQ(DialogWindow().top, c.top) << c.what;
  EXPECT_TRUE(DialogWindow().visible);
  if (owner) {
    // Holds for the unreadable placement too: the owner is disabled although the dialog falls back
    // to 60, 60.
    EXPECT_FALSE(sim.Find(owner)->enabled) << c.what;
  } else {
    for (const auto& line : sim.Log()) EXPECT_NE(line.rfind("EnableWindow", 0), 0u) << line;
  }
}

// Screen 800 x 600 pixels at 15 twips: 12000 x 9000 twips; dialog 3675 x 4875; caption 18.
INSTANTIATE_TEST_SUITE_P(
    Edges, CfgPlacement,
    ::testing::Values(
        PlacementCase{"no owner", false, std::nullopt, 60, 60},
        PlacementCase{"placement unreadable", true, std::nullopt, 60, 60},
        PlacementCase{"fits", true, platform::ClientRect{200, 100, 600, 500}, 4162, 2295},
        PlacementCase{"right edge", true, platform::ClientRect{700, 100, 800, 300}, 8325, 2295},
        PlacementCase{"bottom edge", true, platform::ClientRect{200, 500, 600, 600}, 4162, 4125},
        PlacementCase{"left edge", true, platform::ClientRect{-300, 100, 0, 300}, 0, 2295},
        PlacementCase{"top edge", true, platform::ClientRect{200, -200, 600, 0}, 4162, 0}));

// --- focus ---

// The value labels shown in the highlight colours.
std::vector<ControlId> Highlighted(SimDialog& d) {
  std::vector<ControlId> out;
  for (ControlId label : {SpeedLbl, ImplLbl(0), ImplLbl(1), ImplLbl(2), ImplLbl(3), ImplLbl(4),
                          ImplLbl(5), ImplLbl(6)}) {
    // Both colours must change together. A label with just one of them is neither highlighted nor
    // plain and fails the EXPECT in the else branch.
    if (d.Back(label) == SysColor::Highlight && d.Fore(label) == SysColor::HighlightText)
      out.push_back(label);
    else
      EXPECT_TRUE(d.Back(label) == SysColor::Window && d.Fore(label) == SysColor::WindowText);
  }
  return out;
}

// Records the state on opening, ten Tabs that go once round the ten stops back to the speed bar,
// and two backward Tabs to Cancel and OK: 1 + 10 + 2 = 13 steps.
TEST_F(Cfg, TabMovesThroughTheBarsOKAndCancelAndTheFocusedBarsLabelIsHighlighted) {
  struct Step {
    ControlId focus;
    std::vector<ControlId> highlighted;
  };
  std::vector<Step> seen;
  At(100, [&](SimDialog& d) {
    auto record = [&] { seen.push_back({d.Focused(), Highlighted(d)}); };
    record();
    // A record is queued behind each Tab, so it sees the focus between that Tab and the next, not
    // after the last one.
    for (int i = 0; i < 10; ++i) d.PressTab(), Then(record);
    d.PressTab(true), Then(record);
    d.PressTab(true), Then(record);
    Then([&] { d.PressEscape(); });
  });
  EXPECT_TRUE(Run());
  const std::vector<Step> expected{{SpeedScrl, {SpeedLbl}},
                                   {ImplScrl(0), {ImplLbl(0)}},
                                   {ImplScrl(1), {ImplLbl(1)}},
                                   {ImplScrl(2), {ImplLbl(2)}},
                                   {ImplScrl(3), {ImplLbl(3)}},
                                   {ImplScrl(4), {ImplLbl(4)}},
                                   {ImplScrl(5), {ImplLbl(5)}},
                                   {ImplScrl(6), {ImplLbl(6)}},
                                   {OKBtn, {}},
                                   {CancelBtn, {}},
                                   {SpeedScrl, {SpeedLbl}},
                                   {CancelBtn, {}},
                                   {OKBtn, {}}};
  // Ends the test on a wrong count, so the loop below cannot index past the end of seen.
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(seen[i].focus, expected[i].focus) << "step " << i;
    EXPECT_EQ(seen[i].highlighted, expected[i].highlighted) << "step " << i;
  }
}

TEST_F(Cfg, AccessKeysOfTheLabelsFocusTheBarOfTheirRow) {
  // Capital and small letters are mixed, with d and D for the same bar, because access keys ignore
  // case.
  const std::vector<std::pair<char, ControlId>> keys{
      {'d', SpeedScrl},   {'S', ImplScrl(0)}, {'e', ImplScrl(1)},
      {'H', ImplScrl(2)}, {'k', ImplScrl(3)}, {'R', ImplScrl(4)},
      {'m', ImplScrl(5)}, {'a', ImplScrl(6)}, {'D', SpeedScrl}};
  std::vector<ControlId> seen;
  At(100, [&](SimDialog& d) {
    d.PressTab();  // away from the speed bar first
    for (const auto& [letter, bar] : keys)
      d.PressAlt(letter), Then([&] { seen.push_back(d.Focused()); });
    d.PressAlt('x');  // no control has it
    Then([&] {
      seen.push_back(d.Focused());
      d.PressEscape();
    });
  });
  EXPECT_TRUE(Run());
  std::vector<ControlId> expected;
  for (const auto& key : keys) expected.push_back(key.second);
  // Alt+X leaves the focus where the last key, D, had put it.
  expected.push_back(SpeedScrl);
  EXPECT_EQ(seen, expected);
}

// A click on a row's number or name is meant for that row: its bar takes the focus, and the
// keys that follow change that row alone.
TEST_F(Cfg, AClickOnARowsLabelsFocusesItsBarAndKeysThenChangeThatRowAlone) {
  struct Click {
    ControlId label, bar;
  };
  // Number and name of the speed row and of the seven others: 2 + 7 * 2 = 16 clicks.
  std::vector<Click> clicks{{SpeedLbl, SpeedScrl}, {Label1, SpeedScrl}};
  for (int i = 0; i < RowCount; ++i) clicks.push_back({ImplLbl(i), ImplScrl(i)}), clicks.push_back({NameLbl(i), ImplScrl(i)});
  std::vector<ControlId> seen;
  At(100, [&](SimDialog& d) {
    // The speed bar has the focus on opening; without this Tab the first two clicks would pass
    // even if they did nothing.
    d.PressTab();
    for (const Click& c : clicks) d.ClickLabel(c.label), Then([&] { seen.push_back(d.Focused()); });
    d.ClickLabel(Label12);  // the heading belongs to no row
    d.ClickLabel(Credits);
    Then([&] { seen.push_back(d.Focused()); });
    d.ClickLabel(ImplLbl(3));
    d.PressKey(ScrollKey::Up);
    d.ClickLabel(SpeedLbl);
    d.TypeChar('2');
    d.ClickLabel(ImplLbl(5));
    d.TypeChar('8');
    d.PressEnter();
  });
  EXPECT_TRUE(Run());
  std::vector<ControlId> expected;
  for (const Click& c : clicks) expected.push_back(c.bar);
  // The heading and the credits do not take the focus, so it stays with the last click in the
  // list, row 6.
  expected.push_back(ImplScrl(6));
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(Stored("Speed"), "2");
  // Up takes row 3 from 5 to 6 and the 8 goes to row 5; the 2 typed between them belongs to the
  // speed.
  EXPECT_EQ(Stored("Freqs"), "5556585");
}

// --- single instance ---

TEST_F(Cfg, ASecondConfigureStartRaisesTheOpenDialog) {
  Load();
  const Hwnd dialog = Dialog()->hwnd();
  const Hwnd other = sim.CreateForeignWindow("Some editor");
  for (const char* line : {"/c", "", "/S"}) {
    // Another window is put on top in each round, so that the raise has to happen again for every
    // command line.
    sim.BringWindowToTop(other);
    sim.SetForegroundWindow(other);
    sim.SetCommandLine(line);
    // Starts on the same platform while the first program's dialog is open. It must create neither
    // cfg nor svr, whatever its command line asks for.
    host::Program second(sim.platform(), testing::IdleUtensils());
    host::Main(second);
    EXPECT_FALSE(second.cfg) << line;
    EXPECT_FALSE(second.svr) << line;
    EXPECT_EQ(sim.TopWindow(), dialog) << line;
    EXPECT_EQ(sim.Foreground(), dialog) << line;
  }
  // Counts dialogs over the whole test, so one that was made and closed again would show as well.
  EXPECT_EQ(sim.Dialogs().Made(), 1);
}

// Uses a bare platform instead of the Cfg fixture, whose helpers expect a dialog. The program must
// report one error and return a nonzero code.
TEST(CfgWithoutDialogs, APlatformWithoutDialogsSaysSoAndEnds) {
  SimPlatform sim;
  sim.platform().dialogs = nullptr;
  sim.SetCommandLine("/c");
  EXPECT_NE(host::RunProgram(sim.platform(), testing::IdleUtensils()), 0);
  ASSERT_EQ(sim.Errors().size(), 1u);
  EXPECT_EQ(sim.LoadedForms(), 0);
}

}  // namespace
}  // namespace tolvane::config
