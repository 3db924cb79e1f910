// Shared set-up for tests on the simulated platform.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/raster/raster.h"
#include "platform/sim/sim_platform.h"

namespace tolvane::testing {

// A picture where every pixel differs from its neighbours, so a misplaced copy shows.
Pixel PatternPixel(int x, int y);
void FillPattern(Bitmap& b, int seed = 0);
std::unique_ptr<Bitmap> PatternBitmap(int w, int h, int seed = 0);

// A bitmap with a surface drawing on it.
struct Painted {
  Painted(int w, int h, int seed = 0);
  ~Painted() { dc.Select(nullptr); }
  std::unique_ptr<Bitmap> bitmap;
  Surface dc;
};

// A loaded window of the program's own, w x h pixels, usable as a canvas.
struct CanvasWindow : platform::FormEvents {
  CanvasWindow(platform::sim::SimPlatform& sim, int w, int h);
  platform::Form& canvas() { return *form; }
  Bitmap& image();
  std::unique_ptr<platform::Form> form;
};

// True when a and b hold the same pixels (colour bytes only).
bool SamePixels(const Bitmap& a, const Bitmap& b);
// Pixels that differ between a and b, as a bounding rectangle (empty when none).
Rect DiffBounds(const Bitmap& a, const Bitmap& b);
std::unique_ptr<Bitmap> Copy(const Bitmap& b);

}  // namespace tolvane::testing
