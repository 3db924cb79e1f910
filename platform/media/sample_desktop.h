// A made-up desktop to record on when no picture is given: wallpaper, icons, a few windows with
// title bars and text, a task bar. The same size always gives the same pixels.
#pragma once

#include <memory>

#include "engine/raster/raster.h"

namespace tolvane::media {

std::unique_ptr<Bitmap> DrawSampleDesktop(int width, int height);
// The same over the whole of a bitmap there is already.
void DrawSampleDesktopInto(Bitmap& bitmap);

}  // namespace tolvane::media
