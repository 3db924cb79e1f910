// X pixels of every TrueColor layout to ours and back: the channels by the visual's masks, the
// pixel size, the byte order and the row padding.
#include "platform/x11/pixel_format.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

namespace tolvane::platform::x11 {
namespace {

// The red, green and blue masks come first, then the depth, the bits per pixel, the scanline pad
// in bits, and whether the most significant byte comes first. Here red and blue have five bits and
// green has six.
constexpr PixelFormat kDepth16{0xF800, 0x07E0, 0x001F, 16, 16, 32, false};
constexpr PixelFormat kDepth15{0x7C00, 0x03E0, 0x001F, 15, 16, 32, false};
constexpr PixelFormat kDepth24{0xFF0000, 0x00FF00, 0x0000FF, 24, 32, 32, false};
constexpr PixelFormat kDepth24Bgr{0x0000FF, 0x00FF00, 0xFF0000, 24, 32, 32, false};
// The same masks as kDepth24 but with 24 bits per pixel, so pixels follow each other every three
// bytes and are not aligned to four.
constexpr PixelFormat kDepth24Packed{0xFF0000, 0x00FF00, 0x0000FF, 24, 24, 32, false};
constexpr PixelFormat kDepth30{0x3FF00000, 0x000FFC00, 0x000003FF, 30, 32, 32, false};
constexpr PixelFormat kDepth32Argb{0xFF0000, 0x00FF00, 0x0000FF, 32, 32, 32, false};
constexpr PixelFormat kDepth16Msb{0xF800, 0x07E0, 0x001F, 16, 16, 32, true};

TEST(PixelFormat, ServerValuesReadAsTheirColours) {
  struct Case {
    const char* what;
    PixelFormat format;
    std::uint32_t value;
    Pixel expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"16: red", kDepth16, 0xF800, MakePixel(255, 0, 0)},
           {"16: green", kDepth16, 0x07E0, MakePixel(0, 255, 0)},
           {"16: blue", kDepth16, 0x001F, MakePixel(0, 0, 255)},
           {"16: the server's grey 190", kDepth16, (23u << 11) | (47u << 5) | 23u, MakePixel(189, 190, 189)},
           {"15: white", kDepth15, 0x7FFF, MakePixel(255, 255, 255)},
           {"24: the padding byte is dropped", kDepth24, 0xFF123456, MakePixel(0x12, 0x34, 0x56)},
           {"24, blue high", kDepth24Bgr, 0x00563412, MakePixel(0x12, 0x34, 0x56)},
           // What a depth-30 server holds for grey 190 reads as 171, 234, 250 byte by byte.
           {"30: the server's grey 190", kDepth30, (762u << 20) | (762u << 10) | 762u, MakePixel(190, 190, 190)},
           {"30: red", kDepth30, 1023u << 20, MakePixel(255, 0, 0)},
           {"30: the top bits are no colour", kDepth30, 0xC0000000u | 1023u, MakePixel(0, 0, 255)},
           {"32: alpha is no colour", kDepth32Argb, 0x80FF8000, MakePixel(255, 128, 0)}}) {
    EXPECT_EQ(ToPixel(c.format, c.value), c.expected) << c.what;
  }
}

// The reverse scaling rounds as well: 190 of 255 becomes 23.1 of 31, 46.9 of 63 and 762.2 of 1023,
// stored as 23, 47 and 762. At depth 32 the bits outside the masks are set, so the pixel is
// opaque; at depth 24 they stay zero.
TEST(PixelFormat, OurColoursWrittenAsTheServerWritesThem) {
  struct Case {
    const char* what;
    PixelFormat format;
    Pixel pixel;
    std::uint32_t expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"16: grey 190", kDepth16, MakePixel(190, 190, 190), (23u << 11) | (47u << 5) | 23u},
           {"16: white", kDepth16, MakePixel(255, 255, 255), 0xFFFF},
           {"24: as it is", kDepth24, MakePixel(0x12, 0x34, 0x56), 0x123456},
           {"24, blue high", kDepth24Bgr, MakePixel(0x12, 0x34, 0x56), 0x563412},
           {"30: grey 190", kDepth30, MakePixel(190, 190, 190), (762u << 20) | (762u << 10) | 762u},
           {"30: white is full scale", kDepth30, MakePixel(255, 255, 255), 0x3FFFFFFF},
           {"32: opaque", kDepth32Argb, MakePixel(1, 2, 3), 0xFF010203}}) {
    EXPECT_EQ(FromPixel(c.format, c.pixel), c.expected) << c.what;
  }
}

// Red rises while green falls, so the two are never equal and a swap cannot go unseen. The 16-bit
// formats are left out because they lose detail: 190 in red comes back as 189.
TEST(PixelFormat, EightBitChannelsSurviveAWiderFormat) {
  for (int v = 0; v < 256; ++v) {
    const Pixel p = MakePixel(static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(255 - v), 7);
    ASSERT_EQ(ToPixel(kDepth30, FromPixel(kDepth30, p)), p) << v;
    ASSERT_EQ(ToPixel(kDepth24Bgr, FromPixel(kDepth24Bgr, p)), p) << v;
  }
}

