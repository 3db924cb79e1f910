/*
 * Builds BMP, ICO and PNG files as byte vectors in memory, which WriteFile then puts on disk. The
 * BMP and icon parts share the little-endian writers, the row padding and the info header, while
 * PNG uses big-endian numbers and checksummed chunks. IconFile draws on both, since its large
 * images are embedded as PNGs. The PNG functions first lay out raw rows with a filter byte each,
 * wrap them in a zlib stream and pass that to Png for the chunks around it.
 */
#include "files.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>

#ifdef SPRITEGEN_HAVE_ZLIB
#include <zlib.h>
#endif

namespace spritegen {

namespace {

// Writes the low 16 bits, low byte first, and drops anything above them.
void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void Put32BigEndian(Bytes& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}

// BMP rows are padded to a multiple of four bytes: at 1 bit per pixel, 32 pixels take 4 bytes and
// 33 take 8.
int RowBytes(int width, int bitsPerPixel) { return (width * bitsPerPixel + 31) / 32 * 4; }

void PutInfoHeader(Bytes& b, int width, int height, int bitsPerPixel, std::uint32_t imageBytes,
                   std::uint32_t paletteEntries) {
  Put32(b, 40);
  Put32(b, static_cast<std::uint32_t>(width));
  // A positive height tells readers that the rows run from the bottom up, which is how the callers
  // store them.
  Put32(b, static_cast<std::uint32_t>(height));
  Put16(b, 1);
  Put16(b, static_cast<std::uint32_t>(bitsPerPixel));
  Put32(b, 0);  // uncompressed
  Put32(b, imageBytes);
  Put32(b, 2835);  // 72 dots per inch
  Put32(b, 2835);
  Put32(b, paletteEntries);
  Put32(b, 0);
}

Bytes BmpFile(int width, int height, int bitsPerPixel, const std::vector<Rgb>& palette,
              const Bytes& rowsBottomUp) {
  Bytes b;
  // The pixels follow the 14-byte file header, the 40-byte info header and four bytes per palette
  // entry: with two colours they start at 62.
  std::uint32_t offset = 14 + 40 + 4 * static_cast<std::uint32_t>(palette.size());
  b.push_back('B');
  b.push_back('M');
  Put32(b, offset + static_cast<std::uint32_t>(rowsBottomUp.size()));
  Put32(b, 0);
  Put32(b, offset);
  PutInfoHeader(b, width, height, bitsPerPixel, static_cast<std::uint32_t>(rowsBottomUp.size()),
                static_cast<std::uint32_t>(palette.size()));
  for (const Rgb& c : palette) {
    b.push_back(c.b);
    b.push_back(c.g);
    b.push_back(c.r);
    b.push_back(0);
  }
  b.insert(b.end(), rowsBottomUp.begin(), rowsBottomUp.end());
  return b;
}

// The table is built once, on the first call. Inverting on entry undoes the inversion on return,
// so passing an earlier result as `crc` continues it over more data.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// The length counts the data alone, but the checksum covers the type as well, hence the joined
// copy.
void PutPngChunk(Bytes& png, const char type[4], const Bytes& data) {
  Put32BigEndian(png, static_cast<std::uint32_t>(data.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  png.insert(png.end(), typed.begin(), typed.end());
  Put32BigEndian(png, Crc32(typed.data(), typed.size()));
}

constexpr std::uint8_t kPngRgb = 2, kPngRgba = 6;

// The file around an image's zlib stream: 8 bits a channel, of the given PNG colour type.
Bytes Png(const RgbaImage& image, std::uint8_t colourType, const Bytes& zlib) {
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  Put32BigEndian(header, static_cast<std::uint32_t>(image.width));
  Put32BigEndian(header, static_cast<std::uint32_t>(image.height));
  // Bit depth and colour type, then zeros for the standard compression, the standard filter set
  // and no interlacing.
  header.insert(header.end(), {8, colourType, 0, 0, 0});
  PutPngChunk(png, "IHDR", header);
  PutPngChunk(png, "IDAT", zlib);
  PutPngChunk(png, "IEND", {});
  return png;
}

}  // namespace

Bytes MaskBmp(const Art& art) {
  const int stride = RowBytes(art.Width(), 1);
  Bytes rows(static_cast<std::size_t>(stride) * art.Height(), 0);
  for (int y = 0; y < art.Height(); ++y) {
    // Row 0 of the art goes to the end of the buffer, as the file runs bottom-up.
    std::uint8_t* row = rows.data() + static_cast<std::size_t>(art.Height() - 1 - y) * stride;
    for (int x = 0; x < art.Width(); ++x) {
      // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. A set bit picks palette
      // entry 1, white, and marks an empty cell.
      if (!art.Filled(x, y)) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  }
  return BmpFile(art.Width(), art.Height(), 1, {{0, 0, 0}, {255, 255, 255}}, rows);
}

Bytes ImageBmp(const Art& art) {
  // Index 0 is kept for the black background, which the zeroed rows already hold, so a sprite can
  // have 255 colours of its own.
  std::vector<Rgb> palette{{0, 0, 0}};
  const int stride = RowBytes(art.Width(), 8);
  Bytes rows(static_cast<std::size_t>(stride) * art.Height(), 0);
  for (int y = 0; y < art.Height(); ++y) {
    std::uint8_t* row = rows.data() + static_cast<std::size_t>(art.Height() - 1 - y) * stride;
    for (int x = 0; x < art.Width(); ++x) {
      if (!art.Filled(x, y)) continue;
      const Rgb& c = art.At(x, y).colour;
      if (c == Rgb{0, 0, 0}) throw std::runtime_error("pure black inside a utensil");
      auto it = std::find(palette.begin(), palette.end(), c);
      if (it == palette.end()) {
        if (palette.size() == 256) throw std::runtime_error("more than 256 colours in a sprite");
        palette.push_back(c);
        // push_back may move the palette's storage, so the iterator is taken afresh.
        it = palette.end() - 1;
      }
      row[x] = static_cast<std::uint8_t>(it - palette.begin());
    }
  }
  return BmpFile(art.Width(), art.Height(), 8, palette, rows);
}

Bytes IconFile(const std::vector<RgbaImage>& images) {
  Bytes b;
  Put16(b, 0);
  Put16(b, 1);  // icon
  Put16(b, static_cast<std::uint32_t>(images.size()));
  // The directory at the front needs the size and position of each image, so the bodies are built
  // first.
  std::vector<Bytes> bodies;
  for (const RgbaImage& img : images) {
    if (img.width >= 256) {  // Explorer's large icons: the image as a PNG of its own
      bodies.push_back(RgbaPngFile(img));
      continue;
    }
    const int maskStride = RowBytes(img.width, 1);
    const std::uint32_t colourBytes = static_cast<std::uint32_t>(img.width * img.height * 4);
    const std::uint32_t maskBytes = static_cast<std::uint32_t>(maskStride * img.height);
    Bytes body;
    // An icon's header counts the colour and the mask rows together: twice the height.
    PutInfoHeader(body, img.width, img.height * 2, 32, colourBytes + maskBytes, 0);
    for (int y = img.height - 1; y >= 0; --y) {
      for (int x = 0; x < img.width; ++x) {
        const Rgba& p = img.At(x, y);
        body.insert(body.end(), {p.b, p.g, p.r, p.a});
      }
    }
    for (int y = img.height - 1; y >= 0; --y) {
      Bytes row(maskStride, 0);
      for (int x = 0; x < img.width; ++x) {
        // The mask has one bit per pixel, so alpha is cut at half: below 128 the pixel counts as
        // transparent.
        if (img.At(x, y).a < 128) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
      body.insert(body.end(), row.begin(), row.end());
    }
    bodies.push_back(std::move(body));
  }
  // Six bytes of file header and 16 per directory entry come first: with two images the first body
  // starts at 38.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    // The field is a single byte, and the format reads 0 as 256.
    b.push_back(static_cast<std::uint8_t>(images[i].width >= 256 ? 0 : images[i].width));
    b.push_back(static_cast<std::uint8_t>(images[i].height >= 256 ? 0 : images[i].height));
    b.push_back(0);  // no palette
    b.push_back(0);
    Put16(b, 1);   // planes
    Put16(b, 32);  // bits per pixel
    Put32(b, static_cast<std::uint32_t>(bodies[i].size()));
    Put32(b, offset);
    offset += static_cast<std::uint32_t>(bodies[i].size());
  }
  for (const Bytes& body : bodies) b.insert(b.end(), body.begin(), body.end());
  return b;
}

// Stored blocks of zlib's format, for where the library is missing.
Bytes StoredZlib(const Bytes& raw) {
  Bytes z{0x78, 0x01};
  // The test for pos == 0 lets empty input through once, so that it still gets a final block of
  // length 0.
  for (std::size_t pos = 0; pos < raw.size() || pos == 0;) {
    // A stored block's length has 16 bits, so 70000 bytes become blocks of 65535 and 4465. The
    // length is followed by its complement as a check.
    std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
    bool last = pos + n == raw.size();
    z.push_back(last ? 1 : 0);
    Put16(z, static_cast<std::uint32_t>(n));
    Put16(z, static_cast<std::uint32_t>(~n & 0xFFFF));
    z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
    pos += n;
    if (last) break;
  }
  // The Adler-32 checksum of the uncompressed bytes, which ends a zlib stream with its high byte
  // first.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  Put32BigEndian(z, (b << 16) | a);
  return z;
}

Bytes Deflated(const Bytes& raw) {
#ifdef SPRITEGEN_HAVE_ZLIB
  // size goes in as the room available, enough for the worst case, and comes back as the length
  // used, to which z is then cut. If compression fails, the stored form below is used instead.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes z(size);
  if (compress2(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) == Z_OK) {
    z.resize(size);
    return z;
  }
#endif
  return StoredZlib(raw);
}

Bytes RgbaPngFile(const RgbaImage& image) {
  Bytes raw;
  for (int y = 0; y < image.height; ++y) {
    // Each row as the difference from the row above ("up" filter): smaller once deflated.
    raw.push_back(y == 0 ? 0 : 2);
    for (int x = 0; x < image.width; ++x) {
      const Rgba& p = image.At(x, y);
      const Rgba above = y == 0 ? Rgba{} : image.At(x, y - 1);
      // Differences wrap at 256 and the reader's addition wraps back: 10 below 20 is stored as
      // 246, and 246 + 20 gives 10 again. The first row subtracts zeros, which matches its filter
      // type 0.
      raw.insert(raw.end(), {static_cast<std::uint8_t>(p.r - above.r),
                             static_cast<std::uint8_t>(p.g - above.g),
                             static_cast<std::uint8_t>(p.b - above.b),
                             static_cast<std::uint8_t>(p.a - above.a)});
    }
  }
  return Png(image, kPngRgba, Deflated(raw));
}

Bytes PngFile(const RgbaImage& image) {
  Bytes raw;
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < image.width; ++x) {
      const Rgba& p = image.At(x, y);
      raw.insert(raw.end(), {p.r, p.g, p.b});
    }
  }
  // Uses stored blocks even where zlib is at hand, so the bytes don't depend on how the tool was
  // built.
  return Png(image, kPngRgb, StoredZlib(raw));
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  // Binary mode prevents newline translation, which would corrupt the images on Windows. A failed
  // open leaves the stream in a failed state, so the check after the write catches that too.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace spritegen
