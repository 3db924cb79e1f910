// The sprite artwork: resource bitmaps 2 to 23, mask and image in pairs.
#pragma once

#include <array>
#include <memory>

#include "engine/raster/raster.h"

namespace tolvane {

struct SpriteSize {
  int w, h;
};

// Full-size width and height of each pair, by the pair's first slot / 2.
inline constexpr std::array<SpriteSize, 11> SpriteSizes{{
    {65, 100},   // spoon, upright
    {94, 63},    // spoon, lying flatter
    {73, 88},    // mixer, beater frame A
    {73, 88},    // mixer, beater frame B
    {13, 122},   // rolling pin, upright
    {122, 13},   // rolling pin, lying
    {119, 34},   // spatula, nearly flat
    {75, 57},    // spatula, tilted
    {48, 50},    // shaker
    {62, 83},    // knife, upright
    {83, 62},    // knife, lying
}};

// The bitmap of resource `id`. Throws if the program holds no such bitmap or it does not decode.
std::unique_ptr<Bitmap> LoadResourceBitmap(int id);

}  // namespace tolvane
