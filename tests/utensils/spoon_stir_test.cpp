#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/shared.h"
#include "engine/travel.h"
#include "tests/support/spoon_probe.h"
#include "tests/support/utensil_bench.h"
#include "utensils/utensils.h"

namespace tolvane {
namespace {

using platform::Point;
using testing::ProbeFrame;
using testing::SpoonProbe;
using testing::StrokeTry;
using V = SmearVariant;

constexpr float kMaxDraw = 1.0f - 0x1p-24f;
// Draws for F = 3, 4, 5, 6: the limit angles 10.9, 14.1, 17.3 and 20.3.
constexpr float kLimit109 = 0.0f, kLimit141 = 0.25f, kLimit173 = 0.5f, kLimit203 = 0.75f;

// One Spoon Stir pass on a W x H canvas watched by a probe; the draws are the start across the
// travel line, the first leg and the limit, in that order.
struct StirPass {
  StirPass(int W, int H, int S_, int direction, std::vector<float> draws)
      : S(S_), Direction(direction), bench(W, H, std::move(draws)),
        probe(bench.sim, W, H, S_, bench.WorkBuffer, bench.SaveBuffer) {
    // The stroke of a stir frame runs where the spoon stood before the frame's step; the first
    // one where the upright spoon stopped, 8 full-size pixels lower.
    probe.strokeAnchor = [this](const std::vector<ProbeFrame>& f) -> std::optional<Point> {
      if (f.size() < 2 || f.back().tag != SpoonProbe::kTilted || !f[f.size() - 2].at)
        return std::nullopt;
      const ProbeFrame& before = f[f.size() - 2];
      if (before.tag == SpoonProbe::kUpright)
        return Point{before.at->x, before.at->y + Scaled(8, S)};
      return before.at;
    };
  }
  void Go(bool FirstRun = false) {
    RunSpoonStir(bench.run, probe.canvas, S, Direction, probe.upright.mask, probe.upright.image,
                 probe.tilted.mask, probe.tilted.image, bench.WorkBuffer, bench.SaveBuffer,
                 FirstRun);
  }
  std::vector<ProbeFrame> Frames(int tag) const {
    std::vector<ProbeFrame> out;
    for (const ProbeFrame& f : probe.frames)
      if (f.tag == tag) out.push_back(f);
    return out;
  }
  // Upright frames before the first tilted one.
  int FirstLeg() const {
    int n = 0;
    const int frames = static_cast<int>(probe.frames.size());
    while (n < frames && probe.frames[n].tag == SpoonProbe::kUpright) ++n;
    return n;
  }
  int S;
  int Direction;
  testing::UtensilBench bench;
  SpoonProbe probe;
};

std::vector<StrokeTry> EveryWholeShift() {
  std::vector<StrokeTry> tries;
  for (float sigma : {-3.0f, -2.0f, -1.0f, 1.0f, 2.0f, 3.0f})
    for (V v : {V::Down, V::Up})
      for (int R : {3, 4}) tries.push_back({sigma, v, R});
  return tries;
}

struct LimitCase {
  const char* name;
  float draw;
  int outward, inward;
};

class StirLimit : public ::testing::TestWithParam<LimitCase> {};

// The single-precision angle decides the last frames: with 17.3 and 20.3 it steps to a hair
// below 0.3 and the inward spiral has one frame fewer.
TEST_P(StirLimit, WindsOutThenBackInAlongTheMirroredPath) {
  const LimitCase& c = GetParam();
  StirPass pass(320, 240, 1, 0, {0.5f, 0.0f, c.draw});
  pass.probe.tries = EveryWholeShift();
  pass.Go();
  const auto tilted = pass.Frames(SpoonProbe::kTilted);
  ASSERT_EQ(static_cast<int>(tilted.size()), c.outward + c.inward);
  const ProbeFrame& stop = pass.probe.frames[pass.FirstLeg() - 1];
  const Point centre{stop.at->x, stop.at->y + 8};

  std::vector<int> rises;
  for (std::size_t i = 0; i < tilted.size(); ++i) {
    const ProbeFrame& f = tilted[i];
    ASSERT_TRUE(f.checked && f.at);
    ASSERT_FALSE(f.strokes.empty()) << "every stir frame is one stroke, frame " << i;
    // Where the stroke ran: the centre, then where the spoon stood before the frame's step.
    const Point from = i == 0 ? centre : *tilted[i - 1].at;
    const bool fromOutwardPath = static_cast<int>(i) <= c.outward;
    for (const StrokeTry& t : f.strokes) {
      ASSERT_EQ(t.R, f.strokes[0].R) << "one rise per frame";
      // The shift points left above the centre and right below it; the variant is down on the
      // left of the centre on the outward path and on the right on the inward one.
      if (from.y != centre.y) {
        EXPECT_EQ(t.sigma < 0, from.y < centre.y) << i;
      }
      if (from.x != centre.x) {
        EXPECT_EQ(t.variant == V::Down, fromOutwardPath ? from.x < centre.x : from.x > centre.x)
            << i;
      }
    }
    rises.push_back(f.strokes[0].R);
  }
  std::vector<int> expected(c.outward, 4);
  expected.insert(expected.end(), c.inward, 3);
  EXPECT_EQ(rises, expected) << "rise 4 winding out, 3 winding in";

  // Winding in retraces the outward positions mirrored about the centre, back to the angle 0.3
  // or, when the limit leaves one frame more, to the centre itself.
  for (int i = 0; i < c.inward; ++i) {
    const int j = c.outward - 2 - i;
    const Point want = j >= 0 ? Point{2 * centre.x - tilted[j].at->x, tilted[j].at->y} : centre;
    EXPECT_EQ(tilted[c.outward + i].at->x, want.x) << "inward frame " << i;
    EXPECT_EQ(tilted[c.outward + i].at->y, want.y) << "inward frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(FourLimits, StirLimit,
                         ::testing::Values(LimitCase{"limit10_9", kLimit109, 37, 37},
                                           LimitCase{"limit14_1", kLimit141, 47, 47},
                                           LimitCase{"limit17_3", kLimit173, 58, 57},
                                           LimitCase{"limit20_3", kLimit203, 68, 67}),
                         [](const auto& info) { return std::string(info.param.name); });

struct GeometryCase {
  const char* name;
  int S, direction;
  Point firstStirOffset;  // from where the upright spoon stopped
  Point step;
  int N;
};

class StirGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(StirGeometry, StirsFromWhereTheSpoonStopsAndResumesThereOnTheSameLine) {
  const GeometryCase& c = GetParam();
  StirPass pass(320, 240, c.S, c.direction, {0.5f, 0.3f, kLimit173});
  pass.probe.tries = {{3, V::Down, 4}, {3, V::Up, 4}, {-3, V::Down, 4}};
  pass.Go();
  const auto& frames = pass.probe.frames;
  const int K = pass.FirstLeg();
  ASSERT_GT(K, 0);
  ASSERT_EQ(static_cast<int>(frames.size()), c.N + 58 + 57);
  ASSERT_TRUE(frames[K - 1].at && frames[K].at && frames[K + 115].at);

  // The first stir frame: a = 0 strokes with sigma +3, down, where the upright spoon stopped
  // (8 full-size pixels lower), and the spoon is drawn at the angle 0.3.
  const Point stop = *frames[K - 1].at;
  EXPECT_EQ(frames[K].at->x, stop.x + c.firstStirOffset.x);
  EXPECT_EQ(frames[K].at->y, stop.y + c.firstStirOffset.y);
  ASSERT_TRUE(frames[K].checked);
  ASSERT_EQ(frames[K].strokes.size(), 1u);
  EXPECT_EQ(frames[K].strokes[0].sigma, 3.0f);
  EXPECT_EQ(frames[K].strokes[0].variant, V::Down);

  // The upright spoon covers one straight line of N steps, resuming where it stopped.
  const Point resumed = *frames[K + 115].at;
  EXPECT_EQ(resumed.x, stop.x + c.step.x);
  EXPECT_EQ(resumed.y, stop.y + c.step.y);
  for (std::size_t i = 1; i < frames.size(); ++i) {
    if (frames[i].tag != SpoonProbe::kUpright) continue;
    EXPECT_TRUE(frames[i].changed.Empty()) << "travel leaves the picture alone, frame " << i;
    const ProbeFrame& prev =
        frames[i - 1].tag == SpoonProbe::kUpright ? frames[i - 1] : frames[K - 1];
    if (prev.at && frames[i].at) {
      EXPECT_EQ(frames[i].at->x - prev.at->x, c.step.x) << i;
      EXPECT_EQ(frames[i].at->y - prev.at->y, c.step.y) << i;
    }
  }
  // Nothing of either spoon stays on the canvas.
  const Bitmap& img = pass.probe.canvas.image();
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(BlueOf(img.At(x, y)) & 1, 1) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(
    BothScales, StirGeometry,
    ::testing::Values(GeometryCase{"scale1_left", 1, 0, {-1, 8}, {-3, 0}, 151},
                      GeometryCase{"scale1_up", 1, 1, {-1, 8}, {0, -3}, 148},
                      GeometryCase{"scale3_left", 3, 0, {0, 3}, {-1, 0}, 364},
                      GeometryCase{"scale3_down", 3, 3, {0, 3}, {0, 1}, 308}),
    [](const auto& info) { return std::string(info.param.name); });

struct FirstRunCase {
  const char* name;
  Point cursor;
  bool firstRun;
  float legDraw;
  int direction;  // chosen and written back
  int N, K;
  Point start;    // the first drawn position
};

class StirFirstRun : public ::testing::TestWithParam<FirstRunCase> {};

TEST_P(StirFirstRun, StartsAtTheCursorAndHeadsForTheFartherEdge) {
  const FirstRunCase& c = GetParam();
  StirPass pass(800, 600, 1, 1, {0.5f, c.legDraw, kLimit109});
  pass.bench.sim.SetCursorPos(c.cursor);
  pass.Go(c.firstRun);
  EXPECT_EQ(pass.Direction, c.direction);
  const auto upright = pass.Frames(SpoonProbe::kUpright);
  const int drawnAtCursor = c.firstRun ? 1 : 0;
  EXPECT_EQ(static_cast<int>(upright.size()), drawnAtCursor + c.N) << "N travel frames";
  EXPECT_EQ(pass.FirstLeg(), drawnAtCursor + c.K) << "K travel frames before the stir";
  ASSERT_TRUE(upright[0].at && upright[1].at);
  EXPECT_EQ(upright[0].at->x, c.start.x);
  EXPECT_EQ(upright[0].at->y, c.start.y);
  const int steps[4][2] = {{-3, 0}, {0, -3}, {3, 0}, {0, 3}};
  EXPECT_EQ(upright[1].at->x - upright[0].at->x, steps[c.direction][0]);
  EXPECT_EQ(upright[1].at->y - upright[0].at->y, steps[c.direction][1]);
}

INSTANTIATE_TEST_SUITE_P(
    On800x600, StirFirstRun,
    ::testing::Values(
        // D = 700 > E = 300: rightwards; K spans 65 to 192.
        FirstRunCase{"left_half_shortest_leg", {100, 300}, true, 0.0f, 2, 256, 65, {100, 300}},
        FirstRunCase{"left_half_longest_leg", {100, 300}, true, kMaxDraw, 2, 256, 192, {100, 300}},
        // x = W/2 is not beyond the middle: D = 400 >= E = 300, rightwards.
        FirstRunCase{"centre", {400, 300}, true, 0.0f, 2, 156, 40, {400, 300}},
        // D = E = 500: a tie travels sideways.
        FirstRunCase{"tie", {500, 100}, true, 0.0f, 0, 189, 48, {500, 100}},
        FirstRunCase{"right_half", {700, 300}, true, 0.0f, 0, 256, 65, {700, 300}},
        // Within 16 pixels of the top or bottom: vertical whatever D is.
        FirstRunCase{"near_top", {100, 10}, true, 0.0f, 3, 231, 59, {100, 10}},
        FirstRunCase{"top_bound_is_strict", {100, 16}, true, 0.0f, 3, 229, 58, {100, 16}},
        FirstRunCase{"near_bottom", {700, 590}, true, 0.0f, 1, 231, 59, {700, 590}},
        // Later passes enter from outside as every utensil does, keeping the drawn direction.
        FirstRunCase{"not_first", {100, 300}, false, 0.0f, 1, 268, 68, {384, 697}}),
    [](const auto& info) { return std::string(info.param.name); });

struct DestroyCase {
  const char* name;
  std::size_t afterFrame;  // the canvas goes during this frame's wait
};

class StirCanvasGone : public ::testing::TestWithParam<DestroyCase> {};

// 320 x 240, leftwards, limit 10.9: frames 0-38 travel, 39-75 wind out, 76-112 wind in,
// 113-224 travel on.
TEST_P(StirCanvasGone, EndsThePassWithNothingMoreDrawn) {
  const DestroyCase& c = GetParam();
  StirPass pass(320, 240, 1, 0, {0.5f, 0.0f, kLimit109});
  auto& sim = pass.bench.sim;
  std::unique_ptr<Bitmap> atDestruction;
  std::int32_t destroyedAt = 0;
  pass.probe.onFrame = [&](const std::vector<ProbeFrame>& frames) {
    if (frames.size() != c.afterFrame + 1) return;
    sim.Post([&] {
      atDestruction = testing::Copy(pass.probe.canvas.image());
      destroyedAt = sim.GetTickCount();
      sim.DestroyWindow(pass.probe.canvas.hwnd());
    });
  };
  pass.Go();
  ASSERT_TRUE(atDestruction);
  EXPECT_EQ(pass.probe.frames.size(), c.afterFrame + 1);
  EXPECT_TRUE(testing::SamePixels(pass.probe.canvas.image(), *atDestruction));
  EXPECT_EQ(sim.GetTickCount(), destroyedAt) << "returns at once";
}

INSTANTIATE_TEST_SUITE_P(
    EveryPhase, StirCanvasGone,
    ::testing::Values(DestroyCase{"first_leg", 10}, DestroyCase{"last_travel_before_stir", 38},
                      DestroyCase{"winding_out", 50}, DestroyCase{"last_outward", 75},
                      DestroyCase{"winding_in", 90}, DestroyCase{"last_inward", 112},
                      DestroyCase{"second_leg", 150}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane
