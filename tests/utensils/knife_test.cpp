#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/shared.h"
#include "tests/support/utensil_bench.h"
#include "utensils/utensils.h"

namespace tolvane {
namespace {

constexpr float kMaxDraw = 1.0f - 0x1p-24f;
constexpr float kJitter = 0.3f;   // floor(Rnd * 4) = 1
constexpr float kSteady = 0.0f;   // floor(Rnd * 4) = 0
constexpr Pixel kBlack = 0;

// Where a pass cuts, relative to the knife's corner: lines along the travel (columns when it
// travels sideways, rows when it travels down), and across them the groove's offsets and the
// reflection's (offset written, offset read) pairs.
struct Groove {
  std::vector<int> black;
  std::vector<std::pair<int, int>> mirror;
};
const Groove kSidewaysFull{{59, 60, 61}, {{62, 61}, {63, 60}, {64, 59}}};
const Groove kDownFull{{-1, 0, 1}, {{-2, -1}, {-3, 0}, {-4, 1}}};
const Groove kSidewaysPreview{{20, 21}, {}};  // the reflection is blackened in the next frame
const Groove kDownPreview{{0, 1}, {{-1, 0}}};

struct PassCase {
  const char* name;
  int W, H, S, q;
  int x0, y0, N;  // hand-worked start and pass length, across draw 0.5
  int firstCut;   // offset along the travel of the first line each frame's square covers
  const Groove* groove;
  int jitterFrame;  // -1: none; -2: every frame (Scale 3)
  float drift;      // second draw of a jittering frame
  int shift;        // how far it moves the later grooves across the travel
};

std::string Bounds(const Rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " to " + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class KnifePass : public ::testing::TestWithParam<PassCase> {};

std::vector<float> Draws(const PassCase& c) {
  std::vector<float> d{0.5f};
  for (int i = 0; i < c.N; ++i) {
    if (c.jitterFrame == -2 || i == c.jitterFrame) {
      d.push_back(kJitter);
      d.push_back(c.drift);
    } else {
      d.push_back(kSteady);
    }
  }
  return d;
}

// The picture a pass leaves: every line along the travel cut once, by the frame whose square
// covered it, at that frame's place across the travel.
std::unique_ptr<Bitmap> ExpectedPicture(const PassCase& c, const Bitmap& before) {
  const bool down = c.q == 1;
  const int lines = down ? c.H : c.W;
  const int along0 = down ? c.y0 : c.x0, across0 = down ? c.x0 : c.y0;
  const int step = c.q == 0 ? -3 / c.S : 3 / c.S;
  std::vector<int> across(lines, across0);
  for (int i = c.jitterFrame + 1; c.jitterFrame >= 0 && i < c.N; ++i)
    for (int a = along0 + i * step + c.firstCut, k = 0; k < 3; ++k)
      if (a + k >= 0 && a + k < lines) across[a + k] = across0 + c.shift;

  auto out = testing::Copy(before);
  auto at = [&](int line, int off) -> std::pair<int, int> {
    return down ? std::pair{off, line} : std::pair{line, off};
  };
  for (int line = 0; line < lines; ++line) {
    for (auto [to, from] : c.groove->mirror) {
      auto [tx, ty] = at(line, across[line] + to);
      auto [fx, fy] = at(line, across[line] + from);
      out->Put(tx, ty, before.At(fx, fy));
    }
    for (int off : c.groove->black) {
      auto [x, y] = at(line, across[line] + off);
      out->Put(x, y, kBlack);
    }
  }
  return out;
}

TEST_P(KnifePass, CutsOneGrooveWithItsReflectionAndLeavesNothingElse) {
  const PassCase& c = GetParam();
  const std::vector<float> draws = Draws(c);
  testing::UtensilBench bench(c.W, c.H, draws);
  auto before = testing::Copy(bench.image());
  int refreshes = 0;
  bench.sim.onRefresh = [&](Hwnd, const Bitmap&, const Rect&) { ++refreshes; };
  const int mask = c.q == 1 ? 18 : 20;
  const std::uint32_t t = bench.sim.Now();

  RunKnife(bench.run, bench.canvas(), c.S, c.q, bench.Slot(mask), bench.Slot(mask + 1),
           bench.WorkBuffer, bench.SaveBuffer);

  EXPECT_EQ(refreshes, c.N);
  EXPECT_EQ(bench.sim.Now() - t, static_cast<std::uint32_t>(c.N * FrameDelay));
  EXPECT_EQ(bench.random.Used(), draws.size()) << "one draw per frame, two when it jitters";
  auto expected = ExpectedPicture(c, *before);
  EXPECT_TRUE(testing::SamePixels(bench.image(), *expected))
      << "differs within " << Bounds(testing::DiffBounds(bench.image(), *expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KnifePass,
    ::testing::Values(
        // Full size: the groove covers the reflected square; the reflection lies in the three
        // rows below it (sideways) or the three columns left of it (down).
        PassCase{"left", 200, 150, 1, 0, 283, 59, 123, 79, &kSidewaysFull, -1, 0, 0},
        PassCase{"right", 200, 150, 1, 2, -83, 59, 123, 1, &kSidewaysFull, -1, 0, 0},
        PassCase{"down", 200, 150, 1, 1, 84, -83, 106, 9, &kDownFull, -1, 0, 0},
        // A jitter moves the rest of the groove by one pixel across the travel.
        PassCase{"left_jitter_down", 200, 150, 1, 0, 283, 59, 123, 79, &kSidewaysFull, 80,
                 kMaxDraw, 1},
        PassCase{"right_jitter_none", 200, 150, 1, 2, -83, 59, 123, 1, &kSidewaysFull, 60, 0.5f,
                 0},
        PassCase{"down_jitter_left", 200, 150, 1, 1, 84, -83, 106, 9, &kDownFull, 50, 0.0f, -1},
        // Preview: a jitter every frame rounds to nothing; leftwards the reflection of column
        // x+26 is blackened one frame later, rightwards at once; downwards it stays.
        PassCase{"preview_left", 120, 90, 3, 0, 148, 39, 176, 0, &kSidewaysPreview, -2, 0.0f, 0},
        PassCase{"preview_right", 120, 90, 3, 2, -28, 39, 176, 0, &kSidewaysPreview, -2, kMaxDraw,
                 0},
        PassCase{"preview_down", 120, 90, 3, 1, 54, -28, 146, 0, &kDownPreview, -2, 0.0f, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The canvas pixels a masked sprite at (x, y) must show over the background `save`.
::testing::AssertionResult ShowsSprite(const Bitmap& canvas, const Bitmap& save, int x, int y,
                                       const Bitmap& mask, const Bitmap& image, bool mirrored) {
  for (int j = 0; j < mask.Height(); ++j)
    for (int i = 0; i < mask.Width(); ++i) {
      const int si = mirrored ? mask.Width() - 1 - i : i;
      const Pixel want = RgbOf((save.At(i, j) & mask.At(si, j)) | image.At(si, j));
      if (RgbOf(canvas.At(x + i, y + j)) != want)
        return ::testing::AssertionFailure() << "sprite pixel " << i << "," << j;
    }
  return ::testing::AssertionSuccess();
}

struct DrawCase {
  const char* name;
  int q;
  int frame, x, y;  // a frame with the knife wholly inside, and where it stands then
  int maskSlot;
  bool mirrored;
};

void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }

class KnifeDrawing : public ::testing::TestWithParam<DrawCase> {};

TEST_P(KnifeDrawing, LeftwardsTheArtworkIsReadRightToLeft) {
  const DrawCase& c = GetParam();
  std::vector<float> draws(200, kSteady);
  draws[0] = 0.5f;
  testing::UtensilBench bench(200, 150, draws);
  int frame = 0;
  bool checked = false;
  bench.sim.onRefresh = [&](Hwnd, const Bitmap& canvas, const Rect&) {
    if (frame++ != c.frame) return;
    checked = true;
    EXPECT_TRUE(ShowsSprite(canvas, *bench.SaveBuffer.Selected(), c.x, c.y,
                            *bench.Slot(c.maskSlot).Selected(),
                            *bench.Slot(c.maskSlot + 1).Selected(), c.mirrored));
  };
  // Through the dispatch table, so the slots it hands over are checked too.
  int Direction = c.q;
  bool FirstRun = false;
  UtensilCall call{bench.run,        bench.canvas(),     1, Direction, bench.bank,
                   bench.WorkBuffer, bench.SaveBuffer, FirstRun};
  Utensils()[Knife](call);
  EXPECT_TRUE(checked);
}

INSTANTIATE_TEST_SUITE_P(Directions, KnifeDrawing,
                         ::testing::Values(DrawCase{"left_mirrored", 0, 69, 73, 59, 20, true},
                                           DrawCase{"right_as_stored", 2, 59, 97, 59, 20, false},
                                           DrawCase{"down_upright", 1, 49, 84, 67, 18, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KnifeDown, EntersAboveTheTopAndMovesDown) {
  std::vector<float> draws(107, kSteady);
  draws[0] = 0.5f;
  testing::UtensilBench bench(200, 150, draws);
  std::vector<Rect> drawn;  // what each frame changed on the canvas, while that was anything
  bench.sim.onRefresh = [&](Hwnd, const Bitmap&, const Rect& dirty) {
    if (!dirty.Empty()) drawn.push_back(dirty);
  };
  RunKnife(bench.run, bench.canvas(), 1, 1, bench.Slot(18), bench.Slot(19), bench.WorkBuffer,
           bench.SaveBuffer);
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(Bounds(drawn[0]), Bounds({84, 0, 146, 3})) << "first its bottom rows, at the top";
  for (std::size_t i = 1; i < drawn.size(); ++i) {
    EXPECT_LE(drawn[i - 1].top, drawn[i].top) << i;
    EXPECT_LE(drawn[i - 1].bottom, drawn[i].bottom) << i;
  }
  EXPECT_EQ(drawn.back().bottom, 150) << "last at the bottom edge";
}

TEST(KnifePreviewLeft, ReflectsColumnTwentySixButBlackensTwentySeven) {
  // Preview 120 x 90 leftwards: x0 = 148, y = 39; the frame starting at x leaves its reflection
  // visible just below the knife, which it drew at x - 1.
  testing::UtensilBench bench(120, 90, {0.5f});
  auto before = testing::Copy(bench.image());
  const int frame = 80, x = 148 - frame, y = 39;
  int n = 0;
  bool checked = false;
  bench.sim.onRefresh = [&](Hwnd, const Bitmap& canvas, const Rect&) {
    if (n++ != frame) return;
    checked = true;
    EXPECT_EQ(RgbOf(canvas.At(x + 26, y + 21)), RgbOf(before->At(x + 26, y + 20)));
    EXPECT_EQ(RgbOf(canvas.At(x + 27, y + 20)), kBlack);
    EXPECT_EQ(RgbOf(canvas.At(x + 27, y + 21)), kBlack);
  };
  RunKnife(bench.run, bench.canvas(), 3, 0, bench.Slot(20), bench.Slot(21), bench.WorkBuffer,
           bench.SaveBuffer);
  EXPECT_TRUE(checked);
  EXPECT_EQ(RgbOf(bench.image().At(x + 26, y + 21)), kBlack) << "blackened by the next frame";
}

TEST(KnifeCanvasGone, ThePassEndsInTheFrameWhoseWaitSawIt) {
  testing::UtensilBench bench(200, 150);
  int refreshes = 0;
  bench.sim.onRefresh = [&](Hwnd, const Bitmap&, const Rect&) { ++refreshes; };
  const std::uint32_t start = bench.sim.Now();
  bench.DestroyCanvasAt(start + 10 * FrameDelay + 5);
  RunKnife(bench.run, bench.canvas(), 1, 2, bench.Slot(20), bench.Slot(21), bench.WorkBuffer,
           bench.SaveBuffer);
  EXPECT_EQ(refreshes, 11);
  EXPECT_EQ(bench.sim.Now(), start + 10 * FrameDelay + 5);
}

TEST(KnifeRandomPasses, EveryDirectionAndScaleOnOrdinaryAndShallowCanvases) {
  for (auto [W, H] : {std::pair{200, 150}, std::pair{90, 40}, std::pair{30, 200}})
    for (int S : {1, 3})
      for (int q = 0; q < 3; ++q) {
        testing::UtensilBench bench(W, H, {}, static_cast<std::uint32_t>(W * 31 + S * 7 + q));
        const int mask = q == 1 ? 18 : 20;
        RunKnife(bench.run, bench.canvas(), S, q, bench.Slot(mask), bench.Slot(mask + 1),
                 bench.WorkBuffer, bench.SaveBuffer);
        EXPECT_TRUE(bench.sim.IsWindow(bench.canvas().hwnd()));
      }
}

}  // namespace
}  // namespace tolvane
