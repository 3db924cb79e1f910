/*
 * Tests DecodeBmp on a BMP built byte by byte in memory. SmallBmp lays out headers, palette and
 * rows, with Put writing the little-endian fields. One test reads the decoded pixels back in both
 * row orders; the other starts from the same valid bytes, damages one thing at a time and expects
 * BmpError.
 */
#include "engine/bmp.h"

#include <gtest/gtest.h>

#include <vector>

#include "res/resources.h"

namespace tolvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low n bytes of v, lowest first: 257 in two bytes becomes 01 01. The bytes must
// already exist, since b is not grown here.
void Put(Bytes& b, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A 3 x 2, 8-bit BMP with a three-colour palette; rows bottom-up unless height is negative.
Bytes SmallBmp(std::int32_t height = 2) {
  // A row of three one-byte pixels is padded to a stride of 4. Pixels start at 14 + 40 + 12 = 66,
  // so the file is 66 + 2 * 4 = 74 bytes long.
  const std::size_t palette = 3 * 4, stride = 4, offset = 14 + 40 + palette;
  Bytes b(offset + stride * 2, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put(b, 2, static_cast<std::uint32_t>(b.size()), 4);
  Put(b, 10, static_cast<std::uint32_t>(offset), 4);
  Put(b, 14, 40, 4);
  Put(b, 18, 3, 4);
  Put(b, 22, static_cast<std::uint32_t>(height), 4);
  Put(b, 26, 1, 2);
  Put(b, 28, 8, 2);
  Put(b, 46, 3, 4);
  // Entries are stored blue, green, red, unused, so the second must decode to MakePixel(0x10,
  // 0x20, 0x30).
  const std::uint8_t colours[3][4] = {{0, 0, 0, 0}, {0x30, 0x20, 0x10, 0}, {0xFF, 0xFF, 0xFF, 0}};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 4; ++k) b[54 + 4 * i + k] = colours[i][k];
  const std::uint8_t first[3] = {0, 1, 2}, second[3] = {2, 2, 1};
  for (int x = 0; x < 3; ++x) {
    b[offset + x] = first[x];
    b[offset + stride + x] = second[x];
  }
  return b;
}

TEST(BmpTest, DecodesPaletteImagesInBothRowOrders) {
  auto up = DecodeBmp(SmallBmp(2));
  ASSERT_EQ(up->Width(), 3);
  ASSERT_EQ(up->Height(), 2);
  // Bottom-up: the first stored row is the bottom one.
  EXPECT_EQ(up->At(0, 1), 0u);
  EXPECT_EQ(up->At(1, 1), MakePixel(0x10, 0x20, 0x30));
  EXPECT_EQ(up->At(2, 1), 0x00FFFFFFu);  // white of a palette image keeps its unused byte clear
  EXPECT_EQ(up->At(0, 0), 0x00FFFFFFu);
  auto down = DecodeBmp(SmallBmp(-2));
  EXPECT_EQ(down->At(1, 0), MakePixel(0x10, 0x20, 0x30));
  EXPECT_TRUE(down->Dirty().Empty());
}

TEST(BmpTest, RejectsDamagedFilesWithoutReadingPastThem) {
  const Bytes good = SmallBmp();
  // Every truncation of a valid file fails cleanly.
  for (std::size_t n = 0; n < good.size(); ++n) {
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(DecodeBmp(cut), BmpError) << "length " << n;
  }
  struct Damage {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    int bytes;
  };
  const Damage cases[] = {
      {"magic", 0, 'X', 1},
      {"zero width", 18, 0, 4},
      {"huge width", 18, 0x7FFFFFFF, 4},
      {"negative width", 18, 0xFFFFFFFF, 4},
      {"height INT_MIN", 22, 0x80000000, 4},
      {"bit depth 7", 28, 7, 2},
      {"RLE", 30, 1, 4},
      {"palette of 257", 46, 257, 4},
      {"pixel offset beyond the file", 10, 0xFFFFFFF0, 4},
      {"small info header", 14, 12, 4},
  };
  for (const auto& d : cases) {
    Bytes bad = good;
    Put(bad, d.at, d.value, d.bytes);
    EXPECT_THROW(DecodeBmp(bad), BmpError) << d.what;
  }
  // The final byte of the file is row padding, so the last pixel sits at size() - 2, which is 66 +
  // 4 + 2 = 72.
  Bytes outOfPalette = good;
  outOfPalette[outOfPalette.size() - 2] = 200;  // last pixel: beyond the three colours
  EXPECT_THROW(DecodeBmp(outOfPalette), BmpError);
}

}  // namespace
}  // namespace tolvane
