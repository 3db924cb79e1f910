// Rolling Pin: rolls across the canvas with its roller across the line of travel and, at every
// new place, stretches the strip under the roller's middle by a third along the roller.
#include "engine/compositing.h"
#include "engine/travel.h"
#include "utensils/utensils.h"

namespace tolvane {

namespace {

// The roller's length and thickness at full size; the pin stands upright for sideways travel.
constexpr int kPinLength = 122, kPinThickness = 13;
// Along the roller: 54 pixels from offset 32 are spread over 72 from offset 23, same centre.
// Across it: the middle three of the thirteen, from offset 5.
constexpr int kGrabAt = 32, kGrabLength = 54, kPutAt = 23, kPutLength = 72, kAcrossAt = 5;

// Half the frames drift along the roller by -1, 0 or +1 (nothing at Scale 3).
void MoveAndJitter(Run& run, Pass& pass, ScaleRatio S, bool sideways) {
  const bool jitter = Floor(run.Rnd() * 2.0) == 1;
  auto drift = [&](int c) {
    return Round(c + (Floor(run.Rnd() * 3.0) - 1) / S);
  };
  if (sideways) {
    pass.x += pass.dx;
    if (jitter) pass.y = drift(pass.y);
  } else {
    if (jitter) pass.x = drift(pass.x);
    pass.y += pass.dy;
  }
}

// Grabs the strip under the roller into WorkBuffer and writes it back a third longer.
void StretchStrip(Canvas& canvas, Surface& WorkBuffer, ScaleRatio S, bool sideways, int x, int y) {
  const int thick = Scaled(3, S);
  const int grabLen = Scaled(kGrabLength, S), putLen = Scaled(kPutLength, S);
  const int across = Round((sideways ? x : y) + double{kAcrossAt} / S);
  const int grabAlong = Round((sideways ? y : x) + double{kGrabAt} / S);
  const int putAlong = Round((sideways ? y : x) + double{kPutAt} / S);
  Surface& hdc = canvas.hdc();
  if (sideways) {
    BitBlt(WorkBuffer, 0, 0, thick, grabLen, hdc, across, grabAlong, SRCCOPY);
    StretchBlt(hdc, across, putAlong, thick, putLen, WorkBuffer, 0, 0, thick, grabLen, SRCCOPY);
  } else {
    BitBlt(WorkBuffer, 0, 0, grabLen, thick, hdc, grabAlong, across, SRCCOPY);
    StretchBlt(hdc, putAlong, across, putLen, thick, WorkBuffer, 0, 0, grabLen, thick, SRCCOPY);
  }
}

}  // namespace

void RunRollingPin(Run& run, Canvas& canvas, ScaleRatio Scale, int Direction, const Surface& mask,
                   const Surface& image, Surface& WorkBuffer, Surface& SaveBuffer) {
  const ScaleRatio S = Scale;
  const bool sideways = Direction % 2 == 0;
  const int w = sideways ? kPinThickness : kPinLength;
  const int h = sideways ? kPinLength : kPinThickness;
  Pass pass = BeginPass(run, canvas);
  PlaceStart(run, pass, w, h, S, Direction);

  for (int i = 0; i < pass.N && run.IsWindow(pass.hwnd); ++i) {
    const std::int32_t t0 = run.GetTickCount();
    RestoreBackground(canvas, pass.x, pass.y, w, h, S, SaveBuffer);
    MoveAndJitter(run, pass, S, sideways);
    StretchStrip(canvas, WorkBuffer, S, sideways, pass.x, pass.y);
    DrawSprite(canvas, pass.x, pass.y, w, h, S, mask, image, WorkBuffer, SaveBuffer);
    WaitFrame(run, pass.hwnd, t0, 0);
  }
}

}  // namespace tolvane
