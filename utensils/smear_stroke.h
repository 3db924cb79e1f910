// The stroke both spoons drag through the picture: a 24 x 8 strip (full size) taken from under
// the spoon's leading edge and pasted back in seven pieces, shifted sideways and bent into a V.
#pragma once

#include "engine/run.h"

namespace tolvane {

// Which way the strip's content moves vertically.
enum class SmearVariant { Down, Up };

// One stroke at the spoon's top-left corner (x, y). sigma is the sideways shift in full-size
// pixels (negative moves left), R the grab rise (the strip's top row is [y - R/S]). Draws on the
// canvas image only; the frame's DrawSprite makes it visible.
void SmearStroke(Canvas& canvas, Surface& WorkBuffer, ScaleRatio Scale, int x, int y, float sigma,
                 SmearVariant variant, int R);

}  // namespace tolvane
