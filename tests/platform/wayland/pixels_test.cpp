#include "platform/wayland/pixels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "platform/common/picture_context.h"

namespace tolvane::platform::wl {
namespace {

// A 2 x 2 frame as a compositor hands it: 32-bit words with the alpha byte set, rows padded.
constexpr int kStride = 12;
std::vector<std::uint8_t> FrameBytes(const std::uint32_t (&words)[2][2]) {
  // The padding is filled with 0xEE, so code that took the rows for tightly packed would copy
  // visible rubbish into the second row.
  std::vector<std::uint8_t> bytes(2 * kStride, 0xEE);
  for (int y = 0; y < 2; ++y) std::memcpy(bytes.data() + y * kStride, words[y], 8);
  return bytes;
}

TEST(WaylandPixels, CaptureTakesChannelOrderAndRowOrderAndDropsAlpha) {
  // The top bytes are all kinds of alpha: FF, 80 and 00. None may change the result; even the
  // pixel with alpha 0 arrives as 0x778899.
  const std::uint32_t words[2][2] = {{0xFF112233, 0x80445566}, {0x00778899, 0xFFAABBCC}};
  struct Case {
    ChannelOrder order;
    bool yInvert;
    Pixel expected[2][2];
  };
  // Xbgr swaps the first and the last colour byte, so 0x112233 becomes 0x332211. The inverted
  // cases expect the two rows exchanged, and each order is tried with and without that.
  const Case cases[] = {
      {ChannelOrder::Xrgb, false, {{0x112233, 0x445566}, {0x778899, 0xAABBCC}}},
      {ChannelOrder::Xrgb, true, {{0x778899, 0xAABBCC}, {0x112233, 0x445566}}},
      {ChannelOrder::Xbgr, false, {{0x332211, 0x665544}, {0x998877, 0xCCBBAA}}},
      {ChannelOrder::Xbgr, true, {{0x998877, 0xCCBBAA}, {0x332211, 0x665544}}},
  };
  const auto bytes = FrameBytes(words);
  for (const Case& c : cases) {
    // Onto a larger canvas at (1, 1): the rest stays as it was.
    Bitmap out(3, 3);
    CopyCapture({bytes.data(), kStride, 2, 2, c.order, c.yInvert}, out, 1, 1);
    // A new bitmap is all zero, so these corners show whether the copy reached outside its 2 by 2
    // area.
    EXPECT_EQ(out.At(0, 0), 0u);
    EXPECT_EQ(out.At(2, 0), 0u);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x)
        EXPECT_EQ(out.At(x + 1, y + 1), c.expected[y][x]) << "order " << static_cast<int>(c.order) << " invert " << c.yInvert
                                                  << " at " << x << "," << y;
  }
}

// Every canvas pixel a different value, so a misplaced sample shows.
std::unique_ptr<Bitmap> Numbered(int w, int h) {
  auto b = std::make_unique<Bitmap>(w, h);
  // The 1 is added so that no pixel is 0, the value the tables use for black. Values stay distinct
  // for widths up to 1000; pixel (7, 3), for instance, is 3008.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->Put(x, y, static_cast<Pixel>(y * 1000 + x + 1));
  return b;
}

struct Buffer {
  explicit Buffer(const OutputView& v) : view(v), pixels(static_cast<std::size_t>(v.bufferWidth * v.bufferHeight)) {}
  void Paint(const Bitmap& canvas, const Rect& area, bool upsideDown = false) {
    PaintBuffer(view, canvas, area, reinterpret_cast<std::uint8_t*>(pixels.data()), view.bufferWidth * 4, upsideDown);
  }
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * view.bufferWidth + x)]; }
  OutputView view;
  std::vector<std::uint32_t> pixels;
};

