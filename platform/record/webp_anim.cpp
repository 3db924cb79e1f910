#include "platform/record/webp_anim.h"

#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <stdexcept>

namespace tolvane::record {

struct WebPAnimation::Encoder {
  WebPAnimEncoder* anim = nullptr;
  WebPConfig config{};
  WebPPicture picture{};
  int frames = 0;
  ~Encoder() {
    WebPPictureFree(&picture);
    if (anim) WebPAnimEncoderDelete(anim);
  }
};

WebPAnimation::WebPAnimation(int width, int height) : encoder_(std::make_unique<Encoder>()) {
  Encoder& e = *encoder_;
  WebPAnimEncoderOptions options;
  if (!WebPAnimEncoderOptionsInit(&options)) throw std::runtime_error("libwebp version mismatch");
  options.anim_params.loop_count = 0;  // play forever, like the saver
  options.anim_params.bgcolor = 0xFF000000u;
  // Each frame differs from the last only under the sprite: no key frames after the first keeps
  // every frame a small sub-rectangle, and the encoder need not search for the smallest form.
  options.kmax = 0;
  options.kmin = 0;
  options.minimize_size = 0;
  options.allow_mixed = 0;
  e.anim = WebPAnimEncoderNew(width, height, &options);
  if (!e.anim) throw std::runtime_error("cannot start the WebP encoder");
  if (!WebPConfigInit(&e.config)) throw std::runtime_error("libwebp version mismatch");
  // Lossless, so every recorded frame is exactly the canvas.
  e.config.lossless = 1;
  e.config.method = 0;
  e.config.quality = 20;
  e.config.thread_level = 0;  // one thread: the same input always gives the same bytes
  if (!WebPPictureInit(&e.picture)) throw std::runtime_error("libwebp version mismatch");
  e.picture.width = width;
  e.picture.height = height;
  e.picture.use_argb = 1;
  if (!WebPPictureAlloc(&e.picture)) throw std::runtime_error("out of memory for a WebP frame");
}

WebPAnimation::~WebPAnimation() = default;

void WebPAnimation::Add(const Bitmap& frame, const Rect& changed, int startMs) {
  Encoder& e = *encoder_;
  const Rect all{0, 0, e.picture.width, e.picture.height};
  const Rect r = (e.frames == 0 ? all : changed).Intersected(all);
  for (int y = r.top; y < r.bottom; ++y) {
    const Pixel* in = frame.Row(y);
    std::uint32_t* out = e.picture.argb + static_cast<std::ptrdiff_t>(y) * e.picture.argb_stride;
    for (int x = r.left; x < r.right; ++x) out[x] = 0xFF000000u | RgbOf(in[x]);
  }
  if (!WebPAnimEncoderAdd(e.anim, &e.picture, startMs, &e.config))
    throw std::runtime_error(std::string("WebP encoding failed: ") + WebPAnimEncoderGetError(e.anim));
  ++e.frames;
}

std::vector<std::uint8_t> WebPAnimation::Finish(int endMs) {
  Encoder& e = *encoder_;
  if (!WebPAnimEncoderAdd(e.anim, nullptr, endMs, nullptr))
    throw std::runtime_error(std::string("WebP encoding failed: ") + WebPAnimEncoderGetError(e.anim));
  WebPData data;
  WebPDataInit(&data);
  if (!WebPAnimEncoderAssemble(e.anim, &data))
    throw std::runtime_error(std::string("WebP encoding failed: ") + WebPAnimEncoderGetError(e.anim));
  std::vector<std::uint8_t> bytes(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  return bytes;
}

std::vector<DecodedFrame> ReadWebPAnimation(const std::vector<std::uint8_t>& file) {
  WebPData data{file.data(), file.size()};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) throw std::runtime_error("libwebp version mismatch");
  options.color_mode = MODE_BGRA;
  options.use_threads = 0;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (!decoder) throw std::runtime_error("not an animated WebP");
  WebPAnimInfo info;
  WebPAnimDecoderGetInfo(decoder, &info);
  std::vector<DecodedFrame> frames;
  int previousEnd = 0;
  while (WebPAnimDecoderHasMoreFrames(decoder)) {
    std::uint8_t* pixels = nullptr;
    int end = 0;  // the time the frame stops being shown
    if (!WebPAnimDecoderGetNext(decoder, &pixels, &end)) {
      WebPAnimDecoderDelete(decoder);
      throw std::runtime_error("damaged WebP frame");
    }
    DecodedFrame f;
    f.image = std::make_unique<Bitmap>(static_cast<int>(info.canvas_width), static_cast<int>(info.canvas_height));
    const std::uint8_t* p = pixels;
    for (int y = 0; y < f.image->Height(); ++y)
      for (int x = 0; x < f.image->Width(); ++x, p += 4) f.image->Row(y)[x] = MakePixel(p[2], p[1], p[0]);
    f.durationMs = end - previousEnd;
    previousEnd = end;
    frames.push_back(std::move(f));
  }
  WebPAnimDecoderDelete(decoder);
  return frames;
}

}  // namespace tolvane::record
