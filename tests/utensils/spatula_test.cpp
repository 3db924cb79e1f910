#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>
#include <vector>

#include "engine/numbers.h"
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

constexpr float kMaxDraw = 1.0f - 0x1p-24f;
constexpr Pixel kRed = 0xFF0000, kBlue = 0x0000FF;  // never in the pattern

class SpatulaTest : public ::testing::Test {
 protected:
  SpatulaTest() { FrameDelay = 28; }
  ~SpatulaTest() override { FrameDelay = 28; }
  static void Flip(UtensilBench& bench, platform::Canvas& canvas, int S, int q) {
    RunSpatula(bench.run, canvas, S, q, bench.Slot(12), bench.Slot(13), bench.Slot(14),
               bench.Slot(15), bench.WorkBuffer, bench.SaveBuffer);
  }
};

// --- the two legs ---

struct LegsCase {
  const char* name;
  int W, H, S, q;
  float legDraw;  // the pass's second draw, which sets the first leg
  int N, K;
};
void PrintTo(const LegsCase& c, std::ostream* os) { *os << c.name; }

class SpatulaLegs : public SpatulaTest, public ::testing::WithParamInterface<LegsCase> {};

TEST_P(SpatulaLegs, TheLegsAddUpToNWithTheTiltAndTheFlipPausesBetweenThem) {
  const LegsCase& c = GetParam();
  UtensilBench bench(c.W, c.H, {0.5f, c.legDraw});
  KeptCanvas canvas(bench);

  Flip(bench, canvas, c.S, c.q);

  const auto& t = canvas.refreshTicks;
  ASSERT_EQ(t.size(), static_cast<std::size_t>(c.N + 2)) << "N travel frames, a tilt and a flip";
  // The first leg ends where the one long gap (the tilt) begins.
  std::vector<std::int32_t> expected(t.size() - 1, 28), gaps;
  expected[c.K] = 28 + 750;
  expected[c.K + 1] = 28 + 500;
  for (std::size_t i = 1; i < t.size(); ++i) gaps.push_back(t[i] - t[i - 1]);
  EXPECT_EQ(gaps, expected);
  EXPECT_GE(c.K, Round(1 + c.N / 4.0)) << "never shorter than [1 + N/4]";
}

INSTANTIATE_TEST_SUITE_P(
    Draws, SpatulaLegs,
    ::testing::Values(
        // 300 wide, rightwards: N = [(300 + 238) / 3 + 1] = 180; K = [1 + floor(r * 90) + 45].
        LegsCase{"shortest_first_leg", 300, 200, 1, 2, 0.0f, 180, 46},
        LegsCase{"middle", 300, 200, 1, 2, 0.5f, 180, 91},
        LegsCase{"longest_first_leg", 300, 200, 1, 2, kMaxDraw, 180, 135},
        // Upwards at Scale 3: N = [200 + 2 * 34/3 + 1] = 224; K = [1 + 0 + 56].
        LegsCase{"up_scale3", 300, 200, 3, 1, 0.0f, 224, 57}),
    [](const auto& info) { return std::string(info.param.name); });

// --- where the sprites are drawn ---