TEST(WaylandPixels, AnOutputShowsItsCanvasPartAtItsOwnScale) {
  const auto numbered = Numbered(8, 4);
  const Bitmap& canvas = *numbered;
  struct Case {
    const char* name;
    OutputView view;
    int x, y;             // a buffer pixel
    std::uint32_t shows;  // the canvas pixel it shows; 0 for black
  };
  // At half scale, buffer pixel (0, 0) covers canvas columns 0 and 1 and rows 0 and 1; its centre
  // falls at (1, 1), so that pixel is shown. At twice the scale, buffer column 2 has its centre at
  // 2.5, half of which is 1.25, so it shows the second column of the part, 4 + 1 = 5.
  const Case cases[] = {
      {"same scale, offset", {{4, 0, 8, 4}, 4, 4}, 0, 0, canvas.At(4, 0)},
      {"same scale, offset", {{4, 0, 8, 4}, 4, 4}, 3, 3, canvas.At(7, 3)},
      {"twice the canvas scale", {{4, 0, 8, 4}, 8, 8}, 0, 0, canvas.At(4, 0)},
      {"twice the canvas scale", {{4, 0, 8, 4}, 8, 8}, 1, 1, canvas.At(4, 0)},
      {"twice the canvas scale", {{4, 0, 8, 4}, 8, 8}, 2, 1, canvas.At(5, 0)},
      {"twice the canvas scale", {{4, 0, 8, 4}, 8, 8}, 7, 7, canvas.At(7, 3)},
      {"half the canvas scale: the centre's pixel", {{0, 0, 8, 4}, 4, 2}, 0, 0, canvas.At(1, 1)},
      {"half the canvas scale: the centre's pixel", {{0, 0, 8, 4}, 4, 2}, 3, 1, canvas.At(7, 3)},
      {"beyond the canvas: black", {{6, 0, 10, 4}, 4, 4}, 1, 0, canvas.At(7, 0)},
      {"beyond the canvas: black", {{6, 0, 10, 4}, 4, 4}, 2, 0, 0},
      {"wholly beyond the canvas", {{8, 0, 12, 4}, 4, 4}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Buffer b(c.view);
    // Filled with a value that is neither black nor on the canvas, so a pixel the painting skips
    // cannot pass for black.
    std::fill(b.pixels.begin(), b.pixels.end(), 0xDEADu);
    b.Paint(canvas, {0, 0, c.view.bufferWidth, c.view.bufferHeight});
    EXPECT_EQ(b.At(c.x, c.y), c.shows) << c.name << " at " << c.x << "," << c.y;
  }
}

// A buffer painted upside down (for a flipping buffer transform) holds the rows of the plain one
// in reverse order, and a change's damage is its rectangle turned over.
TEST(WaylandPixels, AnUpsideDownBufferIsThePlainOneTurnedOver) {
  const auto canvas = Numbered(8, 4);
  for (const OutputView& v : {OutputView{{0, 0, 8, 4}, 8, 4}, OutputView{{2, 1, 8, 4}, 12, 6}}) {
    Buffer plain(v), turned(v);
    const Rect change{1, 1, 3, 3};
    plain.Paint(*canvas, {0, 0, v.bufferWidth, v.bufferHeight});
    std::fill(turned.pixels.begin(), turned.pixels.end(), 0xDEADu);
    turned.Paint(*canvas, {0, 0, v.bufferWidth, v.bufferHeight}, true);
    for (int y = 0; y < v.bufferHeight; ++y)
      for (int x = 0; x < v.bufferWidth; ++x)
        ASSERT_EQ(turned.At(x, v.bufferHeight - 1 - y), plain.At(x, y)) << x << "," << y;
    // Only the turned-over rectangle is touched by a partial paint.
    std::fill(turned.pixels.begin(), turned.pixels.end(), 0xDEADu);
    turned.Paint(*canvas, change, true);
    const Rect damaged = UpsideDown(change, v.bufferHeight);
    for (int y = 0; y < v.bufferHeight; ++y)
      for (int x = 0; x < v.bufferWidth; ++x)
        EXPECT_EQ(turned.At(x, y) != 0xDEADu, !damaged.Intersected({x, y, x + 1, y + 1}).Empty()) << x << "," << y;
  }
}

// Painting only the buffer rectangle of a change leaves the buffer as a full repaint would.
TEST(WaylandPixels, RepaintingTheChangedRectangleLeavesNothingStale) {
  // The buffers show their parts at equal size, doubled, halved, tripled and at uneven ratios such
  // as 8 columns on 21 or 7 on 5. Rounding matters most for the uneven ones. One part also reaches
  // a column past the canvas.
  const OutputView views[] = {{{0, 0, 8, 4}, 8, 4},  {{3, 0, 8, 4}, 10, 8}, {{0, 0, 8, 4}, 4, 2},
                              {{2, 1, 9, 4}, 21, 9}, {{0, 0, 8, 4}, 21, 11}, {{1, 0, 8, 4}, 5, 3}};
  const Rect changes[] = {{0, 0, 1, 1}, {3, 1, 4, 2}, {5, 2, 8, 4}, {2, 0, 7, 3}, {7, 3, 8, 4}};
  for (const OutputView& v : views) {
    for (const Rect& r : changes) {
      // The change is drawn into the canvas itself, so every pair of view and change needs a new
      // one.
      const auto numbered = Numbered(8, 4);
      Bitmap& canvas = *numbered;
      Buffer partial(v), full(v);
      // Holds the picture from before the change. Only the rectangle from BufferRectOf is painted
      // again afterwards, so if that is too small by one pixel, an old value stays and differs
      // from the full repaint.
      partial.Paint(canvas, {0, 0, v.bufferWidth, v.bufferHeight});
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) canvas.Put(x, y, 0x777777);
      partial.Paint(canvas, BufferRectOf(v, r));
      full.Paint(canvas, {0, 0, v.bufferWidth, v.bufferHeight});
      EXPECT_EQ(partial.pixels, full.pixels) << "view at " << v.inCanvas.left << " buffer " << v.bufferWidth << "x"
                                             << v.bufferHeight << ", change at " << r.left << "," << r.top;
    }
  }
}

