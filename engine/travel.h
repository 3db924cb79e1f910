// The travel skeleton that every utensil shares: start placement, background restore and the
// frame wait.
#pragma once

#include <cstdint>

#include "engine/numbers.h"
#include "engine/run.h"

namespace tolvane {

// One pass of a sprite across the canvas.
struct Pass {
  Hwnd hwnd = 0;  // the canvas window, for the alive test
  int W = 0, H = 0;
  int x = 0, y = 0;
  int dx = 0, dy = 0;
  int N = 0;
};

// The canvas window, its pixel size, and nothing placed yet.
Pass BeginPass(Run& run, const Canvas& canvas);

// Places a w x h sprite wholly outside the entry edge of `Direction` and sets the step and the
// pass length; draws the one random value across the direction of travel.
void PlaceStart(Run& run, Pass& pass, int w, int h, ScaleRatio S, int Direction);

// First-leg length of a pass that stops partway.
int SplitLength(Run& run, int N);

// Puts back what the last DrawSprite saved: the top-left [w/S] x [h/S] of SaveBuffer.
void RestoreBackground(Canvas& canvas, int x, int y, int w, int h, ScaleRatio S, const Surface& SaveBuffer);

// Waits until the tick count reaches t0 + extra + FrameDelay (FrameDelay read now) or the
// canvas is gone, handling every event meanwhile; returns the FrameDelay it used.
std::int32_t WaitFrame(Run& run, Hwnd hwnd, std::int32_t t0, std::int32_t extra);

// Waits until the tick count reaches `deadline` or the canvas is gone, then pumps once more.
void WaitUntil(Run& run, Hwnd hwnd, std::int32_t deadline);

// [v / S] for a full-size value v.
inline int Scaled(double v, ScaleRatio S) { return Round(v / S); }

// The canvas pixels that one full-size pixel spans each way: k when magnified k times, else 1.
// A single pixel of an effect becomes a square of this side, and a run that counts down from a
// pixel or is written towards smaller coordinates starts at that square's far side.
inline int PixelSide(ScaleRatio S) { return S.Enlarges() ? Scaled(1, S) : 1; }

// One frame of plain travel: restore, step, draw, wait.
void TravelFrame(Run& run, Canvas& canvas, Pass& pass, int w, int h, ScaleRatio S, const Surface& mask,
                 const Surface& image, Surface& WorkBuffer, Surface& SaveBuffer);

// Travel frames while fewer than `frames` have run and the canvas exists.
void TravelFrames(Run& run, Canvas& canvas, Pass& pass, int frames, int w, int h, ScaleRatio S,
                  const Surface& mask, const Surface& image, Surface& WorkBuffer,
                  Surface& SaveBuffer);

}  // namespace tolvane

