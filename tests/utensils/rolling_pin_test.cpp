#include <gtest/gtest.h>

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
constexpr float kJitter = 0.5f;  // floor(Rnd * 2) = 1
constexpr float kSteady = 0.0f;

// The strip under the roller, from the pin's corner: across the roller its first line and
// thickness, along it where the grab and the put start and how long they are.
struct Strip {
  int across, thick, grab, grabLen, put, putLen;
};
constexpr Strip kFull{5, 3, 32, 54, 23, 72};
constexpr Strip kPreview{2, 1, 11, 18, 8, 24};

struct PinCase {
  const char* name;
  int W, H, S, q;
  int x0, y0, N;    // hand-worked start and pass length, across draw 0.5
  int jitterFrame;  // -1: none; -2: every frame
  float drift;      // second draw of a jittering frame
  int shift;        // how far the pin then moves along its roller
};
void PrintTo(const PinCase& c, std::ostream* os) { *os << c.name; }

std::vector<float> Draws(const PinCase& c) {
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

// For every line along the travel (a column when the pin travels sideways, a row otherwise), the
// pin's place along its roller in the frame whose strip covered that line.
std::vector<std::optional<int>> StripOwners(const PinCase& c, const Strip& s) {
  const bool sideways = c.q % 2 == 0;
  const int lines = sideways ? c.W : c.H;
  const int step = (c.q < 2 ? -3 : 3) / c.S;
  int along = sideways ? c.x0 : c.y0, roller = sideways ? c.y0 : c.x0;
  std::vector<std::optional<int>> owner(lines);
  for (int i = 0; i < c.N; ++i) {
    along += step;
    if (i == c.jitterFrame) roller += c.shift;  // the jitter comes before that frame's strip
    for (int k = 0; k < s.thick; ++k) {
      const int line = along + s.across + k;
      if (line < 0 || line >= lines) continue;
      EXPECT_FALSE(owner[line]) << "line " << line << " stretched twice";
      owner[line] = roller;
    }
  }
  return owner;
}

// The put run must show the grabbed run in order, every grabbed pixel at least once, and
// nothing else: an enlargement along the line.
::testing::AssertionResult Enlarges(const std::vector<Pixel>& put,
                                    const std::vector<Pixel>& grabbed) {
  if (put.empty() || put[0] != grabbed[0])
    return ::testing::AssertionFailure() << "does not start with the first grabbed pixel";
  std::size_t g = 0;
  for (std::size_t p = 1; p < put.size(); ++p) {
    if (put[p] == grabbed[g]) continue;
    if (g + 1 < grabbed.size() && put[p] == grabbed[g + 1]) {
      ++g;
      continue;
    }
    return ::testing::AssertionFailure() << "put pixel " << p << " follows grabbed pixel " << g
                                         << " out of order";
  }
  if (g + 1 != grabbed.size())
    return ::testing::AssertionFailure() << "only " << g + 1 << " grabbed pixels shown";
  return ::testing::AssertionSuccess();
}

class RollingPinPass : public ::testing::TestWithParam<PinCase> {};

TEST_P(RollingPinPass, StretchesEachLineOnceByAThirdAlongTheRoller) {
  const PinCase& c = GetParam();
  const Strip& s = c.S == 1 ? kFull : kPreview;
  const bool sideways = c.q % 2 == 0;
  const std::vector<float> draws = Draws(c);
  testing::UtensilBench bench(c.W, c.H, draws);
  auto before = testing::Copy(bench.image());
  int refreshes = 0;
  bench.sim.onRefresh = [&](Hwnd, const Bitmap&, const Rect&) { ++refreshes; };
  const std::uint32_t t = bench.sim.Now();
  const int mask = 8 + 2 * (c.q % 2);

  RunRollingPin(bench.run, bench.canvas(), c.S, c.q, bench.Slot(mask), bench.Slot(mask + 1),
                bench.WorkBuffer, bench.SaveBuffer);

  EXPECT_EQ(refreshes, c.N);
  EXPECT_EQ(bench.sim.Now() - t, static_cast<std::uint32_t>(c.N * FrameDelay));
  EXPECT_EQ(bench.random.Used(), draws.size()) << "one draw per frame, two when it jitters";
  const std::vector<std::optional<int>> owner = StripOwners(c, s);
  const int length = sideways ? c.H : c.W;  // of one line
  auto pixel = [&](const Bitmap& b, int line, int pos) {
    return RgbOf(sideways ? b.At(line, pos) : b.At(pos, line));
  };
  for (int line = 0; line < static_cast<int>(owner.size()); ++line) {
    const int put0 = owner[line] ? *owner[line] + s.put : length, put1 = put0 + s.putLen;
    std::vector<Pixel> put, grabbed;
    for (int pos = 0; pos < length; ++pos) {
      if (pos >= put0 && pos < put1) {
        put.push_back(pixel(bench.image(), line, pos));
      } else if (pixel(bench.image(), line, pos) != pixel(*before, line, pos)) {
        ADD_FAILURE() << "line " << line << " changed at " << pos << " outside the put";
        break;
      }
    }
    if (!owner[line]) continue;
    for (int pos = *owner[line] + s.grab; pos < *owner[line] + s.grab + s.grabLen; ++pos)
      grabbed.push_back(pixel(*before, line, pos));
    EXPECT_TRUE(Enlarges(put, grabbed)) << "line " << line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RollingPinPass,
    ::testing::Values(
        // Full size: grab 54 from 32 along the roller, put 72 from 23, three lines thick at 5.
        PinCase{"right", 200, 200, 1, 2, -13, 69, 76, -1, 0, 0},
        PinCase{"left", 200, 200, 1, 0, 213, 69, 76, -1, 0, 0},
        PinCase{"down", 200, 200, 1, 3, 69, -13, 76, -1, 0, 0},
        PinCase{"up", 200, 200, 1, 1, 69, 213, 76, -1, 0, 0},
        // A jitter moves that frame's strip and all later ones by a pixel along the roller.
        PinCase{"right_jitter_up", 200, 200, 1, 2, -13, 69, 76, 40, 0.0f, -1},
        PinCase{"down_jitter_right", 200, 200, 1, 3, 69, -13, 76, 30, kMaxDraw, 1},
        PinCase{"up_jitter_none", 200, 200, 1, 1, 69, 213, 76, 30, 0.5f, 0},
        // Preview: grab 18 from 11, put 24 from 8, one line at 2; a jitter every frame rounds
        // to nothing.
        PinCase{"preview_right", 120, 90, 3, 2, -4, 34, 130, -2, 0.0f, 0},
        PinCase{"preview_left", 120, 90, 3, 0, 124, 34, 130, -2, kMaxDraw, 0},
        PinCase{"preview_down", 120, 90, 3, 3, 49, -4, 100, -2, 0.0f, 0},
        PinCase{"preview_up", 120, 90, 3, 1, 49, 94, 100, -2, kMaxDraw, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RollingPinCanvasGone, ThePassEndsInTheFrameWhoseWaitSawIt) {
  testing::UtensilBench bench(200, 200);
  int refreshes = 0;
  bench.sim.onRefresh = [&](Hwnd, const Bitmap&, const Rect&) { ++refreshes; };
  const std::uint32_t start = bench.sim.Now();
  bench.DestroyCanvasAt(start + 30 * FrameDelay + 27);
  RunRollingPin(bench.run, bench.canvas(), 1, 0, bench.Slot(8), bench.Slot(9), bench.WorkBuffer,
                bench.SaveBuffer);
  EXPECT_EQ(refreshes, 31);
  EXPECT_EQ(bench.sim.Now(), start + 30 * FrameDelay + 27);
}

TEST(RollingPinRandomPasses, EveryDirectionAndScaleOnOrdinaryAndShallowCanvases) {
  for (auto [W, H] : {std::pair{200, 150}, std::pair{90, 40}, std::pair{30, 200}})
    for (int S : {1, 3})
      for (int q = 0; q < 4; ++q) {
        testing::UtensilBench bench(W, H, {}, static_cast<std::uint32_t>(W + H * 3 + S * 11 + q));
        const int mask = 8 + 2 * (q % 2);
        RunRollingPin(bench.run, bench.canvas(), S, q, bench.Slot(mask), bench.Slot(mask + 1),
                      bench.WorkBuffer, bench.SaveBuffer);
        EXPECT_TRUE(bench.sim.IsWindow(bench.canvas().hwnd()));
      }
}

}  // namespace
}  // namespace tolvane
