#include "platform/media/image_io.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

// jpeglib.h wants the standard types declared first.
#include <jpeglib.h>

#include "platform/media/exif_orientation.h"

namespace tolvane::media {

namespace {

std::runtime_error ImageError(const std::filesystem::path& file, const std::string& why) {
  return std::runtime_error("cannot read the picture " + file.string() + ": " + why);
}

// Closes the stream when the reader leaves, whichever way.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opened without blocking, so a FIFO or a device under a picture's name is refused at once
// instead of waiting for a writer that never comes.
File OpenForReading(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw ImageError(file, std::strerror(errno));
  struct stat st {};
  const bool statted = ::fstat(fd, &st) == 0;
  const int error = errno;
  if (!statted || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (!statted) throw ImageError(file, std::strerror(error));
    throw ImageError(file, S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file");
  }
  // Reads of a regular file never block anyway; the stream expects the usual mode.
  File f(::fcntl(fd, F_SETFL, 0) == 0 ? ::fdopen(fd, "rb") : nullptr);
  if (!f) {
    const int why = errno;
    ::close(fd);
    throw ImageError(file, std::strerror(why));
  }
  return f;
}

enum class Format { Png, Jpeg, Unknown };

Format Sniff(std::FILE* f) {
  std::array<unsigned char, 8> head{};
  const std::size_t n = std::fread(head.data(), 1, head.size(), f);
  std::rewind(f);
  if (n == 8 && png_sig_cmp(head.data(), 0, 8) == 0) return Format::Png;
  if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return Format::Jpeg;
  return Format::Unknown;
}

// The header's size, refused before a byte of pixel memory is taken.
void CheckSize(const std::filesystem::path& file, long long w, long long h,
               const SizeCheck& acceptSize) {
  if (w <= 0 || h <= 0) throw ImageError(file, "it has no pixels");
  if (w * h > MaxImagePixels)
    throw ImageError(file, "it is " + std::to_string(w) + "x" + std::to_string(h) +
                               ", more pixels than 8192x8192");
  if (acceptSize) acceptSize(static_cast<int>(w), static_cast<int>(h));
}

std::uint8_t OverBlack(std::uint8_t c, std::uint8_t a) {
  return static_cast<std::uint8_t>((c * a + 127) / 255);
}

// Ancillary chunks cost what their bytes say, not what the pixels need: text of any kind is
// skipped unread, and so is every chunk that does not change how the pixels decode; the few
// that are kept are capped.
constexpr png_alloc_size_t kMaxPngChunkBytes = 1u << 20;
constexpr png_uint_32 kMaxPngStoredChunks = 32;
// The chunks that change the pixels (colour space and gamma), as libpng's simplified reader
// keeps them; the critical chunks and tRNS are always read.
constexpr png_byte kPngChunksKept[] = "bKGD\0cHRM\0gAMA\0iCCP\0sBIT\0sRGB";

// libpng reports fatal errors through its error function, which must not return. As for JPEG,
// everything the reader touches after the jump lives behind this one object, made first.
struct PngState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  char message[200] = {};
  std::unique_ptr<Bitmap> bitmap;
  ~PngState() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

[[noreturn]] void PngFail(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

void PngQuiet(png_structp, png_const_charp) {}

void LimitAncillaryChunks(png_structp png) {
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, kPngChunksKept,
                              static_cast<int>(sizeof kPngChunksKept / 5));
  png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
  png_set_chunk_cache_max(png, kMaxPngStoredChunks);
}

// 8-bit BGRA in sRGB, alpha not multiplied in: what libpng's simplified reader gives for
// PNG_FORMAT_BGRA, made by the same transformations in the same order.
int AskForBgra(png_structp png, png_infop info) {
  const int type = png_get_color_type(png, info);
  const bool sixteen = png_get_bit_depth(png, info) == 16;
  const bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_expand(png);
  if ((type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, sixteen ? PNG_GAMMA_LINEAR : PNG_DEFAULT_sRGB);
  if (sixteen) png_set_scale_16(png);
  if (!alpha) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
  png_set_bgr(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return passes;
}

void ComposeOverBlack(Bitmap& bitmap) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    Pixel* row = bitmap.Row(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      const Pixel p = row[x];
      const auto a = static_cast<std::uint8_t>(p >> 24);
      row[x] = MakePixel(OverBlack(RedOf(p), a), OverBlack(GreenOf(p), a), OverBlack(BlueOf(p), a));
    }
  }
}

std::unique_ptr<Bitmap> ReadPng(const std::filesystem::path& file, std::FILE* f,
                                const SizeCheck& acceptSize) {
  auto state = std::make_unique<PngState>();
  PngState* s = state.get();
  s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, PngFail, PngQuiet);
  if (s->png != nullptr) s->info = png_create_info_struct(s->png);
  if (s->info == nullptr) throw ImageError(file, "out of memory");
  if (setjmp(png_jmpbuf(s->png))) throw ImageError(file, s->message);
  png_set_benign_errors(s->png, 1);
  LimitAncillaryChunks(s->png);
  png_init_io(s->png, f);
  png_read_info(s->png, s->info);
  const png_uint_32 w = png_get_image_width(s->png, s->info), h = png_get_image_height(s->png, s->info);
  CheckSize(file, w, h, acceptSize);  // throws before anything else is taken
  const int passes = AskForBgra(s->png, s->info);
  s->bitmap = std::make_unique<Bitmap>(static_cast<int>(w), static_cast<int>(h));
  static_assert(sizeof(Pixel) == 4);  // a pixel's four bytes are B, G, R, A in memory
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < h; ++y)
      png_read_row(s->png, reinterpret_cast<png_bytep>(s->bitmap->Row(static_cast<int>(y))), nullptr);
  ComposeOverBlack(*s->bitmap);
  return std::move(s->bitmap);
}

// libjpeg reports fatal errors through error_exit, which must not return. Everything the
// decoder touches after the jump lives behind this one object, made before setjmp, so the
// jump skips no destructor and reads no stale register.
struct JpegState {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr jerr{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  std::unique_ptr<Bitmap> bitmap;
  std::vector<JSAMPLE> row;
  // The start of the first Exif APP1 marker, where the orientation is.
  std::array<std::uint8_t, MaxExifBytes> exif{};
  std::size_t exifSize = 0;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  auto* state = reinterpret_cast<JpegState*>(cinfo->client_data);
  (*cinfo->err->format_message)(cinfo, state->message);
  std::longjmp(state->jump, 1);
}

void JpegSilent(j_common_ptr, int) {}

// A progressive file may repeat its scans without end, each one a pass over every pixel.
void JpegCountScans(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number <= MaxJpegScans) return;
  auto* state = reinterpret_cast<JpegState*>(cinfo->client_data);
  std::snprintf(state->message, sizeof state->message, "it has more than %d scans", MaxJpegScans);
  std::longjmp(state->jump, 2);
}

// One byte of the marker being read; false where the source has none now.
bool NextByte(j_decompress_ptr cinfo, std::uint8_t& byte) {
  jpeg_source_mgr* src = cinfo->src;
  if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(cinfo)) return false;
  --src->bytes_in_buffer;
  byte = *src->next_input_byte++;
  return true;
}

