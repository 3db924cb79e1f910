// Reading BMP files into bitmaps of the canvas format.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>

#include "engine/raster/raster.h"

namespace tolvane {

class BmpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decodes an uncompressed Windows BMP (BITMAPINFOHEADER or later; 1, 4, 8 bits with a palette,
// 24 or 32 bits; bottom-up or top-down). Palette entries become their colours, except that a
// 1-bit image's white becomes a pixel with all bits set, so a mask keeps everything under it
// when ANDed. Throws BmpError, naming the fault, for anything truncated, inconsistent or
// unsupported; reads nothing outside `file`.
std::unique_ptr<Bitmap> DecodeBmp(std::span<const std::uint8_t> file);

}  // namespace tolvane
