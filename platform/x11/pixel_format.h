// One pixel of an X image as a visual lays it out (channel masks, bits per pixel, byte order,
// row padding) and its conversion to and from the raster layer's 0x00RRGGBB pixels. Pure: no
// xcb here, so it is tested without a server. Channels of fewer than 8 bits are widened by
// repeating their bits, as the server widens them; wider ones keep their top 8 bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/raster/raster.h"

namespace tolvane::platform::x11 {

struct PixelFormat {
  std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;
  int depth = 0;         // significant bits of a pixel
  int bitsPerPixel = 0;  // its size in an image: 16, 24 or 32 can be converted
  int scanlinePad = 32;  // rows are padded to a multiple of this many bits
  bool msbFirst = false; // the image byte order

  bool operator==(const PixelFormat&) const = default;
};

// The common 24-bit layout in 32-bit little-endian words: the raster layer's own, so its pixels
// go to and from the server as they are.
PixelFormat NativeFormat();
bool IsNative(const PixelFormat& f);

// Whether pixels of the format can be read and written: each mask one run of 1 to 16 bits,
// none overlapping, all inside the depth, and a pixel size of 16, 24 or 32 bits.
bool Convertible(const PixelFormat& f);

// Bytes of one row of `width` pixels, padding included.
std::size_t RowBytes(const PixelFormat& f, int width);

// The server's pixel value to ours, and ours to the server's. Bits of the depth that no mask
// covers (an alpha channel) are written as ones, so such a pixel is opaque.
Pixel ToPixel(const PixelFormat& f, std::uint32_t value);
std::uint32_t FromPixel(const PixelFormat& f, Pixel p);

// `count` pixels of one image row to ours, and back. The format must be Convertible.
void ReadRow(const PixelFormat& f, const std::uint8_t* src, Pixel* dst, int count);
void WriteRow(const PixelFormat& f, const Pixel* src, std::uint8_t* dst, int count);

// WriteRow for a screen deeper than 8 bits a channel: where a pixel is still what `original`
// (the server's values as read, `count` of them) reads as, the original value goes back, so
// the pixels nothing has changed keep the screen's exact colours; the others are converted.
void WriteRowKeeping(const PixelFormat& f, const Pixel* src, const std::uint32_t* original, std::uint8_t* dst,
                     int count);
// `count` pixels of one image row as the server's own values.
void ReadValues(const PixelFormat& f, const std::uint8_t* src, std::uint32_t* dst, int count);
// Whether some channel of the format has more than 8 bits, which our pixels cannot hold.
bool DeeperThan8Bits(const PixelFormat& f);

// A native image read from the server as ours: its padding byte, which the server leaves
// undefined, made 0 as the raster layer's unused byte is.
void ClearPaddingBytes(Bitmap& b);

}  // namespace tolvane::platform::x11
