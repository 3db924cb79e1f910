// The program icon: a wooden spoon lying on a picture whose middle it has swirled.
#pragma once

#include <vector>

#include "files.h"

namespace spritegen {

// One image per size, in the order given.
std::vector<RgbaImage> DrawIcons(const std::vector<int>& sizes);

}  // namespace spritegen