// Every APP1 marker passes through here instead of being saved whole, so a file of thousands
// of them costs nothing: the first few kilobytes of the first Exif one are kept, the rest of
// every marker is skipped.
boolean ReadApp1(j_decompress_ptr cinfo) {
  auto* state = static_cast<JpegState*>(cinfo->client_data);
  std::uint8_t hi = 0, lo = 0;
  if (!NextByte(cinfo, hi) || !NextByte(cinfo, lo)) return FALSE;
  long left = (hi << 8 | lo) - 2;
  if (state->exifSize == 0) {
    std::size_t kept = 0;
    for (; left > 0 && kept < state->exif.size(); --left, ++kept)
      if (!NextByte(cinfo, state->exif[kept])) return FALSE;
    if (kept >= 6 && std::memcmp(state->exif.data(), "Exif\0\0", 6) == 0) state->exifSize = kept;
  }
  if (left > 0) (*cinfo->src->skip_input_data)(cinfo, left);
  return TRUE;
}

// Four-channel files, as print software writes them, are read as CMYK and turned into RGB.
bool IsFourChannel(J_COLOR_SPACE space) { return space == JCS_CMYK || space == JCS_YCCK; }

Pixel FromCmyk(const JSAMPLE* p, bool adobeInverted) {
  // Adobe's files store every channel inverted, so there C*K/255 is already the red.
  auto channel = [&](JSAMPLE c, JSAMPLE k) {
    const int ci = adobeInverted ? c : 255 - c, ki = adobeInverted ? k : 255 - k;
    return static_cast<std::uint8_t>((ci * ki + 127) / 255);
  };
  return MakePixel(channel(p[0], p[3]), channel(p[1], p[3]), channel(p[2], p[3]));
}

