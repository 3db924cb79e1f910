#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

#include "engine/shared.h"
#include "tests/support/utensil_bench.h"
#include "tests/support/utensil_probe.h"
#include "utensils/utensils.h"

namespace tolvane {
namespace {

using platform::Point;
using testing::KeptCanvas;
using testing::PlainSprite;
using testing::UtensilBench;

constexpr Pixel kRed = 0xFF0000, kBlue = 0x0000FF;  // never in the pattern

class MixerTest : public ::testing::Test {
 protected:
  MixerTest() { FrameDelay = 28; }
  ~MixerTest() override { FrameDelay = 28; }
  static void Mix(UtensilBench& bench, platform::Canvas& canvas, int S, int q,
                  const Surface& maskA, const Surface& imageA, const Surface& maskB,
                  const Surface& imageB) {
    RunMixer(bench.run, canvas, S, q, maskA, imageA, maskB, imageB, bench.WorkBuffer,
             bench.SaveBuffer);
  }
  static void MixWithArtwork(UtensilBench& bench, platform::Canvas& canvas, int S, int q) {
    Mix(bench, canvas, S, q, bench.Slot(4), bench.Slot(5), bench.Slot(6), bench.Slot(7));
  }
};

// --- the scramble of one step ---

struct Piece {
  int left, top, srcLeft, srcTop;  // destination from the sprite's corner; source in the block
};
struct ScrambleCase {
  const char* name;
  int S;
  int x, y;  // the sprite's corner at the inspected step
  int blockLeft, blockTop, blockW, blockH, pieceW, pieceH;
  std::vector<Piece> pieces;
};
void PrintTo(const ScrambleCase& c, std::ostream* os) { *os << c.name; }

class MixerScramble : public MixerTest, public ::testing::WithParamInterface<ScrambleCase> {};

// The picture before the step, with the six pieces of its block pasted in order.
std::unique_ptr<Bitmap> Scrambled(const Bitmap& before, const ScrambleCase& c) {
  auto out = testing::Copy(before);
  for (const Piece& p : c.pieces)
    for (int r = 0; r < c.pieceH; ++r)
      for (int k = 0; k < c.pieceW; ++k)
        out->Put(c.x + p.left + k, c.y + p.top + r,
                 before.At(c.x + c.blockLeft + p.srcLeft + k, c.y + c.blockTop + p.srcTop + r));
  return out;
}

TEST_P(MixerScramble, SixPiecesOfTheBlockLandWhereTheTableSays) {
  const ScrambleCase& c = GetParam();
  // Rightwards, never jittering: the corner at step j is (x0 + (j - 1) dx, y0).
  UtensilBench bench(200, 150, std::vector<float>(400, 0.0f));
  KeptCanvas canvas(bench);
  PlainSprite a(73, 88), b(73, 88);  // invisible, so only the scramble changes the picture
  constexpr int j = 40;
  const std::uint32_t stepStart = bench.sim.Now() + 56 * (j - 1);
  std::unique_ptr<Bitmap> before;
  bench.sim.At(stepStart, [&] { before = testing::Copy(canvas.image()); });
  bench.DestroyCanvasAt(stepStart + 1);

  Mix(bench, canvas, c.S, 2, a.mask, a.image, b.mask, b.image);

  ASSERT_TRUE(before);
  const Rect wrong = testing::DiffBounds(canvas.image(), *Scrambled(*before, c));
  EXPECT_TRUE(wrong.Empty()) << "wrong pixels from (" << wrong.left << "," << wrong.top
                             << ") to (" << wrong.right << "," << wrong.bottom << ")";
  // Whatever changed was read from the block grabbed at this step.
  std::set<Pixel> block;
  for (int r = 0; r < c.blockH; ++r)
    for (int k = 0; k < c.blockW; ++k)
      block.insert(RgbOf(before->At(c.x + c.blockLeft + k, c.y + c.blockTop + r)));
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) {
      const Pixel now = RgbOf(canvas.image().At(x, y));
      if (now != RgbOf(before->At(x, y))) {
        EXPECT_TRUE(block.count(now)) << x << "," << y;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(
    BothScales, MixerScramble,
    ::testing::Values(
        // Corner (-73 + 39 * 3, 44): a 15 x 9 block at (x+8, y+83), 6 x 4 pieces.
        ScrambleCase{"full_size", 1, 44, 44, 8, 83, 15, 9, 6, 4,
                     {{13, 82, 9, 1}, {16, 88, 5, 0}, {11, 89, 1, 1},
                      {8, 83, 0, 3}, {7, 87, 3, 5}, {18, 85, 7, 4}}},
        // Corner (-24 + 39, 15): a 5 x 3 block at (x+3, y+28), 2 x 1 pieces.
        ScrambleCase{"scale3", 3, 15, 15, 3, 28, 5, 3, 2, 1,
                     {{4, 27, 3, 0}, {5, 29, 2, 0}, {4, 30, 0, 0},
                      {3, 28, 0, 1}, {2, 29, 1, 2}, {6, 28, 2, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the two frames of a step ---

struct TravelCase {
  const char* name;
  int q;
  int N;
  int alongX, alongY;  // the step per frame
};
void PrintTo(const TravelCase& c, std::ostream* os) { *os << c.name; }

class MixerFrames : public MixerTest, public ::testing::WithParamInterface<TravelCase> {};

TEST_P(MixerFrames, FrameBIsDrawnWhereFrameAWasAndOnlyTheCrossAxisShakes) {
  const TravelCase& c = GetParam();
  UtensilBench bench(200, 150, {}, 7);
  KeptCanvas canvas(bench);
  PlainSprite a(73, 88), b(73, 88);
  a.Mark(0, 0, kRed);
  b.Mark(0, 0, kBlue);
  std::vector<std::optional<Point>> reds, blues;
  canvas.onRefresh = [&](const Bitmap& picture) {
    reds.push_back(testing::FindOnly(picture, kRed));
    blues.push_back(testing::FindOnly(picture, kBlue));
  };

  Mix(bench, canvas, 1, c.q, a.mask, a.image, b.mask, b.image);

  ASSERT_EQ(reds.size(), 2u * c.N) << "two frames per step";
  int seen = 0, shaken = 0;
  for (int k = 0; k < c.N; ++k) {
    const auto& frameA = reds[2 * k];
    EXPECT_FALSE(blues[2 * k]) << "frame B is gone before frame A is drawn, step " << k;
    EXPECT_FALSE(reds[2 * k + 1]) << "frame A is gone before frame B is drawn, step " << k;
    if (!frameA) continue;
    ++seen;
    ASSERT_TRUE(blues[2 * k + 1]) << "step " << k;
    EXPECT_EQ(blues[2 * k + 1]->x, frameA->x) << "step " << k;
    EXPECT_EQ(blues[2 * k + 1]->y, frameA->y) << "step " << k;
    if (k == 0 || !reds[2 * k - 2]) continue;
    const Point prev = *reds[2 * k - 2];
    const int alongMove = c.alongX ? frameA->x - prev.x : frameA->y - prev.y;
    const int acrossMove = c.alongX ? frameA->y - prev.y : frameA->x - prev.x;
    EXPECT_EQ(alongMove, c.alongX + c.alongY) << "step " << k;
    EXPECT_LE(std::abs(acrossMove), 2) << "step " << k;
    if (acrossMove != 0) ++shaken;
  }
  EXPECT_GT(seen, 20);
  EXPECT_GT(shaken, 5) << "the mixer shakes across its path";
}

INSTANTIATE_TEST_SUITE_P(
    EveryDirection, MixerFrames,
    ::testing::Values(TravelCase{"left", 0, 116, -3, 0}, TravelCase{"up", 1, 110, 0, -3},
                      TravelCase{"right", 2, 116, 3, 0}, TravelCase{"down", 3, 110, 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// --- pacing ---

struct PacingCase {
  const char* name;
  std::uint32_t changeAt;  // ms after the pass starts that FrameDelay becomes 50; 0: never
  std::vector<std::int32_t> gaps;  // ms between the refreshes 10 to 14 (step 6 is refreshes 10, 11)
};
void PrintTo(const PacingCase& c, std::ostream* os) { *os << c.name; }

class MixerPacing : public MixerTest, public ::testing::WithParamInterface<PacingCase> {};

TEST_P(MixerPacing, AStepLastsTwoFrameDelaysAndTheSecondWaitReadsTheDelayAfresh) {
  const PacingCase& c = GetParam();
  UtensilBench bench(200, 150);
  KeptCanvas canvas(bench);
  const std::int32_t start = static_cast<std::int32_t>(bench.sim.Now());
  if (c.changeAt) bench.sim.At(bench.sim.Now() + c.changeAt, [] { FrameDelay = 50; });

  MixWithArtwork(bench, canvas, 1, 0);

  const auto& t = canvas.refreshTicks;
  ASSERT_EQ(t.size(), 2u * 116);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(t[i], start + 28 * i) << "refresh " << i;
  std::vector<std::int32_t> gaps;
  for (int i = 10; i < 14; ++i) gaps.push_back(t[i + 1] - t[i]);
  EXPECT_EQ(gaps, c.gaps);
}

INSTANTIATE_TEST_SUITE_P(
    DelayChanges, MixerPacing,
    ::testing::Values(
        // Step 6 starts at 280: frame A, 28 ms later frame B, 28 ms later step 7.
        PacingCase{"steady", 0, {28, 28, 28, 28}},
        // During step 6's first wait: that wait keeps 28, the second half takes the new 50.
        PacingCase{"changed_in_first_wait", 290, {28, 50, 50, 50}},
        // During the second wait: its deadline stands; step 7 runs at 50 + 50.
        PacingCase{"changed_in_second_wait", 320, {28, 28, 50, 50}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the canvas going ---

struct GoneCase {
  const char* name;
  std::uint32_t destroyAt;  // ms after the pass starts
  std::size_t refreshes;
};
void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class MixerCanvasGone : public MixerTest, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(MixerCanvasGone, NothingIsDrawnAfterTheWindowWent) {
  const GoneCase& c = GetParam();
  UtensilBench bench(200, 150);
  KeptCanvas canvas(bench);
  const auto atDestruction = testing::DestroyKeepingPicture(bench, canvas.hwnd(), canvas.image(),
                                                             bench.sim.Now() + c.destroyAt);

  MixWithArtwork(bench, canvas, 1, 2);

  ASSERT_TRUE(*atDestruction);
  EXPECT_EQ(canvas.refreshTicks.size(), c.refreshes);
  EXPECT_TRUE(testing::SamePixels(canvas.image(), **atDestruction));
}

INSTANTIATE_TEST_SUITE_P(
    Waits, MixerCanvasGone,
    ::testing::Values(
        // Step 11 starts at 560; frame A is up, frame B never comes.
        GoneCase{"in_first_wait", 565, 21},
        GoneCase{"in_second_wait", 600, 22}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane
