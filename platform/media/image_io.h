// Reading a desktop picture (PNG or JPEG) and writing PNG frames.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/raster/raster.h"

namespace tolvane::media {

// Largest picture we decode, in pixels, so that a hostile header cannot make us allocate
// gigabytes before a single row is read.
inline constexpr long long MaxImagePixels = 8192LL * 8192LL;

// Most scans a progressive JPEG may have; real ones have about ten, and each scan is a pass
// over the whole picture.
inline constexpr int MaxJpegScans = 100;

// Called with the size from a picture's header before anything is decoded; throws to refuse.
using SizeCheck = std::function<void(int width, int height)>;

// The picture in the file, alpha composed over black, CMYK turned into RGB. Throws
// std::runtime_error with a message fit for a person when the file cannot be read, is neither
// PNG nor JPEG, is damaged, too big or too costly to decode, or when `acceptSize` refuses it.
// Costs the bitmap and, for a progressive JPEG, the decoder's coefficients: a few bytes a pixel.
std::unique_ptr<Bitmap> LoadImage(const std::filesystem::path& file,
                                  const SizeCheck& acceptSize = {});

// Writes the bitmap as an 8-bit RGB PNG, fast rather than small. Throws std::runtime_error.
void WritePng(const Bitmap& bitmap, const std::filesystem::path& file);

// The picture scaled to cover w x h and cut to it from its centre, as a wallpaper set to fill.
std::unique_ptr<Bitmap> ScaleToCover(const Bitmap& picture, int w, int h);

}  // namespace tolvane::media
