/*
 * Moves a sprite across the canvas in a straight line, one timed frame at a time. BeginPass must
 * come first, since PlaceStart works out start, step and frame count from the sizes it stores in
 * the Pass; TravelFrame then advances that position. SaveBuffer has to hold the background under
 * the sprite's present position when a frame starts, because that is put back before the sprite
 * moves.
 */
#include "engine/travel.h"

#include <cstdlib>

#include "engine/compositing.h"
#include "engine/shared.h"

namespace tolvane {

namespace {
// Deadlines compare by the sign of the 32-bit difference, so the wrap of the tick count
// neither stalls a wait nor ends it early.
bool Reached(std::int32_t now, std::int32_t deadline) {
  // A deadline of 2147483647 and a now of -2147483648 differ by 1, so it is reached. This holds
  // while the two are less than 2^31 ms apart.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(now) -
                                   static_cast<std::uint32_t>(deadline)) >= 0;
}

std::int32_t AddTicks(std::int32_t t, std::int32_t ms) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(t) + static_cast<std::uint32_t>(ms));
}
}  // namespace

Pass BeginPass(Run& run, const Canvas& canvas) {
  Pass pass;
  pass.hwnd = canvas.hwnd();
  const PixelSize size = CanvasPixelSize(run.platform, canvas);
  pass.W = size.W;
  pass.H = size.H;
  return pass;
}

void PlaceStart(Run& run, Pass& pass, int w, int h, ScaleRatio S, int Direction) {
  const double W = pass.W, H = pass.H;
  const double ws = static_cast<double>(w) / S, hs = static_cast<double>(h) / S;
  const double across = run.Rnd();
  if (Direction == 0 || Direction == 2) {
    pass.y = Round(hs / 2 + Floor(across * (H - 1.5 * hs)));
    pass.dx = Direction == 0 ? Round(-3.0 / S) : Round(3.0 / S);
    pass.dy = 0;
    pass.x = Direction == 0 ? Round(W + ws) : Round(-ws);
    // Path length over step, plus one: W 800, ws 65 and step 3 give 930 / 3 + 1 = 311 frames.
    pass.N = Round((W + 2 * ws) / std::abs(pass.dx) + 1);
  } else {
    pass.x = Round(ws / 2 + Floor(across * (W - 1.5 * ws)));
    pass.dx = 0;
    pass.dy = Direction == 1 ? Round(-3.0 / S) : Round(3.0 / S);
    pass.y = Direction == 1 ? Round(H + hs) : Round(-hs);
    pass.N = Round((H + 2 * hs) / std::abs(pass.dy) + 1);
  }
}

int SplitLength(Run& run, int N) {
  // With N 100, a draw of 0.5 gives 1 + 25 + 25 = 51.
  return Round(1 + Floor(run.Rnd() * (N / 2.0)) + N / 4.0);
}

void RestoreBackground(Canvas& canvas, int x, int y, int w, int h, ScaleRatio S, const Surface& SaveBuffer) {
  BitBlt(canvas.hdc(), x, y, Scaled(w, S), Scaled(h, S), SaveBuffer, 0, 0, SRCCOPY);
}

void WaitUntil(Run& run, Hwnd hwnd, std::int32_t deadline) {
  for (;;) {
    const std::int32_t now = run.GetTickCount();
    if (Reached(now, deadline) || !run.IsWindow(hwnd)) break;
    // Sleep until the next event or the deadline instead of polling: a saver waits for hours.
    run.platform.events.WaitForEvent(deadline);
    run.DoEvents();
  }
  // Runs even if the deadline had already passed, so a slow frame still lets events through.
  run.DoEvents();
}

std::int32_t WaitFrame(Run& run, Hwnd hwnd, std::int32_t t0, std::int32_t extra) {
  // Read once, as the dialog may change FrameDelay during the wait; the caller gets the delay
  // actually used.
  const std::int32_t delay = FrameDelay;
  WaitUntil(run, hwnd, AddTicks(AddTicks(t0, extra), delay));
  return delay;
}

void TravelFrame(Run& run, Canvas& canvas, Pass& pass, int w, int h, ScaleRatio S, const Surface& mask,
                 const Surface& image, Surface& WorkBuffer, Surface& SaveBuffer) {
  // Taken before drawing, so drawing time counts towards the frame's delay.
  const std::int32_t t0 = run.GetTickCount();
  RestoreBackground(canvas, pass.x, pass.y, w, h, S, SaveBuffer);
  pass.x += pass.dx;
  pass.y += pass.dy;
  DrawSprite(canvas, pass.x, pass.y, w, h, S, mask, image, WorkBuffer, SaveBuffer);
  WaitFrame(run, pass.hwnd, t0, 0);
}

void TravelFrames(Run& run, Canvas& canvas, Pass& pass, int frames, int w, int h, ScaleRatio S,
                  const Surface& mask, const Surface& image, Surface& WorkBuffer,
                  Surface& SaveBuffer) {
  for (int i = 0; i < frames && run.IsWindow(pass.hwnd); ++i)
    TravelFrame(run, canvas, pass, w, h, S, mask, image, WorkBuffer, SaveBuffer);
}

}  // namespace tolvane
