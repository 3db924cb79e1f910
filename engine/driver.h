// The animation driver: the one loop behind every animated canvas.
#pragma once

#include <array>

#include "engine/run.h"
#include "engine/shared.h"

namespace tolvane {

inline constexpr int SpriteSlots = 22;
inline constexpr int BufferSize = 122;

// What one utensil pass is handed. Every routine borrows the run's surfaces.
struct UtensilCall {
  Run& run;
  Canvas& canvas;
  ScaleRatio Scale;
  int& Direction;
  std::array<Surface*, SpriteSlots>& SpriteBank;
  Surface& WorkBuffer;
  Surface& SaveBuffer;
  bool& FirstRun;

  Surface& Slot(int s) { return *SpriteBank[static_cast<std::size_t>(s)]; }
};

using UtensilRoutine = void (*)(UtensilCall&);
// Routine per UtensilKind.
using UtensilTable = std::array<UtensilRoutine, UtensilKindCount>;

// The Scale of the full-screen saver, 1/k, and of both previews, 3/k, for the screen's
// magnification k (Screen::Magnification).
ScaleRatio FullScreenScale(platform::Platform& p);
ScaleRatio PreviewScale(platform::Platform& p);

// The side of SaveBuffer and WorkBuffer: 122, or the largest sprite's drawn size where a
// magnification makes that larger.
int BufferSide(ScaleRatio Scale);

// Runs utensil after utensil on the canvas until its window is gone, then releases everything.
// Any error inside the run ends it after the same clean-up and is said in one line on the error
// channel; the caller carries on. False when an error ended the run.
bool RunAnimation(platform::Platform& p, Canvas& canvas, ScaleRatio Scale, const UtensilTable& utensils);

// The weighted choice of the next utensil, in the 16-bit and single-precision arithmetic of the
// original; `r` is one draw.
UtensilKind ChooseNextUtensil(const std::array<std::int32_t, UtensilKindCount>& freqs, float r);

// The direction for the utensil about to run; the Knife never travels up.
int DrawDirection(UtensilKind kind, float r);

}  // namespace tolvane
