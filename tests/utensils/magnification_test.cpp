// Magnification on a HiDPI screen: Scale 1/k must draw every utensil k times its full size, with
// the artwork enlarged pixel for pixel, the same draws and the same frame timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "engine/compositing.h"
#include "engine/driver.h"
#include "engine/shared.h"
#include "engine/travel.h"
#include "host/program.h"
#include "tests/support/fake_utensils.h"
#include "tests/support/sim_env.h"
#include "tests/support/utensil_bench.h"
#include "utensils/utensils.h"

namespace tolvane {

// GoogleTest looks this up through the argument's own namespace, so it stands outside the unnamed
// namespace below. A failed comparison then prints a readable ratio such as 3/2.
void PrintTo(const ScaleRatio& s, std::ostream* os) { *os << s.num << "/" << s.den; }

namespace {

ScaleRatio Magnified(int k) { return ScaleRatio(1).Magnified(k); }

// `small` with every pixel made a k x k block.
void EnlargeInto(const Bitmap& small, int k, Bitmap& big) {
  // The loop runs over `big` and divides back, so `big` may be at most k times `small` in each
  // direction. With k = 3, columns 3 to 5 all read column 1.
  for (int y = 0; y < big.Height(); ++y)
    for (int x = 0; x < big.Width(); ++x) big.Put(x, y, small.At(x / k, y / k));
  big.TakeDirty();
}

// The first pixel of `big` that is not `small` enlarged k times, or nothing.
std::optional<platform::Point> FirstNotEnlarged(const Bitmap& big, const Bitmap& small, int k) {
  // Rows are scanned from the top, so the point returned is the topmost miss and the leftmost in
  // its row, in `big`'s pixels. Only the RGB part counts.
  for (int y = 0; y < big.Height(); ++y)
    for (int x = 0; x < big.Width(); ++x)
      if (RgbOf(big.At(x, y)) != RgbOf(small.At(x / k, y / k))) return platform::Point{x, y};
  return std::nullopt;
}

// ---- The divisor itself ----

TEST(ScaleRatio, WholeDivisorsDivideToTheSameDoubleAndMagnifiedOnesExactly) {
  // EXPECT_EQ on doubles is exact, so negatives, fractions and products with no short binary form
  // are included to expose a difference in the last bit.
  const double values[] = {0, 1, 2, 3, 8, 16, 24, 49, 59.5, 81, 122, -3, -1.5, 0.1f, 1.7320508f,
                           28 * 0.9995736030415051, 30 * 0.999999940395355, 2 * 20.1 * -0.27};
  for (double v : values) {
    EXPECT_EQ(v / ScaleRatio(1), v) << v;
    EXPECT_EQ(v / ScaleRatio(3), v / 3) << v;
    EXPECT_EQ(v / Magnified(2), v * 2) << v;
    EXPECT_EQ(v / Magnified(3), v * 3) << v;
    // The order matters: multiplying first and dividing once can round differently from v / 3 * 2.
    EXPECT_EQ(v / ScaleRatio(3).Magnified(2), v * 2 / 3) << v;
  }
  // Ratios compare in lowest terms: 3 magnified by 3 is 3/3, equal to 1, and 6/4 below is 3/2.
  EXPECT_EQ(ScaleRatio(3).Magnified(3), ScaleRatio(1));
  EXPECT_EQ(ScaleRatio(1).Magnified(0), ScaleRatio(1)) << "no magnification below one";
  EXPECT_EQ(ScaleRatio::Of(6, 4), ScaleRatio(3).Magnified(2));
  EXPECT_TRUE(Magnified(2).Enlarges());
  EXPECT_FALSE(ScaleRatio(3).Magnified(2).Enlarges());
}

TEST(ScaleRatio, PixelSidesAndBuffersFollowTheMagnification) {
  struct Case {
    ScaleRatio S;
    int pixelSide, bufferSide;
  };
  // Buffers grow with the enlargement but never drop below 122 in these cases: 3/2 would need only
  // about 81 and still gets 122. At 3/4 the side is 122 * 4 / 3 = 162.67, rounded up to 163, while
  // a pixel's side stays at the whole part of 4/3, which is 1.
  const Case cases[] = {{1, 1, 122},           {3, 1, 122},
                        {Magnified(2), 2, 244}, {Magnified(3), 3, 366},
                        {ScaleRatio(3).Magnified(2), 1, 122}, {ScaleRatio(3).Magnified(4), 1, 163}};
  for (const Case& c : cases) {
    EXPECT_EQ(PixelSide(c.S), c.pixelSide) << c.S.num << "/" << c.S.den;
    EXPECT_EQ(BufferSide(c.S), c.bufferSide) << c.S.num << "/" << c.S.den;
  }
}

TEST(ScaleRatio, FullScreenAndPreviewScalesComeFromTheScreensMagnification) {
  platform::sim::SimPlatform sim;
  for (int k : {1, 2, 3, 4}) {
    sim.SetMagnification(k);
    EXPECT_EQ(FullScreenScale(sim.platform()), Magnified(k)) << k;
    EXPECT_EQ(PreviewScale(sim.platform()), ScaleRatio(3).Magnified(k)) << k;
  }
}

TEST(ScaleRatio, MonitorScaleFactorsRoundToWholeMagnifications) {
  // Halves round up, so 1.5 gives 2 and 2.5 gives 3, while 2.49 stays at 2. Zero, negative and
  // sub-one factors give 1, and so does 1e300, which no int could hold.
  const std::pair<double, int> cases[] = {{0, 1},   {0.5, 1}, {1, 1},   {1.25, 1},
                                          {1.5, 2}, {2, 2},   {2.49, 2}, {2.5, 3},
                                          {3, 3},   {-2, 1},  {1e300, 1}};
  for (auto [factor, k] : cases) EXPECT_EQ(platform::WholeMagnification(factor), k) << factor;
}

// The saver runs at 1/k and starts at the cursor; the preview runs at 3/k and never does, even
// where 3/k is 1.
TEST(ScaleRatio, TheSaverAndThePreviewHandTheirMagnifiedScaleToEveryPass) {
  for (int k : {1, 2, 3}) {
    for (bool preview : {false, true}) {
      platform::sim::SimPlatform sim;
      sim.SetMagnification(k);
      if (preview) {
        // The preview runs inside another program's window, so that window must exist before its
        // handle can go on the command line.
        const Hwnd parent = sim.CreateForeignWindow("Display Properties", 152, 112);
        sim.SetCommandLine("/p " + std::to_string(parent));
      } else {
        sim.SetCommandLine("/s");
      }
      // The limit is what ends the run. It is set in virtual time, before the program starts, and
      // must leave room for at least three passes.
      sim.SetTimeLimit(sim.Now() + 400);
      // The record is shared by all rounds of both loops; without clearing it, calls[0] would
      // still be the first pass of the first round.
      testing::RecordedCalls().clear();
      host::RunProgram(sim.platform(), testing::RecordingUtensils());
      const auto& calls = testing::RecordedCalls();
      // An ASSERT, because the next lines index the first two calls.
      ASSERT_GT(calls.size(), 2u) << k;
      EXPECT_EQ(calls[0].firstRun, !preview) << k;
      EXPECT_FALSE(calls[1].firstRun) << k;
      for (const auto& call : calls)
        EXPECT_EQ(call.scale, ScaleRatio(preview ? 3 : 1).Magnified(k)) << k;
    }
  }
}

// ---- Every sprite, enlarged pixel for pixel ----

class SpriteEnlarged : public ::testing::TestWithParam<int> {};

TEST_P(SpriteEnlarged, EveryPairDrawsItsArtworkKTimesAndSavesWhatItCovers) {
  const int k = GetParam();
  const ScaleRatio S = Magnified(k);
  // Slots come in pairs, the mask at the even index and its image right after it.
  for (int slot = 0; slot < SpriteSlots; slot += 2) {
    for (bool mirrored : {false, true}) {
      testing::UtensilBench bench(130 * k, 130 * k, {}, 1, BufferSide(S));
      const Surface& mask = bench.Slot(slot);
      const Surface& image = bench.Slot(slot + 1);
      // The corner is in canvas pixels and is not multiplied by k. Unequal x and y make swapped
      // coordinates show.
      const int w = image.Width(), h = image.Height(), x = 3, y = 5;
      auto before = testing::Copy(bench.image());
      // The mirrored draw starts at the artwork's last column and row and takes negative extents,
      // so the source is read backwards on both axes.
      if (mirrored)
        DrawSpriteMirrored(bench.canvas(), x, y, w, h, S, w - 1, h - 1, -w, -h, mask, image,
                           bench.WorkBuffer, bench.SaveBuffer);
      else
        DrawSprite(bench.canvas(), x, y, w, h, S, mask, image, bench.WorkBuffer, bench.SaveBuffer);
      int wrong = 0, unsaved = 0;
      for (int Y = 0; Y < h * k; ++Y)
        for (int X = 0; X < w * k; ++X) {
          // Each artwork pixel covers k columns and k rows. With w = 10 and k = 2, mirrored
          // columns X = 0 and 1 both come from artwork column 9.
          const int ax = mirrored ? w - 1 - X / k : X / k, ay = mirrored ? h - 1 - Y / k : Y / k;
          const Pixel under = before->At(x + X, y + Y);
          // AND with the mask, then OR with the image: where the mask is white and the image black
          // the background survives, and where the mask is black the image replaces it.
          const Pixel want = (under & mask.Selected()->At(ax, ay)) | image.Selected()->At(ax, ay);
          if (RgbOf(bench.image().At(x + X, y + Y)) != RgbOf(want)) ++wrong;
          // The save buffer holds the covered background from its own origin, so it is indexed by
          // X and Y without the corner's offset.
          if (RgbOf(bench.SaveBuffer.Selected()->At(X, Y)) != RgbOf(under)) ++unsaved;
        }
      EXPECT_EQ(wrong, 0) << "slot " << slot << (mirrored ? " mirrored" : "");
      EXPECT_EQ(unsaved, 0) << "slot " << slot << (mirrored ? " mirrored" : "");
      // Nothing beyond the enlarged rectangle changed.
      const Rect d = testing::DiffBounds(bench.image(), *before);
      // These are bounds, not equalities, since transparent borders can leave the changed area
      // smaller than the enlarged rectangle.
      EXPECT_GE(d.left, x);
      EXPECT_GE(d.top, y);
      EXPECT_LE(d.right, x + w * k);
      EXPECT_LE(d.bottom, y + h * k);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(K, SpriteEnlarged, ::testing::Values(2, 3));

// ---- Whole passes: full size against magnified ----

struct PassTrace {
  std::vector<Rect> changed;         // per refresh
  std::vector<std::uint32_t> ticks;  // per refresh, from the pass's start
  std::size_t draws = 0;
  int surfacesLeft = 0, bitmapsLeft = 0;  // made by the pass and not released
};

// Timing, draw count and edges are checked for each case; `exact` adds the pixel comparison. A
// slack of 2 allows 4 pixels at k = 2 and 6 at k = 3.
struct PassCase {
  const char* name;
  UtensilKind kind;
  int q;
  bool fromCursor;  // Spoon Stir's first pass of a full-screen run
  bool exact;       // integral geometry with these draws: the picture is the full-size one enlarged
  int slack;        // magnified pixels an edge may lie off k times the full-size edge, per k
};
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

constexpr int kW = 200, kH = 150;

// The across draw first (0 keeps it whole), then a cycle of values that keep every offset whole.
std::vector<float> Draws(UtensilKind kind) {
  // The list depends only on the kind, so the full-size and magnified passes read identical
  // values. Whole cycles are appended until it holds at least 20000, which gives 20001 for either
  // cycle.
  std::vector<float> d{0.0f};
  const std::vector<float> cycle = kind == Shaker ? std::vector<float>{0.5f, 0.0f}
                                                  : std::vector<float>{0.25f, 0.5f, 0.75f, 0.0f};
  while (d.size() < 20000) d.insert(d.end(), cycle.begin(), cycle.end());
  return d;
}

// One pass on a canvas k times kW x kH whose picture is the full-size pattern enlarged.
PassTrace RunPass(const PassCase& c, int k, const std::function<void(const Bitmap&)>& onFrame) {
  const ScaleRatio S = Magnified(k);
  testing::UtensilBench bench(kW * k, kH * k, Draws(c.kind), 7, BufferSide(S));
  // Replaces the bench's picture so that background dragged along by a pass can also be compared
  // block by block with the full-size run.
  EnlargeInto(*testing::PatternBitmap(kW, kH), k, bench.image());
  // The cursor scales with the canvas, so a pass that starts there begins at the matching point:
  // (120, 40) becomes (240, 80) at k = 2.
  bench.sim.SetCursorPos({120 * k, 40 * k});
  PassTrace t;
  const std::uint32_t start = bench.sim.Now();
  bench.sim.onRefresh = [&](Hwnd, const Bitmap& image, const Rect& changed) {
    t.changed.push_back(changed);
    t.ticks.push_back(bench.sim.Now() - start);
    if (onFrame) onFrame(image);
  };
  // Counted once the bench exists, so its own surfaces and bitmaps cancel out in the differences
  // below. Bitmaps that `onFrame` keeps do count.
  const int surfaces = Surface::LiveCount(), bitmaps = Bitmap::LiveCount();
  int Direction = c.q;
  bool FirstRun = c.fromCursor;
  UtensilCall call{bench.run,         bench.canvas(),     S,       Direction, bench.bank,
                   bench.WorkBuffer, bench.SaveBuffer, FirstRun};
  Utensils()[c.kind](call);
  t.surfacesLeft = Surface::LiveCount() - surfaces;
  t.bitmapsLeft = Bitmap::LiveCount() - bitmaps;
  t.draws = bench.random.Used();
  return t;
}

// How far the edges of `big` lie from k times those of `small`.
int EdgeDistance(const Rect& big, const Rect& small, int k) {
  // Two empty areas agree. If only one is empty, the result is 1048576, far beyond any slack in
  // the table.
  if (big.Empty() || small.Empty()) return big.Empty() == small.Empty() ? 0 : 1 << 20;
  return std::max({std::abs(big.left - small.left * k), std::abs(big.top - small.top * k),
                   std::abs(big.right - small.right * k), std::abs(big.bottom - small.bottom * k)});
}

class MagnifiedPass : public ::testing::TestWithParam<PassCase> {};

TEST_P(MagnifiedPass, DrawsKTimesTheFullSizeGeometryWithTheSameDrawsAndTiming) {
  const PassCase& c = GetParam();
  std::vector<std::unique_ptr<Bitmap>> fullFrames;
  const PassTrace full =
      RunPass(c, 1, [&](const Bitmap& image) { fullFrames.push_back(testing::Copy(image)); });
  // Keeps the comparisons below from passing on a run with hardly any frames.
  ASSERT_GT(full.changed.size(), 10u);
  EXPECT_EQ(full.bitmapsLeft, static_cast<int>(fullFrames.size())) << "only the frames kept";
  for (int k : {2, 3}) {
    // `frame` counts refreshes of the magnified run and picks the full-size frame with the same
    // index. The bound on it protects the lookup if this run refreshes more often; the tick
    // comparison then reports the mismatch.
    std::size_t frame = 0, notEnlarged = 0;
    std::optional<platform::Point> firstMiss;
    const PassTrace big = RunPass(c, k, [&](const Bitmap& image) {
      if (c.exact && frame < fullFrames.size()) {
        const auto miss = FirstNotEnlarged(image, *fullFrames[frame], k);
        if (miss && !firstMiss) firstMiss = miss;
        if (miss) ++notEnlarged;
      }
      ++frame;
    });
    EXPECT_EQ(big.ticks, full.ticks) << "k " << k << ": the same frames at the same times";
    EXPECT_EQ(big.draws, full.draws) << "k " << k;
    EXPECT_EQ(big.surfacesLeft, 0) << "k " << k;
    EXPECT_EQ(big.bitmapsLeft, 0) << "k " << k;
    // Must stop the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(big.changed.size(), full.changed.size()) << "k " << k;
    int worst = 0;
    std::size_t worstFrame = 0;
    for (std::size_t i = 0; i < full.changed.size(); ++i) {
      const int d = EdgeDistance(big.changed[i], full.changed[i], k);
      // The strict comparison keeps the earliest of equally bad frames, which is the one reported.
      if (d > worst) worst = d, worstFrame = i;
    }
    EXPECT_LE(worst, c.slack * k) << "k " << k << ", frame " << worstFrame;
    if (c.exact) {
      // The message is evaluated only on failure, and a nonzero count means `firstMiss` was set,
      // so dereferencing it here is valid.
      EXPECT_EQ(notEnlarged, 0u) << "k " << k << ", first at " << firstMiss->x << ","
                                 << firstMiss->y;
    }
  }
}

// The names become test name suffixes, so each must be unique and made of letters and digits.
// Cases marked exact carry a slack of 0, so their edges must match to the pixel too.
INSTANTIATE_TEST_SUITE_P(
    EveryUtensil, MagnifiedPass,
    ::testing::Values(PassCase{"SpoonStirLeft", SpoonStir, 0, false, false, 2},
                      PassCase{"SpoonStirDown", SpoonStir, 3, false, false, 2},
                      PassCase{"SpoonStirFromTheCursor", SpoonStir, 0, true, false, 2},
                      PassCase{"SpoonSmearRight", SpoonSmear, 2, false, false, 2},
                      PassCase{"SpoonSmearUp", SpoonSmear, 1, false, false, 2},
                      PassCase{"ShakerLeft", Shaker, 0, false, true, 0},
                      PassCase{"ShakerUp", Shaker, 1, false, true, 0},
                      PassCase{"KnifeLeft", Knife, 0, false, true, 0},
                      PassCase{"KnifeDown", Knife, 1, false, true, 0},
                      PassCase{"KnifeRight", Knife, 2, false, true, 0},
                      PassCase{"RollingPinRight", RollingPin, 2, false, false, 1},
                      PassCase{"RollingPinDown", RollingPin, 3, false, false, 1},
                      PassCase{"MixerLeft", Mixer, 0, false, true, 0},
                      PassCase{"MixerRight", Mixer, 2, false, true, 0},
                      PassCase{"SpatulaLeft", Spatula, 0, false, true, 0},
                      PassCase{"SpatulaRight", Spatula, 2, false, true, 0}),
    [](const ::testing::TestParamInfo<PassCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tolvane
