// Values shared by the whole animation: read live by a running animation,
// overwritten by the configuration dialog while its preview runs.
#pragma once

#include <array>
#include <cstdint>

namespace tolvane {

enum UtensilKind : std::int16_t {
  SpoonStir = 0,
  SpoonSmear = 1,
  Shaker = 2,
  Knife = 3,
  RollingPin = 4,
  Mixer = 5,
  Spatula = 6,
};
inline constexpr int UtensilKindCount = 7;

// Milliseconds per animation frame.
inline std::int32_t FrameDelay = 28;
// Weights 0 to 9 of the next-utensil choice, indexed by UtensilKind.
inline std::array<std::int32_t, UtensilKindCount> Frequencies{5, 5, 5, 5, 5, 5, 5};

}  // namespace tolvane
