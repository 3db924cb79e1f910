#include "platform/media/image_io.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <limits>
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

// Closes the stream when the writer leaves, whichever way.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

const volatile std::sig_atomic_t* stopFlag = nullptr;
bool Stopped() { return stopFlag != nullptr && *stopFlag != 0; }
constexpr const char* kStopped = "reading it was cut short by a signal";

// The bytes of a picture file that are really there: reading ends at a hole of a sparse file
// as at the end of the file, so a file of a few kilobytes that claims gigabytes costs what it
// has. Reads go through one buffer, so a decoder's small reads cost no system call each.
class PresentBytes {
 public:
  explicit PresentBytes(int fd) : fd_(fd) {}
  PresentBytes(const PresentBytes&) = delete;
  PresentBytes& operator=(const PresentBytes&) = delete;
  ~PresentBytes() { ::close(fd_); }

  // The next bytes, at least one, or an empty span at the end (or a hole, or a signal).
  std::pair<const std::uint8_t*, std::size_t> Fill() {
    const std::size_t n = Read(buffer_.data(), buffer_.size());
    return {buffer_.data(), n};
  }
  std::size_t Read(void* into, std::size_t size) {
    if (Stopped() || !DataAt(at_)) return 0;
    const auto room = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(size), dataEnd_ - at_));
    for (;;) {
      const ssize_t n = ::pread(fd_, into, room, at_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 0;
      at_ += n;
      return static_cast<std::size_t>(n);
    }
  }
  void Skip(std::size_t n) { at_ += static_cast<off_t>(std::min<std::size_t>(n, std::numeric_limits<off_t>::max() - at_)); }
  void Rewind() { at_ = 0; }
  bool EndedAtAHole() const { return hole_; }

 private:
  // Whether `at` holds data, learning where that data ends.
  bool DataAt(off_t at) {
    if (at < dataEnd_) return true;
    const off_t data = ::lseek(fd_, at, SEEK_DATA);
    if (data < 0) {
      // No data from here on (ENXIO), or a file system that cannot tell: then all of it is data.
      if (errno == ENXIO) {
        if (!AtOrPastEnd(at)) hole_ = true;  // a hole that runs to the end
        return false;
      }
      dataEnd_ = std::numeric_limits<off_t>::max();
      return true;
    }
    if (data > at) {
      hole_ = true;
      return false;
    }
    const off_t hole = ::lseek(fd_, at, SEEK_HOLE);
    dataEnd_ = hole > at ? hole : std::numeric_limits<off_t>::max();
    return true;
  }
  bool AtOrPastEnd(off_t at) const {
    struct stat st {};
    return ::fstat(fd_, &st) != 0 || at >= st.st_size;
  }

  int fd_;
  off_t at_ = 0, dataEnd_ = 0;
  bool hole_ = false;
  std::array<std::uint8_t, 1 << 16> buffer_{};
};

// Opened without blocking, so a FIFO or a device under a picture's name is refused at once
// instead of waiting for a writer that never comes.
std::unique_ptr<PresentBytes> OpenForReading(const std::filesystem::path& file) {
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
  return std::make_unique<PresentBytes>(fd);
}

// Why a decoder ran out of bytes, where that was not the file's end; null where it was.
const char* CutShort(const PresentBytes& in) {
  if (Stopped()) return kStopped;
  return in.EndedAtAHole() ? "it is a sparse file, with a hole where its data goes" : nullptr;
}

enum class Format { Png, Jpeg, Unknown };

Format Sniff(const std::array<std::uint8_t, 8>& head, std::size_t n) {
  if (n == 8 && png_sig_cmp(const_cast<png_bytep>(head.data()), 0, 8) == 0) return Format::Png;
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
  std::vector<Pixel> row;            // a shrinking read's row
  std::vector<std::uint32_t> sums;   // and its sums of colour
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

void PngRead(png_structp png, png_bytep data, png_size_t length) {
  auto* in = static_cast<PresentBytes*>(png_get_io_ptr(png));
  for (png_size_t done = 0; done < length;) {
    const std::size_t n = in->Read(data + done, length - done);
    if (n == 0) {
      const char* why = CutShort(*in);
      png_error(png, why != nullptr ? why : "it ends before its last chunk");
    }
    done += n;
  }
}

void StopWhenAsked(png_structp png) {
  if (Stopped()) png_error(png, kStopped);
}

// Every k x k block of the picture's rows as one pixel, read a row at a time: a picture many
// times the size it is wanted at never stands whole in memory.
void ReadShrunk(PngState& s, int width, int k) {
  png_structp png = s.png;
  Bitmap& out = *s.bitmap;
  std::vector<Pixel>& row = s.row;
  std::vector<std::uint32_t>& sums = s.sums;
  row.resize(static_cast<std::size_t>(width));
  sums.assign(static_cast<std::size_t>(out.Width()) * 3, 0u);
  const auto area = static_cast<std::uint32_t>(k * k);
  for (int y = 0; y < out.Height() * k; ++y) {
    StopWhenAsked(png);
    png_read_row(png, reinterpret_cast<png_bytep>(row.data()), nullptr);
    for (int x = 0; x < out.Width() * k; ++x) {
      const Pixel p = row[static_cast<std::size_t>(x)];
      const auto a = static_cast<std::uint8_t>(p >> 24);
      std::uint32_t* sum = &sums[static_cast<std::size_t>(x / k) * 3];
      sum[0] += OverBlack(RedOf(p), a);
      sum[1] += OverBlack(GreenOf(p), a);
      sum[2] += OverBlack(BlueOf(p), a);
    }
    if (y % k != k - 1) continue;
    Pixel* line = out.Row(y / k);
    for (int x = 0; x < out.Width(); ++x) {
      std::uint32_t* sum = &sums[static_cast<std::size_t>(x) * 3];
      line[x] = MakePixel(static_cast<std::uint8_t>((sum[0] + area / 2) / area),
                          static_cast<std::uint8_t>((sum[1] + area / 2) / area),
                          static_cast<std::uint8_t>((sum[2] + area / 2) / area));
    }
    std::fill(sums.begin(), sums.end(), 0u);
  }
}

std::unique_ptr<Bitmap> ReadPng(const std::filesystem::path& file, PresentBytes& in,
                                const SizeCheck& acceptSize, MinimumSize atLeast) {
  auto state = std::make_unique<PngState>();
  PngState* s = state.get();
  s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, PngFail, PngQuiet);
  if (s->png != nullptr) s->info = png_create_info_struct(s->png);
  if (s->info == nullptr) throw ImageError(file, "out of memory");
  if (setjmp(png_jmpbuf(s->png))) throw ImageError(file, s->message);
  png_set_benign_errors(s->png, 1);
  LimitAncillaryChunks(s->png);
  png_set_read_fn(s->png, &in, PngRead);
  png_read_info(s->png, s->info);
  const png_uint_32 w = png_get_image_width(s->png, s->info), h = png_get_image_height(s->png, s->info);
  CheckSize(file, w, h, acceptSize);  // throws before anything else is taken
  const int passes = AskForBgra(s->png, s->info);
  static_assert(sizeof(Pixel) == 4);  // a pixel's four bytes are B, G, R, A in memory
  // An interlaced picture comes in passes over the whole of it, so it is read at full size.
  const long long k = passes == 1 && atLeast.width > 0 && atLeast.height > 0
                          ? std::max(1LL, std::min<long long>(w / atLeast.width, h / atLeast.height))
                          : 1;
  if (k > 1) {
    s->bitmap = std::make_unique<Bitmap>(static_cast<int>(w / k), static_cast<int>(h / k));
    ReadShrunk(*s, static_cast<int>(w), static_cast<int>(k));
    return std::move(s->bitmap);
  }
  s->bitmap = std::make_unique<Bitmap>(static_cast<int>(w), static_cast<int>(h));
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < h; ++y) {
      StopWhenAsked(s->png);
      png_read_row(s->png, reinterpret_cast<png_bytep>(s->bitmap->Row(static_cast<int>(y))), nullptr);
    }
  ComposeOverBlack(*s->bitmap);
  return std::move(s->bitmap);
}

// The decoder's bytes, from the bytes present in the file.
struct JpegSource {
  jpeg_source_mgr pub{};
  PresentBytes* in = nullptr;
};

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
  JpegSource source;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  auto* state = reinterpret_cast<JpegState*>(cinfo->client_data);
  (*cinfo->err->format_message)(cinfo, state->message);
  std::longjmp(state->jump, 1);
}