TEST(WaylandPixels, AChangeOutsideAnOutputDamagesNothingThere) {
  const OutputView right{{8, 0, 16, 4}, 16, 8};
  EXPECT_TRUE(BufferRectOf(right, {0, 0, 8, 4}).Empty());
  // The change spans columns 7 to 9, but the output begins at 8, so one column is left. At two
  // buffer pixels per canvas pixel, that column becomes 0 to 2 and row 1 becomes 2 to 4.
  EXPECT_EQ(BufferRectOf(right, {7, 1, 9, 2}), (Rect{0, 2, 2, 4}));
}

// An output whose scale changes during the run keeps showing its canvas part, whole, in buffers
// of its new device size; where only the scale changed, every device pixel stays as it was.
TEST(WaylandPixels, ANewScaleShowsTheSameCanvasPartAtTheNewDeviceSize) {
  const auto numbered = Numbered(8, 4);
  const Bitmap& canvas = *numbered;
  struct Case {
    const char* name;
    Rect inCanvas;
    int logicalWidth, logicalHeight, scale;  // as configured after the change
    int bufferWidth, bufferHeight;
    OutputView before;  // its view at the start, which shows the same device pixels; none: empty
  };
  // The buffer size is the configured logical size times the scale: 2 by 2 at scale 2 gives 4 by
  // 4. A scale of 0 is treated as 1, so 4 by 4 stays 4 by 4, and a size of 0 gives no buffer.
  const Case cases[] = {
      {"1 to 2, the mode kept: the same device pixels", {0, 0, 4, 4}, 2, 2, 2, 4, 4, {{0, 0, 4, 4}, 4, 4}},
      {"2 to 1, the mode kept: the same device pixels", {4, 0, 8, 2}, 8, 4, 1, 8, 4, {{4, 0, 8, 2}, 8, 4}},
      {"1 to 2, the logical size kept: magnified", {4, 0, 8, 4}, 4, 4, 2, 8, 8, {}},
      {"no configured size yet: no buffer", {0, 0, 4, 4}, 0, 0, 2, 0, 0, {}},
      {"a scale of 0 from the compositor counts as 1", {0, 0, 4, 4}, 4, 4, 0, 4, 4, {{0, 0, 4, 4}, 4, 4}},
  };
  for (const Case& c : cases) {
    const OutputView v = ViewAtScale(c.inCanvas, c.logicalWidth, c.logicalHeight, c.scale);
    EXPECT_EQ(v.inCanvas, c.inCanvas) << c.name;
    EXPECT_EQ(v.bufferWidth, c.bufferWidth) << c.name;
    EXPECT_EQ(v.bufferHeight, c.bufferHeight) << c.name;
    // There are no pixels to look at without a buffer, and the checks below would read outside an
    // empty vector.
    if (v.bufferWidth == 0) continue;
    // The whole canvas part, corner to corner.
    Buffer now(v);
    now.Paint(canvas, {0, 0, v.bufferWidth, v.bufferHeight});
    EXPECT_EQ(now.At(0, 0), canvas.At(c.inCanvas.left, c.inCanvas.top)) << c.name;
    EXPECT_EQ(now.At(v.bufferWidth - 1, v.bufferHeight - 1), canvas.At(c.inCanvas.right - 1, c.inCanvas.bottom - 1))
        << c.name;
    // The comparison with the starting view applies only to cases where the device size stayed the
    // same; the others leave that view empty.
    if (c.before.bufferWidth == 0) continue;
    Buffer then(c.before);
    then.Paint(canvas, {0, 0, c.before.bufferWidth, c.before.bufferHeight});
    EXPECT_EQ(now.pixels, then.pixels) << c.name;
  }
}

