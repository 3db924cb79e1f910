// Desktop capture and masked-sprite drawing: the two drawing steps every canvas shares.
#pragma once

#include "engine/run.h"

namespace tolvane {

// Copies the whole screen, stretched, onto the canvas's persistent image. Does not refresh.
void CaptureDesktop(platform::Platform& p, Canvas& canvas);

// Draws one masked sprite of full size w x h at (x, y), shrunk by S, after saving the pixels it
// covers into SaveBuffer, and refreshes the canvas.
void DrawSprite(Canvas& canvas, int x, int y, int w, int h, ScaleRatio S, const Surface& mask,
                const Surface& image, Surface& WorkBuffer, Surface& SaveBuffer);

// The sprite drawn with a mirrored read of its artwork: the source runs from (sx0, sy0) with the
// signed extents sw x sh (one of them negative). Same steps as DrawSprite otherwise.
void DrawSpriteMirrored(Canvas& canvas, int x, int y, int w, int h, ScaleRatio S, int sx0, int sy0,
                        int sw, int sh, const Surface& mask, const Surface& image,
                        Surface& WorkBuffer, Surface& SaveBuffer);

}  // namespace tolvane