void JpegSilent(j_common_ptr, int) {}

[[noreturn]] void JpegRefuse(j_common_ptr cinfo, const char* why) {
  auto* state = reinterpret_cast<JpegState*>(cinfo->client_data);
  std::snprintf(state->message, sizeof state->message, "%s", why);
  std::longjmp(state->jump, 2);
}

// A progressive file may repeat its scans without end, each one a pass over every pixel. Called
// every row of blocks, so a signal cuts a decode short at once.
void JpegCountScans(j_common_ptr cinfo) {
  if (Stopped()) JpegRefuse(cinfo, kStopped);
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number <= MaxJpegScans) return;
  char why[64];
  std::snprintf(why, sizeof why, "it has more than %d scans", MaxJpegScans);
  JpegRefuse(cinfo, why);
}

void JpegSourceStart(j_decompress_ptr) {}
void JpegSourceEnd(j_decompress_ptr) {}

boolean JpegFill(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  const auto [bytes, n] = src->in->Fill();
  if (n == 0) {
    if (const char* why = CutShort(*src->in)) JpegRefuse(reinterpret_cast<j_common_ptr>(cinfo), why);
    // The end of a file cut short reads as its end marker, as libjpeg's own sources do.
    static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
    src->pub.next_input_byte = kEnd;
    src->pub.bytes_in_buffer = 2;
    return TRUE;
  }
  src->pub.next_input_byte = bytes;
  src->pub.bytes_in_buffer = n;
  return TRUE;
}

// A marker's length is skipped unread: a long one costs nothing, a hole in it is never read.
void JpegSkip(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  if (count <= 0) return;
  const auto n = static_cast<std::size_t>(count);
  if (n <= src->pub.bytes_in_buffer) {
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= n;
    return;
  }
  src->in->Skip(n - src->pub.bytes_in_buffer);
  src->pub.bytes_in_buffer = 0;
}

void UseJpegSource(JpegSource& source, PresentBytes& in, jpeg_decompress_struct& cinfo) {
  source.in = &in;
  source.pub.init_source = JpegSourceStart;
  source.pub.fill_input_buffer = JpegFill;
  source.pub.skip_input_data = JpegSkip;
  source.pub.resync_to_restart = jpeg_resync_to_restart;
  source.pub.term_source = JpegSourceEnd;
  cinfo.src = &source.pub;
}

// The smallest of libjpeg's scales (n/8) that still gives at least the size wanted.
int JpegEighths(long long w, long long h, MinimumSize atLeast) {
  if (atLeast.width <= 0 || atLeast.height <= 0) return 8;
  for (int n = 1; n < 8; ++n)
    if ((w * n + 7) / 8 >= atLeast.width && (h * n + 7) / 8 >= atLeast.height) return n;
  return 8;
}

// What a file of several scans keeps while it is read: every block's coefficients of the
// whole picture, whatever scale it is shown at.
long long JpegCoefficientBytes(const jpeg_decompress_struct& cinfo) {
  if (!cinfo.progressive_mode && cinfo.comps_in_scan >= cinfo.num_components) return 0;
  long long bytes = 0;
  auto roundUp = [](long long v, long long m) { return (v + m - 1) / m * m; };
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    bytes += roundUp(comp.width_in_blocks, comp.h_samp_factor) * roundUp(comp.height_in_blocks, comp.v_samp_factor) *
             static_cast<long long>(sizeof(JBLOCK));
  }
  return bytes;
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

// Decoders of several scans hold the coefficients of the whole picture: beyond this they are
// refused, whatever the picture's size in pixels.
constexpr long long kMaxJpegCoefficientBytes = 256LL << 20;

std::unique_ptr<Bitmap> ReadJpeg(const std::filesystem::path& file, PresentBytes& in,
                                 const SizeCheck& acceptSize, MinimumSize atLeast) {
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
  UseJpegSource(s->source, in, s->cinfo);
  jpeg_set_marker_processor(&s->cinfo, JPEG_APP0 + 1, ReadApp1);
  jpeg_read_header(&s->cinfo, TRUE);
  const long long w = s->cinfo.image_width, h = s->cinfo.image_height;
  const int orientation = ExifOrientation(s->exif.data(), s->exifSize);
  const bool swapped = SwapsSides(orientation);
  try {
    // The size checked is the size shown, sides swapped for a photo taken on its side.
    if (swapped) CheckSize(file, h, w, acceptSize);
    else CheckSize(file, w, h, acceptSize);
  } catch (...) {
    jpeg_destroy_decompress(&s->cinfo);
    throw;
  }
  if (const long long bytes = JpegCoefficientBytes(s->cinfo); bytes > kMaxJpegCoefficientBytes) {
    jpeg_destroy_decompress(&s->cinfo);
    throw ImageError(file, "it is a JPEG of " + std::to_string(w) + "x" + std::to_string(h) + " in several scans, whose decoding takes " +
                               std::to_string(bytes >> 20) + " MB, more than the " +
                               std::to_string(kMaxJpegCoefficientBytes >> 20) + " MB allowed");
  }
  const bool fourChannel = IsFourChannel(s->cinfo.jpeg_color_space);
  s->cinfo.out_color_space = fourChannel ? JCS_CMYK : JCS_RGB;
  s->cinfo.scale_num = static_cast<unsigned>(
      JpegEighths(w, h, swapped ? MinimumSize{atLeast.height, atLeast.width} : atLeast));
  s->cinfo.scale_denom = 8;
  jpeg_start_decompress(&s->cinfo);
  const int channels = s->cinfo.output_components;
  if (channels != (fourChannel ? 4 : 3)) {
    jpeg_destroy_decompress(&s->cinfo);
    throw ImageError(file, "its colours are of no kind this program reads");
  }
  const bool adobeInverted = fourChannel && s->cinfo.saw_Adobe_marker;
  const long long ow = s->cinfo.output_width;
  s->bitmap = std::make_unique<Bitmap>(static_cast<int>(ow), static_cast<int>(s->cinfo.output_height));
  s->row.resize(static_cast<std::size_t>(ow) * static_cast<std::size_t>(channels));
  while (s->cinfo.output_scanline < s->cinfo.output_height) {
    if (Stopped()) JpegRefuse(reinterpret_cast<j_common_ptr>(&s->cinfo), kStopped);
    const int y = static_cast<int>(s->cinfo.output_scanline);
    JSAMPROW rows[1] = {s->row.data()};
    jpeg_read_scanlines(&s->cinfo, rows, 1);
    Pixel* out = s->bitmap->Row(y);
    const JSAMPLE* pixels = s->row.data();
    for (long long x = 0; x < ow; ++x, pixels += channels)
      out[x] = fourChannel ? FromCmyk(pixels, adobeInverted) : MakePixel(pixels[0], pixels[1], pixels[2]);
  }
  jpeg_finish_decompress(&s->cinfo);
  jpeg_destroy_decompress(&s->cinfo);
  return Oriented(std::move(s->bitmap), orientation);
}

}  // namespace

std::unique_ptr<Bitmap> LoadImage(const std::filesystem::path& file, const SizeCheck& acceptSize,
                                  MinimumSize atLeast) {
  std::unique_ptr<PresentBytes> in = OpenForReading(file);
  std::array<std::uint8_t, 8> head{};
  std::size_t got = 0;
  for (std::size_t n = 1; got < head.size() && n > 0; got += n) n = in->Read(head.data() + got, head.size() - got);
  in->Rewind();
  switch (Sniff(head, got)) {
    case Format::Png:
      return ReadPng(file, *in, acceptSize, atLeast);
    case Format::Jpeg:
      return ReadJpeg(file, *in, acceptSize, atLeast);
    case Format::Unknown:
      break;
  }
  if (const char* why = CutShort(*in)) throw ImageError(file, why);
  throw ImageError(file, "it is neither a PNG nor a JPEG picture");
}

std::unique_ptr<Bitmap> LoadImageCovering(const std::filesystem::path& file, int w, int h,
                                          const SizeCheck& acceptSize) {
  std::unique_ptr<Bitmap> picture = LoadImage(file, acceptSize, {w, h});
  if (picture->Width() == w && picture->Height() == h) return picture;  // already what covers it
  return ScaleToCover(*picture, w, h);
}

void StopDecodingWhen(const volatile std::sig_atomic_t* flag) { stopFlag = flag; }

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
