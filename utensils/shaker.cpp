// Shaker: held upside down, it wobbles across the canvas and sprinkles black, grey and white dots
// from its cap, just below the sprite, before every move.
#include "engine/compositing.h"
#include "engine/travel.h"
#include "utensils/utensils.h"

namespace tolvane {

namespace {

constexpr int kShakerW = 48, kShakerH = 50;
constexpr ColorRef kBlack = 0, kDarkGrey = 0x22222222, kWhite = 0xFFFFFFFF;

// One dot somewhere in the patch under the cap, seen from the frame's starting corner; one
// full-size pixel, so a square when magnified.
void DotAtRandomPlace(Run& run, Canvas& canvas, ScaleRatio S, int x, int y, ColorRef colour) {
  const double r1 = run.Rnd();
  const double r2 = run.Rnd();
  const int left = Round(x + (r1 * 8 - 4) / S), top = Round(y + (49 + r2 * 6) / S);
  const int d = PixelSide(S);
  for (int j = 0; j < d; ++j)
    for (int i = 0; i < d; ++i) SetPixel(canvas.hdc(), left + i, top + j, colour);
}

// Black every frame, grey in three frames of four, white in one of four, drawn independently.
void Sprinkle(Run& run, Canvas& canvas, ScaleRatio S, int x, int y) {
  DotAtRandomPlace(run, canvas, S, x, y, kBlack);
  if (Floor(run.Rnd() * 4.0) != 2) DotAtRandomPlace(run, canvas, S, x, y, kDarkGrey);
  if (Floor(run.Rnd() * 4.0) == 2) DotAtRandomPlace(run, canvas, S, x, y, kWhite);
}

// -3 to +3 pixels across the line of travel at full size; it accumulates over the pass.
int Wobble(Run& run, ScaleRatio S, int c) {
  return Round(c + (Floor(run.Rnd() * 7.0) - 3) / S);
}

}  // namespace

void RunShaker(Run& run, Canvas& canvas, ScaleRatio Scale, int Direction, const Surface& mask,
               const Surface& image, Surface& WorkBuffer, Surface& SaveBuffer) {
  const ScaleRatio S = Scale;
  Pass pass = BeginPass(run, canvas);
  PlaceStart(run, pass, kShakerW, kShakerH, S, Direction);
  const bool sideways = Direction % 2 == 0;

  for (int i = 0; i < pass.N && run.IsWindow(pass.hwnd); ++i) {
    const std::int32_t t0 = run.GetTickCount();
    RestoreBackground(canvas, pass.x, pass.y, kShakerW, kShakerH, S, SaveBuffer);
    Sprinkle(run, canvas, S, pass.x, pass.y);
    if (sideways) {
      pass.x += pass.dx;
      pass.y = Wobble(run, S, pass.y);
    } else {
      pass.x = Wobble(run, S, pass.x);
      pass.y += pass.dy;
    }
    DrawSprite(canvas, pass.x, pass.y, kShakerW, kShakerH, S, mask, image, WorkBuffer, SaveBuffer);
    WaitFrame(run, pass.hwnd, t0, 0);
  }
}

}  // namespace tolvane
