/*
 * Runs the screen saver program against a simulated platform and checks what it did from the
 * simulator's log, clock and counters. Input is scheduled first, as actions at ticks of the
 * simulated clock, because the call that runs the program returns only once the window has gone or
 * the time limit is reached. Tests that look inside the program, or at its window while it is
 * open, build it themselves and call Main, which returns with the window still up.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include <algorithm>
#include <functional>

#include "host/program.h"
#include "host/tolvane_svr.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/fake_utensils.h"
#include "tests/support/sim_env.h"

namespace tolvane::host {
namespace {

using platform::sim::SimPlatform;

constexpr const char* kSaverTitle = "Tolvane Screen Saver";

class Saver : public ::testing::Test {
 protected:
  Saver() {
    testing::FillPattern(sim.Desktop());
    sim.SetCommandLine("/s");
  }

  Hwnd SaverWindow() { return sim.FindWindow(kSaverTitle); }

  // Schedules an action on the saver window, `ms` after the start.
  void At(std::uint32_t ms, std::function<void(Hwnd)> action) {
    // The window does not exist yet when a test schedules its input, so it is looked up when the
    // action fires. If it has closed by then, the action is dropped.
    sim.At(start + ms, [this, action] {
      if (Hwnd h = SaverWindow()) action(h);
    });
  }
  void MoveAt(std::uint32_t ms) { At(ms, [this](Hwnd h) { sim.PostMouseMove(h); }); }

  SimPlatform sim;
  // Read from sim, so it has to stay declared after it: members are initialised in declaration
  // order.
  std::uint32_t start = sim.Now();
};

// Runs the program until the saver closes or `limit` ms have passed; returns the tick at which
// its window went, or 0 when it was still open at the limit.
std::uint32_t RunAndTimeClose(SimPlatform& sim, std::uint32_t limit) {
  // An absolute tick, which may wrap past 32 bits. The signed difference taken at the end copes
  // with that: with end at 5 and the clock at 0xFFFFFFFF it is -6, so the close still counts as
  // before the limit.
  const std::uint32_t end = sim.Now() + limit;
  sim.SetTimeLimit(end);
  RunProgram(sim.platform(), testing::IdleUtensils());
  // The program ends as soon as its window has gone; the limit ends it otherwise.
  return static_cast<std::int32_t>(sim.Now() - end) < 0 ? sim.Now() : 0;
}

TEST_F(Saver, LoadRunsItsStepsInOrderAndCapturesBeforeShowing) {
  // From 2 the loop needs three hides, giving 1, 0 and -1; the log line with -1 searched for below
  // is the last of them.
  sim.SetCursorCount(2);
  Program program(sim.platform(), testing::IdleUtensils());
  Main(program);
  std::vector<std::string> log = sim.Log();
  // Drop the repetitions of the cursor loop to see the order of the steps.
  const auto firstShow = std::find(log.begin(), log.end(), "Show " + std::to_string(SaverWindow()));
  ASSERT_NE(firstShow, log.end());
  const auto capture = std::find(log.begin(), log.end(), "Capture");
  const auto saverOff = std::find(log.begin(), log.end(), "ScreenSaveActive 0");
  const auto lastHide = std::find(log.rbegin(), log.rend(), "ShowCursor(0) -> -1");
  ASSERT_NE(lastHide, log.rend());
  // A missing log line gives end(), which comes before nothing in the log, so these comparisons
  // fail without a check of their own. base() of a reverse iterator points one past its element,
  // hence the - 1.
  EXPECT_LT(saverOff, capture);
  EXPECT_LT(lastHide.base() - 1, capture);
  EXPECT_LT(capture, firstShow);
  EXPECT_EQ(sim.CursorCount(), -1) << "the hide loop drives the count just below zero";
  // The window's image is the desktop itself, not the window.
  EXPECT_TRUE(testing::SamePixels(*program.svr->form().hdc().Selected(), sim.Desktop()));
  const auto* w = sim.Find(SaverWindow());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->formKind, platform::FormKind::FullScreen);
  EXPECT_EQ(w->width, sim.Width());
  EXPECT_EQ(w->height, sim.Height());
  EXPECT_FALSE(sim.ScreenSaveActive());
}

TEST_F(Saver, ThreeMovesKeepItTheFourthClosesIt) {
  for (int i = 1; i <= 3; ++i) MoveAt(100 * i);
  EXPECT_EQ(RunAndTimeClose(sim, 1000), 0u) << "three moves must not close the saver";

  // The first run ended with its saver still open and its clock moved on, so the four moves get a
  // simulator of their own; the fixture's At() would post to the old one.
  SimPlatform again;
  again.SetCommandLine("/s");
  const std::uint32_t t = again.Now();
  for (int i = 1; i <= 4; ++i)
    again.At(t + 100 * i, [&again] { again.PostMouseMove(again.FindWindow(kSaverTitle)); });
  const std::uint32_t closed = RunAndTimeClose(again, 2000);
  EXPECT_GE(closed, t + 400);
  EXPECT_LT(closed, t + 400 + 100) << "closes within a frame of the fourth move";
}

void Throw(UtensilCall&) { throw std::runtime_error("fault inside a utensil"); }

TEST_F(Saver, AFaultInsideTheRunIsSaidInOneLineAndTheProgramEndsWithStatusOne) {
  const UtensilTable faulty{Throw, Throw, Throw, Throw, Throw, Throw, Throw};
  At(300, [this](Hwnd h) { sim.PostMouseDown(h, 1); });
  sim.SetTimeLimit(start + 2000);
  EXPECT_EQ(RunProgram(sim.platform(), faulty), 1);
  EXPECT_EQ(sim.Errors(), std::vector<std::string>{"tolvane: the animation stopped: fault inside a utensil"});
  EXPECT_FALSE(sim.IsWindow(SaverWindow())) << "the window still ends on the click";
}

TEST_F(Saver, AClickClosesAtOnceAndKeysNever) {
  // The keys go in at 50 ms and the click at 300, so a close at 300 or later shows that no key
  // ended it. int{} gives the list a single type, without which it could not be deduced.
  for (int key : {int{'A'}, int{'Q'}, 27 /* Escape */, 13, 32}) At(50, [this, key](Hwnd h) { sim.PostKeyDown(h, key); });
  At(300, [this](Hwnd h) { sim.PostMouseDown(h, 2); });
  const std::uint32_t closed = RunAndTimeClose(sim, 2000);
  EXPECT_GE(closed, start + 300);
  EXPECT_LT(closed, start + 400);
}

