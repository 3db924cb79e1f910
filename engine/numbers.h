// The two integer conversions of the animation's formulas.
#pragma once

#include <cmath>
#include <cstdint>

namespace tolvane {

// [v]: nearest integer, ties to the even one (2.5 -> 2, 3.5 -> 4, -1.5 -> -2).
// std::nearbyint obeys the current rounding mode, which nothing here changes from to-nearest.
inline std::int32_t Round(double v) { return static_cast<std::int32_t>(std::nearbyint(v)); }

// floor(v): greatest integer not above v.
inline std::int32_t Floor(double v) { return static_cast<std::int32_t>(std::floor(v)); }

}  // namespace tolvane
