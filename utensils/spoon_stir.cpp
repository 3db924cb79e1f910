// Spoon Stir: the upright spoon travels, stops, stirs a spiral out and back in with the tilted
// spoon, and travels on from the same point of its line.
#include <cmath>

#include "engine/compositing.h"
#include "engine/travel.h"
#include "utensils/smear_stroke.h"
#include "utensils/utensils.h"

namespace tolvane {

namespace {

constexpr int kUprightW = 65, kUprightH = 100;
constexpr int kTiltedW = 94, kTiltedH = 63;

// The very first pass of a full-screen run starts at the mouse cursor, already drawn, and heads
// for the farther edge; the chosen direction goes back to the caller. Sizes, margin and step are
// whole pixels on a plain screen and k times larger on one magnified k times.
void StartAtCursor(Run& run, Canvas& canvas, Pass& pass, ScaleRatio S, int& Direction,
                   const Surface& mask, const Surface& image, Surface& WorkBuffer,
                   Surface& SaveBuffer) {
  const platform::Point cursor = run.platform.input.GetCursorPos();
  const int x = cursor.x, y = cursor.y, W = pass.W, H = pass.H;
  pass.x = x;
  pass.y = y;
  DrawSprite(canvas, x, y, kUprightW, kUprightH, S, mask, image, WorkBuffer, SaveBuffer);

  const double halfW = W / 2.0, halfH = H / 2.0;
  const int D = x > halfW ? x : W - x;
  const int E = y > halfH ? y : H - y;
  const int margin = Scaled(16, S);
  if (D >= E && margin < y && y < H - margin)
    Direction = x > halfW ? 0 : 2;
  else
    Direction = y > halfH ? 1 : 3;

  const int w = Scaled(kUprightW, S), h = Scaled(kUprightH, S), step = Scaled(3, S);
  const double along = step;
  pass.dx = pass.dy = 0;
  switch (Direction) {
    case 0: pass.dx = -step; pass.N = 1 + Floor((x + w) / along); break;
    case 1: pass.dy = -step; pass.N = 1 + Floor((y + h) / along); break;
    case 2: pass.dx = step; pass.N = 1 + Floor((W - x + w) / along); break;
    default: pass.dy = step; pass.N = 1 + Floor((H - y + h) / along); break;
  }
}

// The limit angle of the spiral for F = 3 to 6.
float LimitAngle(int F) {
  switch (F) {
    case 3: return 10.9f;
    case 4: return 14.1f;
    case 5: return 17.3f;
    default: return 20.3f;
  }
}

// The stroke's sideways shift at spiral angle a: 3 where cos a is +-1, 1 where it is 0; it points
// left while sin a is negative.
float StirShift(float a) {
  float sigma = static_cast<float>(1 + 2 * std::abs(std::cos(double{a})));
  if (std::sin(double{a}) < 0) sigma = -sigma;
  return sigma;
}

struct Stir {
  int cx, cy;
  float a;
};

enum class Winding { Out, In };

// One frame of the spiral: the stroke at the angle before the step, the spoon at the angle after.
// Winding in runs the outward path backwards, mirrored left to right about the centre; its
// stroke grabs one row lower.
void SpiralFrame(Run& run, Canvas& canvas, Pass& pass, Stir& stir, ScaleRatio S, Winding winding,
                 const Surface& mask, const Surface& image, Surface& WorkBuffer,
                 Surface& SaveBuffer) {
  const bool out = winding == Winding::Out;
  const std::int32_t t0 = run.GetTickCount();
  const float sigma = StirShift(stir.a);
  RestoreBackground(canvas, pass.x, pass.y, kTiltedW, kTiltedH, S, SaveBuffer);
  const SmearVariant variant =
      std::cos(double{stir.a}) > 0 ? SmearVariant::Down : SmearVariant::Up;
  SmearStroke(canvas, WorkBuffer, S, pass.x, pass.y, sigma, variant, out ? 4 : 3);
  // The step is formed in double precision and stored back in single precision.
  stir.a = static_cast<float>(out ? double{stir.a} + 0.3 : double{stir.a} - 0.3);
  const double a = stir.a, across = 2 * a * std::cos(a) / S;
  pass.x = Round(out ? stir.cx - across : stir.cx + across);
  pass.y = Round(stir.cy + 2 * a * std::sin(a) / S);
  DrawSprite(canvas, pass.x, pass.y, kTiltedW, kTiltedH, S, mask, image, WorkBuffer, SaveBuffer);
  WaitFrame(run, pass.hwnd, t0, 0);
}

}  // namespace

void RunSpoonStir(Run& run, Canvas& canvas, ScaleRatio Scale, int& Direction, const Surface& uprightMask,
                  const Surface& uprightImage, const Surface& tiltedMask,
                  const Surface& tiltedImage, Surface& WorkBuffer, Surface& SaveBuffer,
                  bool FirstRun) {
  const ScaleRatio S = Scale;
  Pass pass = BeginPass(run, canvas);
  PlaceStart(run, pass, kUprightW, kUprightH, S, Direction);
  if (FirstRun)
    StartAtCursor(run, canvas, pass, S, Direction, uprightMask, uprightImage, WorkBuffer,
                  SaveBuffer);
  const int K = SplitLength(run, pass.N);

  TravelFrames(run, canvas, pass, K, kUprightW, kUprightH, S, uprightMask, uprightImage,
               WorkBuffer, SaveBuffer);
  if (!run.IsWindow(pass.hwnd)) return;

  // Switch to the tilted spoon, which sits 8 full-size pixels lower than the upright one.
  RestoreBackground(canvas, pass.x, pass.y, kUprightW, kUprightH, S, SaveBuffer);
  const int travelY = pass.y;
  pass.y = Round(pass.y + 8.0 / S);
  const int F = 3 + Floor(run.Rnd() * 4.0f);
  const float L = LimitAngle(F);
  Stir stir{pass.x, pass.y, 0.0f};
  BitBlt(SaveBuffer, 0, 0, Scaled(kTiltedW, S), Scaled(kTiltedH, S), canvas.hdc(), pass.x,
         pass.y, SRCCOPY);

  while (stir.a < L && run.IsWindow(pass.hwnd))
    SpiralFrame(run, canvas, pass, stir, S, Winding::Out, tiltedMask, tiltedImage, WorkBuffer,
                SaveBuffer);
  if (!run.IsWindow(pass.hwnd)) return;

  while (stir.a > 0.3f && run.IsWindow(pass.hwnd))
    SpiralFrame(run, canvas, pass, stir, S, Winding::In, tiltedMask, tiltedImage, WorkBuffer,
                SaveBuffer);
  if (!run.IsWindow(pass.hwnd)) return;

  // Back on the travel line, at the point where the stir began.
  RestoreBackground(canvas, pass.x, pass.y, kTiltedW, kTiltedH, S, SaveBuffer);
  pass.x = stir.cx;
  pass.y = travelY;
  BitBlt(SaveBuffer, 0, 0, Scaled(kUprightW, S), Scaled(kUprightH, S), canvas.hdc(), pass.x,
         pass.y, SRCCOPY);
  TravelFrames(run, canvas, pass, pass.N - K, kUprightW, kUprightH, S, uprightMask,
               uprightImage, WorkBuffer, SaveBuffer);
}

}  // namespace tolvane
