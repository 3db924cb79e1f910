// What a running animation takes from the platform, bundled for the routines that draw.
#pragma once

#include <cstdint>

#include "engine/scale_ratio.h"
#include "platform/platform.h"

namespace tolvane {

using platform::Canvas;
using platform::Hwnd;

// One animation run: the platform's services and the run's own random source.
struct Run {
  platform::Platform& platform;
  platform::RandomSource& random;

  float Rnd() { return random.Next(); }
  std::int32_t GetTickCount() { return platform.system.GetTickCount(); }
  bool IsWindow(Hwnd hwnd) { return platform.windows.IsWindow(hwnd); }
  void DoEvents() { platform.events.DoEvents(); }
};

// The canvas size in pixels: its twips divided by the screen's twips per pixel.
struct PixelSize {
  int W, H;
};
PixelSize CanvasPixelSize(platform::Platform& p, const Canvas& canvas);

}  // namespace tolvane
