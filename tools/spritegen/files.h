// File formats the generator writes: the sprite BMPs, the program icon and a PNG to look at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "art.h"

namespace spritegen {

using Bytes = std::vector<std::uint8_t>;

// 1 bit per pixel, bottom-up: black where the utensil is, white elsewhere.
Bytes MaskBmp(const Art& art);
// 8 bits per pixel with a palette: black outside the utensil, its colours inside.
// Throws if a utensil pixel is pure black, which compositing would read as transparent.
Bytes ImageBmp(const Art& art);

// Straight (not premultiplied) RGBA, row by row from the top.
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
};
struct RgbaImage {
  int width = 0, height = 0;
  std::vector<Rgba> pixels;
  Rgba& At(int x, int y) { return pixels[y * width + x]; }
  const Rgba& At(int x, int y) const { return pixels[y * width + x]; }
};

// An .ico with one 32-bit entry (colour with alpha, plus the AND mask) per image.
Bytes IconFile(const std::vector<RgbaImage>& images);

// Uncompressed-deflate PNG of an RGB image (alpha ignored).
Bytes PngFile(const RgbaImage& image);
// An RGBA PNG, deflated where zlib is at hand: the form of a 256 x 256 icon image.
Bytes RgbaPngFile(const RgbaImage& image);

void WriteFile(const std::string& path, const Bytes& bytes);

}  // namespace spritegen
