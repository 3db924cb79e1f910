// Animated WebP, lossless, through libwebp's animation encoder; and a reader for checking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/raster/raster.h"

namespace tolvane::media {

// Where a file's bytes go as they are made: appended in order, and a few bytes near the start
// written again once the length is known. Throws std::runtime_error when it cannot.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Append(const std::uint8_t* data, std::size_t size) = 0;
  virtual void WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) = 0;
};

// Each frame goes to the sink as soon as the next one gives its duration, so memory does not
// grow with the length of the animation.
class WebPAnimation {
 public:
  WebPAnimation(int width, int height, ByteSink& out);
  ~WebPAnimation();
  WebPAnimation(const WebPAnimation&) = delete;
  WebPAnimation& operator=(const WebPAnimation&) = delete;

  // Adds the frame shown from `startMs` on; `changed` is where it differs from the last frame
  // added (everything for the first). Start times must grow. Throws std::runtime_error.
  void Add(const Bitmap& frame, const Rect& changed, int startMs);
  // Completes the file, the last frame shown until `endMs`; its length in bytes.
  std::uint64_t Finish(int endMs);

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

}  // namespace tolvane::media
