#include "platform/x11/pixel_format.h"

#include <bit>
#include <cstring>

namespace tolvane::platform::x11 {

namespace {

struct Channel {
  int shift = 0, bits = 0;
};

Channel ChannelOf(std::uint32_t mask) {
  if (mask == 0) return {};
  return {std::countr_zero(mask), std::popcount(mask)};
}

bool Contiguous(std::uint32_t mask) {
  if (mask == 0) return false;
  // With the low zeros shifted out, a single run is one less than a power of two: 0xF800 gives
  // 0x1F, and 0x1F & 0x20 is 0. A gap, as in 0x5, leaves 0x5 & 0x6 = 4.
  const std::uint32_t run = mask >> std::countr_zero(mask);
  return (run & (run + 1)) == 0;
}

// A value of `from` bits as one of `to` bits: wider by repeating its bits from the top, narrower
// by keeping the top ones.
std::uint32_t Rescale(std::uint32_t v, int from, int to) {
  if (from >= to) return v >> (from - to);
  std::uint32_t out = 0;
  // From 5 to 8 bits, 10110 is placed at shift 3 (10110000) and then at -2 (00000101), giving
  // 10110101, so full intensity 31 becomes 255. `from` must be above 0 or s never shrinks;
  // Convertible turns empty masks away.
  for (int s = to - from; s > -from; s -= from) out |= s >= 0 ? v << s : v >> -s;
  return out & ((1u << to) - 1);
}

// Depth 32 has its own case because shifting a 32-bit value by 32 is undefined.
std::uint32_t DepthMask(int depth) { return depth >= 32 ? ~0u : (1u << depth) - 1; }

std::uint32_t Load(const std::uint8_t* p, int bytes, bool msbFirst) {
  std::uint32_t v = 0;
  // The bytes 12 34 (hex) load as 0x1234 when msbFirst is set and as 0x3412 when not.
  for (int i = 0; i < bytes; ++i) v |= std::uint32_t{p[msbFirst ? i : bytes - 1 - i]} << (8 * (bytes - 1 - i));
  return v;
}

void Store(std::uint8_t* p, std::uint32_t v, int bytes, bool msbFirst) {
  for (int i = 0; i < bytes; ++i) p[msbFirst ? bytes - 1 - i : i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

PixelFormat NativeFormat() { return {0xFF0000u, 0x00FF00u, 0x0000FFu, 24, 32, 32, false}; }

// 32-bit pixels meet every row padding (8, 16 or 32 bits), so the padding does not matter.
bool IsNative(const PixelFormat& f) {
  PixelFormat anyPad = f;
  anyPad.scanlinePad = NativeFormat().scanlinePad;
  return anyPad == NativeFormat();
}

bool Convertible(const PixelFormat& f) {
  if (f.bitsPerPixel != 16 && f.bitsPerPixel != 24 && f.bitsPerPixel != 32) return false;
  // A padding of whole bytes above 0 keeps the division in RowBytes valid and its result exact.
  if (f.depth <= 0 || f.depth > f.bitsPerPixel || f.scanlinePad <= 0 || f.scanlinePad % 8 != 0) return false;
  for (std::uint32_t m : {f.redMask, f.greenMask, f.blueMask})
    if (!Contiguous(m) || std::popcount(m) > 16 || (m & ~DepthMask(f.depth)) != 0) return false;
  return (f.redMask & f.greenMask) == 0 && (f.redMask & f.blueMask) == 0 && (f.greenMask & f.blueMask) == 0;
}

std::size_t RowBytes(const PixelFormat& f, int width) {
  const std::size_t bits = static_cast<std::size_t>(width) * static_cast<std::size_t>(f.bitsPerPixel);
  const auto pad = static_cast<std::size_t>(f.scanlinePad);
  // Three 24-bit pixels are 72 bits; padded to 32 they take 96 bits, or 12 bytes.
  return (bits + pad - 1) / pad * pad / 8;
}

Pixel ToPixel(const PixelFormat& f, std::uint32_t value) {
  auto channel = [value](std::uint32_t mask) {
    const Channel c = ChannelOf(mask);
    return static_cast<std::uint8_t>(Rescale((value & mask) >> c.shift, c.bits, 8));
  };
  return MakePixel(channel(f.redMask), channel(f.greenMask), channel(f.blueMask));
}

std::uint32_t FromPixel(const PixelFormat& f, Pixel p) {
  auto channel = [](std::uint32_t mask, std::uint8_t v) {
    const Channel c = ChannelOf(mask);
    return Rescale(v, 8, c.bits) << c.shift;
  };
  // With depth 32 and three 8-bit masks, the uncovered bits are 0xFF000000; with depth 24 there
  // are none.
  const std::uint32_t colour = f.redMask | f.greenMask | f.blueMask;
  return channel(f.redMask, RedOf(p)) | channel(f.greenMask, GreenOf(p)) | channel(f.blueMask, BlueOf(p)) |
         (DepthMask(f.depth) & ~colour);
}

void ReadRow(const PixelFormat& f, const std::uint8_t* src, Pixel* dst, int count) {
  if (IsNative(f)) {
    // The server's padding byte is undefined; ours is 0.
    std::memcpy(dst, src, static_cast<std::size_t>(count) * sizeof(Pixel));
    for (int x = 0; x < count; ++x) dst[x] &= 0x00FFFFFFu;
    return;
  }
  const int bytes = f.bitsPerPixel / 8;
  for (int x = 0; x < count; ++x) dst[x] = ToPixel(f, Load(src + x * bytes, bytes, f.msbFirst));
}

void WriteRow(const PixelFormat& f, const Pixel* src, std::uint8_t* dst, int count) {
  if (IsNative(f)) {
    std::memcpy(dst, src, static_cast<std::size_t>(count) * sizeof(Pixel));
    return;
  }
  const int bytes = f.bitsPerPixel / 8;
  for (int x = 0; x < count; ++x) Store(dst + x * bytes, FromPixel(f, src[x]), bytes, f.msbFirst);
}

void WriteRowKeeping(const PixelFormat& f, const Pixel* src, const std::uint32_t* original, std::uint8_t* dst,
                     int count) {
  const int bytes = f.bitsPerPixel / 8;
  for (int x = 0; x < count; ++x) {
    const bool untouched = ToPixel(f, original[x]) == (src[x] & 0x00FFFFFFu);
    Store(dst + x * bytes, untouched ? original[x] : FromPixel(f, src[x]), bytes, f.msbFirst);
  }
}

void ReadValues(const PixelFormat& f, const std::uint8_t* src, std::uint32_t* dst, int count) {
  const int bytes = f.bitsPerPixel / 8;
  for (int x = 0; x < count; ++x) dst[x] = Load(src + x * bytes, bytes, f.msbFirst);
}

bool DeeperThan8Bits(const PixelFormat& f) {
  for (std::uint32_t mask : {f.redMask, f.greenMask, f.blueMask})
    if (ChannelOf(mask).bits > 8) return true;
  return false;
}

// Most servers send the byte as 0 already: a row is written only where it is not, reading
// being the cheaper half.
void ClearPaddingBytes(Bitmap& b) {
  for (int y = 0; y < b.Height(); ++y) {
    Pixel* row = b.Row(y);
    // Gathers the bits of the whole row, so one test tells whether a top byte anywhere in it is
    // set.
    Pixel set = 0;
    for (int x = 0; x < b.Width(); ++x) set |= row[x];
    if ((set & 0xFF000000u) == 0) continue;
    for (int x = 0; x < b.Width(); ++x) row[x] &= 0x00FFFFFFu;
  }
}

}  // namespace tolvane::platform::x11