// The bytes are written out by hand to fix the order in memory. Red at depth 30 is 0x3FF00000,
// stored low byte first as 00 00 F0 3F. In the packed format the second pixel starts at offset 3,
// which is not a multiple of its size in a 32-bit word.
TEST(PixelFormat, RowsKeepTheirByteOrderAndPixelSize) {
  const std::array<Pixel, 2> ours{MakePixel(255, 0, 0), MakePixel(0, 0, 255)};
  struct Case {
    const char* what;
    PixelFormat format;
    std::vector<std::uint8_t> bytes;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"16, least significant byte first", kDepth16, {0x00, 0xF8, 0x1F, 0x00}},
           {"16, most significant byte first", kDepth16Msb, {0xF8, 0x00, 0x00, 0x1F}},
           {"24 in three bytes", kDepth24Packed, {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}},
           {"30 in four", kDepth30, {0x00, 0x00, 0xF0, 0x3F, 0xFF, 0x03, 0x00, 0x00}}}) {
    // The buffer holds exactly two pixels and no row padding, six bytes in the packed case, so
    // WriteRow must stay within the pixels it is given.
    std::vector<std::uint8_t> written(c.bytes.size());
    WriteRow(c.format, ours.data(), written.data(), 2);
    EXPECT_EQ(written, c.bytes) << c.what;
    std::array<Pixel, 2> read{};
    ReadRow(c.format, c.bytes.data(), read.data(), 2);
    EXPECT_EQ(read, ours) << c.what;
  }
}

// A row's bits are rounded up to the next multiple of the pad, here 32. Three 16-bit pixels take
// 48 bits, which become 64, or 8 bytes; three packed ones take 72, which become 96, or 12 bytes. A
// row that already fits gets nothing added.
TEST(PixelFormat, RowsArePaddedToTheScanlinePad) {
  EXPECT_EQ(RowBytes(kDepth16, 3), 8u);
  EXPECT_EQ(RowBytes(kDepth16, 4), 8u);
  EXPECT_EQ(RowBytes(kDepth24Packed, 3), 12u);
  EXPECT_EQ(RowBytes(kDepth30, 3), 12u);
}

// Each refused layout breaks one rule: the overlapping masks share 0x0F00, the red mask 0xF00F is
// not one run of bits, and 0x3FF00000 reaches bit 29 with a depth of 24. Eight bits per pixel are
// refused even with sound masks.
TEST(PixelFormat, OnlyTrueColourLayoutsCanBeConverted) {
  struct Case {
    const char* what;
    PixelFormat format;
    bool convertible;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"16", kDepth16, true},
           {"15", kDepth15, true},
           {"24", kDepth24, true},
           {"24 packed", kDepth24Packed, true},
           {"30", kDepth30, true},
           {"32 with alpha", kDepth32Argb, true},
           {"8, a colour map (no masks)", {0, 0, 0, 8, 8, 32, false}, false},
           {"8 bits per pixel", {0xE0, 0x1C, 0x03, 8, 8, 32, false}, false},
           {"masks that overlap", {0xFF00, 0x0FF0, 0x000F, 16, 16, 32, false}, false},
           {"a mask with a gap", {0xF00F, 0x0F00, 0x00F0, 16, 16, 32, false}, false},
           {"a mask beyond the depth", {0x3FF00000, 0xFFC00, 0x3FF, 24, 32, 32, false}, false}}) {
    EXPECT_EQ(Convertible(c.format), c.convertible) << c.what;
  }
  // Native is narrower than convertible: the server's values already have our channel order and
  // width. Depth 30 and the format with blue high can be converted but are not native.
  EXPECT_TRUE(IsNative(kDepth24));
  EXPECT_FALSE(IsNative(kDepth30));
  EXPECT_FALSE(IsNative(kDepth24Bgr));
}

// The marked pixels sit at the start, in the middle, at the end and in several rows, so a scan
// that looks at only one pixel or row, or stops after the first find, fails in at least one case.
TEST(PixelFormat, APaddingByteFromTheServerIsClearedWhereverItIsSet) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> set;  // pixels whose padding byte the server sent
  };
  for (const Case& c : std::initializer_list<Case>{{"none", {}},
                                                    {"the first pixel", {{0, 0}}},
                                                    {"mid-row, one row only", {{2, 1}}},
                                                    {"the last pixel", {{4, 2}}},
                                                    {"in every row", {{1, 0}, {3, 1}, {0, 2}}}}) {
    Bitmap b(5, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) b.Row(y)[x] = MakePixel(x * 40, y * 80, 7);
    // The value touches only the top eight bits, so the colour below them must come through
    // unchanged.
    for (auto [x, y] : c.set) b.Row(y)[x] |= 0xAB000000u;
    ClearPaddingBytes(b);
    // The whole bitmap is compared, which also shows that pixels without a marked byte are left as
    // they were.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(b.Row(y)[x], MakePixel(x * 40, y * 80, 7)) << c.what << " at " << x << "," << y;
  }
}

}  // namespace
}  // namespace tolvane::platform::x11
