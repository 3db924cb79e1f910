/*
 * Draws small bitmaps through the raster calls and compares the pixels, and often the dirty
 * rectangle, with values the tests work out for themselves. Strip and Blank pair a bitmap with a
 * surface that holds it, and the parameterised tests run one body over a table of block positions.
 * Later parts compare two routes to the same picture: DrawMaskedBlock beside five plain transfers,
 * and a bitmap that owes a block beside one given it at once. TakeDirty hands over the changed
 * rectangle and empties it, so tests call it after setup to leave just the drawing under test on
 * record.
 */
#include "engine/raster/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "tests/support/sim_env.h"

namespace tolvane {
namespace {

using testing::Painted;
using testing::PatternPixel;

// A 1-row or 1-column source of distinct values 1..n.
struct Strip {
  explicit Strip(int n, bool vertical = false)
      : bitmap(vertical ? 1 : n, vertical ? n : 1) {
    // Values start at 1 so that a copied pixel can be told from a destination pixel still at 0.
    for (int i = 0; i < n; ++i) bitmap.Put(vertical ? 0 : i, vertical ? i : 0, Pixel(i + 1));
    dc.Select(&bitmap);
  }
  // The surface lets go of the bitmap before either member is destroyed.
  ~Strip() { dc.Select(nullptr); }
  Bitmap bitmap;
  Surface dc;
};

// A destination whose pixels start at 0, read back as plain vectors so that a failed comparison
// prints a whole row or column.
struct Blank {
  Blank(int w, int h) : bitmap(w, h) { dc.Select(&bitmap); }
  ~Blank() { dc.Select(nullptr); }
  std::vector<Pixel> RowValues(int y) const {
    std::vector<Pixel> v;
    for (int x = 0; x < bitmap.Width(); ++x) v.push_back(bitmap.At(x, y));
    return v;
  }
  std::vector<Pixel> ColumnValues(int x) const {
    std::vector<Pixel> v;
    for (int y = 0; y < bitmap.Height(); ++y) v.push_back(bitmap.At(x, y));
    return v;
  }
  Bitmap bitmap;
  Surface dc;
};

struct MirrorCase {
  const char* name;
  // Start and signed extent along the tested axis, destination first, then source. A negative
  // extent runs downward from its start, which is included: start 4 with extent -3 covers 4, 3, 2.
  int xd, wd, xs, ws;
  std::vector<Pixel> expected;  // destination row of 8 after the copy
};

// Empty because the fixture needs no state of its own: each run builds its strips from the case.
class MirroredStretch : public ::testing::TestWithParam<MirrorCase> {};

// The same case is run along the x axis and along the y axis.
TEST_P(MirroredStretch, RunsFromTheOriginIncludedAndPairsInReverse) {
  const MirrorCase& c = GetParam();
  {
    Strip src(5);
    Blank dst(8, 1);
    StretchBlt(dst.dc, c.xd, 0, c.wd, 1, src.dc, c.xs, 0, c.ws, 1, SRCCOPY);
    EXPECT_EQ(dst.RowValues(0), c.expected) << "horizontal";
  }
  {
    // The same numbers now go into the y arguments while x stays at 0 with extent 1, so the two
    // axes have to follow the same rules.
    Strip src(5, true);
    Blank dst(1, 8);
    StretchBlt(dst.dc, 0, c.xd, 1, c.wd, src.dc, 0, c.xs, 1, c.ws, SRCCOPY);
    EXPECT_EQ(dst.ColumnValues(0), c.expected) << "vertical";
  }
}

// Pairing runs from each start in its own direction. With negative_dest, pixels 4, 3, 2 take
// source 0, 1, 2, so the row reads 3, 2, 1 from pixel 2. Clipping drops pairs without shifting the
// others: from 9 with extent -4, pixels 9 and 8 are lost and 7 and 6 still get values 3 and 4.
// Scaling samples at pixel centres: mirrored_shrink reads source 1*5/4 = 1 and 3*5/4 = 3, so pixel
// 3 gets value 2 and pixel 2 gets value 4.
INSTANTIATE_TEST_SUITE_P(
    EachExtentSign, MirroredStretch,
    ::testing::Values(
        MirrorCase{"plain", 2, 3, 0, 3, {0, 0, 1, 2, 3, 0, 0, 0}},
        MirrorCase{"negative_dest", 4, -3, 0, 3, {0, 0, 3, 2, 1, 0, 0, 0}},
        MirrorCase{"negative_source", 2, 3, 4, -3, {0, 0, 5, 4, 3, 0, 0, 0}},
        MirrorCase{"both_negative", 4, -3, 4, -3, {0, 0, 3, 4, 5, 0, 0, 0}},
        MirrorCase{"negative_dest_clipped_at_zero", 1, -3, 0, 3, {2, 1, 0, 0, 0, 0, 0, 0}},
        MirrorCase{"negative_dest_from_past_the_end", 9, -4, 0, 4, {0, 0, 0, 0, 0, 0, 4, 3}},
        // Pixel -1 lies before the source: it reads the edge pixel 0.
        MirrorCase{"negative_source_past_its_start", 0, 3, 1, -3, {2, 1, 1, 0, 0, 0, 0, 0}},
        MirrorCase{"shrink_three_to_one", 0, 1, 0, 3, {2, 0, 0, 0, 0, 0, 0, 0}},
        MirrorCase{"enlarge_two_to_four", 0, 4, 0, 2, {1, 1, 2, 2, 0, 0, 0, 0}},
        MirrorCase{"mirrored_shrink", 3, -2, 0, 5, {0, 0, 4, 2, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StretchBlt, MirroredSpriteReadColumn82IntoColumn0) {
  Painted src(83, 62);
  Blank dst(83, 62);
  // The source starts at its last column, 82, and runs 83 columns to the left, so column x
  // receives column 82 - x and the last one read is column 0. Starting at 83 would shift the
  // picture by one.
  StretchBlt(dst.dc, 0, 0, 83, 62, src.dc, 82, 0, -83, 62, SRCCOPY);
  for (int y : {0, 30, 61})
    for (int x : {0, 1, 41, 82}) EXPECT_EQ(dst.bitmap.At(x, y), src.bitmap->At(82 - x, y));
}

// These are the two steps of masked drawing: AND keeps the destination bits that the mask has set,
// then OR adds the image bits.
TEST(StretchBlt, RasterOpsAndAndOr) {
  Blank dst(2, 1);
  dst.bitmap.Put(0, 0, 0x00F0F0F0);
  dst.bitmap.Put(1, 0, 0x00F0F0F0);
  Strip src(2);
  src.bitmap.Put(0, 0, 0x000000FF);
  src.bitmap.Put(1, 0, 0xFFFFFFFF);
  StretchBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, SRCAND);
  // 0x000000FF keeps just the low byte of 0x00F0F0F0, while the all-ones source beside it leaves
  // its pixel as it was.
  EXPECT_EQ(dst.bitmap.At(0, 0), 0x000000F0u);
  EXPECT_EQ(dst.bitmap.At(1, 0), 0x00F0F0F0u);
  // The source bitmap is changed while still selected, and the next transfer must see the new
  // value: 0x00000F00 OR the 0x000000F0 left by the AND gives 0x00000FF0.
  src.bitmap.Put(0, 0, 0x00000F00);
  StretchBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, SRCPAINT);
  EXPECT_EQ(dst.bitmap.At(0, 0), 0x00000FF0u);
}

TEST(StretchBlt, ShrunkMaskAndImageStayAligned) {
  // Same sampling for every stretch: a mask pixel and its image pixel land together.
  Painted image(65, 100, 1);
  Painted mask(65, 100, 2);
  Blank a(22, 33), b(22, 33);
  StretchBlt(a.dc, 0, 0, 22, 33, image.dc, 0, 0, 65, 100, SRCCOPY);
  StretchBlt(b.dc, 0, 0, 22, 33, mask.dc, 0, 0, 65, 100, SRCCOPY);
  for (int y = 0; y < 33; ++y)
    for (int x = 0; x < 22; ++x) {
      // The source pixel under the centre of the destination pixel, (x + 1/2) * 65 / 22, kept in
      // integers by doubling both sides. Column 0 reads 65 / 44 = 1 and column 21 reads 43 * 65 /
      // 44 = 63; row 32 reads 65 * 100 / 66 = 98.
      const int sx = (2 * x + 1) * 65 / 44, sy = (2 * y + 1) * 100 / 66;
      ASSERT_EQ(a.bitmap.At(x, y), image.bitmap->At(sx, sy));
      ASSERT_EQ(b.bitmap.At(x, y), mask.bitmap->At(sx, sy));
    }
}

struct ClipCase {
  const char* name;
  // Destination corner, block size, then source corner. The size serves both surfaces, so the
  // stretch runs at scale one.
  int xd, yd, w, h, xs, ys;
};

class Clipping : public ::testing::TestWithParam<ClipCase> {};

// Nothing outside either surface is read or written: every destination pixel of the block is
// copied from its source pixel, or from the nearest edge pixel where that lies outside.
TEST_P(Clipping, CopiesTheBlockReadingEdgePixelsForSourceOutside) {
  const ClipCase& c = GetParam();
  Painted src(10, 8, 3);
  // A stretch with equal extents must give exactly what the plain copy gives, so both go through
  // the same expectations.
  for (bool stretch : {false, true}) {
    Blank dst(12, 9);
    // A background colour makes a stray write visible, and emptying the dirty rectangle afterwards
    // leaves just the copy to be recorded.
    dst.bitmap.Fill(0x00ABCDEF);
    dst.bitmap.TakeDirty();
    if (stretch) StretchBlt(dst.dc, c.xd, c.yd, c.w, c.h, src.dc, c.xs, c.ys, c.w, c.h, SRCCOPY);
    else BitBlt(dst.dc, c.xd, c.yd, c.w, c.h, src.dc, c.xs, c.ys, SRCCOPY);
    // Grows by one pixel for each destination pixel inside the block. If the block misses the
    // surface it stays as constructed, and the copy must then have recorded nothing either.
    Rect written;
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 12; ++x) {
        // The limits 9 and 7 are the last column and row of the 10 by 8 source. With xs = -2,
        // columns 0 to 4 want source columns -2 to 2 and read 0, 0, 0, 1, 2. The 0LL makes the
        // sums 64 bits wide, so large coordinates cannot overflow int here.
        const long long sx = std::clamp<long long>(0LL + x - c.xd + c.xs, 0, 9);
        const long long sy = std::clamp<long long>(0LL + y - c.yd + c.ys, 0, 7);
        const bool inside = 0LL + x >= c.xd && 0LL + x < 0LL + c.xd + c.w && y >= c.yd &&
                            y < c.yd + c.h;
        const Pixel want = inside ? src.bitmap->At(static_cast<int>(sx), static_cast<int>(sy))
                                  : 0x00ABCDEF;
        ASSERT_EQ(dst.bitmap.At(x, y), want) << x << "," << y << (stretch ? " stretch" : " blt");
        if (inside) written = written.United({x, y, x + 1, y + 1});
      }
    // The rectangle covers the clipped block and no more, including pixels that were filled from
    // the source's edge.
    EXPECT_EQ(dst.bitmap.TakeDirty(), written);
  }
}

TEST(Clipping, ACopyWithinOneBitmapReadsEdgePixelsAsTheyWereBefore) {
  Painted p(6, 4, 5);
  // The copy overwrites its own source, so the expected values have to come from a duplicate taken
  // first.
  const auto before = testing::Copy(*p.bitmap);
  // Pixel (x, y) takes the old (x - 2, y + 1). Columns 0, 1 and 2 all end up reading old column 0,
  // and rows 2 and 3 both read old row 3, although those pixels are themselves overwritten during
  // the copy.
  BitBlt(p.dc, 0, 0, 6, 4, p.dc, -2, 1, SRCCOPY);  // left and bottom of the source outside
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      ASSERT_EQ(p.bitmap->At(x, y), before->At(std::clamp(x - 2, 0, 5), std::clamp(y + 1, 0, 3)))
          << x << "," << y;
}

// The two outside cases differ: a block wholly off the destination writes nothing, while one whose
// source is wholly outside still fills its 4 by 4 pixels, from column 9. The far_negative block
// ends at -1999999996, so its clipping has to work with very large distances.
INSTANTIATE_TEST_SUITE_P(
    EveryEdge, Clipping,
    ::testing::Values(ClipCase{"inside", 1, 1, 4, 3, 2, 2}, ClipCase{"left", -3, 2, 6, 3, 0, 0},
                      ClipCase{"top", 2, -4, 3, 6, 0, 0}, ClipCase{"right", 9, 1, 6, 3, 0, 0},
                      ClipCase{"bottom", 1, 7, 3, 6, 0, 0},
                      ClipCase{"source_left", 0, 0, 5, 3, -2, 0},
                      ClipCase{"source_bottom_right", 0, 0, 6, 6, 7, 5},
                      ClipCase{"wholly_outside", 20, 20, 4, 4, 0, 0},
                      ClipCase{"source_wholly_outside", 0, 0, 4, 4, 30, 0},
                      ClipCase{"far_negative", -2000000000, -5, 4, 4, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty surface may stand on either side of a transfer. As a source it must leave the
// destination alone, and as a destination it must swallow the call.
TEST(Surfaces, WithNothingSelectedNothingHappens) {
  Surface empty;
  Blank dst(3, 3);
  BitBlt(dst.dc, 0, 0, 3, 3, empty, 0, 0, SRCCOPY);
  StretchBlt(empty, 0, 0, 3, 3, dst.dc, 0, 0, 3, 3, SRCCOPY);
  SetPixel(empty, 0, 0, 0);
  EXPECT_EQ(dst.bitmap.At(0, 0), 0u);
}

TEST(Surfaces, SelectReturnsWhatWasHeldAndEveryObjectIsCounted) {
  // Compared as differences, because objects made elsewhere in the test program may still be
  // alive.
  const int bitmaps = Bitmap::LiveCount(), surfaces = Surface::LiveCount();
  {
    auto dc = CreateCompatibleDC(nullptr);
    auto bmp = CreateCompatibleBitmap(dc.get(), 122, 122);
    EXPECT_EQ(Bitmap::LiveCount(), bitmaps + 1);
    EXPECT_EQ(Surface::LiveCount(), surfaces + 1);
    // A null result shows that a new surface starts out holding nothing.
    EXPECT_EQ(SelectObject(*dc, bmp.get()), nullptr);
    EXPECT_EQ(dc->Width(), 122);
    // Selecting null also frees the bitmap from the surface before the block ends. That matters
    // because bmp is declared last and so is destroyed first, while dc still exists.
    EXPECT_EQ(SelectObject(*dc, nullptr), bmp.get());
  }
  EXPECT_EQ(Bitmap::LiveCount(), bitmaps);
  EXPECT_EQ(Surface::LiveCount(), surfaces);
}

TEST(SetPixel, TakesAColorRefAndIgnoresItsTopByte) {
  Blank dst(2, 2);
  SetPixel(dst.dc, 0, 0, 0x000000FF);  // red in a COLORREF
  // The top byte 0x22 is dropped, and the other three give the channels.
  SetPixel(dst.dc, 1, 0, 0x22222222);
  SetPixel(dst.dc, 0, 1, 0xFFFFFFFF);
  // Positions past the far corner and before the first column are ignored; the pixel at (1, 1) is
  // checked below to have stayed 0.
  SetPixel(dst.dc, 5, 5, 0xFFFFFFFF);
  SetPixel(dst.dc, -1, 0, 0xFFFFFFFF);
  EXPECT_EQ(dst.bitmap.At(0, 0), MakePixel(0xFF, 0, 0));
  EXPECT_EQ(dst.bitmap.At(1, 0), MakePixel(0x22, 0x22, 0x22));
  EXPECT_EQ(dst.bitmap.At(0, 1), MakePixel(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(dst.bitmap.At(1, 1), 0u);
}

TEST(DirtyRectangle, GrowsWithEachWriteUntilTaken) {
  Blank dst(100, 100);
  Painted src(10, 10);
  dst.bitmap.TakeDirty();
  BitBlt(dst.dc, 5, 6, 3, 3, src.dc, 0, 0, SRCCOPY);
  SetPixel(dst.dc, 50, 40, 0);
  // Right and bottom are exclusive. The copy covers 5,6 to 8,9 and the single pixel 50,40 to
  // 51,41, and the record is the one rectangle around both.
  EXPECT_EQ(dst.bitmap.TakeDirty(), (Rect{5, 6, 51, 41}));
  EXPECT_TRUE(dst.bitmap.TakeDirty().Empty());
  // A height of -3 from row 30 covers rows 30, 29 and 28, so the recorded rectangle must be put in
  // order, with top 28 and bottom 31.
  StretchBlt(dst.dc, 20, 30, 4, -3, src.dc, 0, 0, 4, 3, SRCCOPY);
  EXPECT_EQ(dst.bitmap.TakeDirty(), (Rect{20, 28, 24, 31}));
}

TEST(BitBlt, OverlappingCopyWithinOneBitmapReadsTheOldPixels) {
  Painted p(6, 6);
  auto before = testing::Copy(*p.bitmap);
  // Each pixel moves one right and one down, so a plain top-left to bottom-right loop would read
  // pixels it had already overwritten.
  BitBlt(p.dc, 1, 1, 4, 4, p.dc, 0, 0, SRCCOPY);
  for (int y = 1; y < 5; ++y)
    for (int x = 1; x < 5; ++x) EXPECT_EQ(p.bitmap->At(x, y), before->At(x - 1, y - 1));
}

// Onto itself in place (the screen captured into the canvas, then copied onto it): the pixels
// stay, and the whole block is still to be presented.
TEST(BitBlt, ACopyOntoItselfInPlaceKeepsThePixelsAndMarksThemChanged) {
  Painted p(6, 6);
  auto before = testing::Copy(*p.bitmap);
  // Whatever painting the pattern recorded is dropped, so the full rectangle below can come just
  // from the copy.
  p.bitmap->TakeDirty();
  StretchBlt(p.dc, 0, 0, 6, 6, p.dc, 0, 0, 6, 6, SRCCOPY);
  EXPECT_TRUE(testing::SamePixels(*p.bitmap, *before));
  EXPECT_EQ(p.bitmap->TakeDirty(), (Rect{0, 0, 6, 6}));
}

// Pixels a backend owns are used where they are and released with the bitmap.
TEST(Bitmap, OverOutsidePixelsDrawsThereAndReleasesThemOnce) {
  std::vector<Pixel> memory(4 * 3, 0);
  int released = 0;
  {
    // The callback counts its calls, so both a missing release and a double one would show.
    Bitmap b(4, 3, memory.data(), [&] { ++released; });
    Surface dc;
    dc.Select(&b);
    SetPixel(dc, 2, 1, 0x00FF0000);
    // Rows lie one after another in the given memory, 4 pixels each, so (2, 1) is element 6. The
    // COLORREF 0x00FF0000 is blue.
    EXPECT_EQ(memory[1 * 4 + 2], MakePixel(0, 0, 0xFF));
    dc.Select(nullptr);
    // Deselecting does not give the memory back; that happens when the bitmap itself goes out of
    // scope.
    EXPECT_EQ(released, 0);
  }
  EXPECT_EQ(released, 1);
}


// DrawMaskedBlock against the five transfers it stands for, on two identical sets of surfaces:
// the same canvas, buffers and dirty rectangles, wherever the block lies and whichever way the
// artwork is read; where it cannot do them in one pass it says so and touches nothing.
struct MaskedCase {
  const char* name;
  // Canvas size in capitals, then the block's corner and size on the canvas.
  int W, H, x, y, w, h;
  bool mirrored;
  bool oneStep;  // whether it is done in one pass
};

struct MaskedScene {
  explicit MaskedScene(const MaskedCase& c)
      : canvas(c.W, c.H, 7), mask(70, 60, 1), image(70, 60, 2), work(30, 30), save(30, 30) {
    // Mask and image are patterns: any bit of either that went astray would show.
    work.bitmap.Fill(0x00123456);
    // The two buffers get different fills, so a write to the wrong one shows up, as does a pixel
    // changed outside the block.
    save.bitmap.Fill(0x00654321);
    for (Bitmap* b : {canvas.bitmap.get(), &work.bitmap, &save.bitmap}) b->TakeDirty();
  }
  Painted canvas, mask, image;
  Blank work, save;
};

// The case carries everything; the test builds its own pair of scenes from it.
class MaskedBlock : public ::testing::TestWithParam<MaskedCase> {};

TEST_P(MaskedBlock, LeavesWhatTheFiveTransfersLeave) {
  const MaskedCase& c = GetParam();
  // The artwork is 70 wide, so column 66 is the mirror image of column 3. A mirrored block 20 wide
  // reads columns 66 down to 47.
  const int sx = c.mirrored ? 69 - 3 : 3, sy = 2;
  MaskedScene one(c), five(c);
  ASSERT_EQ(DrawMaskedBlock(one.canvas.dc, c.x, c.y, c.w, c.h, one.mask.dc, one.image.dc, sx, sy, c.mirrored,
                            one.work.dc, one.save.dc),
            c.oneStep);
  // After a refusal the caller has to be able to run the five transfers from the start, so neither
  // the canvas nor the work buffer may have been marked as changed.
  if (!c.oneStep) {
    EXPECT_TRUE(one.canvas.bitmap->Dirty().Empty());
    EXPECT_TRUE(one.work.bitmap.Dirty().Empty());
    return;
  }
  // The plain transfers mirror through a negative source width, starting at the same sx.
  const int sw = c.mirrored ? -c.w : c.w;
  // The order carries the meaning: keep the old canvas, build the picture in the work buffer, then
  // put it back. The mask is ANDed before the image is ORed, since the AND clears the bits the
  // image then fills. Where the block hangs over the canvas, both buffers receive edge pixels, and
  // the single pass has to reproduce those too.
  BitBlt(five.save.dc, 0, 0, c.w, c.h, five.canvas.dc, c.x, c.y, SRCCOPY);
  BitBlt(five.work.dc, 0, 0, c.w, c.h, five.canvas.dc, c.x, c.y, SRCCOPY);
  StretchBlt(five.work.dc, 0, 0, c.w, c.h, five.mask.dc, sx, sy, sw, c.h, SRCAND);
  StretchBlt(five.work.dc, 0, 0, c.w, c.h, five.image.dc, sx, sy, sw, c.h, SRCPAINT);
  BitBlt(five.canvas.dc, c.x, c.y, c.w, c.h, five.work.dc, 0, 0, SRCCOPY);
  const std::pair<const Bitmap*, const Bitmap*> pairs[] = {{one.canvas.bitmap.get(), five.canvas.bitmap.get()},
                                                           {&one.work.bitmap, &five.work.bitmap},
                                                           {&one.save.bitmap, &five.save.bitmap}};
  // Whole bitmaps are compared, not just the block, and the buffers count as results as much as
  // the canvas does.
  for (const auto& [a, b] : pairs) {
    for (int y = 0; y < a->Height(); ++y)
      for (int x = 0; x < a->Width(); ++x) ASSERT_EQ(a->At(x, y), b->At(x, y)) << x << "," << y;
    EXPECT_EQ(a->Dirty(), b->Dirty());
  }
}

// Hanging over the left and right sides together is still done in one pass: x from -4 to 16 on a
// canvas 12 wide. Passing both top and bottom is refused: rows -2 to 15 on a canvas 10 high. A
// block 31 wide is refused because the buffers are 30 by 30.
INSTANTIATE_TEST_SUITE_P(
    EveryPlace, MaskedBlock,
    ::testing::Values(MaskedCase{"inside", 40, 30, 5, 4, 20, 17, false, true},
                      MaskedCase{"inside_mirrored", 40, 30, 5, 4, 20, 17, true, true},
                      MaskedCase{"left", 40, 30, -6, 4, 20, 17, false, true},
                      MaskedCase{"right_mirrored", 40, 30, 31, 4, 20, 17, true, true},
                      MaskedCase{"top_left", 40, 30, -3, -9, 20, 17, false, true},
                      MaskedCase{"bottom_right", 40, 30, 33, 22, 20, 17, false, true},
                      MaskedCase{"bottom_mirrored", 40, 30, 10, 25, 20, 17, true, true},
                      MaskedCase{"wider_than_the_canvas", 12, 30, -4, 6, 20, 17, false, true},
                      MaskedCase{"wholly_left", 40, 30, -30, 4, 20, 17, false, true},
                      MaskedCase{"wholly_below", 40, 30, 4, 45, 20, 17, true, true},
                      MaskedCase{"one_pixel_canvas", 1, 17, -5, 0, 20, 17, false, true},
                      MaskedCase{"taller_than_the_canvas", 40, 10, 5, -2, 20, 17, false, false},
                      MaskedCase{"larger_than_the_buffers", 80, 70, 5, 4, 31, 17, false, false},
                      MaskedCase{"artwork_outside_its_bitmap", 80, 70, 5, 4, 20, 59, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Refused in turn: one surface as both work and save buffer, the artwork doubling as the work
// buffer, and the canvas serving as its own mask. Using one surface for both mask and image is no
// obstacle in itself, as the masked_block case further down shows.
TEST(MaskedBlock, SharedSurfacesAreLeftToTheTransfers) {
  Painted canvas(40, 30, 1), art(30, 30, 2);
  Blank save(30, 30);
  EXPECT_FALSE(DrawMaskedBlock(canvas.dc, 2, 2, 10, 10, art.dc, art.dc, 0, 0, false, save.dc, save.dc));
  EXPECT_FALSE(DrawMaskedBlock(canvas.dc, 2, 2, 10, 10, art.dc, art.dc, 0, 0, false, art.dc, save.dc));
  EXPECT_FALSE(DrawMaskedBlock(canvas.dc, 2, 2, 10, 10, canvas.dc, art.dc, 0, 0, false, art.dc, save.dc));
}

// A bitmap that owes a block from another, beside a twin that was given the block at once: the
// first access of each kind must leave the same pixels, and the same changed rectangle, in both.
struct OwedCase {
  const char* name;
  // Draws on `d` (and `out`) with `art` a third bitmap's surface.
  std::function<void(Surface& d, Surface& out, const Surface& art)> access;
};
// GoogleTest finds this by name when it prints a parameter; without it a failure would show the
// struct's raw bytes.
void PrintTo(const OwedCase& c, std::ostream* os) { *os << c.name; }

struct OwedScene {
  explicit OwedScene(bool lazy) : d(12, 10, 1), out(12, 10, 3), art(12, 10, 4), from(12, 10, 2) {
    d.bitmap->TakeDirty();
    if (lazy) {
      // The debt names the same rectangle in both bitmaps, so the twin below copies from and to
      // equal coordinates.
      d.bitmap->Owe(*from.bitmap, kOwed);
    } else {
      BitBlt(d.dc, kOwed.left, kOwed.top, kOwed.Width(), kOwed.Height(), from.dc, kOwed.left, kOwed.top, SRCCOPY);
      // The eager copy is taken off the record. Since both rectangles are compared after the
      // access, paying a debt must not mark anything as changed by itself.
      d.bitmap->TakeDirty();
    }
  }
  // Columns 2 to 8 and rows 2 to 7, leaving a margin on every side for accesses that cross an edge
  // or miss the block.
  static constexpr Rect kOwed{2, 2, 9, 8};
  Painted d, out, art, from;
};

class OwedPixels : public ::testing::TestWithParam<OwedCase> {};

TEST_P(OwedPixels, TheFirstAccessSeesWhatAnEagerCopyGave) {
  OwedScene lazy(true), eager(false);
  ASSERT_TRUE(lazy.d.bitmap->Owes());
  GetParam().access(lazy.d.dc, lazy.out.dc, lazy.art.dc);
  GetParam().access(eager.d.dc, eager.out.dc, eager.art.dc);
  // Asked before the comparison reads a pixel, so the access itself has to have ended the debt,
  // even when it fell beside the owed block.
  EXPECT_FALSE(lazy.d.bitmap->Owes());
  // The lender is compared as well, since paying must leave it unchanged.
  for (auto [a, b] : {std::pair{&lazy.d, &eager.d}, std::pair{&lazy.out, &eager.out}, std::pair{&lazy.from, &eager.from}}) {
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x) ASSERT_EQ(a->bitmap->At(x, y), b->bitmap->At(x, y)) << x << "," << y;
    EXPECT_EQ(a->bitmap->Dirty(), b->bitmap->Dirty());
  }
}

// The accesses differ in how much of the debt they make needless. A plain copy over all of it
// leaves nothing worth fetching, one across an edge leaves a remainder, and AND, OR or a read from
// the bitmap needs the owed pixels in place first.
INSTANTIATE_TEST_SUITE_P(
    EveryAccess, OwedPixels,
    ::testing::Values(
        OwedCase{"copy_inside_the_debt", [](Surface& d, Surface&, const Surface& art) { BitBlt(d, 4, 3, 3, 3, art, 0, 0, SRCCOPY); }},
        OwedCase{"copy_over_its_left_edge", [](Surface& d, Surface&, const Surface& art) { BitBlt(d, -1, 3, 5, 2, art, 5, 5, SRCCOPY); }},
        OwedCase{"copy_over_its_bottom_right", [](Surface& d, Surface&, const Surface& art) { BitBlt(d, 7, 6, 9, 9, art, 0, 0, SRCCOPY); }},
        OwedCase{"copy_over_all_of_it", [](Surface& d, Surface&, const Surface& art) { BitBlt(d, 1, 1, 10, 8, art, 0, 0, SRCCOPY); }},
        OwedCase{"copy_beside_it", [](Surface& d, Surface&, const Surface& art) { BitBlt(d, 10, 0, 2, 2, art, 0, 0, SRCCOPY); }},
        OwedCase{"copy_reading_edge_pixels", [](Surface& d, Surface&, const Surface& art) { BitBlt(d, 3, 3, 4, 4, art, -2, 8, SRCCOPY); }},
        OwedCase{"copy_within_itself", [](Surface& d, Surface&, const Surface&) { BitBlt(d, 3, 4, 6, 4, d, 1, 1, SRCCOPY); }},
        OwedCase{"and_over_it", [](Surface& d, Surface&, const Surface& art) { BitBlt(d, 4, 3, 3, 3, art, 0, 0, SRCAND); }},
        OwedCase{"mirrored_stretch_copy", [](Surface& d, Surface&, const Surface& art) { StretchBlt(d, 8, 2, -4, 5, art, 0, 0, 4, 5, SRCCOPY); }},
        OwedCase{"magnified_stretch_or", [](Surface& d, Surface&, const Surface& art) { StretchBlt(d, 3, 3, 6, 6, art, 1, 1, 3, 3, SRCPAINT); }},
        OwedCase{"masked_block", [](Surface& d, Surface& out, const Surface& art) {
                   Painted save(6, 6, 5);
                   // The 6 by 6 block at 5,1 crosses the top and right edges of the debt. The
                   // surface out serves as the work buffer, so what lands there is compared
                   // between the twins too.
                   ASSERT_TRUE(DrawMaskedBlock(d, 5, 1, 6, 6, art, art, 0, 0, false, out, save.dc));
                 }},
        OwedCase{"one_pixel_set", [](Surface& d, Surface&, const Surface&) { SetPixel(d, 5, 5, 0x123456); }},
        OwedCase{"read_as_a_source", [](Surface& d, Surface& out, const Surface&) { BitBlt(out, 0, 0, 12, 10, d, 1, 0, SRCCOPY); }},
        OwedCase{"filled", [](Surface& d, Surface&, const Surface&) { d.Selected()->Fill(0x00ABCDEF); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The strip a copy leaves of the debt, at every width up to past the short runs.
TEST(OwedPixels, AStripOfAnyWidthComesWhole) {
  for (int k = 1; k <= 10; ++k) {
    Painted d(12, 3, 1), from(12, 3, 2), art(12, 3, 3);
    d.bitmap->Owe(*from.bitmap, {0, 0, 12, 3});
    // The copy covers columns k to 11, so just the first k columns still have to come from the
    // lender.
    BitBlt(d.dc, k, 0, 12 - k, 3, art.dc, 0, 0, SRCCOPY);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 12; ++x)
        ASSERT_EQ(d.bitmap->At(x, y), (x < k ? from : art).bitmap->At(x < k ? x : x - k, y)) << k << ": " << x << "," << y;
  }
}

TEST(OwedPixels, ANewDebtSettlesTheOldOneAndNoneIsOwedFromItself) {
  Painted d(6, 4, 1), a(6, 4, 2), b(6, 4, 3), wrongSize(5, 4, 4);
  d.bitmap->Owe(*a.bitmap, {0, 0, 3, 4});
  // The second debt has a different lender and covers the other half. The first has to be paid
  // before it is replaced, or columns 0 to 2 would keep their old pixels.
  d.bitmap->Owe(*b.bitmap, {3, 0, 6, 4});
  d.bitmap->Settle();
  for (int x = 0; x < 6; ++x) EXPECT_EQ(d.bitmap->At(x, 1), (x < 3 ? a : b).bitmap->At(x, 1)) << x;
  // Neither request may be recorded: the first names the bitmap as its own lender, the second a
  // lender 5 wide for a bitmap 6 wide.
  d.bitmap->Owe(*d.bitmap, {0, 0, 6, 4});
  d.bitmap->Owe(*wrongSize.bitmap, {0, 0, 6, 4});
  EXPECT_FALSE(d.bitmap->Owes());
}

}  // namespace
}  // namespace tolvane