struct PathCase {
  const char* name;
  int q;
  int x0, y0, dx, dy, N, K;  // from the draws 0.5, 0.5 on a 300 x 200 canvas
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class SpatulaPath : public SpatulaTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(SpatulaPath, TiltsRightOfItsPlaceFlipsUpsideDownThereAndSlidesOnFromIt) {
  const PathCase& c = GetParam();
  UtensilBench bench(300, 200, {0.5f, 0.5f});
  KeptCanvas canvas(bench);
  PlainSprite flat(119, 34), tilted(75, 57);
  flat.Mark(0, 0, kRed);
  tilted.Mark(0, 0, kBlue);
  std::vector<std::optional<Point>> reds, blues;
  canvas.onRefresh = [&](const Bitmap& picture) {
    reds.push_back(testing::FindOnly(picture, kRed));
    blues.push_back(testing::FindOnly(picture, kBlue));
  };

  RunSpatula(bench.run, canvas, 1, c.q, flat.mask, flat.image, tilted.mask, tilted.image,
             bench.WorkBuffer, bench.SaveBuffer);

  // The marker at the flat sprite's top-left corner, where a frame leaves it visible.
  auto inside = [](Point p) -> std::optional<Point> {
    if (p.x < 0 || p.y < 0 || p.x >= 300 || p.y >= 200) return std::nullopt;
    return p;
  };
  std::vector<std::optional<Point>> wantRed, wantBlue;
  for (int i = 1; i <= c.K; ++i) {
    wantRed.push_back(inside({c.x0 + i * c.dx, c.y0 + i * c.dy}));
    wantBlue.push_back(std::nullopt);
  }
  const int x = c.x0 + c.K * c.dx, y = c.y0 + c.K * c.dy;
  wantRed.push_back(std::nullopt);  // tilted, 22 pixels to the right
  wantBlue.push_back(Point{x + 22, y});
  wantRed.push_back(Point{x, y + 33});  // upside down: the top row drawn at the bottom
  wantBlue.push_back(std::nullopt);
  for (int i = 1; i <= c.N - c.K; ++i) {
    wantRed.push_back(inside({x + i * c.dx, y + i * c.dy}));
    wantBlue.push_back(std::nullopt);
  }
  auto text = [](const std::vector<std::optional<Point>>& v) {
    std::string s;
    for (const auto& p : v)
      s += p ? "(" + std::to_string(p->x) + "," + std::to_string(p->y) + ")" : std::string("-");
    return s;
  };
  EXPECT_EQ(text(reds), text(wantRed));
  EXPECT_EQ(text(blues), text(wantBlue));
}

INSTANTIATE_TEST_SUITE_P(
    Directions, SpatulaPath,
    ::testing::Values(
        // y0 = [17 + floor(0.5 * (200 - 51))] = 91; N = 180; K = [1 + 45 + 45] = 91.
        PathCase{"right", 2, -119, 91, 3, 0, 180, 91},
        PathCase{"left", 0, 419, 91, -3, 0, 180, 91},
        // Vertical travel still lies flat: x0 = [59.5 + floor(0.5 * 121.5)] = [119.5] = 120;
        // N = [(200 + 68) / 3 + 1] = 90; K = [1 + 22 + 22.5] = [45.5] = 46.
        PathCase{"up", 1, 120, 234, 0, -3, 90, 46},
        PathCase{"down", 3, 120, -34, 0, 3, 90, 46}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the flipped dome ---

struct DomeCase {
  const char* name;
  int q;
  int x, y;  // where the first leg ends, for the draws 0.5, 0.5 on 300 x 200
};
void PrintTo(const DomeCase& c, std::ostream* os) { *os << c.name; }

// At full size: 36 columns from x - 10, the top row of each column's strip from the sprite's
// corner (a dome, 22 in the middle, 29 at the sides), all of them down to row 49.
std::unique_ptr<Bitmap> DomeTurnedOver(const Bitmap& before, int x, int y) {
  struct Run {
    int columns, top;
  };
  const Run dome[] = {{3, 29}, {3, 25}, {6, 23}, {12, 22}, {6, 23}, {3, 25}, {3, 29}};
  auto out = testing::Copy(before);
  int col = x - 10;
  for (const Run& r : dome)
    for (int k = 0; k < r.columns; ++k, ++col)
      for (int row = y + r.top; row <= y + 49; ++row)
        out->Put(col, row, before.At(col, y + r.top + y + 49 - row));
  return out;
}

class SpatulaDome : public SpatulaTest, public ::testing::WithParamInterface<DomeCase> {};

TEST_P(SpatulaDome, AtFullSizeTheDomeIsTurnedOverAndNothingElseChanges) {
  const DomeCase& c = GetParam();
  UtensilBench bench(300, 200, {0.5f, 0.5f, 0.5f, 0.5f});
  const auto original = testing::Copy(bench.image());

  Flip(bench, bench.canvas(), 1, c.q);
  const Rect wrong = testing::DiffBounds(bench.image(), *DomeTurnedOver(*original, c.x, c.y));
  EXPECT_TRUE(wrong.Empty()) << "wrong pixels from (" << wrong.left << "," << wrong.top
                             << ") to (" << wrong.right << "," << wrong.bottom << ")";
  EXPECT_EQ(testing::DiffBounds(bench.image(), *original),
            (Rect{c.x - 10, c.y + 22, c.x + 26, c.y + 50}));

  Flip(bench, bench.canvas(), 1, c.q);  // the same draws: the same place
  EXPECT_TRUE(testing::SamePixels(bench.image(), *original)) << "flipping twice restores it";
}

INSTANTIATE_TEST_SUITE_P(
    Directions, SpatulaDome,
    ::testing::Values(DomeCase{"right", 2, -119 + 91 * 3, 91},
                      DomeCase{"left", 0, 419 - 91 * 3, 91},
                      DomeCase{"up", 1, 120, 234 - 46 * 3},
                      DomeCase{"down", 3, 120, -34 + 46 * 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpatulaTest, AtScaleThreeEveryStripReadsInsideTheTwelveByNineBlock) {
  // Rightwards: x0 = -40, N = 380, K = [1 + 95 + 95] = 191, so x = 151; y = [5.67 + 91] = 97.
  UtensilBench bench(300, 200, {0.5f, 0.5f});
  const auto before = testing::Copy(bench.image());
  const int x = 151, y = 97;
  const int blockLeft = x - 3, blockTop = y + 7;

  Flip(bench, bench.canvas(), 3, 2);

  // Each strip: canvas column from x, width, height, and its source column and row in the block;
  // written upwards from row y + 16.
  struct Strip {
    int col, width, height, srcCol, srcRow;
  };
  const Strip strips[] = {{-3, 1, 7, 0, 2}, {-2, 1, 8, 1, 1}, {-1, 2, 9, 2, 0}, {1, 4, 9, 4, 0},
                          {5, 2, 9, 8, 0},  {7, 1, 8, 10, 1}, {8, 1, 7, 11, 2}};
  auto expected = testing::Copy(*before);
  for (const Strip& s : strips) {
    ASSERT_LE(s.srcCol + s.width, 12);
    ASSERT_LE(s.srcRow + s.height, 9);
    for (int j = 0; j < s.width; ++j)
      for (int k = 0; k < s.height; ++k)
        expected->Put(x + s.col + j, y + 16 - k,
                      before->At(blockLeft + s.srcCol + j, blockTop + s.srcRow + k));
  }
  EXPECT_TRUE(testing::SamePixels(bench.image(), *expected));
  // Every changed pixel comes from the block, in its own column.
  for (int row = 0; row < 200; ++row)
    for (int col = 0; col < 300; ++col) {
      const Pixel now = RgbOf(bench.image().At(col, row));
      if (now == RgbOf(before->At(col, row))) continue;
      ASSERT_TRUE(col >= blockLeft && col < blockLeft + 12) << col;
      bool found = false;
      for (int r = blockTop; r < blockTop + 9; ++r) found |= RgbOf(before->At(col, r)) == now;
      EXPECT_TRUE(found) << col << "," << row;
    }
}

// --- the canvas going ---

struct GoneCase {
  const char* name;
  std::uint32_t destroyAt;  // ms after the pass starts
  std::size_t refreshes;
};
void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class SpatulaCanvasGone : public SpatulaTest, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(SpatulaCanvasGone, NothingIsDrawnAfterTheWindowWent) {
  const GoneCase& c = GetParam();
  // K = 91: the tilt is drawn at 91 * 28 = 2548 and held until 3326, the flip until 3854.
  UtensilBench bench(300, 200, {0.5f, 0.5f});
  KeptCanvas canvas(bench);
  const auto atDestruction = testing::DestroyKeepingPicture(bench, canvas.hwnd(), canvas.image(),
                                                             bench.sim.Now() + c.destroyAt);

  Flip(bench, canvas, 1, 2);

  ASSERT_TRUE(*atDestruction);
  EXPECT_EQ(canvas.refreshTicks.size(), c.refreshes);
  EXPECT_TRUE(testing::SamePixels(canvas.image(), **atDestruction));
}

INSTANTIATE_TEST_SUITE_P(
    Stages, SpatulaCanvasGone,
    ::testing::Values(GoneCase{"first_leg", 1000, 36},
                      GoneCase{"tilt_pause", 2548 + 300, 92},
                      GoneCase{"flip_pause", 3326 + 100, 93},
                      GoneCase{"second_leg", 3854 + 200, 93 + 8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpatulaTest, ACanvasGoneDuringTheTiltPauseFlipsNothing) {
  UtensilBench bench(300, 200, {0.5f, 0.5f});
  KeptCanvas canvas(bench);
  const auto original = testing::Copy(canvas.image());
  bench.DestroyCanvasAt(bench.sim.Now() + 2548 + 300);

  Flip(bench, canvas, 1, 2);

  // Only the tilted sprite, 75 x 57 at (176, 91), stands on the picture.
  EXPECT_EQ(testing::DiffBounds(canvas.image(), *original).United({176, 91, 251, 148}),
            (Rect{176, 91, 251, 148}));
}

}  // namespace
}  // namespace tolvane
