// The hand mixer: scrambles a small block under its beater tips at every step and turns its
// beaters by showing two frames per step.
#include <cstdint>

#include "engine/compositing.h"
#include "engine/travel.h"
#include "utensils/utensils.h"

namespace tolvane {

namespace {

constexpr int MixerW = 73, MixerH = 88;

// The block under the beater tips, relative to the sprite, and the six pieces cut from it.
// Offsets are full size; x + [a/S] equals [x + a/S] because a third never ties.
constexpr int GrabLeft = 8, GrabTop = 83, GrabW = 15, GrabH = 9;
constexpr int PieceW = 6, PieceH = 4;

struct Piece {
  int left, top;        // canvas destination, from the sprite's corner
  int srcLeft, srcTop;  // in the grabbed block
};
// Later pieces win where they overlap earlier ones.
constexpr Piece Pieces[] = {
    {13, 82, 9, 1}, {16, 88, 5, 0}, {11, 89, 1, 1},
    {8, 83, 0, 3},  {7, 87, 3, 5},  {18, 85, 7, 4},
};

void Scramble(Canvas& canvas, int x, int y, ScaleRatio S, Surface& WorkBuffer) {
  BitBlt(WorkBuffer, 0, 0, Scaled(GrabW, S), Scaled(GrabH, S), canvas.hdc(),
         x + Scaled(GrabLeft, S), y + Scaled(GrabTop, S), SRCCOPY);
  // Every source lies inside the grabbed block, so no piece reads another's result.
  for (const Piece& p : Pieces)
    BitBlt(canvas.hdc(), x + Scaled(p.left, S), y + Scaled(p.top, S), Scaled(PieceW, S),
           Scaled(PieceH, S), WorkBuffer, Scaled(p.srcLeft, S), Scaled(p.srcTop, S), SRCCOPY);
}

// The shake across the path: one chance in two, -2 to +2 full-size pixels, accumulating.
void Jitter(Run& run, int& across, ScaleRatio S) {
  const int v = Floor(run.Rnd() * 5.0f) - 2;
  across = Round(across + static_cast<double>(v) / S);
}

void JitterAndMove(Run& run, Pass& pass, ScaleRatio S, int Direction) {
  const bool shake = Floor(run.Rnd() * 2.0f) == 1;
  if (Direction == 1 || Direction == 3) {
    if (shake) Jitter(run, pass.x, S);
    pass.y += pass.dy;
  } else {
    pass.x += pass.dx;
    if (shake) Jitter(run, pass.y, S);
  }
}

// One step: frame A for one frame delay, then frame B at the same place for another.
void MixerStep(Run& run, Canvas& canvas, Pass& pass, ScaleRatio S, int Direction, const Surface& maskA,
               const Surface& imageA, const Surface& maskB, const Surface& imageB,
               Surface& WorkBuffer, Surface& SaveBuffer) {
  const std::int32_t t0 = run.GetTickCount();
  RestoreBackground(canvas, pass.x, pass.y, MixerW, MixerH, S, SaveBuffer);
  Scramble(canvas, pass.x, pass.y, S, WorkBuffer);
  JitterAndMove(run, pass, S, Direction);
  DrawSprite(canvas, pass.x, pass.y, MixerW, MixerH, S, maskA, imageA, WorkBuffer, SaveBuffer);
  const std::int32_t d1 = WaitFrame(run, pass.hwnd, t0, 0);
  if (!run.IsWindow(pass.hwnd)) return;

  RestoreBackground(canvas, pass.x, pass.y, MixerW, MixerH, S, SaveBuffer);
  DrawSprite(canvas, pass.x, pass.y, MixerW, MixerH, S, maskB, imageB, WorkBuffer, SaveBuffer);
  // Runs to t0 + d1 + FrameDelay read now, so a speed change shows in the second half only.
  WaitFrame(run, pass.hwnd, t0, d1);
}

}  // namespace

void RunMixer(Run& run, Canvas& canvas, ScaleRatio Scale, int Direction, const Surface& maskA,
              const Surface& imageA, const Surface& maskB, const Surface& imageB,
              Surface& WorkBuffer, Surface& SaveBuffer) {
  Pass pass = BeginPass(run, canvas);
  PlaceStart(run, pass, MixerW, MixerH, Scale, Direction);
  for (int i = 0; i < pass.N && run.IsWindow(pass.hwnd); ++i)
    MixerStep(run, canvas, pass, Scale, Direction, maskA, imageA, maskB, imageB, WorkBuffer,
              SaveBuffer);
}

}  // namespace tolvane
