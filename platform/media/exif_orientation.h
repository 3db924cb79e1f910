// Which way up a photo is meant to be seen: the orientation tag of its Exif data, as cameras
// and phones write it, and the picture turned accordingly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/raster/raster.h"

namespace tolvane::media {

// Bytes of an APP1 marker worth keeping: the orientation sits in the first directory, near the
// start; nothing beyond this is read.
inline constexpr std::size_t MaxExifBytes = 4096;

// The orientation (1 to 8) in the data of an APP1 marker ("Exif\0\0", then TIFF); 1 (as
// stored) when the data is no Exif, damaged or cut short, or gives no valid orientation.
int ExifOrientation(const std::uint8_t* data, std::size_t size);

// True where the orientation turns the picture a quarter, so width and height swap.
inline bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// The picture as it is meant to be seen.
std::unique_ptr<Bitmap> Oriented(std::unique_ptr<Bitmap> stored, int orientation);

}  // namespace tolvane::media
