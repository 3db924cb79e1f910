// A desktop context over a picture: its own (a sample, a fitted file), or pixels kept elsewhere
// (a canvas the screen was read into), which it shows and does not own; and the stretch that
// fits a picture to a place, by the raster layer's own rule.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace tolvane::platform {

class PictureContext final : public DesktopContext {
 public:
  explicit PictureContext(std::unique_ptr<Bitmap> picture) : picture_(std::move(picture)) { dc_.Select(picture_.get()); }
  explicit PictureContext(Bitmap& pixels) { dc_.Select(&pixels); }
  ~PictureContext() override { dc_.Select(nullptr); }
  const Surface& dc() override { return dc_; }

 private:
  std::unique_ptr<Bitmap> picture_;
  Surface dc_;
};

// `part` of `from` stretched onto `where` of `to`.
inline void StretchOnto(Bitmap& to, const Rect& where, const Bitmap& from, const Rect& part) {
  Surface src, dst;
  src.Select(const_cast<Bitmap*>(&from));
  dst.Select(&to);
  StretchBlt(dst, where.left, where.top, where.Width(), where.Height(), src, part.left, part.top, part.Width(),
             part.Height(), SRCCOPY);
  src.Select(nullptr);
  dst.Select(nullptr);
}

// The whole of `from` stretched onto `where` of `to`.
inline void StretchOnto(Bitmap& to, const Rect& where, const Bitmap& from) {
  StretchOnto(to, where, from, {0, 0, from.Width(), from.Height()});
}

}  // namespace tolvane::platform
