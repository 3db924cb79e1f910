// The spatula: slides in flat, stops once, tilts, turns a dome of the picture under its blade
// upside down like a pancake, shows itself upside down and slides on.
#include <cstdint>

#include "engine/compositing.h"
#include "engine/travel.h"
#include "utensils/utensils.h"

namespace tolvane {

namespace {

constexpr int FlatW = 119, FlatH = 34;
constexpr int TiltW = 75, TiltH = 57;
// The tilted sprite stands this far right of the travelling position.
constexpr int TiltShift = 22;
constexpr std::int32_t TiltPause = 750, FlipPause = 500;

// The patch under the blade, relative to the sprite's corner. Offsets are full size;
// x + [a/S] equals [x + a/S] because a third never ties.
constexpr int GrabLeft = -10, GrabTop = 22, GrabW = 36, GrabH = 28;
// Every strip is written upwards from this row.
constexpr int StripBottom = 49;

struct Strip {
  int left, width, height;  // on the canvas, from the sprite's corner
  int srcLeft, srcTop;      // in the grabbed patch
};
// Side by side, each in its own columns, together a dome that is highest in the middle.
constexpr Strip Strips[] = {
    {-10, 3, 21, 0, 7},  {-7, 3, 25, 3, 3},  {-4, 6, 27, 6, 1},  {2, 12, 28, 12, 0},
    {14, 6, 27, 24, 1},  {20, 3, 25, 30, 3}, {23, 3, 21, 33, 7},
};

void Tilt(Run& run, Canvas& canvas, Pass& pass, ScaleRatio S, const Surface& tiltMask,
          const Surface& tiltImage, Surface& WorkBuffer, Surface& SaveBuffer) {
  const std::int32_t t1 = run.GetTickCount();
  RestoreBackground(canvas, pass.x, pass.y, FlatW, FlatH, S, SaveBuffer);
  pass.x += Scaled(TiltShift, S);
  DrawSprite(canvas, pass.x, pass.y, TiltW, TiltH, S, tiltMask, tiltImage, WorkBuffer, SaveBuffer);
  WaitFrame(run, pass.hwnd, t1, TiltPause);
}

// Writes each strip of the patch back over the canvas pixels it came from, upside down.
void TurnPatchOver(Canvas& canvas, int x, int y, ScaleRatio S, Surface& WorkBuffer) {
  // Magnified, the bottom row is a whole full-size pixel: the strips start at its lowest row.
  const int bottom = Scaled(StripBottom, S) + PixelSide(S) - 1;
  BitBlt(WorkBuffer, 0, 0, Scaled(GrabW, S), Scaled(GrabH, S), canvas.hdc(),
         x + Scaled(GrabLeft, S), y + Scaled(GrabTop, S), SRCCOPY);
  for (const Strip& s : Strips)
    StretchBlt(canvas.hdc(), x + Scaled(s.left, S), y + bottom,
               Scaled(s.width, S), Scaled(-s.height, S), WorkBuffer, Scaled(s.srcLeft, S),
               Scaled(s.srcTop, S), Scaled(s.width, S), Scaled(s.height, S), SRCCOPY);
}

void Flip(Run& run, Canvas& canvas, Pass& pass, ScaleRatio S, const Surface& flatMask,
          const Surface& flatImage, Surface& WorkBuffer, Surface& SaveBuffer) {
  const std::int32_t t2 = run.GetTickCount();
  RestoreBackground(canvas, pass.x, pass.y, TiltW, TiltH, S, SaveBuffer);
  pass.x -= Scaled(TiltShift, S);
  TurnPatchOver(canvas, pass.x, pass.y, S, WorkBuffer);
  // The flat sprite read bottom row first; the grabbed patch is no longer needed.
  DrawSpriteMirrored(canvas, pass.x, pass.y, FlatW, FlatH, S, 0, FlatH - 1, FlatW, -FlatH,
                     flatMask, flatImage, WorkBuffer, SaveBuffer);
  WaitFrame(run, pass.hwnd, t2, FlipPause);
}

}  // namespace

void RunSpatula(Run& run, Canvas& canvas, ScaleRatio Scale, int Direction, const Surface& flatMask,
                const Surface& flatImage, const Surface& tiltMask, const Surface& tiltImage,
                Surface& WorkBuffer, Surface& SaveBuffer) {
  Pass pass = BeginPass(run, canvas);
  PlaceStart(run, pass, FlatW, FlatH, Scale, Direction);
  const int K = SplitLength(run, pass.N);

  TravelFrames(run, canvas, pass, K, FlatW, FlatH, Scale, flatMask, flatImage, WorkBuffer,
               SaveBuffer);
  if (!run.IsWindow(pass.hwnd)) return;
  Tilt(run, canvas, pass, Scale, tiltMask, tiltImage, WorkBuffer, SaveBuffer);
  if (!run.IsWindow(pass.hwnd)) return;
  Flip(run, canvas, pass, Scale, flatMask, flatImage, WorkBuffer, SaveBuffer);
  if (!run.IsWindow(pass.hwnd)) return;
  // Takes the upside-down spatula away; SaveBuffer then still holds the picture at (x, y),
  // which the second leg's first frame puts back once more.
  RestoreBackground(canvas, pass.x, pass.y, FlatW, FlatH, Scale, SaveBuffer);
  TravelFrames(run, canvas, pass, pass.N - K, FlatW, FlatH, Scale, flatMask, flatImage,
               WorkBuffer, SaveBuffer);
}

}  // namespace tolvane
