/*
 * Lets a test see where a routine drew, even after its window is destroyed. The canvas draws on
 * its own copy of the bench's picture while reporting the bench window's handle, and each refresh
 * logs the tick before calling the test back.
 */
#include "tests/support/utensil_probe.h"

namespace tolvane::testing {

KeptCanvas::KeptCanvas(UtensilBench& bench)
    : sim_(bench.sim),
      hwnd_(bench.canvas().hwnd()),
      width_(bench.canvas().Width()),
      height_(bench.canvas().Height()),
      picture_(Copy(bench.image())) {
  picture_->TakeDirty();
  dc_.Select(picture_.get());
}

KeptCanvas::~KeptCanvas() { dc_.Select(nullptr); }

void KeptCanvas::Refresh() {
  refreshTicks.push_back(static_cast<std::int32_t>(sim_.Now()));
  picture_->TakeDirty();
  if (onRefresh) onRefresh(*picture_);
}

PlainSprite::PlainSprite(int w, int h) : maskBits(w, h), imageBits(w, h) {
  // A white mask keeps the background and a black image adds nothing to it; Mark reverses both for
  // one pixel.
  maskBits.Fill(0x00FFFFFFu);
  imageBits.Fill(0);
  mask.Select(&maskBits);
  image.Select(&imageBits);
}

PlainSprite::~PlainSprite() {
  mask.Select(nullptr);
  image.Select(nullptr);
}

void PlainSprite::Mark(int x, int y, Pixel colour) {
  maskBits.Put(x, y, 0);
  imageBits.Put(x, y, colour);
}

// Gives nothing both for no match and for a second one; `colour` must have a clear top byte to
// match.
std::optional<platform::Point> FindOnly(const Bitmap& b, Pixel colour) {
  std::optional<platform::Point> found;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (RgbOf(b.At(x, y)) == colour) {
        if (found) return std::nullopt;
        found = platform::Point{x, y};
      }
  return found;
}

std::shared_ptr<std::unique_ptr<Bitmap>> DestroyKeepingPicture(UtensilBench& bench, Hwnd hwnd,
                                                               const Bitmap& picture,
                                                               std::uint32_t tick) {
  auto kept = std::make_shared<std::unique_ptr<Bitmap>>();
  // `picture` is held by reference and copied after the window is gone, so it must outlive both.
  bench.sim.At(tick, [&bench, hwnd, &picture, kept] {
    bench.sim.DestroyWindow(hwnd);
    *kept = Copy(picture);
  });
  return kept;
}

}  // namespace tolvane::testing
