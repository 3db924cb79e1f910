#include <gtest/gtest.h>

#include <array>
#include <optional>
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
constexpr float kNoGrey = 0.5f;   // floor(Rnd * 4) = 2
constexpr float kNoWhite = 0.0f;  // floor(Rnd * 4) = 0
constexpr float kWhiteToo = 0.5f;
constexpr float kNoWobble = 0.5f;  // floor(Rnd * 7) - 3 = 0
constexpr Pixel kBlack = MakePixel(0, 0, 0);
constexpr Pixel kDarkGrey = MakePixel(0x22, 0x22, 0x22);
constexpr Pixel kWhite = MakePixel(0xFF, 0xFF, 0xFF);

float WobbleDraw(int v) { return (static_cast<float>(v) + 3.5f) / 7.0f; }

void RunOn(testing::UtensilBench& bench, int S, int q) {
  RunShaker(bench.run, bench.canvas(), S, q, bench.Slot(16), bench.Slot(17), bench.WorkBuffer,
            bench.SaveBuffer);
}

// ---- Where the dots go and how the shaker wobbles ----

struct PathCase {
  const char* name;
  int W, H, S, q;
  int x0, y0, N;  // hand-worked start and pass length, across draw 0.5
  float r;        // both draws of every dot's place
  int dx, dy;     // where that puts the dot, from the frame's starting corner
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class ShakerPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(ShakerPath, OneBlackDotPerFrameAtThePatchCornerTracesTheWobble) {
  const PathCase& c = GetParam();
  const bool sideways = c.q % 2 == 0;
  const int step = (c.q < 2 ? -3 : 3) / c.S;
  // The wobble runs through -3 .. 3 over and over; at Scale 3 those move by these amounts.
  const int previewMove[7] = {-1, -1, 0, 0, 0, 1, 1};
  std::vector<float> draws{0.5f};
  std::vector<std::pair<int, int>> dots;
  int x = c.x0, y = c.y0;
  for (int k = 0; k < c.N; ++k) {
    dots.emplace_back(x + c.dx, y + c.dy);
    const int v = k % 7 - 3, move = c.S == 1 ? v : previewMove[v + 3];
    (sideways ? x : y) += step;
    (sideways ? y : x) += move;
    for (float d : {c.r, c.r, kNoGrey, kNoWhite, WobbleDraw(v)}) draws.push_back(d);
  }
  testing::UtensilBench bench(c.W, c.H, draws);
  auto want = testing::Copy(bench.image());
  for (auto [dx, dy] : dots) want->Put(dx, dy, kBlack);
  int refreshes = 0;
  bench.sim.onRefresh = [&](Hwnd, const Bitmap&, const Rect&) { ++refreshes; };
  const std::uint32_t t = bench.sim.Now();

  RunOn(bench, c.S, c.q);

  EXPECT_EQ(refreshes, c.N);
  EXPECT_EQ(bench.sim.Now() - t, static_cast<std::uint32_t>(c.N * FrameDelay));
  EXPECT_EQ(bench.random.Used(), draws.size());
  EXPECT_TRUE(testing::SamePixels(bench.image(), *want))
      << "the sprite stays or a dot is misplaced, around "
      << testing::DiffBounds(bench.image(), *want).left << ","
      << testing::DiffBounds(bench.image(), *want).top;
}

INSTANTIATE_TEST_SUITE_P(
    Patch, ShakerPath,
    ::testing::Values(
        // Full size: columns x - 4 .. x + 4, rows y + 49 .. y + 55.
        PathCase{"full_right_top_left", 200, 150, 1, 2, -48, 62, 100, 0.0f, -4, 49},
        PathCase{"full_left_bottom_right", 200, 150, 1, 0, 248, 62, 100, kMaxDraw, 4, 55},
        // Travelling down the shaker covers its fresh dots; they are back once it has passed.
        PathCase{"full_down", 200, 150, 1, 3, 88, -50, 84, 0.0f, -4, 49},
        PathCase{"full_up", 200, 150, 1, 1, 88, 200, 84, kMaxDraw, 4, 55},
        // Preview: columns x - 1 .. x + 1, rows y + 16 .. y + 18.
        PathCase{"preview_right", 120, 90, 3, 2, -16, 40, 153, 0.0f, -1, 16},
        PathCase{"preview_left", 120, 90, 3, 0, 136, 40, 153, kMaxDraw, 1, 18},
        PathCase{"preview_down", 120, 90, 3, 3, 56, -17, 124, kMaxDraw, 1, 18},
        PathCase{"preview_up", 120, 90, 3, 1, 56, 107, 124, 0.0f, -1, 16}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Which dots a frame sets, and in which colours ----

// One frame's draws after the black dot, and what the frame leaves at x - 4, x and x + 4 of
// the patch's top row (black is always set at x - 4).
struct Recipe {
  float u2, u3;
  bool grey, white;
  float greyAt, whiteAt;  // first draw of the dot's place: 0 gives x - 4, 0.5 x, the top x + 4
  std::array<std::optional<Pixel>, 3> shown;
};

TEST(ShakerDots, BlackEveryFrameGreyInThreeOfFourWhiteInOneTheLaterDotWinning) {
  const std::vector<Recipe> recipes{
      {kNoGrey, kNoWhite, false, false, 0, 0, {kBlack, {}, {}}},
      {0.0f, 0.25f, true, false, 0.5f, 0, {kBlack, kDarkGrey, {}}},
      {0.25f, 0.75f, true, false, 0.5f, 0, {kBlack, kDarkGrey, {}}},
      {0.75f, kNoWhite, true, false, 0.5f, 0, {kBlack, kDarkGrey, {}}},
      {kNoGrey, kWhiteToo, false, true, 0, kMaxDraw, {kBlack, {}, kWhite}},
      {0.0f, kWhiteToo, true, true, 0.5f, kMaxDraw, {kBlack, kDarkGrey, kWhite}},
      {0.25f, kWhiteToo, true, true, 0.0f, 0.0f, {kWhite, {}, {}}},  // all three on one pixel
      {0.75f, kNoWhite, true, false, 0.0f, 0, {kDarkGrey, {}, {}}},
  };
  // Rightwards at full size, no wobble: the frame starting at x = -48 + 3k puts its top row at
  // y0 + 49 = 111, and the three columns of different frames never meet.
  const int N = 100, y = 62 + 49;
  std::vector<float> draws{0.5f};
  std::vector<std::pair<int, Pixel>> shown;  // column and colour on that row
  for (int k = 0; k < N; ++k) {
    const Recipe& r = recipes[static_cast<std::size_t>(k) % recipes.size()];
    draws.insert(draws.end(), {0.0f, 0.0f, r.u2});
    if (r.grey) draws.insert(draws.end(), {r.greyAt, 0.0f});
    draws.push_back(r.u3);
    if (r.white) draws.insert(draws.end(), {r.whiteAt, 0.0f});
    draws.push_back(kNoWobble);
    const int x = -48 + 3 * k;
    for (int i = 0; i < 3; ++i)
      if (r.shown[i]) shown.emplace_back(x - 4 + 4 * i, *r.shown[i]);
  }
  testing::UtensilBench bench(200, 150, draws);
  auto want = testing::Copy(bench.image());
  for (auto [column, colour] : shown) want->Put(column, y, colour);
  RunOn(bench, 1, 2);
  EXPECT_EQ(bench.random.Used(), draws.size());
  EXPECT_TRUE(testing::SamePixels(bench.image(), *want))
      << testing::DiffBounds(bench.image(), *want).left;
}

TEST(ShakerCanvasGone, ThePassEndsInTheFrameWhoseWaitSawIt) {
  testing::UtensilBench bench(200, 150);
  int refreshes = 0;
  bench.sim.onRefresh = [&](Hwnd, const Bitmap&, const Rect&) { ++refreshes; };
  const std::uint32_t start = bench.sim.Now();
  bench.DestroyCanvasAt(start + 20 * FrameDelay + 1);
  RunOn(bench, 1, 3);
  EXPECT_EQ(refreshes, 21);
  EXPECT_EQ(bench.sim.Now(), start + 20 * FrameDelay + 1);
}

TEST(ShakerRandomPasses, EveryDirectionAndScaleOnOrdinaryAndShallowCanvases) {
  for (auto [W, H] : {std::pair{200, 150}, std::pair{90, 40}, std::pair{30, 200}})
    for (int S : {1, 3})
      for (int q = 0; q < 4; ++q) {
        testing::UtensilBench bench(W, H, {}, static_cast<std::uint32_t>(H * 17 + S * 5 + q));
        RunOn(bench, S, q);
        EXPECT_TRUE(bench.sim.IsWindow(bench.canvas().hwnd()));
      }
}

}  // namespace
}  // namespace tolvane
