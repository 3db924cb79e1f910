#include "utensils/smear_stroke.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/support/utensil_bench.h"

namespace tolvane {
namespace {

using V = SmearVariant;

struct Box {
  int x, y, w, h;
};
// Where one piece lands on the canvas and where in the strip it comes from.
struct PieceAt {
  int x, y, w, h, sx, sy;
};
using Pieces = std::array<PieceAt, 7>;

struct StrokeCase {
  std::string name;
  int S, x, y;
  float sigma;
  V variant;
  int R;
  Box grab;
  Pieces pieces;
};

// The pieces of a case moved with its anchor: exact at Scale 1 with an integral shift.
StrokeCase Moved(StrokeCase c, std::string name, int dx, int dy) {
  c.name = std::move(name);
  c.x += dx, c.y += dy;
  c.grab.x += dx, c.grab.y += dy;
  for (PieceAt& p : c.pieces) p.x += dx, p.y += dy;
  return c;
}

// Pieces with the full-size heights 5, 6, 7, 8, 7, 6, 5 and widths 3, 3, 3, 6, 3, 3, 3.
Pieces FullSize(std::array<int, 7> xs, std::array<int, 7> ys, bool down) {
  constexpr int w[7] = {3, 3, 3, 6, 3, 3, 3}, h[7] = {5, 6, 7, 8, 7, 6, 5};
  constexpr int sx[7] = {0, 3, 6, 9, 15, 18, 21};
  Pieces p{};
  for (int i = 0; i < 7; ++i) p[i] = {xs[i], ys[i], w[i], h[i], sx[i], down ? 8 - h[i] : 0};
  return p;
}
// Pieces at Scale 3: widths 1, 1, 1, 2, 1, 1, 1, heights 2, 2, 2, 3, 2, 2, 2.
Pieces ThirdSize(std::array<int, 7> xs, std::array<int, 7> ys, bool down) {
  constexpr int w[7] = {1, 1, 1, 2, 1, 1, 1}, h[7] = {2, 2, 2, 3, 2, 2, 2};
  constexpr int sx[7] = {0, 1, 2, 3, 5, 6, 7}, sy[7] = {1, 1, 0, 0, 0, 1, 1};
  Pieces p{};
  for (int i = 0; i < 7; ++i) p[i] = {xs[i], ys[i], w[i], h[i], sx[i], down ? sy[i] : 0};
  return p;
}

const std::array<int, 7> kRow20{20, 20, 20, 20, 20, 20, 20};
const std::array<int, 7> kThirdColumns{31, 32, 33, 34, 36, 37, 38};

const StrokeCase kDown{"scale1_down_sigma3", 1, 30, 20, 3.0f, V::Down, 4, {33, 16, 24, 8},
                       FullSize({36, 39, 42, 45, 51, 54, 57}, kRow20, true)};
const StrokeCase kUp{"scale1_up_sigma_minus3", 1, 30, 20, -3.0f, V::Up, 4, {33, 16, 24, 8},
                     FullSize({30, 33, 36, 39, 45, 48, 51}, {15, 14, 13, 12, 13, 14, 15}, false)};

std::vector<StrokeCase> Cases() {
  return {
      kDown,
      kUp,
      {"scale1_down_rise3", 1, 30, 20, 2.0f, V::Down, 3, {33, 17, 24, 8},
       FullSize({35, 38, 41, 44, 50, 53, 56}, kRow20, true)},
      // The whole sum is rounded once, ties to even: 34.5 -> 34 but 35.5 -> 36.
      {"tie_anchor30", 1, 30, 20, 1.5f, V::Down, 4, {33, 16, 24, 8},
       FullSize({34, 38, 40, 44, 50, 52, 56}, kRow20, true)},
      {"tie_anchor31", 1, 31, 20, 1.5f, V::Down, 4, {34, 16, 24, 8},
       FullSize({36, 38, 42, 44, 50, 54, 56}, kRow20, true)},
      // Scale 3: an 8 x 3 strip from (x + 1, y - 1) for either rise; +-1 land on the same columns.
      {"scale3_down_plus1", 3, 30, 20, 1.0f, V::Down, 4, {31, 19, 8, 3},
       ThirdSize(kThirdColumns, kRow20, true)},
      {"scale3_down_minus1", 3, 30, 20, -1.0f, V::Down, 4, {31, 19, 8, 3},
       ThirdSize(kThirdColumns, kRow20, true)},
      {"scale3_up_rise3", 3, 30, 20, 1.0f, V::Up, 3, {31, 19, 8, 3},
       ThirdSize(kThirdColumns, {18, 18, 18, 17, 18, 18, 18}, false)},
      {"scale3_up_minus1", 3, 30, 20, -1.0f, V::Up, 4, {31, 19, 8, 3},
       ThirdSize(kThirdColumns, {18, 18, 18, 17, 18, 18, 18}, false)},
      // Pieces 1 and 2 both land at 32 (and 3 and 4 at 34): the later piece wins.
      {"scale3_sigma1_5", 3, 30, 20, 1.5f, V::Down, 4, {31, 19, 8, 3},
       ThirdSize({32, 32, 34, 34, 36, 38, 38}, kRow20, true)},
      // Partly off the canvas: only what falls on it changes; the grab's missing part is
      // whatever the strip held before.
      Moved(kDown, "left_edge", -40, 0),
      Moved(kUp, "top_edge", 0, -16),
      Moved(kDown, "right_bottom_corner", 40, 16),
      // Wholly off the canvas.
      Moved(kDown, "wholly_left", -70, 0),
      Moved(kUp, "wholly_below", 0, 40),
      Moved(kDown, "wholly_above", 0, -40),
  };
}

class Stroke : public ::testing::TestWithParam<StrokeCase> {};

TEST_P(Stroke, GrabsTheStripAndPastesTheSevenPiecesWhereTheyBelong) {
  const StrokeCase& c = GetParam();
  testing::UtensilBench bench(80, 40);
  Bitmap& work = *bench.WorkBuffer.Selected();
  testing::FillPattern(work, 5);  // stale strip content, visible wherever a grab misses the canvas
  const auto before = testing::Copy(bench.image());

  // The expected outcome, built from the case's rectangles alone.
  testing::Painted expected(80, 40), strip(122, 122);
  BitBlt(expected.dc, 0, 0, 80, 40, bench.canvas().hdc(), 0, 0, SRCCOPY);
  BitBlt(strip.dc, 0, 0, 122, 122, bench.WorkBuffer, 0, 0, SRCCOPY);
  BitBlt(strip.dc, 0, 0, c.grab.w, c.grab.h, expected.dc, c.grab.x, c.grab.y, SRCCOPY);
  for (const PieceAt& p : c.pieces)
    BitBlt(expected.dc, p.x, p.y, p.w, p.h, strip.dc, p.sx, p.sy, SRCCOPY);

  SmearStroke(bench.canvas(), bench.WorkBuffer, c.S, c.x, c.y, c.sigma, c.variant, c.R);

  EXPECT_TRUE(testing::SamePixels(bench.image(), *expected.bitmap))
      << "differs in " << testing::DiffBounds(bench.image(), *expected.bitmap).left << ","
      << testing::DiffBounds(bench.image(), *expected.bitmap).top;
  EXPECT_TRUE(testing::SamePixels(work, *strip.bitmap)) << "the strip, and nothing else of it";
  if (c.name.rfind("wholly", 0) == 0) {
    EXPECT_TRUE(testing::SamePixels(bench.image(), *before));
  }
  EXPECT_EQ(bench.sim.Find(bench.canvas().hwnd())->refreshes, 0) << "the frame's sprite shows it";
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, Stroke, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// At Scale 1 with an integral shift each piece's content lands sigma columns aside and moves by
// the profile of its variant and rise.
TEST(StrokeProfile, MovesEachPieceByItsShareOfTheV) {
  struct Profile {
    V variant;
    int R;
    std::array<int, 7> down;  // rows moved down (negative: up)
  };
  const Profile profiles[] = {
      {V::Down, 4, {1, 2, 3, 4, 3, 2, 1}},
      {V::Down, 3, {0, 1, 2, 3, 2, 1, 0}},
      {V::Up, 4, {-1, -2, -3, -4, -3, -2, -1}},
      {V::Up, 3, {-2, -3, -4, -5, -4, -3, -2}},
  };
  constexpr int firstColumn[7] = {0, 3, 6, 9, 15, 18, 21};
  for (const Profile& pr : profiles) {
    for (int sigma : {-3, 2}) {
      testing::UtensilBench bench(80, 40);
      const auto before = testing::Copy(bench.image());
      SmearStroke(bench.canvas(), bench.WorkBuffer, 1, 30, 20, static_cast<float>(sigma),
                  pr.variant, pr.R);
      for (int i = 0; i < 7; ++i) {
        // A pixel in the piece's first column, one row inside its pasted rectangle.
        const int destX = 30 + 3 + firstColumn[i] + sigma;
        const int destY = pr.variant == V::Down ? 20 : 19;
        EXPECT_EQ(bench.image().At(destX, destY),
                  before->At(destX - sigma, destY - pr.down[i]))
            << "piece " << i + 1 << " R " << pr.R << " sigma " << sigma;
      }
    }
  }
}

}  // namespace
}  // namespace tolvane