// The same monitors as wlroots announces them (logical pixels) and as mutter does by default
// (device pixels): every output covers the same canvas pixels either way.
TEST(WaylandPixels, AnOutputCoversTheSameCanvasPixelsInEitherKindOfLayout) {
  struct Case {
    const char* name;
    std::vector<OutputPlace> outputs;
    int scale;                    // the canvas's
    Rect canvas;
    std::vector<Rect> inCanvas;   // per output
  };
  const Case cases[] = {
      {"logical: one output at scale 2", {{{0, 0, 800, 600}, 1600, 1200, 2}}, 2, {0, 0, 1600, 1200},
       {{0, 0, 1600, 1200}}},
      {"device: one output at scale 2", {{{0, 0, 1600, 1200}, 1600, 1200, 2}}, 2, {0, 0, 1600, 1200},
       {{0, 0, 1600, 1200}}},
      {"logical: one output at scale 1", {{{0, 0, 1280, 800}, 1280, 800, 1}}, 1, {0, 0, 1280, 800},
       {{0, 0, 1280, 800}}},
      {"logical: one output at scale 2, turned", {{{0, 0, 600, 800}, 1600, 1200, 2}}, 2, {0, 0, 1200, 1600},
       {{0, 0, 1200, 1600}}},
      {"device: one output at scale 2, turned", {{{0, 0, 1200, 1600}, 1600, 1200, 2}}, 2, {0, 0, 1200, 1600},
       {{0, 0, 1200, 1600}}},
      // The largest scale, wherever its output is: each output's own device pixels.
      {"logical: scale 1 first, scale 2 right of it",
       {{{0, 0, 1280, 800}, 1280, 800, 1}, {{1280, 0, 2080, 600}, 1600, 1200, 2}}, 2, {0, 0, 4160, 1600},
       {{0, 0, 2560, 1600}, {2560, 0, 4160, 1200}}},
      {"device: scale 1 first, scale 2 right of it",
       {{{0, 0, 1280, 800}, 1280, 800, 1}, {{1280, 0, 2880, 1200}, 1600, 1200, 2}}, 2, {0, 0, 4160, 1600},
       {{0, 0, 2560, 1600}, {2560, 0, 4160, 1200}}},
      {"logical: scale 2 first, scale 1 right of it",
       {{{0, 0, 800, 600}, 1600, 1200, 2}, {{800, 0, 2080, 800}, 1280, 800, 1}}, 2, {0, 0, 4160, 1600},
       {{0, 0, 1600, 1200}, {1600, 0, 4160, 1600}}},
      {"device: scale 2 first, scale 1 right of it",
       {{{0, 0, 1600, 1200}, 1600, 1200, 2}, {{1600, 0, 2880, 800}, 1280, 800, 1}}, 2, {0, 0, 4160, 1600},
       {{0, 0, 1600, 1200}, {1600, 0, 4160, 1600}}},
      {"logical: scale 1 above scale 2",
       {{{0, 0, 1280, 800}, 1280, 800, 1}, {{0, 800, 800, 1400}, 1600, 1200, 2}}, 2, {0, 0, 2560, 2800},
       {{0, 0, 2560, 1600}, {0, 1600, 1600, 2800}}},
      {"device: scale 1 above scale 2",
       {{{0, 0, 1280, 800}, 1280, 800, 1}, {{0, 800, 1600, 2000}, 1600, 1200, 2}}, 2, {0, 0, 2560, 2800},
       {{0, 0, 2560, 1600}, {0, 1600, 1600, 2800}}},
      {"logical: the primary at scale 2 at the origin, scale 1 left of it",
       {{{-1280, 0, 0, 800}, 1280, 800, 1}, {{0, 0, 800, 600}, 1600, 1200, 2}}, 2, {0, 0, 4160, 1600},
       {{0, 0, 2560, 1600}, {2560, 0, 4160, 1200}}},
      {"device: both at scale 2", {{{0, 0, 1600, 1200}, 1600, 1200, 2}, {{1600, 0, 4160, 1600}, 2560, 1600, 2}}, 2,
       {0, 0, 4160, 1600}, {{0, 0, 1600, 1200}, {1600, 0, 4160, 1600}}},
      {"device: three in a row, the middle at scale 1",
       {{{0, 0, 1600, 1200}, 1600, 1200, 2},
        {{1600, 0, 2880, 800}, 1280, 800, 1},
        {{2880, 0, 4480, 1200}, 1600, 1200, 2}},
       2, {0, 0, 5760, 1600}, {{0, 0, 1600, 1200}, {1600, 0, 4160, 1600}, {4160, 0, 5760, 1200}}},
  };
  for (const Case& c : cases) {
    const CanvasLayout l = LayOutCanvas(c.outputs);
    EXPECT_EQ(l.scale, c.scale) << c.name;
    EXPECT_EQ(l.canvas, c.canvas) << c.name;
    const std::vector<Rect> places = LogicalPlaces(c.outputs);
    ASSERT_EQ(places.size(), c.inCanvas.size()) << c.name;
    for (std::size_t i = 0; i < places.size(); ++i)
      EXPECT_EQ(l.InCanvas(places[i]), c.inCanvas[i]) << c.name << ", output " << i;
  }
}

