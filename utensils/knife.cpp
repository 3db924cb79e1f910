// Knife: slides handle first across the canvas or down it; at the trailing tip it lays a mirror
// image of a small square beside the cut and then blackens the square, leaving a groove with a
// reflected edge.
#include "engine/compositing.h"
#include "engine/travel.h"
#include "utensils/utensils.h"

namespace tolvane {

namespace {

// Lying knife for sideways travel, upright knife for the way down.
constexpr int kLyingW = 83, kLyingH = 62;
constexpr int kUprightW = 62, kUprightH = 83;
constexpr ColorRef kGroove = 0;

// The knife's direction 1 is the way down; it never travels up.
int TravelDirection(int Direction) { return Direction == 1 ? 3 : Direction; }

enum class Mirror { Rows, Columns };

// Lays a mirror image of the s x s square at (sx, sy) beside it: the copy runs from (ox, oy)
// towards smaller coordinates on the mirrored axis.
void ReflectSquare(Canvas& canvas, Surface& WorkBuffer, int s, int sx, int sy, int ox, int oy,
                   Mirror mirror) {
  BitBlt(WorkBuffer, 0, 0, s, s, canvas.hdc(), sx, sy, SRCCOPY);
  const int wd = mirror == Mirror::Columns ? -s : s, hd = mirror == Mirror::Rows ? -s : s;
  StretchBlt(canvas.hdc(), ox, oy, wd, hd, WorkBuffer, 0, 0, s, s, SRCCOPY);
}

// Reflects the square at the blade's tip, then paints the groove black over it. Magnified, the
// groove's last row and the mirror's origin row (or column) are whole full-size pixels, so the
// groove covers the square again and the mirror image lies beside it.
void Cut(Canvas& canvas, Surface& WorkBuffer, ScaleRatio S, int Direction, int x, int y) {
  const int s = Scaled(3, S);
  const int far = PixelSide(S) - 1;
  const int depth = Scaled(2, S) + far;
  Surface& hdc = canvas.hdc();
  if (Direction == 0) {
    const int sx = Round(x + 82.0 / S - s);
    ReflectSquare(canvas, WorkBuffer, s, sx, Round(y + 59.0 / S), sx, Round(y + 64.0 / S) + far,
                  Mirror::Rows);
    for (int j = 0; j <= depth; ++j)
      for (int k = 0; k < s; ++k)
        SetPixel(hdc, Round(x + 81.0 / S - k) + far, Round(y + 59.0 / S + j), kGroove);
  } else if (Direction == 1) {
    const int sy = Round(y + 9.0 / S);
    ReflectSquare(canvas, WorkBuffer, s, Round(x - 1.0 / S), sy, Round(x - 2.0 / S) + far, sy,
                  Mirror::Columns);
    for (int j = 0; j <= depth; ++j)
      for (int k = 0; k < s; ++k)
        SetPixel(hdc, Round(x - 1.0 / S + j), Round(y + 9.0 / S + k), kGroove);
  } else {
    const int sx = Round(x + 1.0 / S);
    ReflectSquare(canvas, WorkBuffer, s, sx, Round(y + 59.0 / S), sx, Round(y + 64.0 / S) + far,
                  Mirror::Rows);
    for (int j = 0; j <= depth; ++j)
      for (int k = 0; k < s; ++k)
        SetPixel(hdc, Round(x + 1.0 / S + k), Round(y + 59.0 / S + j), kGroove);
  }
}

// In one frame of four the knife drifts across its path by -1, 0 or +1 (nothing at Scale 3).
void JitterAndMove(Run& run, Pass& pass, ScaleRatio S, int Direction) {
  const bool jitter = Floor(run.Rnd() * 4.0) == 1;
  auto drift = [&](int c) {
    return Round(c + (Floor(run.Rnd() * 3.0) - 1) / S);
  };
  if (Direction == 1) {
    if (jitter) pass.x = drift(pass.x);
    pass.y += pass.dy;
  } else {
    pass.x += pass.dx;
    if (jitter) pass.y = drift(pass.y);
  }
}

}  // namespace

void RunKnife(Run& run, Canvas& canvas, ScaleRatio Scale, int Direction, const Surface& mask,
              const Surface& image, Surface& WorkBuffer, Surface& SaveBuffer) {
  const ScaleRatio S = Scale;
  const int w = Direction == 1 ? kUprightW : kLyingW;
  const int h = Direction == 1 ? kUprightH : kLyingH;
  Pass pass = BeginPass(run, canvas);
  PlaceStart(run, pass, w, h, S, TravelDirection(Direction));

  for (int i = 0; i < pass.N && run.IsWindow(pass.hwnd); ++i) {
    const std::int32_t t0 = run.GetTickCount();
    RestoreBackground(canvas, pass.x, pass.y, w, h, S, SaveBuffer);
    Cut(canvas, WorkBuffer, S, Direction, pass.x, pass.y);
    JitterAndMove(run, pass, S, Direction);
    if (Direction == 0)  // travelling left: the artwork read right to left, tip at the lower right
      DrawSpriteMirrored(canvas, pass.x, pass.y, w, h, S, w - 1, 0, -w, h, mask, image,
                         WorkBuffer, SaveBuffer);
    else
      DrawSprite(canvas, pass.x, pass.y, w, h, S, mask, image, WorkBuffer, SaveBuffer);
    WaitFrame(run, pass.hwnd, t0, 0);
  }
}

}  // namespace tolvane
