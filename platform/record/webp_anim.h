// Animated WebP, lossless, through libwebp's animation encoder; and a reader for checking.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/raster/raster.h"

namespace tolvane::record {

class WebPAnimation {
 public:
  WebPAnimation(int width, int height);
  ~WebPAnimation();
  WebPAnimation(const WebPAnimation&) = delete;
  WebPAnimation& operator=(const WebPAnimation&) = delete;

  // Adds the frame shown from `startMs` on; `changed` is where it differs from the last frame
  // added (everything for the first). Start times must grow. Throws std::runtime_error.
  void Add(const Bitmap& frame, const Rect& changed, int startMs);
  // The whole file, the last frame shown until `endMs`.
  std::vector<std::uint8_t> Finish(int endMs);

 private:
  struct Encoder;
  std::unique_ptr<Encoder> encoder_;
};

struct DecodedFrame {
  std::unique_ptr<Bitmap> image;
  int durationMs = 0;
};

// Every frame of an animated WebP with how long it is shown. Throws std::runtime_error.
std::vector<DecodedFrame> ReadWebPAnimation(const std::vector<std::uint8_t>& file);

}  // namespace tolvane::record
