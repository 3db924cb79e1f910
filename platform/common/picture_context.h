// A desktop context over a picture: its own (a sample, a fitted file), or pixels kept elsewhere
// (a canvas the screen was read into), which it shows and does not own.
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

}  // namespace tolvane::platform
