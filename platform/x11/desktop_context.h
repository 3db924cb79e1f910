// The desktop's pixels for one capture, as both X backends hand them to the program: a picture
// of their own, or pixels kept elsewhere (a canvas the screen was captured into).
#pragma once

#include <memory>

#include "platform/platform.h"

namespace tolvane::platform::x11 {

class BitmapContext final : public DesktopContext {
 public:
  explicit BitmapContext(std::unique_ptr<Bitmap> picture) : picture_(std::move(picture)) { dc_.Select(picture_.get()); }
  // The context shows these pixels and owns nothing.
  explicit BitmapContext(Bitmap& pixels) { dc_.Select(&pixels); }
  ~BitmapContext() override { dc_.Select(nullptr); }
  const Surface& dc() override { return dc_; }

 private:
  std::unique_ptr<Bitmap> picture_;
  Surface dc_;
};

// `picture` stretched over all of `out`, by the raster layer's own rule.
inline void StretchInto(Bitmap& out, const Bitmap& picture) {
  Surface from, to;
  from.Select(const_cast<Bitmap*>(&picture));
  to.Select(&out);
  StretchBlt(to, 0, 0, out.Width(), out.Height(), from, 0, 0, picture.Width(), picture.Height(), SRCCOPY);
  from.Select(nullptr);
  to.Select(nullptr);
}

}  // namespace tolvane::platform::x11
