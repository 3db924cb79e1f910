// Probes for utensil tests: a canvas whose picture outlives its window, and plain sprites that
// leave the picture alone except for marker pixels, so a test can follow where a sprite went.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/raster/raster.h"
#include "platform/platform.h"
#include "tests/support/utensil_bench.h"

namespace tolvane::testing {

// The alive test asks about the bench's canvas window, but the drawing goes to a copy of its
// picture that the test keeps, so anything drawn after the window has gone would show.
class KeptCanvas final : public platform::Canvas {
 public:
  explicit KeptCanvas(UtensilBench& bench);
  ~KeptCanvas() override;
  KeptCanvas(const KeptCanvas&) = delete;
  KeptCanvas& operator=(const KeptCanvas&) = delete;

  Surface& hdc() override { return dc_; }
  Hwnd hwnd() const override { return hwnd_; }
  float Width() const override { return width_; }
  float Height() const override { return height_; }
  void Refresh() override;

  Bitmap& image() { return *picture_; }
  // The tick count at every refresh, in order.
  std::vector<std::int32_t> refreshTicks;
  // Called at every refresh with the picture as it is shown.
  std::function<void(const Bitmap&)> onRefresh;

 private:
  platform::sim::SimPlatform& sim_;
  Hwnd hwnd_;
  float width_, height_;
  std::unique_ptr<Bitmap> picture_;
  Surface dc_;
};

// Destroys `hwnd` once the tick count reaches `tick` and keeps a copy of `picture` as it was
// then; the copy stays empty if that moment never came.
std::shared_ptr<std::unique_ptr<Bitmap>> DestroyKeepingPicture(UtensilBench& bench, Hwnd hwnd,
                                                               const Bitmap& picture,
                                                               std::uint32_t tick);

// A w x h mask and image pair that draws nothing but the pixels marked on it.
struct PlainSprite {
  PlainSprite(int w, int h);
  ~PlainSprite();
  PlainSprite(const PlainSprite&) = delete;
  PlainSprite& operator=(const PlainSprite&) = delete;

  // Makes the sprite opaque at (x, y) in `colour`.
  void Mark(int x, int y, Pixel colour);

  Bitmap maskBits, imageBits;
  Surface mask, image;
};

// Where `colour` is in `b`, when it occurs exactly once.
std::optional<platform::Point> FindOnly(const Bitmap& b, Pixel colour);

}  // namespace tolvane::testing
