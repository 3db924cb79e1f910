#include "platform/record/webp_anim.h"

#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <stdexcept>

namespace tolvane::record {

namespace {

// Frame offsets in an animated WebP are stored halved, so a frame's rectangle starts on even
// coordinates.
Rect EvenAligned(const Rect& r) { return {r.left & ~1, r.top & ~1, r.right, r.bottom}; }

}  // namespace

// Frames are assembled with the mux rather than WebPAnimEncoder: we already know the one
// rectangle that changed, while the animation encoder compares whole canvases per frame in a
// way that costs 40 ms a frame at 1920x1080. Each frame is that rectangle, lossless, drawn
// over the last one without blending.
struct WebPAnimation::Encoder {
  int width = 0, height = 0;
  WebPMux* mux = nullptr;
  WebPConfig config{};
  // The frame before the newest, held until its duration is known.
  WebPData held{};
  Rect heldRect;
  int heldStart = 0;
  bool holding = false;
  int frames = 0;
  ~Encoder() {
    WebPDataClear(&held);
    if (mux) WebPMuxDelete(mux);
  }

  WebPData EncodeRect(const Bitmap& frame, const Rect& r) {
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) throw std::runtime_error("libwebp version mismatch");
    picture.width = r.Width();
    picture.height = r.Height();
    picture.use_argb = 1;
    if (!WebPPictureAlloc(&picture)) throw std::runtime_error("out of memory for a WebP frame");
    for (int y = r.top; y < r.bottom; ++y) {
      const Pixel* in = frame.Row(y) + r.left;
      std::uint32_t* out = picture.argb + static_cast<std::ptrdiff_t>(y - r.top) * picture.argb_stride;
      for (int x = 0; x < r.Width(); ++x) out[x] = 0xFF000000u | RgbOf(in[x]);
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const int ok = WebPEncode(&config, &picture);
    const WebPEncodingError error = picture.error_code;
    WebPPictureFree(&picture);
    if (!ok) {
      WebPMemoryWriterClear(&writer);
      throw std::runtime_error("WebP encoding failed (error " + std::to_string(error) + ")");
    }
    return {writer.mem, writer.size};
  }

  void PushHeld(int endMs) {
    if (!holding) return;
    WebPMuxFrameInfo info{};
    info.bitstream = held;
    info.x_offset = heldRect.left;
    info.y_offset = heldRect.top;
    info.duration = endMs - heldStart;
    info.id = WEBP_CHUNK_ANMF;
    info.dispose_method = WEBP_MUX_DISPOSE_NONE;
    info.blend_method = WEBP_MUX_NO_BLEND;
    const WebPMuxError error = WebPMuxPushFrame(mux, &info, 1);
    WebPDataClear(&held);
    holding = false;
    if (error != WEBP_MUX_OK) throw std::runtime_error("WebP assembly failed (error " + std::to_string(error) + ")");
  }
};

WebPAnimation::WebPAnimation(int width, int height) : encoder_(std::make_unique<Encoder>()) {
  Encoder& e = *encoder_;
  e.width = width;
  e.height = height;
  e.mux = WebPMuxNew();
  if (!e.mux) throw std::runtime_error("cannot start the WebP encoder");
  if (!WebPConfigInit(&e.config)) throw std::runtime_error("libwebp version mismatch");
  // Lossless, so every recorded frame is exactly the canvas.
  e.config.lossless = 1;
  e.config.method = 0;
  e.config.quality = 20;
  e.config.exact = 1;
  e.config.thread_level = 0;  // one thread: the same input always gives the same bytes
}

WebPAnimation::~WebPAnimation() = default;

void WebPAnimation::Add(const Bitmap& frame, const Rect& changed, int startMs) {
  Encoder& e = *encoder_;
  const Rect all{0, 0, e.width, e.height};
  const Rect r = e.frames == 0 ? all : EvenAligned(changed.Intersected(all));
  ++e.frames;
  if (r.Empty()) return;  // the same picture: the frame before is shown on for longer
  WebPData data = e.EncodeRect(frame, r);
  try {
    e.PushHeld(startMs);
  } catch (...) {
    WebPDataClear(&data);
    throw;
  }
  e.held = data;
  e.heldRect = r;
  e.heldStart = startMs;
  e.holding = true;
}

std::vector<std::uint8_t> WebPAnimation::Finish(int endMs) {
  Encoder& e = *encoder_;
  e.PushHeld(endMs);
  WebPMuxAnimParams params{};
  params.bgcolor = 0xFF000000u;
  params.loop_count = 0;  // play forever, like the saver
  if (WebPMuxSetAnimationParams(e.mux, &params) != WEBP_MUX_OK ||
      WebPMuxSetCanvasSize(e.mux, e.width, e.height) != WEBP_MUX_OK)
    throw std::runtime_error("WebP assembly failed");
  WebPData data;
  WebPDataInit(&data);
  if (WebPMuxAssemble(e.mux, &data) != WEBP_MUX_OK) throw std::runtime_error("WebP assembly failed");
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
