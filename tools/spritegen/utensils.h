// The eleven utensil pictures, in sprite-bank order (each becomes a mask and an image).
#pragma once

#include <string>
#include <vector>

#include "art.h"

namespace spritegen {

struct SpriteArt {
  std::string name;  // file name part, e.g. "spoon-upright"
  Art art;
};

// In bank order: resource 2 + 2 * i is the mask of entry i, 3 + 2 * i its image.
std::vector<SpriteArt> DrawUtensils();

}  // namespace spritegen
