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

// Waits for the frame; null, with the reason in `why`, when it cannot be read.
std::unique_ptr<Bitmap> CaptureOutput(Display& display, Output& output, std::string& why);

}  // namespace tolvane::platform::wl
