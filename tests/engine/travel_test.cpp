/*
 * Checks how a sprite is placed, moved and timed on a canvas, with a simulated clock and scripted
 * random draws so that positions, frame counts and waits can be compared exactly. A pass goes
 * through BeginPass, PlaceStart and TravelFrames in that order, since the frames need the start,
 * step and count that placement leaves in it. The WaitFrame tests share a fixture and the global
 * FrameDelay, which has to be put back after a test changes it.
 */
#include "engine/travel.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/shared.h"
#include "tests/support/sim_env.h"

namespace tolvane {
namespace {

using platform::ScriptedRandom;
using platform::sim::SimPlatform;

// The largest draw the random source can give.
constexpr float kMaxDraw = 1.0f - 0x1p-24f;

// One worked placement: canvas, scale, sprite size, q and the draw go in, and the fields from x0
// on are expected back. In the table q of 0, 1, 2 and 3 goes with left, up, right and down.
struct PlaceCase {
  const char* name;
  int W, H, S, w, h, q;
  float draw;
  int x0, y0, dx, dy, N;
};

class StartPlacement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(StartPlacement, StartsOutsideTheEntryEdgeAndEndsBeyondTheFarOne) {
  const PlaceCase& c = GetParam();
  SimPlatform sim(c.W, c.H);
  testing::CanvasWindow canvas(sim, c.W, c.H);
  ScriptedRandom rnd({c.draw});
  tolvane::Run run{sim.platform(), rnd};
  Pass pass = BeginPass(run, canvas.canvas());
  PlaceStart(run, pass, c.w, c.h, c.S, c.q);
  EXPECT_EQ(rnd.Used(), 1u) << "one draw, across the direction of travel";
  EXPECT_EQ(pass.x, c.x0);
  EXPECT_EQ(pass.y, c.y0);
  EXPECT_EQ(pass.dx, c.dx);
  EXPECT_EQ(pass.dy, c.dy);
  EXPECT_EQ(pass.N, c.N);
  // The last frame's sprite lies wholly beyond the opposite edge.
  const int ws = Scaled(c.w, c.S), hs = Scaled(c.h, c.S);
  // Frame N stands at start plus N steps. For spoon_up_tie_to_even that is 700 - 3 * 268 = -104,
  // and with a height of 100 the lower edge is at -4, above the canvas.
  const int xl = pass.x + pass.N * pass.dx, yl = pass.y + pass.N * pass.dy;
  EXPECT_TRUE(xl + ws <= 0 || xl >= c.W || yl + hs <= 0 || yl >= c.H) << xl << "," << yl;
}

// In the shallow case half the sprite is 25 and one and a half are 75, so the room is 40 - 75 =
// -35; half of that floors from -17.5 to -18 and 25 - 18 = 7, where truncation would give 8.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, StartPlacement,
    ::testing::Values(
        // Shaker on 800 x 600 travelling left: first draw at 845, last at 848 - 900 = -52.
        PlaceCase{"shaker_left_lowest", 800, 600, 1, 48, 50, 0, 0.0f, 848, 25, -3, 0, 300},
        PlaceCase{"shaker_left_highest", 800, 600, 1, 48, 50, 0, kMaxDraw, 848, 549, -3, 0, 300},
        // Preview 200 wide, travelling right: drawn 16 x 17, last frame at -16 + 233 = 217.
        PlaceCase{"shaker_right_scale3", 200, 150, 3, 48, 50, 2, 0.5f, -16, 70, 1, 0, 233},
        PlaceCase{"spoon_up_tie_to_even", 800, 600, 1, 65, 100, 1, 0.0f, 32, 700, 0, -3, 268},
        PlaceCase{"spoon_down_scale3", 267, 200, 3, 65, 100, 3, 0.0f, 11, -33, 0, 1, 268},
        // Too shallow for one and a half sprites: the floor of a negative product still places it.
        PlaceCase{"shallow_canvas", 300, 40, 1, 48, 50, 2, 0.5f, -48, 7, 3, 0, 133}),
    [](const auto& info) { return std::string(info.param.name); });

// Scaled rounds to the nearest whole number: 2 / 3 becomes 1 and 1 / 3 becomes 0, on both sides of
// zero. Truncation would lose the -2 and 2 as well.
TEST(Jitter, AtScaleThreeSmallValuesRoundToNothing) {
  const int shaker[] = {-1, -1, 0, 0, 0, 1, 1};  // v = -3 .. 3
  for (int v = -3; v <= 3; ++v) EXPECT_EQ(Scaled(v, 3), shaker[v + 3]) << v;
  const int mixer[] = {-1, 0, 0, 0, 1};  // v = -2 .. 2
  for (int v = -2; v <= 2; ++v) EXPECT_EQ(Scaled(v, 3), mixer[v + 2]) << v;
  for (int v = -1; v <= 1; ++v) EXPECT_EQ(Scaled(v, 3), 0) << v;
}

// A quarter of 347 is 86.75 and three quarters are 260.25; the lowest draw gives 88 and the
// highest 261. The calls take the script in order, so draws and expectations must stay aligned.
TEST(SplitLength, FirstLegIsBetweenAQuarterAndThreeQuarters) {
  SimPlatform sim;
  ScriptedRandom rnd({0.0f, kMaxDraw, 0.0f, 0.0f});
  tolvane::Run run{sim.platform(), rnd};
  EXPECT_EQ(SplitLength(run, 347), 88);
  EXPECT_EQ(SplitLength(run, 347), 261);
  EXPECT_EQ(SplitLength(run, 1), 1) << "K = N: no second leg";
  EXPECT_EQ(SplitLength(run, 2), 2);
}

class FrameWait : public ::testing::Test {
 protected:
  // FrameDelay outlives each test, so it is set on entry and again on exit; otherwise the 84 set
  // by one test would leak into later ones.
  FrameWait() : canvas(sim, 50, 50) { FrameDelay = 28; }
  ~FrameWait() override { FrameDelay = 28; }
  std::int32_t Tick() { return sim.GetTickCount(); }
  SimPlatform sim;
  testing::CanvasWindow canvas;
  ScriptedRandom rnd{{}};
  // Run is built from sim and rnd, so it has to be declared after them.
  tolvane::Run run{sim.platform(), rnd};
};

// The second wait adds its extra 750 to the delay: 28 + 750 = 778 after the first one ended.
TEST_F(FrameWait, EndsAtTheDeadlineSleepingInsteadOfPolling) {
  const std::int32_t t0 = Tick();
  EXPECT_EQ(WaitFrame(run, canvas.form->hwnd(), t0, 0), 28);
  EXPECT_EQ(Tick(), t0 + 28);
  EXPECT_LE(sim.Waits(), 2) << "with nothing happening the wait sleeps once";
  EXPECT_EQ(sim.Pumps(), 2) << "one pump after the sleep and one more before leaving";
  WaitFrame(run, canvas.form->hwnd(), Tick(), 750);
  EXPECT_EQ(Tick(), t0 + 28 + 778);
}

// Each handler notes the time it ran. A wait that slept through to the deadline and pumped only
// then would record 28 four times.
TEST_F(FrameWait, HandlesEveryEventAsItArrives) {
  const std::int32_t t0 = Tick();
  std::vector<std::int32_t> handled;
  for (int ms : {3, 9, 9, 20}) sim.After(ms, [&] { handled.push_back(Tick() - t0); });
  WaitFrame(run, canvas.form->hwnd(), t0, 0);
  EXPECT_EQ(handled, (std::vector<std::int32_t>{3, 9, 9, 20}));
  EXPECT_EQ(Tick(), t0 + 28);
}

// The delay is fixed when a wait begins, so the change at 10 ms neither moves the deadline at 28
// nor alters the returned value.
TEST_F(FrameWait, ADelayChangedDuringAWaitAppliesToTheNextOne) {
  const std::int32_t t0 = Tick();
  sim.After(10, [] { FrameDelay = 84; });
  EXPECT_EQ(WaitFrame(run, canvas.form->hwnd(), t0, 0), 28);
  EXPECT_EQ(Tick(), t0 + 28);
  const std::int32_t t1 = Tick();
  EXPECT_EQ(WaitFrame(run, canvas.form->hwnd(), t1, 0), 84);
  EXPECT_EQ(Tick(), t1 + 84);
}

TEST_F(FrameWait, ACanvasDestroyedDuringTheWaitEndsItAtOnce) {
  const std::int32_t t0 = Tick();
  const Hwnd hwnd = canvas.form->hwnd();
  sim.After(5, [&] { sim.DestroyWindow(hwnd); });
  const int pumps = sim.Pumps();
  WaitFrame(run, hwnd, t0, 500);
  EXPECT_EQ(Tick(), t0 + 5);
  EXPECT_EQ(sim.Pumps() - pumps, 2) << "the pump that destroyed it, then one more";
}

// The frame is already 12 ms late here. The single pump still lets pending events through, so slow
// drawing can't starve them.
TEST_F(FrameWait, DrawingSlowerThanTheDelayGetsOnePumpAndNoWait) {
  const std::int32_t t0 = Tick();
  sim.Advance(40);
  const int waits = sim.Waits(), pumps = sim.Pumps();
  WaitFrame(run, canvas.form->hwnd(), t0, 0);
  EXPECT_EQ(sim.Waits(), waits);
  EXPECT_EQ(sim.Pumps(), pumps + 1);
  EXPECT_EQ(Tick(), t0 + 40);
}

// The starts lie just before the signed limit or the unsigned wrap: 0xFFFFFFF0 + 28 comes out as
// 12. Comparing absolute ticks would end such waits early or far too late; the expected sum is
// unsigned, so it wraps the same way.
TEST_F(FrameWait, WaitsAcrossTheTickWrapEndOnTime) {
  for (std::uint32_t start : {0x7FFFFFF0u, 0xFFFFFFF0u, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
    sim.SetNow(start);
    const std::int32_t t0 = Tick();
    WaitFrame(run, canvas.form->hwnd(), t0, 0);
    EXPECT_EQ(sim.Now(), start + 28) << std::hex << start;
  }
}

TEST(TravelFrames, APassOfNFramesRestoresThePictureAndRefreshesOncePerFrame) {
  SimPlatform sim(200, 150);
  testing::CanvasWindow canvas(sim, 200, 150);
  testing::FillPattern(canvas.image());
  auto before = testing::Copy(canvas.image());
  testing::Painted mask(48, 50), image(48, 50, 1), work(122, 122), save(122, 122);
  mask.bitmap->Fill(0);  // a solid block
  ScriptedRandom rnd({0.3f});
  tolvane::Run run{sim.platform(), rnd};
  Pass pass = BeginPass(run, canvas.canvas());
  PlaceStart(run, pass, 48, 50, 1, 2);
  const std::uint32_t t = sim.Now();
  TravelFrames(run, canvas.canvas(), pass, pass.N, 48, 50, 1, mask.dc, image.dc, work.dc, save.dc);
  EXPECT_EQ(sim.Find(canvas.form->hwnd())->refreshes, pass.N);
  EXPECT_EQ(sim.Now() - t, static_cast<std::uint32_t>(pass.N * FrameDelay));
  EXPECT_TRUE(testing::SamePixels(canvas.image(), *before)) << "nothing of the sprite stays";
  TravelFrames(run, canvas.canvas(), pass, 0, 48, 50, 1, mask.dc, image.dc, work.dc, save.dc);
  TravelFrames(run, canvas.canvas(), pass, -5, 48, 50, 1, mask.dc, image.dc, work.dc, save.dc);
  EXPECT_EQ(sim.Find(canvas.form->hwnd())->refreshes, pass.N) << "a leg of 0 or fewer frames is none";
}

}  // namespace
}  // namespace tolvane
