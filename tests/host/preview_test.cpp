/*
 * Runs the whole program on a simulated platform with a /p command line and checks what it does
 * inside a window that belongs to another program. A test makes that parent window, puts its
 * handle on the command line and sets up callbacks before it calls RunProgram, which returns when
 * the run is over. Where a preview does run, destroying the parent is what ends it. The results
 * are then read from the simulator's log, clock, errors and windows, or from values the callbacks
 * kept.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/numbers.h"
#include "engine/run.h"
#include "engine/shared.h"
#include "host/program.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/fake_utensils.h"
#include "tests/support/sim_env.h"

namespace tolvane::host {
namespace {

using platform::sim::SimPlatform;
using platform::sim::WindowKind;

// The program's own windows made during the run, from the call log.
std::vector<Hwnd> FormsCreated(const SimPlatform& sim) {
  std::vector<Hwnd> forms;
  // rfind with position 0 matches only at the start of a line, so it works as a prefix test. The
  // prefix with its space is 11 characters long, so substr(11) begins at the handle, and stoll
  // stops at the first character that is not a digit.
  for (const auto& line : sim.Log())
    if (line.rfind("CreateForm ", 0) == 0) forms.push_back(std::stoll(line.substr(11)));
  return forms;
}

struct PreviewSize {
  int width, height;
  float twipsPerPixel;
};

class PreviewCanvas : public ::testing::TestWithParam<PreviewSize> {};

TEST_P(PreviewCanvas, ClientAreaGivesAnEqualCanvasWithTheWholeScreenShrunkIntoIt) {
  const PreviewSize size = GetParam();
  SimPlatform sim(800, 600, size.twipsPerPixel);
  testing::FillPattern(sim.Desktop());
  const Hwnd parent = sim.CreateForeignWindow("Display Properties", size.width, size.height);
  sim.SetCommandLine("/p " + std::to_string(parent));

  std::unique_ptr<Bitmap> first;  // the canvas as it is first presented
  Hwnd canvas = 0;
  PixelSize pixels{};
  // The first presented image is copied because the comparison comes after the run. The window is
  // measured here too, while it can still be found by its handle.
  sim.onRefresh = [&](Hwnd hwnd, const Bitmap& image, const Rect&) {
    if (first) return;
    first = testing::Copy(image);
    canvas = hwnd;
    const platform::sim::SimWindow* w = sim.Find(hwnd);
    // The window's size is in twips: 152 pixels at 15 twips each are 2280, and 2280 / 15 gives 152
    // again. Round takes up what the float division leaves over.
    pixels = {Round(w->width / size.twipsPerPixel), Round(w->height / size.twipsPerPixel)};
  };
  sim.After(100, [&] { sim.DestroyWindow(parent); });
  EXPECT_EQ(RunProgram(sim.platform(), testing::IdleUtensils()), 0);

  ASSERT_TRUE(first);
  EXPECT_EQ(pixels.W, size.width);
  EXPECT_EQ(pixels.H, size.height);
  ASSERT_EQ(first->Width(), size.width);
  ASSERT_EQ(first->Height(), size.height);
  testing::Painted expected(size.width, size.height);
  Surface desktop;
  desktop.Select(&sim.Desktop());
  // The expected picture comes from one stretch of the whole 800 by 600 desktop to the client
  // size, so the pixels can be compared exactly.
  StretchBlt(expected.dc, 0, 0, size.width, size.height, desktop, 0, 0, 800, 600, SRCCOPY);
  EXPECT_TRUE(testing::SamePixels(*first, *expected.bitmap));
  // The canvas was the picture box, moved into the system's window.
  const auto& log = sim.Log();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "SetParent " + std::to_string(canvas) + " " + std::to_string(parent)),
            log.end());
}

// The second size differs from the first only in twips per pixel, so a mix-up of units shows. The
// third is narrow and tall, so swapped sides or a kept aspect ratio would show.
INSTANTIATE_TEST_SUITE_P(ClientAreas, PreviewCanvas,
                         ::testing::Values(PreviewSize{152, 112, 15.0f},
                                           PreviewSize{152, 112, 12.0f},
                                           PreviewSize{37, 201, 15.0f}));

TEST(Preview, RunsAtOneThirdSizeFromTheStirNotFromTheCursor) {
  SimPlatform sim;
  const Hwnd parent = sim.CreateForeignWindow("Display Properties", 152, 112);
  sim.SetCommandLine("/p " + std::to_string(parent));
  // The recorded calls are shared by the whole test process; without this, entry 0 could come from
  // an earlier test.
  testing::RecordedCalls().clear();
  sim.After(300, [&] { sim.DestroyWindow(parent); });
  RunProgram(sim.platform(), testing::RecordingUtensils());
  ASSERT_FALSE(testing::RecordedCalls().empty());
  EXPECT_EQ(testing::RecordedCalls()[0].kind, SpoonStir);
  EXPECT_FALSE(testing::RecordedCalls()[0].firstRun);
  for (const auto& call : testing::RecordedCalls()) EXPECT_EQ(call.scale, 3);
}

TEST(Preview, DestroyingTheParentEndsTheRunWithinAFrameAndTheProgramExits) {
  for (std::uint32_t destroyAfter : {1u, 95u, 1234u}) {
    SimPlatform sim;
    // The counts are taken after the simulator exists, so its own bitmaps and surfaces are in the
    // baseline and only what the run leaves behind can change them.
    const int bitmaps = Bitmap::LiveCount(), surfaces = Surface::LiveCount();
    const Hwnd parent = sim.CreateForeignWindow("Display Properties", 152, 112);
    sim.SetCommandLine("/p " + std::to_string(parent));
    std::uint32_t destroyedAt = 0;
    sim.After(destroyAfter, [&] {
      destroyedAt = sim.Now();
      sim.DestroyWindow(parent);
    });
    sim.SetTimeLimit(sim.Now() + 60000);  // a run that never ended would stop here
    EXPECT_EQ(RunProgram(sim.platform(), testing::IdleUtensils()), 0);
    ASSERT_NE(destroyedAt, 0u);
    // Unsigned subtraction stays right when the tick counter wraps: destroyed at 0xFFFFFFF0 and
    // ended at 0x10 gives 0x20, or 32 ms.
    EXPECT_LE(sim.Now() - destroyedAt, static_cast<std::uint32_t>(FrameDelay)) << destroyAfter;
    EXPECT_EQ(sim.LoadedForms(), 0);
    EXPECT_EQ(Bitmap::LiveCount(), bitmaps);
    EXPECT_EQ(Surface::LiveCount(), surfaces);
  }
}

TEST(Preview, TheHiddenWindowIsNeverShown) {
  SimPlatform sim;
  const Hwnd parent = sim.CreateForeignWindow("Display Properties", 152, 112);
  sim.SetCommandLine("/p " + std::to_string(parent));
  std::vector<Hwnd> forms;
  // The form is examined in the middle of the run, because it is unloaded by the time RunProgram
  // returns.
  sim.After(200, [&] {
    forms = FormsCreated(sim);
    for (Hwnd f : forms) {
      const platform::sim::SimWindow* w = sim.Find(f);
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->formKind, platform::FormKind::Hidden);
      EXPECT_EQ(w->title, "Tolvane Preview");
    }
    sim.DestroyWindow(parent);
  });
  RunProgram(sim.platform(), testing::IdleUtensils());
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_FALSE(sim.EverShown(forms[0]));
  for (const auto& line : sim.Log()) EXPECT_NE(line.rfind("Show ", 0), 0u) << line;
  EXPECT_EQ(sim.Find(forms[0]), nullptr) << "unloaded when the run is over";
}

TEST(Preview, AHandleThatNamesNoWindowEndsAtOnceDrawingNothing) {
  SimPlatform sim;
  const Hwnd gone = sim.CreateForeignWindow("Display Properties", 152, 112);
  // This leaves a handle that was real once but names nothing now.
  sim.DestroyWindow(gone);
  struct Case {
    std::string line, echo;
  };
  // A hex handle above 0x7FFFFFFF is a negative number inside; the message shows it as typed.
  for (const auto& [line, echo] : {Case{"/p " + std::to_string(gone), std::to_string(gone)}, Case{"/p 0", "0"},
                                   Case{"/p -7", "-7"}, Case{"/p 0xdeadbeef", "0xdeadbeef"},
                                   Case{"/p  0xFFFFFFF9 ", "0xFFFFFFF9"}}) {
    sim.SetCommandLine(line);
    sim.ClearLog();
    const std::uint32_t start = sim.Now();
    // One simulator serves all the cases and its errors pile up, so each case checks that exactly
    // one was added.
    const std::size_t errors = sim.Errors().size();
    sim.SetTimeLimit(start + 10000);  // a run that started anyway would stop here
    EXPECT_NE(RunProgram(sim.platform(), testing::IdleUtensils()), 0) << line;
    EXPECT_EQ(sim.Now(), start);
    ASSERT_EQ(sim.Errors().size(), errors + 1) << line;
    EXPECT_NE(sim.Errors().back().find("/p " + echo + " names no window"), std::string::npos)
        << sim.Errors().back();
    // The message is built only on failure, when the log has at least one line, so front() is not
    // called on an empty log.
    EXPECT_TRUE(sim.Log().empty()) << "nothing made, captured or drawn: " << sim.Log().front();
  }
}

TEST(Preview, AParentGoneJustBeforeTheReparentingEndsAtOnce) {
  SimPlatform sim;
  const Hwnd parent = sim.CreateForeignWindow("Display Properties", 152, 112);
  sim.SetCommandLine("/p " + std::to_string(parent));
  // Destroying the parent from inside this call puts the loss after the command line was accepted,
  // which a check of the handle at the start cannot catch.
  sim.onCall = [&](const std::string& call) {
    if (call.rfind("SetParent ", 0) == 0) sim.DestroyWindow(parent);
  };
  const std::uint32_t start = sim.Now();
  sim.SetTimeLimit(start + 10000);  // a run that started anyway would stop only here
  RunProgram(sim.platform(), testing::IdleUtensils());
  EXPECT_EQ(sim.Now(), start);
  EXPECT_EQ(std::count(sim.Log().begin(), sim.Log().end(), "Capture"), 0);
  EXPECT_EQ(sim.LoadedForms(), 0);
}

}  // namespace
}  // namespace tolvane::host
