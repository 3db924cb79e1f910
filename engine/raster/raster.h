// The raster layer: bitmaps, drawing surfaces and block transfers.
// Every platform draws through this one implementation, so the same pixels come out everywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tolvane {

// 32-bit pixel: blue in the low byte, then green, red, and an unused top byte.
using Pixel = std::uint32_t;
// The system's colour value: red in the low byte, then green, then blue.
using ColorRef = std::uint32_t;

constexpr Pixel MakePixel(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (Pixel{r} << 16) | (Pixel{g} << 8) | Pixel{b};
}
// Only the low three bytes of a COLORREF carry colour; the top byte has no meaning here.
constexpr Pixel PixelFromColorRef(ColorRef c) {
  return MakePixel(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                   static_cast<std::uint8_t>(c >> 16));
}
constexpr std::uint8_t RedOf(Pixel p) { return static_cast<std::uint8_t>(p >> 16); }
constexpr std::uint8_t GreenOf(Pixel p) { return static_cast<std::uint8_t>(p >> 8); }
constexpr std::uint8_t BlueOf(Pixel p) { return static_cast<std::uint8_t>(p); }
// Colour part of a pixel, without the unused byte.
constexpr Pixel RgbOf(Pixel p) { return p & 0x00FFFFFFu; }

// Half-open pixel rectangle [left, right) x [top, bottom).
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  Rect United(const Rect& o) const;
  Rect Intersected(const Rect& o) const;
  bool operator==(const Rect&) const = default;
};

// A block of pixels. Counted while alive, so a test can assert that a run leaves none.
class Bitmap {
 public:
  Bitmap(int width, int height);
  // Pixels that live elsewhere, zero-filled already (a backend's shared memory, say), of
  // width * height pixels; `release` frees them when the bitmap goes.
  Bitmap(int width, int height, Pixel* pixels, std::function<void()> release);
  ~Bitmap();
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  Pixel* Row(int y) { return pixels_ + static_cast<std::size_t>(y) * width_; }
  const Pixel* Row(int y) const { return pixels_ + static_cast<std::size_t>(y) * width_; }
  Pixel At(int x, int y) const { return Row(y)[x]; }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

  // Direct pixel access for loaders and backends; marks the pixel changed.
  void Put(int x, int y, Pixel p);
  void Fill(Pixel p);

  // The rectangle written since the last TakeDirty, so a window can present only that.
  const Rect& Dirty() const { return dirty_; }
  void MarkDirty(const Rect& r);
  Rect TakeDirty();

  // Pixels of `r` still to come from `from`, a bitmap of the same size that holds them: the
  // drawing calls bring them in before they touch this bitmap, less the ones a copy onto it
  // (SRCCOPY) is about to overwrite, so a frame that overwrites most of them copies only the
  // rest. `from` stays unchanged and alive until then. Row() and At() do not look: whoever reads
  // the pixels directly settles first. Bringing them in marks nothing changed.
  void Owe(const Bitmap& from, const Rect& r);
  bool Owes() const { return owedFrom_ != nullptr; }
  // Brings in what is owed, except the pixels of `overwritten`. The pixels were this bitmap's
  // already, only not yet in place: so a const bitmap settles too. Inline: every transfer asks.
  void Settle(const Rect& overwritten = {}) const {
    if (owedFrom_) SettleOwed(overwritten);
  }

  static int LiveCount();

 private:
  void SettleOwed(const Rect& overwritten) const;

  int width_;
  int height_;
  std::unique_ptr<Pixel[]> owned_;
  Pixel* pixels_;
  std::function<void()> release_;
  Rect dirty_;
  mutable const Bitmap* owedFrom_ = nullptr;
  mutable Rect owed_;
};

// A drawing context: draws on whatever bitmap is selected into it.
// With none selected it has no pixels, so every transfer onto or from it does nothing.
class Surface {
 public:
  Surface();
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  Bitmap* Selected() const { return bitmap_; }
  // Makes the surface draw on `bitmap`; returns the bitmap it held before.
  Bitmap* Select(Bitmap* bitmap);

  int Width() const { return bitmap_ ? bitmap_->Width() : 0; }
  int Height() const { return bitmap_ ? bitmap_->Height() : 0; }

  static int LiveCount();

 private:
  Bitmap* bitmap_ = nullptr;
};

enum class RasterOp { SrcCopy, SrcAnd, SrcPaint };
inline constexpr RasterOp SRCCOPY = RasterOp::SrcCopy;
inline constexpr RasterOp SRCAND = RasterOp::SrcAnd;
inline constexpr RasterOp SRCPAINT = RasterOp::SrcPaint;

// The drawing calls, by their system names. Sizes and positions are pixels.
std::unique_ptr<Surface> CreateCompatibleDC(const Surface* like);
std::unique_ptr<Bitmap> CreateCompatibleBitmap(const Surface* like, int width, int height);
Bitmap* SelectObject(Surface& surface, Bitmap* bitmap);

// Copies a w x h rectangle. What falls outside the destination is dropped; a source pixel outside
// the source surface reads as the nearest pixel on its edge.
void BitBlt(Surface& dest, int xd, int yd, int w, int h, const Surface& src, int xs, int ys,
            RasterOp op);

// Scales the source rectangle onto the destination one, nearest neighbour: destination pixel
// centre mapped back into the source. A negative extent runs from its origin pixel, origin
// included, towards smaller coordinates, and pairs the pixels in reverse order on that axis.
void StretchBlt(Surface& dest, int xd, int yd, int wd, int hd, const Surface& src, int xs, int ys,
                int ws, int hs, RasterOp op);

// The drawing of a masked sprite at one to one, in one pass over its rows: for the w x h block at
// (x, y) of `canvas`, exactly what these transfers leave, the dirty rectangles included:
//   BitBlt(save, 0, 0, w, h, canvas, x, y, SRCCOPY); BitBlt(work, 0, 0, w, h, canvas, x, y, SRCCOPY);
//   StretchBlt(work, 0, 0, w, h, mask, sx, sy, ±w, h, SRCAND); the same from image with SRCPAINT;
//   BitBlt(canvas, x, y, w, h, work, 0, 0, SRCCOPY)
// with the artwork read leftwards from column sx when `mirrored` (extent -w). False, with nothing
// done, where that cannot be had in one pass (the artwork not wholly inside its surfaces, buffers
// smaller than the block, a block taller than the canvas, surfaces shared): then the caller makes
// the transfers themselves.
bool DrawMaskedBlock(Surface& canvas, int x, int y, int w, int h, const Surface& mask, const Surface& image,
                     int sx, int sy, bool mirrored, Surface& work, Surface& save);

// Sets one pixel from a COLORREF; outside the surface nothing happens.
void SetPixel(Surface& dest, int x, int y, ColorRef colour);

}  // namespace tolvane
