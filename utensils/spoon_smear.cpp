// Spoon Smear: the tilted spoon weaves across its travel line and smears the picture under its
// leading edge in every frame.
#include <cmath>

#include "engine/compositing.h"
#include "engine/travel.h"
#include "utensils/smear_stroke.h"
#include "utensils/utensils.h"

namespace tolvane {

namespace {

constexpr int kSpoonW = 94, kSpoonH = 63;
constexpr double kWeaveAmplitude = 28;

double Weave(int k) { return std::sin(k / 5.0); }

// Sideways shift of frame k: the way the spoon moves horizontally, its size following the weave.
float SmearShift(int k, int Direction) {
  float sigma = static_cast<float>(1 + 2 * std::abs(std::cos(k / 5.0)));
  const bool odd = Direction % 2 != 0;
  if (Direction == 0 || (odd && Weave(k) < Weave(k - 1))) sigma = -sigma;
  return sigma;
}

// The way the spoon moves vertically in frame k.
SmearVariant SmearVariantFor(int k, int Direction) {
  const bool even = Direction % 2 == 0;
  return (even && Weave(k) >= Weave(k - 1)) || Direction == 3 ? SmearVariant::Down
                                                               : SmearVariant::Up;
}

}  // namespace

void RunSpoonSmear(Run& run, Canvas& canvas, ScaleRatio Scale, int Direction, const Surface& mask,
                   const Surface& image, Surface& WorkBuffer, Surface& SaveBuffer) {
  const ScaleRatio S = Scale;
  Pass pass = BeginPass(run, canvas);
  PlaceStart(run, pass, kSpoonW, kSpoonH, S, Direction);
  const int x0 = pass.x, y0 = pass.y;
  // The phase offset: the product is single precision, the division by S real. It counts
  // frames, not pixels, so a magnification leaves it as at full size.
  const int m = Round(double{run.Rnd() * 30.0f} / (S.Enlarges() ? ScaleRatio(1) : S));
  const bool sideways = Direction % 2 == 0;

  for (int k = m + 1; k <= m + pass.N && run.IsWindow(pass.hwnd); ++k) {
    const std::int32_t t0 = run.GetTickCount();
    const float sigma = SmearShift(k, Direction);
    RestoreBackground(canvas, pass.x, pass.y, kSpoonW, kSpoonH, S, SaveBuffer);
    const double across = kWeaveAmplitude * Weave(k) / S;
    if (sideways) {
      pass.x += pass.dx;
      pass.y = Round(y0 + across);
    } else {
      pass.x = Round(x0 + across);
      pass.y += pass.dy;
    }
    SmearStroke(canvas, WorkBuffer, S, pass.x, pass.y, sigma, SmearVariantFor(k, Direction), 4);
    DrawSprite(canvas, pass.x, pass.y, kSpoonW, kSpoonH, S, mask, image, WorkBuffer, SaveBuffer);
    WaitFrame(run, pass.hwnd, t0, 0);
  }
}

}  // namespace tolvane
