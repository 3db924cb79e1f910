/*
 * Runs Spoon Smear passes on a simulated bench and checks them through the frames a probe records.
 * SmearPass ties bench, probe and spoon together; a test builds one, sets the probe's stroke
 * candidates or frame callback if it needs them, calls Go, and then reads probe.frames. One
 * parameterised test pins the path and frame count, another ties the strokes to the spoon's
 * movement, and the last destroys the canvas in mid-pass. Candidates and callbacks must be in
 * place before Go, since the whole pass runs inside that call.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/shared.h"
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

// One Spoon Smear pass on a 320 x 240 canvas watched by a probe; the draws are the start across
// the travel line and the phase.
struct SmearPass {
  SmearPass(int S_, int direction, float phaseDraw)
      : S(S_), Direction(direction), bench(320, 240, {0.5f, phaseDraw}),
        probe(bench.sim, 320, 240, S_, bench.WorkBuffer, bench.SaveBuffer) {
    // The stroke runs at the spoon's new position.
    probe.strokeAnchor = [](const std::vector<ProbeFrame>& f) { return f.back().at; };
  }
  void Go() {
    RunSpoonSmear(bench.run, probe.canvas, S, Direction, probe.tilted.mask, probe.tilted.image,
                  bench.WorkBuffer, bench.SaveBuffer);
  }
  // Declaration order matters: probe is built from bench's simulator and buffers, so bench must
  // come first. Directions 0 to 3 are left, up, right and down, which makes an even number
  // sideways travel.
  int S, Direction;
  testing::UtensilBench bench;
  SpoonProbe probe;
};

struct WeaveCase {
  const char* name;
  int S, direction;
  float phaseDraw;
  Point start;  // P3's start for 94 x 63 with the draw 0.5
  // Positive offsets point down when travel is sideways and right when it is vertical.
  std::array<int, 11> across;  // the first frames' offsets from the start across the line
  int N;
};

class SmearWeave : public ::testing::TestWithParam<WeaveCase> {};

TEST_P(SmearWeave, WeavesAcrossTheLineFromTheFirstFrameAndRunsExactlyNFrames) {
  const WeaveCase& c = GetParam();
  SmearPass pass(c.S, c.direction, c.phaseDraw);
  pass.Go();
  const auto& frames = pass.probe.frames;
  // This has to stop the test on a mismatch, because the loop below indexes the first 11 frames
  // unchecked.
  ASSERT_EQ(static_cast<int>(frames.size()), c.N);
  const bool sideways = c.direction % 2 == 0;
  const int step = c.S == 1 ? 3 : 1;
  for (int i = 0; i < 11; ++i) {
    ASSERT_TRUE(frames[i].at) << i;
    // Frame 0 is already one step past the start, hence i + 1. For scale1_left_m0 it is expected
    // at x = 414 - 3 = 411 and y = 104 + 6 = 110. The along distance is subtracted, so the cases
    // here must travel left or up.
    const int along = (i + 1) * step;
    if (sideways) {
      EXPECT_EQ(frames[i].at->x, c.start.x - along) << "frame " << i;
      EXPECT_EQ(frames[i].at->y, c.start.y + c.across[i]) << "frame " << i;
    } else {
      EXPECT_EQ(frames[i].at->x, c.start.x + c.across[i]) << "frame " << i;
      EXPECT_EQ(frames[i].at->y, c.start.y - along) << "frame " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    BothScales, SmearWeave,
    ::testing::Values(
        WeaveCase{"scale1_left_m0", 1, 0, 0.0f, {414, 104},
                  {6, 11, 16, 20, 24, 26, 28, 28, 27, 25, 23}, 170},
        WeaveCase{"scale1_up_m0", 1, 1, 0.0f, {136, 303},
                  {6, 11, 16, 20, 24, 26, 28, 28, 27, 25, 23}, 123},
        WeaveCase{"scale3_left_m0", 3, 0, 0.0f, {351, 114}, {2, 4, 5, 7, 8, 9, 9, 9, 9, 8, 8}, 384},
        WeaveCase{"scale3_up_m0", 3, 1, 0.0f, {152, 261}, {2, 4, 5, 7, 8, 9, 9, 9, 9, 8, 8}, 283},
        // The draw 0.5 gives m = 15 at Scale 1 and 5 at Scale 3: the weave starts further on.
        WeaveCase{"scale1_left_m15", 1, 0, 0.5f, {414, 104},
                  {-2, -7, -12, -17, -21, -24, -27, -28, -28, -27, -25}, 170},
        // 0.69 * 30 = 20.7 rounds to m = 21.
        WeaveCase{"scale1_left_m21", 1, 0, 0.69f, {414, 104},
                  {-27, -28, -28, -27, -25, -22, -18, -13, -8, -2, 3}, 170},
        WeaveCase{"scale3_up_m5", 3, 1, 0.5f, {152, 261}, {9, 9, 9, 9, 8, 8, 6, 5, 3, 1, -1}, 283}),
    [](const auto& info) { return std::string(info.param.name); });

struct RuleCase {
  const char* name;
  int direction;
  int N;
};

class SmearRules : public ::testing::TestWithParam<RuleCase> {};

// The shift points the way the spoon moves horizontally and the variant the way it moves
// vertically: fixed along the travel, following the weave across it.
TEST_P(SmearRules, EveryFrameStrokesAtTheNewPlaceTheWayTheSpoonMoves) {
  const RuleCase& c = GetParam();
  SmearPass pass(1, c.direction, 0.0f);
  // Offers 6 x 2 x 2 = 24 candidate strokes. Rise 3 is among them so that a wrong rise shows up as
  // a failed comparison with 4 below.
  for (float sigma : {-3.0f, -2.0f, -1.0f, 1.0f, 2.0f, 3.0f})
    for (V v : {V::Down, V::Up})
      for (int R : {3, 4}) pass.probe.tries.push_back({sigma, v, R});
  pass.Go();
  const auto& frames = pass.probe.frames;
  EXPECT_EQ(static_cast<int>(frames.size()), c.N);
  int checked = 0;
  // Starts at 1 because the movement is the difference from the frame before.
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const ProbeFrame& f = frames[i];
    if (!f.checked) continue;
    ++checked;
    ASSERT_FALSE(f.strokes.empty()) << "frame " << i << " is one stroke at the new place";
    ASSERT_TRUE(f.at && frames[i - 1].at) << i;
    const int moveX = f.at->x - frames[i - 1].at->x, moveY = f.at->y - frames[i - 1].at->y;
    for (const StrokeTry& t : f.strokes) {
      EXPECT_EQ(t.R, 4) << i;
      switch (c.direction) {
        case 0: EXPECT_LT(t.sigma, 0) << i; break;
        case 2: EXPECT_GT(t.sigma, 0) << i; break;
        case 1: EXPECT_EQ(t.variant, V::Up) << i; break;
        case 3: EXPECT_EQ(t.variant, V::Down) << i; break;
      }
      // Zero movement must allow both signs: at the crest of the weave two frames share an offset,
      // as with 28 and 28 in scale1_left_m0, and no direction can be read from them.
      if (c.direction % 2 == 0)
        EXPECT_TRUE(t.variant == V::Down ? moveY >= 0 : moveY <= 0) << i;
      else
        EXPECT_TRUE(t.sigma > 0 ? moveX >= 0 : moveX <= 0) << i;
    }
  }
  // Skipped frames assert nothing, so this keeps the test from passing on too few. With N = 170 at
  // least 86 frames must have been checked.
  EXPECT_GT(checked, c.N / 2) << "most frames stroke where the probe sees all of it";
}

INSTANTIATE_TEST_SUITE_P(FourDirections, SmearRules,
                         ::testing::Values(RuleCase{"left", 0, 170}, RuleCase{"up", 1, 123},
                                           RuleCase{"right", 2, 170}, RuleCase{"down", 3, 123}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SmearCanvasGone, EndsThePassWithNothingMoreDrawn) {
  SmearPass pass(1, 2, 0.0f);
  auto& sim = pass.bench.sim;
  std::unique_ptr<Bitmap> atDestruction;
  pass.probe.onFrame = [&](const std::vector<ProbeFrame>& frames) {
    // The equality makes the callback act once, at the sixtieth frame. The destruction is posted
    // rather than done here, and the image is copied just before the window goes.
    if (frames.size() != 60) return;
    sim.Post([&] {
      atDestruction = testing::Copy(pass.probe.canvas.image());
      sim.DestroyWindow(pass.probe.canvas.hwnd());
    });
  };
  pass.Go();
  // Proves that the posted work ran, and guards the dereference below.
  ASSERT_TRUE(atDestruction);
  EXPECT_EQ(pass.probe.frames.size(), 60u);
  EXPECT_TRUE(testing::SamePixels(pass.probe.canvas.image(), *atDestruction));
}

}  // namespace
}  // namespace tolvane
