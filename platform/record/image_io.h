// Reading a desktop picture (PNG or JPEG) and writing PNG frames.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "engine/raster/raster.h"

namespace tolvane::record {

// Largest picture we decode, in pixels, so that a hostile header cannot make us allocate
// gigabytes before a single row is read.
inline constexpr long long MaxImagePixels = 8192LL * 8192LL;

// The picture in the file, alpha composed over black. Throws std::runtime_error with a message
// fit for a person when the file cannot be read, is neither PNG nor JPEG, is damaged or too big.
std::unique_ptr<Bitmap> LoadImage(const std::filesystem::path& file);

// Writes the bitmap as an 8-bit RGB PNG, fast rather than small. Throws std::runtime_error.
void WritePng(const Bitmap& bitmap, const std::filesystem::path& file);

// The picture scaled to cover w x h and cut to it from its centre, as a wallpaper set to fill.
std::unique_ptr<Bitmap> ScaleToCover(const Bitmap& picture, int w, int h);

}  // namespace tolvane::record
