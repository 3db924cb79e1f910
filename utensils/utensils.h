// The seven utensil routines. Each makes one pass of its utensil across the canvas and returns
// when the pass is over or the canvas window is gone.
#pragma once

#include "engine/driver.h"

namespace tolvane {

void RunSpoonStir(Run& run, Canvas& canvas, ScaleRatio Scale, int& Direction, const Surface& uprightMask,
                  const Surface& uprightImage, const Surface& tiltedMask,
                  const Surface& tiltedImage, Surface& WorkBuffer, Surface& SaveBuffer,
                  bool FirstRun);
void RunSpoonSmear(Run& run, Canvas& canvas, ScaleRatio Scale, int Direction, const Surface& mask,
                   const Surface& image, Surface& WorkBuffer, Surface& SaveBuffer);
void RunShaker(Run& run, Canvas& canvas, ScaleRatio Scale, int Direction, const Surface& mask,
               const Surface& image, Surface& WorkBuffer, Surface& SaveBuffer);
void RunKnife(Run& run, Canvas& canvas, ScaleRatio Scale, int Direction, const Surface& mask,
              const Surface& image, Surface& WorkBuffer, Surface& SaveBuffer);
void RunRollingPin(Run& run, Canvas& canvas, ScaleRatio Scale, int Direction, const Surface& mask,
                   const Surface& image, Surface& WorkBuffer, Surface& SaveBuffer);
void RunMixer(Run& run, Canvas& canvas, ScaleRatio Scale, int Direction, const Surface& maskA,
              const Surface& imageA, const Surface& maskB, const Surface& imageB,
              Surface& WorkBuffer, Surface& SaveBuffer);
void RunSpatula(Run& run, Canvas& canvas, ScaleRatio Scale, int Direction, const Surface& flatMask,
                const Surface& flatImage, const Surface& tiltMask, const Surface& tiltImage,
                Surface& WorkBuffer, Surface& SaveBuffer);

// The dispatch table: UtensilKind to routine, with the sprite slots each one is handed.
const UtensilTable& Utensils();

}  // namespace tolvane
