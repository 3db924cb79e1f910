#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <iostream>
#include <ostream>

#include "engine/driver.h"
#include "engine/raster/raster.h"
#include "engine/shared.h"
#include "tests/support/sim_env.h"
#include "utensils/utensils.h"

namespace tolvane {
namespace {

using platform::sim::SimPlatform;

// Passes per kind and direction, as the real routines were handed them.
struct Tally {
  std::array<std::array<int, 4>, UtensilKindCount> passes{};
  int badDirection = 0;
  int wrongScale = 0;
  ScaleRatio expectedScale = 1;
};
Tally g_tally;

// Counts the call, then hands it to the real routine of its kind.
template <int Kind>
void Counted(UtensilCall& c) {
  if (c.Direction < 0 || c.Direction > 3 || (Kind == Knife && c.Direction == 3))
    ++g_tally.badDirection;
  else
    ++g_tally.passes[Kind][static_cast<std::size_t>(c.Direction)];
  if (c.Scale != g_tally.expectedScale) ++g_tally.wrongScale;
  Utensils()[Kind](c);
}

const UtensilTable kCounted{Counted<0>, Counted<1>, Counted<2>, Counted<3>,
                            Counted<4>, Counted<5>, Counted<6>};

struct LongRunCase {
  const char* name;
  int W, H;
  ScaleRatio Scale;
  std::uint32_t minutes;
  int perDirection;  // passes expected of every kind in every direction
};
void PrintTo(const LongRunCase& c, std::ostream* os) { *os << c.name; }

class LongRun : public ::testing::TestWithParam<LongRunCase> {
 protected:
  ~LongRun() override {
    FrameDelay = 28;
    Frequencies = {5, 5, 5, 5, 5, 5, 5};
  }
};

// Hours of virtual time in a few seconds: the sim's clock only moves while the saver waits.
// A small canvas keeps each pass short, so the time holds many passes of every kind.
TEST_P(LongRun, EveryUtensilRunsForHoursAndTheRunLeavesNothingBehind) {
  const LongRunCase& c = GetParam();
  g_tally = Tally{};
  g_tally.expectedScale = c.Scale;
  SimPlatform sim(c.W, c.H);
  testing::FillPattern(sim.Desktop());
  sim.SaveSetting("Quindle", "Tolvane", "Speed", "1");  // the longest frames, the fewest of them
  sim.SaveSetting("Quindle", "Tolvane", "Freqs", "5555555");
  testing::CanvasWindow canvas(sim, c.W, c.H);
  const Hwnd hwnd = canvas.form->hwnd();
  int refreshes = 0, wrongSize = 0;
  sim.onRefresh = [&](Hwnd h, const Bitmap& image, const Rect&) {
    if (h != hwnd) return;
    ++refreshes;
    if (image.Width() != c.W || image.Height() != c.H) ++wrongSize;
  };
  const std::uint32_t end = sim.Now() + c.minutes * 60'000u;
  sim.SetTimeLimit(end);
  const int surfaces = Surface::LiveCount(), bitmaps = Bitmap::LiveCount();

  RunAnimation(sim.platform(), canvas.canvas(), c.Scale, kCounted);

  EXPECT_FALSE(sim.IsWindow(hwnd));
  EXPECT_GE(sim.Now(), end) << "the run lasted until the time limit took the window";
  EXPECT_TRUE(sim.Errors().empty());
  // The canvas window's own surface and picture went with it; the run left nothing.
  EXPECT_EQ(Surface::LiveCount(), surfaces - 1);
  EXPECT_EQ(Bitmap::LiveCount(), bitmaps - 1);
  EXPECT_EQ(wrongSize, 0) << "every frame showed the canvas at its own size";
  EXPECT_GT(refreshes, 0);
  EXPECT_EQ(g_tally.badDirection, 0);
  EXPECT_EQ(g_tally.wrongScale, 0);
  int total = 0;
  for (int kind = 0; kind < UtensilKindCount; ++kind) {
    int ofKind = 0;
    for (int q = 0; q < 4; ++q) {
      const int n = g_tally.passes[static_cast<std::size_t>(kind)][static_cast<std::size_t>(q)];
      ofKind += n;
      if (kind == Knife && q == 3) continue;
      EXPECT_GE(n, c.perDirection) << "kind " << kind << ", direction " << q;
    }
    EXPECT_GE(ofKind, 3) << "kind " << kind;
    total += ofKind;
  }
  std::cout << "[ tally    ] " << c.name << ": " << total << " passes, " << refreshes
            << " frames in " << c.minutes << " min\n";
}

INSTANTIATE_TEST_SUITE_P(
    BothScales, LongRun,
    ::testing::Values(
        // A full-size frame costs the most wall time, so this run is the shorter one and asks
        // only that every kind ran several times; the preview run covers every direction.
        LongRunCase{"full_size", 160, 120, 1, 20, 0},
        LongRunCase{"preview", 80, 60, 3, 120, 5},
        // Magnified twice and three times, full screen and preview: the bigger buffers are
        // released like the others and no pass draws beyond them.
        LongRunCase{"magnified_2", 320, 240, ScaleRatio(1).Magnified(2), 10, 0},
        LongRunCase{"magnified_3", 480, 360, ScaleRatio(1).Magnified(3), 10, 0},
        LongRunCase{"preview_magnified_2", 160, 120, ScaleRatio(3).Magnified(2), 30, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane
