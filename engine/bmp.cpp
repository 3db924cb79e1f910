/*
 * Turns the bytes of a BMP file into a Bitmap, checking before it reads. ReadHeader validates the
 * fields, ReadPalette loads the colours for depths up to 8 bits, and DecodeBmp confirms that all
 * rows lie within the file. Only then does PixelAt read through raw row pointers, so those checks
 * must stay ahead of the pixel loop. Every fault is thrown as a BmpError.
 */
#include "engine/bmp.h"

#include <vector>

namespace tolvane {

namespace {

// Keeps width * bits small, at most 16384 * 32, and lets both sides fit an int.
constexpr std::int64_t MaxSide = 16384;

// Assembles the little-endian value byte by byte, so neither alignment nor the host's byte order
// matters.
std::uint32_t Read32(std::span<const std::uint8_t> b, std::size_t at) {
  if (at + 4 > b.size()) throw BmpError("truncated header");
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

std::uint16_t Read16(std::span<const std::uint8_t> b, std::size_t at) {
  if (at + 2 > b.size()) throw BmpError("truncated header");
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

struct Header {
  std::int64_t width = 0, height = 0;
  bool topDown = false;
  int bits = 0;
  std::uint32_t pixelOffset = 0;
  std::uint32_t infoSize = 0;
  std::uint32_t paletteCount = 0;
};

Header ReadHeader(std::span<const std::uint8_t> file) {
  if (file.size() < 2 || file[0] != 'B' || file[1] != 'M') throw BmpError("not a BMP file");
  Header h;
  h.pixelOffset = Read32(file, 10);
  h.infoSize = Read32(file, 14);
  if (h.infoSize < 40) throw BmpError("unsupported BMP header");
  h.width = static_cast<std::int32_t>(Read32(file, 18));
  const auto height = static_cast<std::int32_t>(Read32(file, 22));
  h.topDown = height < 0;
  // Widened before negating, since -2147483648 has no positive 32-bit counterpart; the size check
  // below then rejects it.
  h.height = h.topDown ? -static_cast<std::int64_t>(height) : height;
  if (Read16(file, 26) != 1) throw BmpError("bad plane count");
  h.bits = Read16(file, 28);
  const std::uint32_t compression = Read32(file, 30);
  const bool plainMasks = compression == 3 && (h.bits == 32 || h.bits == 16);
  if (compression != 0 && !plainMasks) throw BmpError("compressed BMP not supported");
  if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 24 && h.bits != 32)
    throw BmpError("unsupported bit depth");
  if (h.width <= 0 || h.height <= 0 || h.width > MaxSide || h.height > MaxSide)
    throw BmpError("bad image size");
  if (h.bits <= 8) {
    h.paletteCount = Read32(file, 46);
    // A count of 0 means the full set for the depth, such as 16 entries at 4 bits.
    if (h.paletteCount == 0) h.paletteCount = 1u << h.bits;
    if (h.paletteCount > (1u << h.bits)) throw BmpError("palette too large");
  }
  return h;
}

std::vector<Pixel> ReadPalette(std::span<const std::uint8_t> file, const Header& h) {
  std::vector<Pixel> palette;
  // The palette follows the 14-byte file header and the info header, so it starts at byte 54 when
  // infoSize is 40.
  const std::size_t start = 14 + std::size_t{h.infoSize};
  if (start + 4 * std::size_t{h.paletteCount} > file.size()) throw BmpError("truncated palette");
  for (std::uint32_t i = 0; i < h.paletteCount; ++i) {
    const std::size_t at = start + 4 * std::size_t{i};
    // Entries are stored as blue, green, red and a fourth byte that is ignored.
    Pixel p = MakePixel(file[at + 2], file[at + 1], file[at]);
    if (h.bits == 1 && p == 0x00FFFFFFu) p = 0xFFFFFFFFu;
    palette.push_back(p);
  }
  return palette;
}

Pixel PixelAt(const std::uint8_t* row, std::int64_t x, const Header& h,
              const std::vector<Pixel>& palette) {
  std::uint32_t index = 0;
  switch (h.bits) {
    // The leftmost pixel is in the highest bit: x = 10 reads byte 1 shifted right by 5.
    case 1: index = (row[x / 8] >> (7 - x % 8)) & 1u; break;
    // Even columns use the high half of the byte, odd ones the low half.
    case 4: index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xFu; break;
    case 8: index = row[x]; break;
    case 24: return MakePixel(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    default: return MakePixel(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
  }
  // A palette may be shorter than the depth allows: with 10 entries at 4 bits, index 12 ends here.
  if (index >= palette.size()) throw BmpError("pixel outside the palette");
  return palette[index];
}

}  // namespace

std::unique_ptr<Bitmap> DecodeBmp(std::span<const std::uint8_t> file) {
  const Header h = ReadHeader(file);
  const std::vector<Pixel> palette = h.bits <= 8 ? ReadPalette(file, h) : std::vector<Pixel>{};
  // Rows are padded to 4 bytes: 3 pixels of 24 bits need 9 bytes and take 12.
  const std::size_t stride = static_cast<std::size_t>((h.width * h.bits + 31) / 32 * 4);
  const std::size_t rows = static_cast<std::size_t>(h.height);
  // The first test keeps the subtraction from wrapping, and dividing avoids an overflowing
  // product. The stride is at least 4 because the width is positive.
  if (h.pixelOffset > file.size() || (file.size() - h.pixelOffset) / stride < rows)
    throw BmpError("truncated pixel data");
  auto bitmap = std::make_unique<Bitmap>(static_cast<int>(h.width), static_cast<int>(h.height));
  for (std::size_t y = 0; y < rows; ++y) {
    // Bottom-up files store the last row first, so with 3 rows y = 0 reads stored row 2.
    const std::size_t stored = h.topDown ? y : rows - 1 - y;
    const std::uint8_t* row = file.data() + h.pixelOffset + stored * stride;
    Pixel* out = bitmap->Row(static_cast<int>(y));
    for (std::int64_t x = 0; x < h.width; ++x) out[x] = PixelAt(row, x, h, palette);
  }
  // Clears the dirty area so the decoded image starts with no pending changes.
  bitmap->TakeDirty();
  return bitmap;
}

}  // namespace tolvane
