/*
 * Checks that a bench leaves no surface or bitmap behind, by comparing live counts from before it
 * is built and after its scope ends.
 */
#include <gtest/gtest.h>

#include "engine/raster/raster.h"
#include "tests/support/utensil_bench.h"

namespace tolvane {
namespace {

TEST(UtensilBench, ReleasesEverySurfaceAndBitmapItMade) {
  const int surfaces = Surface::LiveCount(), bitmaps = Bitmap::LiveCount();
  {
    testing::UtensilBench bench(200, 150);
    EXPECT_EQ(bench.Slot(21).Width(), 83);
  }
  EXPECT_EQ(Surface::LiveCount(), surfaces);
  EXPECT_EQ(Bitmap::LiveCount(), bitmaps);
}

}  // namespace
}  // namespace tolvane
