#include "platform/media/webp_anim.h"

#include <webp/demux.h>
#include <webp/encode.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace tolvane::media {

namespace {

// Frame offsets in an animated WebP are stored halved, so a frame's rectangle starts on even
// coordinates.
Rect EvenAligned(const Rect& r) { return {r.left & ~1, r.top & ~1, r.right, r.bottom}; }

}  // namespace

namespace {

void PutLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutTag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

// The chunks of an encoded still image, without its RIFF header.
std::vector<std::uint8_t> ImageChunks(const WebPMemoryWriter& encoded) {
  constexpr std::size_t riffHeader = 12;
  if (encoded.size < riffHeader + 8) throw std::runtime_error("WebP encoding gave no image");
  return {encoded.mem + riffHeader, encoded.mem + encoded.size};
}

}  // namespace

// Frames are written straight into the container rather than through WebPAnimEncoder, which
// compares whole canvases per frame (40 ms a frame at 1920x1080), or WebPMux, which walks its
// frame list for every frame added. We already know the one rectangle that changed: each frame
// is that rectangle, lossless, drawn over the last one without blending. The layout is the one
// WebPMuxAssemble gives, so the bytes are the same as through the mux.
struct WebPAnimation::Encoder {
  explicit Encoder(ByteSink& sink) : out(sink) {}

  ByteSink& out;
  int width = 0, height = 0;
  WebPConfig config{};
  std::uint64_t size = 0;  // bytes given to the sink
  // The newest frame, held until its duration is known.
  std::vector<std::uint8_t> held;  // also the picture of a one-frame file
  Rect heldRect;
  int heldStart = 0;
  bool holding = false;
  int added = 0, written = 0;

  std::vector<std::uint8_t> EncodeRect(const Bitmap& frame, const Rect& r) {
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
    std::vector<std::uint8_t> chunks;
    try {
      chunks = ImageChunks(writer);
    } catch (...) {
      WebPMemoryWriterClear(&writer);
      throw;
    }
    WebPMemoryWriterClear(&writer);
    return chunks;
  }

  void Put(const std::vector<std::uint8_t>& bytes) {
    out.Append(bytes.data(), bytes.size());
    size += bytes.size();
  }

  // RIFF, VP8X and ANIM; the RIFF length is written again by Finish.
  void PutAnimationHeader() {
    std::vector<std::uint8_t> header;
    PutTag(header, "RIFF");
    PutLe(header, 0, 4);
    PutTag(header, "WEBP");
    PutTag(header, "VP8X");
    PutLe(header, 10, 4);
    PutLe(header, 0x02, 4);  // animation; every pixel opaque
    PutLe(header, static_cast<std::uint32_t>(width - 1), 3);
    PutLe(header, static_cast<std::uint32_t>(height - 1), 3);
    PutTag(header, "ANIM");
    PutLe(header, 6, 4);
    PutLe(header, 0xFF000000u, 4);  // background black
    PutLe(header, 0, 2);            // play forever, like the saver
    Put(header);
  }

  // ANMF: offsets halved, sizes less one, the duration, then dispose none and no blending.
  void PutHeld(int endMs) {
    if (!holding) return;
    const int duration = endMs - heldStart;
    if (duration < 0 || duration > 0xFFFFFF) throw std::runtime_error("a WebP frame is shown too long");
    if (size + 24 + held.size() > 8 + kMaxRiffBody)
      throw std::runtime_error("the recording is too large for one WebP file");
    if (written == 0) PutAnimationHeader();
    std::vector<std::uint8_t> frame;
    PutTag(frame, "ANMF");
    PutLe(frame, static_cast<std::uint32_t>(16 + held.size()), 4);
    PutLe(frame, static_cast<std::uint32_t>(heldRect.left / 2), 3);
    PutLe(frame, static_cast<std::uint32_t>(heldRect.top / 2), 3);
    PutLe(frame, static_cast<std::uint32_t>(heldRect.Width() - 1), 3);
    PutLe(frame, static_cast<std::uint32_t>(heldRect.Height() - 1), 3);
    PutLe(frame, static_cast<std::uint32_t>(duration), 3);
    frame.push_back(0x02);
    Put(frame);
    Put(held);
    ++written;
    holding = false;
  }

  // One full-canvas frame is a still image, as the mux makes it.
  void PutStill() {
    std::vector<std::uint8_t> header;
    PutTag(header, "RIFF");
    PutLe(header, static_cast<std::uint32_t>(4 + held.size()), 4);
    PutTag(header, "WEBP");
    Put(header);
    Put(held);
  }

  static constexpr std::uint64_t kMaxRiffBody = 0xFFFFFFF0u;
};

WebPAnimation::WebPAnimation(int width, int height, ByteSink& out)
    : encoder_(std::make_unique<Encoder>(out)) {
  Encoder& e = *encoder_;
  e.width = width;
  e.height = height;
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
  const Rect r = e.added == 0 ? all : EvenAligned(changed.Intersected(all));
  ++e.added;
  if (r.Empty()) return;  // the same picture: the frame before is shown on for longer
  std::vector<std::uint8_t> data = e.EncodeRect(frame, r);
  e.PutHeld(startMs);
  e.held = std::move(data);
  e.heldRect = r;
  e.heldStart = startMs;
  e.holding = true;
}

std::uint64_t WebPAnimation::Finish(int endMs) {
  Encoder& e = *encoder_;
  if (e.written == 0) {
    e.PutStill();
    return e.size;
  }
  e.PutHeld(endMs);
  std::vector<std::uint8_t> length;
  PutLe(length, static_cast<std::uint32_t>(e.size - 8), 4);
  e.out.WriteAt(4, length.data(), length.size());
  return e.size;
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

}  // namespace tolvane::media