// A scale-1 output beside a scale-2 one: its capture, stretched onto the canvas at scale 2,
// comes back on its buffer pixel for pixel (a one-pixel checker, which a half-resolution
// picture would turn into 2 x 2 blocks).
TEST(WaylandPixels, AScaleOneOutputOnATwiceCanvasShowsItsDesktopPixelForPixel) {
  const std::vector<OutputPlace> outputs = {{{0, 0, 6, 4}, 6, 4, 1}, {{6, 0, 9, 2}, 6, 4, 2}};
  const CanvasLayout layout = LayOutCanvas(outputs);
  ASSERT_EQ(layout.scale, 2);
  Bitmap checker(6, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) checker.Row(y)[x] = (x + y) % 2 ? 0xFFFFFFu : 0x000000u;
  Bitmap canvas(layout.canvas.Width(), layout.canvas.Height());
  const Rect where = layout.InCanvas(LogicalPlaces(outputs)[0]);
  StretchOnto(canvas, where, checker);
  Buffer b(ViewAtScale(where, 6, 4, 1));
  b.Paint(canvas, {0, 0, 6, 4});
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(b.At(x, y), checker.Row(y)[x]) << x << "," << y;
}

// Every view of the canvas, wherever its output is, lies inside the copy's pool: the compositor
// takes stride x height bytes from the view's offset and refuses the buffer otherwise.
TEST(WaylandPixels, EveryViewOfTheCanvasLiesInsideItsPool) {
  struct Case {
    const char* name;
    std::vector<OutputPlace> outputs;
  };
  const Case cases[] = {
      {"two of 1280x720 side by side", {{{0, 0, 1280, 720}, 1280, 720, 1}, {{1280, 0, 2560, 720}, 1280, 720, 1}}},
      {"1280x720 and 1920x1080", {{{0, 0, 1280, 720}, 1280, 720, 1}, {{1280, 0, 3200, 1080}, 1920, 1080, 1}}},
      {"offset heights", {{{0, 0, 1920, 1080}, 1920, 1080, 1}, {{1920, 360, 3840, 1440}, 1920, 1080, 1}}},
      {"three in a row",
       {{{0, 0, 1280, 720}, 1280, 720, 1}, {{1280, 0, 3200, 1080}, 1920, 1080, 1},
        {{3200, 0, 5120, 1080}, 1920, 1080, 1}}},
      {"a negative position", {{{-1920, 200, 0, 1280}, 1920, 1080, 1}, {{0, 0, 1280, 720}, 1280, 720, 1}}},
      {"stacked", {{{0, 0, 1280, 720}, 1280, 720, 1}, {{0, 720, 1920, 1800}, 1920, 1080, 1}}},
      {"scale 2 right of scale 1", {{{0, 0, 1280, 800}, 1280, 800, 1}, {{1280, 0, 2080, 600}, 1600, 1200, 2}}},
  };
  for (const Case& c : cases) {
    const CanvasLayout layout = LayOutCanvas(c.outputs);
    const int width = layout.canvas.Width(), height = layout.canvas.Height();
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    for (const Rect& place : LogicalPlaces(c.outputs)) {
      const Rect view = layout.InCanvas(place);
      ASSERT_TRUE(view.Intersected(layout.canvas) == view) << c.name;
      EXPECT_LE(CanvasViewOffset(width, view) + stride * static_cast<std::size_t>(view.Height()),
                CanvasPoolBytes(width, height))
          << c.name << ", the view at " << view.left << "," << view.top;
    }
  }
}

