/*
 * Finds the orientation tag in a block of Exif data and rearranges a decoded bitmap to match.
 * ExifOrientation walks the first TIFF directory through Tiff, whose reads fail instead of passing
 * the end, so offsets taken from the file can be used as they come. Oriented then copies each
 * stored pixel to the spot Place gives it.
 */
#include "platform/media/exif_orientation.h"

#include <cstring>

namespace tolvane::media {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;
constexpr std::size_t kExifHeader = 6;  // "Exif\0\0"

// Reads of the TIFF data that never go past its end.
class Tiff {
 public:
  Tiff(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // The size is tested first because Is compares four bytes unchecked.
  bool Readable() const { return size_ >= 8 && (Is("II*\0") || Is("MM\0*")); }
  bool U16(std::size_t at, std::uint16_t& v) const {
    // Subtracting only once at <= size_ holds keeps the unsigned difference from wrapping.
    if (at > size_ || size_ - at < 2) return false;
    v = bigEndian() ? static_cast<std::uint16_t>(data_[at] << 8 | data_[at + 1])
                    : static_cast<std::uint16_t>(data_[at + 1] << 8 | data_[at]);
    return true;
  }
  bool U32(std::size_t at, std::uint32_t& v) const {
    std::uint16_t a = 0, b = 0;
    if (!U16(at, a) || !U16(at + 2, b)) return false;
    v = bigEndian() ? (std::uint32_t{a} << 16 | b) : (std::uint32_t{b} << 16 | a);
    return true;
  }

 private:
  bool Is(const char (&tag)[5]) const { return std::memcmp(data_, tag, 4) == 0; }
  bool bigEndian() const { return data_[0] == 'M'; }
  const std::uint8_t* data_;
  std::size_t size_;
};

// Where stored pixel (x, y) of a w x h picture goes.
void Place(int orientation, int x, int y, int w, int h, int& ox, int& oy) {
  switch (orientation) {
    case 2: ox = w - 1 - x, oy = y; break;
    case 3: ox = w - 1 - x, oy = h - 1 - y; break;
    case 4: ox = x, oy = h - 1 - y; break;
    case 5: ox = y, oy = x; break;
    // A quarter turn clockwise: in a 4x3 picture, stored (0, 0) goes to (2, 0), the top right of
    // the 3x4 result.
    case 6: ox = h - 1 - y, oy = x; break;
    case 7: ox = h - 1 - y, oy = w - 1 - x; break;
    case 8: ox = y, oy = w - 1 - x; break;
    default: ox = x, oy = y; break;
  }
}

}  // namespace

int ExifOrientation(const std::uint8_t* data, std::size_t size) {
  if (size < kExifHeader || std::memcmp(data, "Exif\0\0", kExifHeader) != 0) return 1;
  // TIFF offsets count from the byte after the Exif prefix.
  const Tiff tiff(data + kExifHeader, size - kExifHeader);
  std::uint32_t directory = 0;
  std::uint16_t entries = 0;
  if (!tiff.Readable() || !tiff.U32(4, directory) || !tiff.U16(directory, entries)) return 1;
  for (std::uint32_t i = 0; i < entries; ++i) {
    // Entries of 12 bytes follow a two-byte count: with the directory at 8, entry 1 starts at 22.
    const std::size_t entry = std::size_t{directory} + 2 + 12 * std::size_t{i};
    std::uint16_t tag = 0, type = 0, value = 0;
    std::uint32_t count = 0;
    if (!tiff.U16(entry, tag) || !tiff.U16(entry + 2, type) || !tiff.U32(entry + 4, count) ||
        !tiff.U16(entry + 8, value))
      return 1;
    if (tag != kOrientationTag) continue;
    // The first orientation tag decides, even when its value is invalid.
    return type == kShortType && count == 1 && value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

std::unique_ptr<Bitmap> Oriented(std::unique_ptr<Bitmap> stored, int orientation) {
  // Nothing to turn, so the same bitmap goes back uncopied.
  if (orientation < 2 || orientation > 8) return stored;
  const int w = stored->Width(), h = stored->Height();
  auto out = SwapsSides(orientation) ? std::make_unique<Bitmap>(h, w) : std::make_unique<Bitmap>(w, h);
  for (int y = 0; y < h; ++y) {
    const Pixel* row = stored->Row(y);
    for (int x = 0; x < w; ++x) {
      int ox = 0, oy = 0;
      Place(orientation, x, y, w, h, ox, oy);
      out->Row(oy)[ox] = row[x];
    }
  }
  return out;
}

}  // namespace tolvane::media
