// The desktop of one output, read through wlr-screencopy into a bitmap of its device pixels
// (the cursor left out). The compositor chooses the format; the usual 32-bit ones are read,
// rows bottom-up where it says so.
// Linux/Wayland only; needs libwayland-client and the wlr screencopy protocol.
#pragma once

#include <memory>
#include <string>

#include "engine/raster/raster.h"
#include "platform/wayland/display.h"

namespace tolvane::platform::wl {

// Waits for the frame and puts it on `where` of `canvas` (straight, or stretched when the
// output's scale is not the canvas's); false, with the reason in `why`, when it cannot be read.
bool CaptureOutput(Display& display, Output& output, Bitmap& canvas, const Rect& where, std::string& why);

}  // namespace tolvane::platform::wl
