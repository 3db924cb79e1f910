// The artwork compiled into the program.
#pragma once

#include <cstdint>
#include <span>

namespace tolvane::res {

using Bytes = std::span<const std::uint8_t>;

// The BMP file of resource bitmap `id` (2 to 23); empty for any other number.
Bytes BitmapResource(int id);
// The program icon as an .ico file.
Bytes IconResource();

}  // namespace tolvane::res
