// The artwork compiled into the program keeps the sprite conventions the compositing relies on.
#include <gtest/gtest.h>

#include "engine/raster/raster.h"
#include "engine/resources.h"

namespace tolvane {
namespace {

TEST(SpriteArtTest, EveryPairHasItsSizeAndMatchingMaskAndImage) {
  for (int pair = 0; pair < 11; ++pair) {
    SCOPED_TRACE(pair);
    // Masks have the even numbers 2 to 22 and images the odd numbers 3 to 23, so pair 5 loads 12
    // and 13.
    auto mask = LoadResourceBitmap(2 + 2 * pair);
    auto image = LoadResourceBitmap(3 + 2 * pair);
    const SpriteSize size = SpriteSizes[static_cast<std::size_t>(pair)];
    // The size checks are ASSERTs because the loops below index both bitmaps by size; with a
    // smaller bitmap they would ask for pixels outside it.
    ASSERT_EQ(mask->Width(), size.w);
    ASSERT_EQ(mask->Height(), size.h);
    ASSERT_EQ(image->Width(), size.w);
    ASSERT_EQ(image->Height(), size.h);
    EXPECT_LE(size.w, 122);
    EXPECT_LE(size.h, 122);
    int covered = 0;
    for (int y = 0; y < size.h; ++y)
      for (int x = 0; x < size.w; ++x) {
        const Pixel m = mask->At(x, y), i = image->At(x, y);
        ASSERT_TRUE(m == 0u || m == 0xFFFFFFFFu) << x << "," << y;
        // Black in the image is transparent, so the utensil itself never uses it.
        if (m == 0u) {
          ++covered;
          EXPECT_NE(RgbOf(i), 0u) << x << "," << y;
        } else {
          // Here the whole pixel must be 0, while the covered branch looks only at what RgbOf
          // returns.
          EXPECT_EQ(i, 0u) << x << "," << y;
        }
      }
    EXPECT_GT(covered, size.w * size.h / 10);
  }
}

TEST(SpriteArtTest, TurnedPairsAreQuarterTurnsOfEachOther) {
  // Rolling pin lying = upright turned clockwise; knife lying = upright turned counter-clockwise.
  struct Turn {
    int upright, lying;
    bool clockwise;
  };
  for (const Turn t : {Turn{10, 12, true}, Turn{20, 22, false}}) {
    for (int offset : {0, 1}) {
      auto a = LoadResourceBitmap(t.upright + offset);
      auto b = LoadResourceBitmap(t.lying + offset);
      ASSERT_EQ(a->Width(), b->Height());
      ASSERT_EQ(a->Height(), b->Width());
      for (int y = 0; y < a->Height(); ++y)
        for (int x = 0; x < a->Width(); ++x) {
          // With an upright sprite 2 wide and 5 tall, corner (0, 0) lands on (4, 0), the top
          // right, when turned clockwise, and on (0, 1), the bottom left, when turned
          // counter-clockwise.
          const int bx = t.clockwise ? a->Height() - 1 - y : y;
          const int by = t.clockwise ? x : a->Width() - 1 - x;
          ASSERT_EQ(a->At(x, y), b->At(bx, by)) << t.upright + offset << " at " << x << "," << y;
        }
    }
  }
}

// 1 and 24 are the numbers just outside the range 2 to 23 that the eleven pairs occupy.
TEST(SpriteArtTest, UnknownResourceNumbersThrow) {
  EXPECT_THROW(LoadResourceBitmap(1), std::runtime_error);
  EXPECT_THROW(LoadResourceBitmap(24), std::runtime_error);
}

}  // namespace
}  // namespace tolvane