TEST_F(Saver, AfterClosingTheSystemSaverIsOnAndTheCursorVisible) {
  // Both start in the opposite state to the one expected at the end, so the close has to set them
  // and not merely put back what it found.
  sim.SetScreenSaveActiveState(false);  // whatever it was before
  sim.SetCursorCount(-3);
  At(200, [this](Hwnd h) { sim.PostMouseDown(h); });
  RunAndTimeClose(sim, 2000);
  EXPECT_TRUE(sim.ScreenSaveActive());
  EXPECT_GE(sim.CursorCount(), 1);
  EXPECT_EQ(sim.LoadedForms(), 0);
}

struct PasswordCase {
  const char* name;
  std::int32_t platformId;
  std::optional<std::uint32_t> usePassword;
  bool asks;
};

class PasswordOption : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(PasswordOption, OnlyThe9xFamilyWithTheOptionOnAsks) {
  const PasswordCase& c = GetParam();
  SimPlatform sim;
  sim.SetCommandLine("/s");
  sim.SetPlatformId(c.platformId);
  sim.SetUserDword("Control Panel\\Desktop", "ScreenSaveUsePassword", c.usePassword);
  sim.At(sim.Now() + 100, [&sim] { sim.PostMouseDown(sim.FindWindow(kSaverTitle)); });
  EXPECT_NE(RunAndTimeClose(sim, 1000), 0u);
  EXPECT_EQ(sim.PasswordChecks(), c.asks ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordOption,
    ::testing::Values(PasswordCase{"nt_with_option", platform::VER_PLATFORM_WIN32_NT, 1, false},
                      PasswordCase{"9x_with_option", platform::VER_PLATFORM_WIN32_WINDOWS, 1, true},
                      PasswordCase{"9x_option_zero", platform::VER_PLATFORM_WIN32_WINDOWS, 0, false},
                      PasswordCase{"9x_option_two", platform::VER_PLATFORM_WIN32_WINDOWS, 2, false},
                      PasswordCase{"9x_no_value", platform::VER_PLATFORM_WIN32_WINDOWS, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Saver, ARefusedPasswordHidesTheCursorAgainAndResetsTheCount) {
  sim.SetPlatformId(platform::VER_PLATFORM_WIN32_WINDOWS);
  sim.SetUserDword("Control Panel\\Desktop", "ScreenSaveUsePassword", 1);
  sim.ScriptPasswordAnswers({false, true});
  for (int i = 1; i <= 4; ++i) MoveAt(100 * i);  // the fourth asks and is refused
  // 99, and -1 below, are values the checks at the end reject, so an action that never ran fails
  // the test.
  int cursorAfterRefusal = 99;
  std::int16_t movesAfterRefusal = 99;
  Program* running = nullptr;
  // Between the fourth move at 400 and the fifth at 500, so the count is seen before another move
  // can raise it.
  At(450, [&](Hwnd) {
    cursorAfterRefusal = sim.CursorCount();
    if (running) movesAfterRefusal = running->svr->MoveCount;
  });
  for (int i = 5; i <= 7; ++i) MoveAt(100 * i);  // three more keep it
  int checksBeforeFourth = -1;
  At(750, [&](Hwnd) { checksBeforeFourth = sim.PasswordChecks(); });
  MoveAt(800);  // the fourth after the refusal asks again, and is accepted
  sim.SetTimeLimit(start + 5000);
  Program program(sim.platform(), testing::IdleUtensils());
  running = &program;
  Main(program);
  sim.RunUntilNoForms();
  EXPECT_LT(cursorAfterRefusal, 0);
  EXPECT_EQ(movesAfterRefusal, 0);
  EXPECT_EQ(checksBeforeFourth, 1);
  EXPECT_EQ(sim.PasswordChecks(), 2);
  EXPECT_EQ(sim.LoadedForms(), 0);
  EXPECT_LT(sim.Now(), start + 1000) << "closed after the accepted password, not at the limit";
}

TEST_F(Saver, EveryCloseRequestPassesThePasswordTest) {
  sim.SetPlatformId(platform::VER_PLATFORM_WIN32_WINDOWS);
  sim.SetUserDword("Control Panel\\Desktop", "ScreenSaveUsePassword", 1);
  sim.ScriptPasswordAnswers({false});
  At(100, [this](Hwnd h) { sim.PostClose(h); });
  EXPECT_EQ(RunAndTimeClose(sim, 600), 0u) << "a refused password keeps the saver";
  EXPECT_EQ(sim.PasswordChecks(), 1);
}

}  // namespace
}  // namespace tolvane::host