// The desktop portal's screenshot covers the layout as announced: in device pixels on mutter
// (no output's part in the canvas's proportions where scales differ), in logical pixels at the
// largest scale on wlroots.
TEST(WaylandPixels, EachOutputTakesItsOwnPartOfTheScreenshot) {
  struct Case {
    const char* name;
    Rect box, place;
    int width, height;  // the screenshot's
    Rect part;
  };
  // A place is moved by the corner of the box and then scaled by picture size over box size. With
  // a box 2080 wide and a picture 4160 wide the factor is 2, so 1280 to 2080 becomes 2560 to 4160.
  // An empty box has no size to divide by and yields an empty part.
  const Case cases[] = {
      {"device pixels, scale 2 first", {0, 0, 2880, 1200}, {0, 0, 1600, 1200}, 2880, 1200, {0, 0, 1600, 1200}},
      {"device pixels, scale 1 second", {0, 0, 2880, 1200}, {1600, 0, 2880, 800}, 2880, 1200, {1600, 0, 2880, 800}},
      {"logical pixels at twice", {0, 0, 2080, 800}, {1280, 0, 2080, 600}, 4160, 1600, {2560, 0, 4160, 1200}},
      {"a layout left of the origin", {-1280, 0, 800, 800}, {-1280, 0, 0, 800}, 2080, 800, {0, 0, 1280, 800}},
      {"no layout", {}, {0, 0, 10, 10}, 10, 10, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(PartOfPicture(c.box, c.place, c.width, c.height), c.part) << c.name;
}

// A layout in device pixels is taken as it is, not resampled to the canvas's proportions first.
TEST(WaylandPixels, TheScreenshotIsAskedAtTheLayoutsOwnSizeWhereThatIsInDevicePixels) {
  struct Case {
    const char* name;
    std::vector<OutputPlace> outputs;
    LayoutPicture picture;
  };
  // In the first case the box is 2880 by 1200 and is asked for at just that size, although the
  // canvas for the same outputs is 4160 by 1600. In the second the box is logical, so the canvas
  // size is used.
  const Case cases[] = {
      {"device pixels, scales 2 and 1",
       {{{0, 0, 1600, 1200}, 1600, 1200, 2}, {{1600, 0, 2880, 800}, 1280, 800, 1}},
       {{0, 0, 2880, 1200}, 2880, 1200}},
      {"logical pixels, scales 2 and 1: the canvas's size",
       {{{0, 0, 800, 600}, 1600, 1200, 2}, {{800, 0, 2080, 800}, 1280, 800, 1}},
       {{0, 0, 2080, 800}, 4160, 1600}},
      {"scale 1 only", {{{0, 0, 1280, 800}, 1280, 800, 1}}, {{0, 0, 1280, 800}, 1280, 800}},
  };
  for (const Case& c : cases) {
    const LayoutPicture p = PictureOfLayout(c.outputs, LayOutCanvas(c.outputs));
    EXPECT_EQ(p.box, c.picture.box) << c.name;
    EXPECT_EQ(p.width, c.picture.width) << c.name;
    EXPECT_EQ(p.height, c.picture.height) << c.name;
  }
}

// The pointer on a surface lands on the canvas pixel that surface shows there, whatever the
// output's scale now is.
TEST(WaylandPixels, ThePointerLandsOnTheCanvasPixelShownUnderIt) {
  struct Case {
    const char* name;
    OutputView view;
    int scale;
    double x, y;  // logical pixels on the surface
    int canvasX, canvasY;
  };
  // The surface position times the output's scale gives a buffer position, which the view then
  // maps to the canvas. In the first case 10.5 times 2 is 21; the 1600 buffer columns show 800
  // canvas columns, so that is 10.5 again, and 1280 + 10.5 lands on column 1290.
  const Case cases[] = {
      {"canvas scale, offset", {{1280, 0, 2080, 600}, 1600, 1200}, 2, 10.5, 20.0, 1290, 20},
      {"the canvas scale's output gone to 2", {{0, 0, 1280, 800}, 1280, 800}, 2, 639.5, 399.5, 1279, 799},
      {"the canvas scale's output gone to 2", {{0, 0, 1280, 800}, 1280, 800}, 2, 320.0, 0.0, 640, 0},
      {"a scale-2 output gone to 1", {{1280, 0, 2080, 600}, 1600, 1200}, 1, 800.0, 600.0, 1680, 300},
      {"a canvas at scale 2, the output at 1", {{0, 0, 1600, 1200}, 800, 600}, 1, 1.0, 2.0, 2, 4},
  };
  for (const Case& c : cases) {
    const CanvasSpot at = CanvasSpotOf(c.view, c.scale, c.x, c.y);
    EXPECT_EQ(at.x, c.canvasX) << c.name;
    EXPECT_EQ(at.y, c.canvasY) << c.name;
  }
}

// A saver in toplevels ends when the compositor never activates them after they show (GNOME's
// Activities overview open), or takes the activation from all of them for longer than a move
// between two of ours takes; once, however often it is asked.
TEST(WaylandActivation, ASaverNeverActivatedOrNoLongerActivatedEnds) {
  using V = ActivationWatch::Verdict;
  // One report to the watch: whether the toplevels are shown, whether one of them is activated,
  // and the tick it was told.
  struct Seen {
    bool shown, activated;
    std::int32_t at;
  };
  // What the watch should answer at a tick. The middle number is the time left until it can
  // decide: 0 means now, and -1 means nothing is being waited for.
  struct Check {
    std::int32_t at;
    int until;  // before deciding
    V verdict;
  };
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    const char* name;
    std::vector<Seen> seen;
    std::vector<Check> checks;
  };
  // The expected answers give 1000 milliseconds from showing to a first activation, and 150 from a
  // loss to its return. A loss at 100 is still open at 249 and decided at 250, while one made good
  // after 20 milliseconds never counts. Once a verdict has been given, later questions get
  // Undecided.
  const Case cases[] = {
      {"shown, never activated",
       {{true, false, 0}},
       {{999, 1, V::Undecided}, {1000, 0, V::NeverActivated}, {1500, -1, V::Undecided}}},
      {"activated soon after showing", {{true, false, 0}, {true, true, 40}}, {{5000, -1, V::Undecided}}},
      {"not shown yet: no grace runs", {{false, false, 0}}, {{5000, -1, V::Undecided}}},
      {"shown late: the grace runs from then",
       {{false, false, 0}, {true, false, 3000}},
       {{3999, 1, V::Undecided}, {4000, 0, V::NeverActivated}}},
      {"the activation lost", {{true, true, 0}, {true, false, 100}}, {{249, 1, V::Undecided}, {250, 0, V::Lost}}},
      {"the activation moved between our toplevels",
       {{true, true, 0}, {true, false, 100}, {true, true, 120}},
       {{400, -1, V::Undecided}}},
      {"lost, back, and lost again: timed from the last loss",
       {{true, true, 0}, {true, false, 100}, {true, true, 200}, {true, false, 300}},
       {{449, 1, V::Undecided}, {450, 0, V::Lost}}},
      {"the tick count wraps",
       {{true, false, kMax - 500}},
       {{kMin + 498, 1, V::Undecided}, {kMin + 499, 0, V::NeverActivated}}},
  };
  for (const Case& c : cases) {
    ActivationWatch watch;
    for (const Seen& s : c.seen) watch.Update(s.shown, s.activated, s.at);
    for (const Check& k : c.checks) {
      // Until is asked before Decide, because Decide hands out its verdict only once and nothing
      // is left to wait for after that.
      EXPECT_EQ(watch.Until(k.at), k.until) << c.name << " at " << k.at;
      EXPECT_EQ(watch.Decide(k.at), k.verdict) << c.name << " at " << k.at;
    }
  }
}

}  // namespace
}  // namespace tolvane::platform::wl
