#include "engine/compositing.h"

#include "engine/numbers.h"

namespace tolvane {

PixelSize CanvasPixelSize(platform::Platform& p, const Canvas& canvas) {
  return {Round(canvas.Width() / double{p.screen.TwipsPerPixelX()}),
          Round(canvas.Height() / double{p.screen.TwipsPerPixelY()})};
}

void CaptureDesktop(platform::Platform& p, Canvas& canvas) {
  // Twips per pixel as they are: rounded to whole twips, the 7.5 of a 192-DPI screen would become
  // 8 and leave the right and bottom sixteenth of the screen uncovered. Whole values (15 at
  // 96 DPI) divide exactly as before.
  const double tx = p.screen.TwipsPerPixelX();
  const double ty = p.screen.TwipsPerPixelY();
  if (tx <= 0 || ty <= 0) return;
  const int sw = Round(p.screen.Width() / tx), sh = Round(p.screen.Height() / ty);
  const int dw = Round(canvas.Width() / tx), dh = Round(canvas.Height() / ty);
  auto desktop = p.screen.GetDesktopDC();
  StretchBlt(canvas.hdc(), 0, 0, dw, dh, desktop->dc(), 0, 0, sw, sh, SRCCOPY);
}

void DrawSprite(Canvas& canvas, int x, int y, int w, int h, ScaleRatio S, const Surface& mask,
                const Surface& image, Surface& WorkBuffer, Surface& SaveBuffer) {
  DrawSpriteMirrored(canvas, x, y, w, h, S, 0, 0, w, h, mask, image, WorkBuffer, SaveBuffer);
}

void DrawSpriteMirrored(Canvas& canvas, int x, int y, int w, int h, ScaleRatio S, int sx0, int sy0,
                        int sw, int sh, const Surface& mask, const Surface& image,
                        Surface& WorkBuffer, Surface& SaveBuffer) {
  const int dw = Round(static_cast<double>(w) / S), dh = Round(static_cast<double>(h) / S);
  Surface& hdc = canvas.hdc();
  // At one to one the five transfers go in one pass: each pixel is read once, and the frame
  // touches each buffer once after a sleep that left the caches cold.
  const bool oneToOne = (sw == dw || sw == -dw) && sh == dh;
  if (!oneToOne || !DrawMaskedBlock(hdc, x, y, dw, dh, mask, image, sx0, sy0, sw < 0, WorkBuffer, SaveBuffer)) {
    BitBlt(SaveBuffer, 0, 0, dw, dh, hdc, x, y, SRCCOPY);
    BitBlt(WorkBuffer, 0, 0, dw, dh, hdc, x, y, SRCCOPY);
    StretchBlt(WorkBuffer, 0, 0, dw, dh, mask, sx0, sy0, sw, sh, SRCAND);
    StretchBlt(WorkBuffer, 0, 0, dw, dh, image, sx0, sy0, sw, sh, SRCPAINT);
    BitBlt(hdc, x, y, dw, dh, WorkBuffer, 0, 0, SRCCOPY);
  }
  canvas.Refresh();
}

}  // namespace tolvane