std::unique_ptr<Bitmap> ReadJpeg(const std::filesystem::path& file, std::FILE* f,
                                 const SizeCheck& acceptSize) {
  auto state = std::make_unique<JpegState>();
  JpegState* s = state.get();
  s->cinfo.err = jpeg_std_error(&s->jerr);
  s->jerr.error_exit = JpegErrorExit;
  s->jerr.emit_message = JpegSilent;
  s->cinfo.client_data = s;
  if (const int why = setjmp(s->jump)) {
    jpeg_destroy_decompress(&s->cinfo);
    if (why == 2) throw ImageError(file, s->message);
    throw ImageError(file, std::string("cannot decode the JPEG (") + s->message + ")");
  }
  jpeg_create_decompress(&s->cinfo);
  s->progress.progress_monitor = JpegCountScans;
  s->cinfo.progress = &s->progress;
  jpeg_stdio_src(&s->cinfo, f);
  jpeg_set_marker_processor(&s->cinfo, JPEG_APP0 + 1, ReadApp1);
  jpeg_read_header(&s->cinfo, TRUE);
  const long long w = s->cinfo.image_width, h = s->cinfo.image_height;
  const int orientation = ExifOrientation(s->exif.data(), s->exifSize);
  try {
    // The size checked is the size shown, sides swapped for a photo taken on its side.
    if (SwapsSides(orientation)) CheckSize(file, h, w, acceptSize);
    else CheckSize(file, w, h, acceptSize);
  } catch (...) {
    jpeg_destroy_decompress(&s->cinfo);
    throw;
  }
  const bool fourChannel = IsFourChannel(s->cinfo.jpeg_color_space);
  s->cinfo.out_color_space = fourChannel ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&s->cinfo);
  const int channels = s->cinfo.output_components;
  if (channels != (fourChannel ? 4 : 3)) {
    jpeg_destroy_decompress(&s->cinfo);
    throw ImageError(file, "its colours are of no kind this program reads");
  }
  const bool adobeInverted = fourChannel && s->cinfo.saw_Adobe_marker;
  s->bitmap = std::make_unique<Bitmap>(static_cast<int>(w), static_cast<int>(h));
  s->row.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(channels));
  while (s->cinfo.output_scanline < s->cinfo.output_height) {
    const int y = static_cast<int>(s->cinfo.output_scanline);
    JSAMPROW rows[1] = {s->row.data()};
    jpeg_read_scanlines(&s->cinfo, rows, 1);
    Pixel* out = s->bitmap->Row(y);
    const JSAMPLE* in = s->row.data();
    for (long long x = 0; x < w; ++x, in += channels)
      out[x] = fourChannel ? FromCmyk(in, adobeInverted) : MakePixel(in[0], in[1], in[2]);
  }
  jpeg_finish_decompress(&s->cinfo);
  jpeg_destroy_decompress(&s->cinfo);
  return Oriented(std::move(s->bitmap), orientation);
}

}  // namespace

std::unique_ptr<Bitmap> LoadImage(const std::filesystem::path& file, const SizeCheck& acceptSize) {
  File f = OpenForReading(file);
  switch (Sniff(f.get())) {
    case Format::Png:
      return ReadPng(file, f.get(), acceptSize);
    case Format::Jpeg:
      return ReadJpeg(file, f.get(), acceptSize);
    case Format::Unknown:
      break;
  }
  throw ImageError(file, "it is neither a PNG nor a JPEG picture");
}

void WritePng(const Bitmap& bitmap, const std::filesystem::path& file) {
  const int w = bitmap.Width(), h = bitmap.Height();
  std::vector<png_byte> rgb(static_cast<std::size_t>(w) * h * 3);
  png_byte* p = rgb.data();
  for (int y = 0; y < h; ++y) {
    const Pixel* row = bitmap.Row(y);
    for (int x = 0; x < w; ++x) {
      *p++ = RedOf(row[x]);
      *p++ = GreenOf(row[x]);
      *p++ = BlueOf(row[x]);
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGB;
  image.flags = PNG_IMAGE_FLAG_FAST;
  File f(std::fopen(file.c_str(), "wb"));
  if (!f) throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
  if (!png_image_write_to_stdio(&image, f.get(), 0, rgb.data(), 0, nullptr))
    throw std::runtime_error("cannot write " + file.string() + ": " + image.message);
  if (std::fclose(f.release()) != 0)
    throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
}

std::unique_ptr<Bitmap> ScaleToCover(const Bitmap& picture, int w, int h) {
  auto out = std::make_unique<Bitmap>(w, h);
  const double sw = picture.Width(), sh = picture.Height();
  const double scale = std::max(w / sw, h / sh);
  // Source window of the output, centred on the picture.
  const double ox = (sw - w / scale) / 2, oy = (sh - h / scale) / 2;
  auto channel = [](Pixel p, int shift) { return static_cast<double>((p >> shift) & 0xFF); };
  for (int y = 0; y < h; ++y) {
    const double fy = std::clamp(oy + (y + 0.5) / scale - 0.5, 0.0, sh - 1);
    const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, picture.Height() - 1);
    const double ty = fy - y0;
    Pixel* row = out->Row(y);
    for (int x = 0; x < w; ++x) {
      const double fx = std::clamp(ox + (x + 0.5) / scale - 0.5, 0.0, sw - 1);
      const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, picture.Width() - 1);
      const double tx = fx - x0;
      const Pixel a = picture.At(x0, y0), b = picture.At(x1, y0);
      const Pixel c = picture.At(x0, y1), d = picture.At(x1, y1);
      Pixel result = 0;
      for (int shift : {0, 8, 16}) {
        const double top = channel(a, shift) * (1 - tx) + channel(b, shift) * tx;
        const double bottom = channel(c, shift) * (1 - tx) + channel(d, shift) * tx;
        const auto v = static_cast<Pixel>(std::clamp(top * (1 - ty) + bottom * ty + 0.5, 0.0, 255.0));
        result |= v << shift;
      }
      row[x] = result;
    }
  }
  return out;
}

}  // namespace tolvane::media
