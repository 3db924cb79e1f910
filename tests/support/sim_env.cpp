/*
 * Makes repeatable patterned pictures and simulated windows to draw on, and compares pictures by
 * colour alone. The pattern depends only on position and seed, so a test can work out what any
 * pixel should hold.
 */
#include "tests/support/sim_env.h"

#include <algorithm>
#include <cstring>

namespace tolvane::testing {

Pixel PatternPixel(int x, int y) {
  const std::uint32_t h = (static_cast<std::uint32_t>(x) * 73856093u) ^
                         (static_cast<std::uint32_t>(y) * 19349663u);
  // The OR makes each colour byte odd, which is what keeps pattern pixels apart from the even tags
  // of marker sprites.
  return RgbOf(h * 2654435761u) | 0x00010101u;  // never pure black
}

void FillPattern(Bitmap& b, int seed) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) b.Row(y)[x] = PatternPixel(x + seed * 7919, y + seed * 104729);
}

std::unique_ptr<Bitmap> PatternBitmap(int w, int h, int seed) {
  auto b = std::make_unique<Bitmap>(w, h);
  FillPattern(*b, seed);
  return b;
}

Painted::Painted(int w, int h, int seed) : bitmap(PatternBitmap(w, h, seed)) {
  dc.Select(bitmap.get());
}

CanvasWindow::CanvasWindow(platform::sim::SimPlatform& sim, int w, int h)
    : form(sim.CreateForm(platform::FormKind::Hidden, *this)) {
  form->Move(0, 0, static_cast<float>(w) * sim.TwipsPerPixelX(),
             static_cast<float>(h) * sim.TwipsPerPixelY());
}

Bitmap& CanvasWindow::image() { return *form->hdc().Selected(); }

// Sizes are compared separately because DiffBounds looks only at the shared area: 120 x 90 against
// 120 x 100 could give an empty difference.
bool SamePixels(const Bitmap& a, const Bitmap& b) { return DiffBounds(a, b).Empty() && a.Width() == b.Width() && a.Height() == b.Height(); }

Rect DiffBounds(const Bitmap& a, const Bitmap& b) {
  Rect r;
  const int w = std::min(a.Width(), b.Width()), h = std::min(a.Height(), b.Height());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (RgbOf(a.At(x, y)) != RgbOf(b.At(x, y))) r = r.United({x, y, x + 1, y + 1});
  return r;
}

std::unique_ptr<Bitmap> Copy(const Bitmap& b) {
  auto c = std::make_unique<Bitmap>(b.Width(), b.Height());
  // One block copy needs the rows to lie end to end without padding; an empty bitmap has no row to
  // take.
  if (b.Width() > 0 && b.Height() > 0)
    std::memcpy(c->Row(0), b.Row(0), sizeof(Pixel) * b.Width() * b.Height());
  return c;
}

}  // namespace tolvane::testing
