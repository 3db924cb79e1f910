// The desktop's pixels for one capture, as both X backends hand them to the program: a picture
// of their own, or pixels kept elsewhere (a canvas the screen was captured into).
#pragma once

#include <memory>

#include "platform/common/picture_context.h"
#include "platform/platform.h"

namespace tolvane::platform::x11 {

// The context over a picture of every backend.
using BitmapContext = PictureContext;

// `picture` stretched over all of `out`, by the raster layer's own rule.
inline void StretchInto(Bitmap& out, const Bitmap& picture) { StretchOnto(out, {0, 0, out.Width(), out.Height()}, picture); }

}  // namespace tolvane::platform::x11
