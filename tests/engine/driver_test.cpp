/*
 * Runs the animation driver on a simulated screen and checks how it starts, picks utensils and
 * ends. RunAnimation returns once its canvas window is gone or a utensil fails, so a test books
 * the window's destruction on the simulated clock beforehand or passes a table that throws.
 * Recording utensils add their passes to the shared RecordedCalls list, which is read afterwards.
 * ChooseNextUtensil and DrawDirection take the random draw as an argument and are tested directly
 * with fixed draws. Live Surface and Bitmap counts from before and after a run show whether it
 * released what it made.
 */
#include "engine/driver.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>

#include "engine/settings.h"
#include "engine/travel.h"
#include "tests/support/fake_utensils.h"
#include "tests/support/sim_env.h"
#include "utensils/utensils.h"

namespace tolvane {
namespace {

using platform::sim::SimPlatform;
using testing::RecordedCalls;

// The largest float below 1, since floats from 0.5 to 1 are 2^-24 apart.
constexpr float kMaxDraw = 1.0f - 0x1p-24f;

class Driver : public ::testing::Test {
 protected:
  // RunPasses stops by the total in RecordedCalls, so entries left by an earlier test would end a
  // run too soon.
  Driver() : canvas(sim, 240, 180) {
    testing::FillPattern(sim.Desktop());
    RecordedCalls().clear();
  }
  void StoreFreqs(const std::string& f) { sim.SaveSetting("Quindle", "Tolvane", "Freqs", f); }
  // Runs until `passes` utensil passes have been made, then the canvas goes.
  void RunPasses(std::size_t passes, int Scale, const UtensilTable& table = testing::RecordingUtensils()) {
    const Hwnd hwnd = canvas.form->hwnd();
    // Books itself again every millisecond until enough passes are recorded, then destroys the
    // window, which ends the run. The references to itself and to passes hold because both live
    // until RunAnimation returns. The window is gone afterwards, so a second call needs a new one
    // in canvas.form.
    std::function<void()> watch = [&, hwnd] {
      if (RecordedCalls().size() >= passes) sim.DestroyWindow(hwnd);
      else sim.After(1, watch);
    };
    sim.After(1, watch);
    RunAnimation(sim.platform(), canvas.canvas(), Scale, table);
  }
  // Declared before canvas, which is built on it and has to be destroyed first.
  SimPlatform sim{400, 300};
  testing::CanvasWindow canvas;
};

// The frequencies weigh the picks after the first: "0000005" leaves no room for a stir, yet the
// opening pass must be one.
TEST_F(Driver, EveryRunStartsWithTheStirWhateverTheFrequencies) {
  for (const char* freqs : {"0000005", "0000000", "0999999"}) {
    RecordedCalls().clear();
    testing::CanvasWindow fresh(sim, 100, 100);
    StoreFreqs(freqs);
    const Hwnd hwnd = fresh.form->hwnd();
    sim.After(200, [&, hwnd] { sim.DestroyWindow(hwnd); });
    RunAnimation(sim.platform(), fresh.canvas(), 1, testing::RecordingUtensils());
    ASSERT_GE(RecordedCalls().size(), 2u);
    EXPECT_EQ(RecordedCalls()[0].kind, SpoonStir) << freqs;
  }
}

TEST_F(Driver, FirstRunOnlyInTheFirstPassOfAFullSizeRun) {
  RunPasses(20, 1);
  ASSERT_GE(RecordedCalls().size(), 20u);
  EXPECT_TRUE(RecordedCalls()[0].firstRun);
  for (std::size_t i = 1; i < RecordedCalls().size(); ++i) EXPECT_FALSE(RecordedCalls()[i].firstRun);

  // The first run destroyed its window, so the second gets a new one at a third of the size, 240 /
  // 3 by 180 / 3. The list is cleared to keep the old passes out of the new count.
  RecordedCalls().clear();
  testing::CanvasWindow preview(sim, 80, 60);
  canvas.form = std::move(preview.form);
  RunPasses(5, 3);
  for (const auto& call : RecordedCalls()) {
    EXPECT_FALSE(call.firstRun);
    EXPECT_EQ(call.scale, 3);
  }
}

TEST_F(Driver, TheKnifeNeverTravelsUpAndEveryOtherKindGetsAllFourDirections) {
  StoreFreqs("1111111");
  // With equal weights about 3000 / 7 = 428 passes fall to a kind, enough for each possible
  // direction to turn up.
  RunPasses(3000, 1);
  std::map<int, std::set<int>> directions;
  for (const auto& call : RecordedCalls()) directions[call.kind].insert(call.direction);
  // A kind that never came would be missing from the map, and the loop below would not notice it.
  ASSERT_EQ(directions.size(), 7u);
  for (auto& [kind, seen] : directions)
    EXPECT_EQ(seen, kind == Knife ? (std::set<int>{0, 1, 2}) : (std::set<int>{0, 1, 2, 3})) << kind;
}

TEST_F(Driver, SettingsAreReadAndAppliedWhenTheRunStarts) {
  sim.SaveSetting("Quindle", "Tolvane", "Speed", "9");
  StoreFreqs("9000000");
  RunPasses(30, 1);
  EXPECT_EQ(FrameDelay, 4);
  for (const auto& call : RecordedCalls()) EXPECT_EQ(call.kind, SpoonStir);
  // FrameDelay is a global that outlives the fixture, so the 4 left by this run is replaced before
  // other tests read it.
  FrameDelay = 28;
}

struct ChoiceCase {
  const char* name;
  std::array<std::int32_t, 7> freqs;
  std::array<double, 7> share;  // expected fraction of picks per kind
};

class WeightedChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(WeightedChoice, PicksEachKindByItsWeight) {
  const ChoiceCase& c = GetParam();
  std::array<int, 7> counts{};
  // 63000 is divisible by 7, 6 and 4, so the shares in the table are whole numbers of draws, such
  // as 9000 for 1/7.
  constexpr int kDraws = 7 * 9 * 1000;
  // The midpoints of 63000 equal steps cover 0 to 1 evenly and without randomness, so the counts
  // are the same in every run.
  for (int i = 0; i < kDraws; ++i) ++counts[ChooseNextUtensil(c.freqs, (i + 0.5f) / kDraws)];
  ++counts[ChooseNextUtensil(c.freqs, kMaxDraw)];
  // A draw of 0 must still pass over leading kinds of weight 0: in the weighted case it has to
  // pick kind 1. The tolerance below absorbs the two extra draws.
  ++counts[ChooseNextUtensil(c.freqs, 0.0f)];
  for (int k = 0; k < 7; ++k) {
    const double share = static_cast<double>(counts[k]) / (kDraws + 2);
    EXPECT_NEAR(share, c.share[k], 0.001) << "kind " << k;
    if (c.share[k] == 0) {
      EXPECT_EQ(counts[k], 0) << "a kind of frequency 0 is never picked";
    }
  }
}

// A share is weight over sum: 0, 1, 0, 3 gives 1/4 and 3/4. With a sum of 0 the last kind is
// expected.
INSTANTIATE_TEST_SUITE_P(
    Tables, WeightedChoice,
    ::testing::Values(
        ChoiceCase{"stir_only", {9, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0}},
        ChoiceCase{"all_zero_gives_spatula", {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 1}},
        ChoiceCase{"spatula_only", {0, 0, 0, 0, 0, 0, 5}, {0, 0, 0, 0, 0, 0, 1}},
        ChoiceCase{"even", {1, 1, 1, 1, 1, 1, 1}, {1 / 7., 1 / 7., 1 / 7., 1 / 7., 1 / 7., 1 / 7., 1 / 7.}},
        ChoiceCase{"all_nine_but_one", {9, 9, 9, 9, 9, 9, 0}, {1 / 6., 1 / 6., 1 / 6., 1 / 6., 1 / 6., 1 / 6., 0}},
        ChoiceCase{"weighted", {0, 1, 0, 3, 0, 0, 0}, {0, 0.25, 0, 0.75, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The largest draw the random source can give picks the last kind that may come, never one of
// frequency 0 after it, for every sum of frequencies there can be.
TEST(WeightedChoiceEdge, TheLargestDrawStaysWithinTheSumForEverySum) {
  // Gives the kinds up to 9 each from the first on, so a sum of 20 becomes 9, 9, 2 with last = 2.
  // Kind 6 keeps 0 in every round, so a draw that ran past the weights would show as a wrong pick.
  for (int sum = 1; sum <= 6 * 9; ++sum) {
    std::array<std::int32_t, UtensilKindCount> freqs{};
    int left = sum, last = 0;
    for (int k = 0; k < UtensilKindCount - 1 && left > 0; ++k) {
      freqs[static_cast<std::size_t>(k)] = std::min(left, 9);
      left -= freqs[static_cast<std::size_t>(k)];
      last = k;
    }
    EXPECT_EQ(ChooseNextUtensil(freqs, kMaxDraw), last) << "sum " << sum;
    EXPECT_EQ(ChooseNextUtensil(freqs, 0.0f), 0) << "sum " << sum;
  }
}

TEST(DrawDirection, KnifeGetsThreeCodesOthersFour) {
  EXPECT_EQ(DrawDirection(Knife, kMaxDraw), 2);
  EXPECT_EQ(DrawDirection(Shaker, kMaxDraw), 3);
  EXPECT_EQ(DrawDirection(Knife, 0.0f), 0);
  // Half of four codes: 4 * 0.5 = 2.
  EXPECT_EQ(DrawDirection(Mixer, 0.5f), 2);
}

// Checks what the first pass is handed: SaveBuffer primed with the canvas's top-left square.
int g_primedSide = -1;
// Goes along the diagonal and the top row together until SaveBuffer differs from the canvas, or to
// 122 at most. The throw ends the run in its first pass, before another could overwrite the
// result.
void MeasurePriming(UtensilCall& c) {
  const Bitmap& save = *c.SaveBuffer.Selected();
  const Bitmap& canvas = *c.canvas.hdc().Selected();
  int side = 0;
  while (side < 122 && save.At(side, side) == canvas.At(side, side) && save.At(side, 0) == canvas.At(side, 0)) ++side;
  g_primedSide = side;
  throw std::runtime_error("done");  // the run's error trap ends it
}

TEST_F(Driver, TheFirstPassFindsSaveBufferPrimedWithTheTopLeftSquare) {
  const UtensilTable table{MeasurePriming, MeasurePriming, MeasurePriming, MeasurePriming,
                           MeasurePriming, MeasurePriming, MeasurePriming};
  // 122 / 3 is 40.67, hence 41 at Scale 3. One canvas serves both runs, because a run ended by an
  // error leaves the window standing.
  for (auto [scale, side] : {std::pair{1, 122}, {3, 41}}) {
    g_primedSide = -1;
    RunAnimation(sim.platform(), canvas.canvas(), scale, table);
    EXPECT_EQ(g_primedSide, side) << "Scale " << scale;
  }
}

TEST_F(Driver, ACanvasGoneBeforeTheLoopRunsNoUtensilAndReleasesEverything) {
  const int surfaces = Surface::LiveCount(), bitmaps = Bitmap::LiveCount();
  const Hwnd hwnd = canvas.form->hwnd();
  sim.Post([&] { sim.DestroyWindow(hwnd); });  // handled by the pump after the first capture
  RunAnimation(sim.platform(), canvas.canvas(), 1, testing::RecordingUtensils());
  EXPECT_TRUE(RecordedCalls().empty());
  // The canvas window's own surface and image went with it; the run left nothing.
  EXPECT_EQ(Surface::LiveCount(), surfaces - 1);
  EXPECT_EQ(Bitmap::LiveCount(), bitmaps - 1);
}

void Throw(UtensilCall&) { throw std::runtime_error("fault inside a utensil"); }

TEST_F(Driver, AnErrorInsideTheRunEndsItAfterTheSameCleanUpAndSaysSoInOneLine) {
  const int surfaces = Surface::LiveCount(), bitmaps = Bitmap::LiveCount();
  const UtensilTable table{Throw, Throw, Throw, Throw, Throw, Throw, Throw};
  // Starts as true, so that a call that threw and assigned nothing would fail the next check too.
  bool ranToItsEnd = true;
  EXPECT_NO_THROW(ranToItsEnd = RunAnimation(sim.platform(), canvas.canvas(), 1, table));
  EXPECT_FALSE(ranToItsEnd);
  EXPECT_EQ(sim.Errors(), std::vector<std::string>{"tolvane: the animation stopped: fault inside a utensil"});
  EXPECT_EQ(Surface::LiveCount(), surfaces);
  EXPECT_EQ(Bitmap::LiveCount(), bitmaps);
  EXPECT_TRUE(sim.IsWindow(canvas.form->hwnd())) << "the caller carries on with its window";
}

// A wait that pumps without ever sleeping would hold a core for hours; on the simulated clock it
// could never end, so it fails at once.
void SpinningWait(UtensilCall& call) {
  const std::int32_t until = call.run.GetTickCount() + 100;
  while (call.run.GetTickCount() - until < 0) call.run.DoEvents();
}

TEST_F(Driver, AWaitThatNeverSleepsFailsAtOnceInsteadOfSpinning) {
  const UtensilTable table{SpinningWait, SpinningWait, SpinningWait, SpinningWait,
                           SpinningWait, SpinningWait, SpinningWait};
  EXPECT_FALSE(RunAnimation(sim.platform(), canvas.canvas(), 1, table));
  ASSERT_EQ(sim.Errors().size(), 1u);
  EXPECT_NE(sim.Errors()[0].find("a wait that never sleeps"), std::string::npos) << sim.Errors()[0];
}

TEST_F(Driver, ACanvasDestroyedMidPassEndsTheRunWithinAFrameAndReleasesEverything) {
  const int surfaces = Surface::LiveCount(), bitmaps = Bitmap::LiveCount();
  for (int scale : {1, 3}) {
    testing::CanvasWindow target(sim, 240, 180);
    const Hwnd hwnd = target.form->hwnd();
    const std::uint32_t destroyAt = sim.Now() + 1234;
    sim.At(destroyAt, [&, hwnd] { sim.DestroyWindow(hwnd); });
    // Uses the real utensils, because it is their passes that have to stop early when the window
    // goes.
    RunAnimation(sim.platform(), target.canvas(), scale, Utensils());
    // The subtraction is unsigned: a run that ended before destroyAt would wrap to a huge number
    // and fail, just like one that ends more than a frame late.
    EXPECT_LE(sim.Now() - destroyAt, static_cast<std::uint32_t>(FrameDelay)) << "Scale " << scale;
  }
  // The windows were made and destroyed inside the loop, after the counts were taken, so the
  // totals must match exactly.
  EXPECT_EQ(Surface::LiveCount(), surfaces + 0);
  EXPECT_EQ(Bitmap::LiveCount(), bitmaps);
}

}  // namespace
}  // namespace tolvane
