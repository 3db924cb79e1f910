/*
 * Runs the sprite animation on one canvas until its window is gone. RunAnimation reads the
 * settings into the shared FrameDelay and Frequencies, creates the surfaces and enters
 * AnimationLoop, which captures the desktop once and then repeats: draw a direction, prime the
 * save buffer, run the utensil's routine, choose the next. Frequencies is read again at each
 * choice, so the dialog's handlers can change the mix while the preview runs.
 */
#include "engine/driver.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <string>

#include "engine/compositing.h"
#include "engine/numbers.h"
#include "engine/resources.h"
#include "engine/settings.h"

namespace tolvane {

namespace {

// Every surface and bitmap of one run. Made in the driver's order; released in its order.
class RunSurfaces {
 public:
  RunSurfaces(Surface& canvasDc, int bufferSide) {
    for (auto& slot : slots_) slot = CreateCompatibleDC(&canvasDc);
    SaveBuffer = CreateCompatibleDC(&canvasDc);
    WorkBuffer = CreateCompatibleDC(&canvasDc);
    saveBitmap_ = CreateCompatibleBitmap(&canvasDc, bufferSide, bufferSide);
    workBitmap_ = CreateCompatibleBitmap(&canvasDc, bufferSide, bufferSide);
    for (int s = 0; s < SpriteSlots; ++s) {
      // Slot s takes resource s + 2, so slots 0 to 21 use resources 2 to 23.
      loaded_[s] = LoadResourceBitmap(s + 2);
      remembered_[s] = SelectObject(*slots_[s], loaded_[s].get());
      bank[s] = slots_[s].get();
    }
    rememberedSave_ = SelectObject(*SaveBuffer, saveBitmap_.get());
    rememberedWork_ = SelectObject(*WorkBuffer, workBitmap_.get());
  }

  ~RunSurfaces() {
    for (int s = 0; s < SpriteSlots; ++s) {
      // The surface gets its earlier selection back before the bitmap is freed, so it is never
      // left pointing at a freed one.
      if (slots_[s]) SelectObject(*slots_[s], remembered_[s]);
      loaded_[s].reset();
    }
    if (SaveBuffer) SelectObject(*SaveBuffer, rememberedSave_);
    if (WorkBuffer) SelectObject(*WorkBuffer, rememberedWork_);
    saveBitmap_.reset();
    workBitmap_.reset();
    for (auto& slot : slots_) slot.reset();
    WorkBuffer.reset();
    SaveBuffer.reset();
  }

  RunSurfaces(const RunSurfaces&) = delete;
  RunSurfaces& operator=(const RunSurfaces&) = delete;

  std::array<Surface*, SpriteSlots> bank{};
  std::unique_ptr<Surface> SaveBuffer, WorkBuffer;

 private:
  std::array<std::unique_ptr<Surface>, SpriteSlots> slots_;
  std::unique_ptr<Bitmap> saveBitmap_, workBitmap_;
  std::array<std::unique_ptr<Bitmap>, SpriteSlots> loaded_;
  std::array<Bitmap*, SpriteSlots> remembered_{};
  Bitmap* rememberedSave_ = nullptr;
  Bitmap* rememberedWork_ = nullptr;
};

// Copies the canvas's top-left corner, so a routine starts with current pixels there instead of
// the last one's leftovers. At Scale 3 the side is Round(122 / 3) = 41.
void PrimeSaveBuffer(Canvas& canvas, ScaleRatio Scale, Surface& SaveBuffer) {
  const int side = Round(BufferSize / Scale);
  BitBlt(SaveBuffer, 0, 0, side, side, canvas.hdc(), 0, 0, SRCCOPY);
}

void AnimationLoop(platform::Platform& p, Canvas& canvas, ScaleRatio Scale, const UtensilTable& utensils,
                   Run& run, RunSurfaces& surfaces, Hwnd hwnd) {
  CaptureDesktop(p, canvas);
  canvas.Refresh();
  p.events.DoEvents();

  UtensilKind kind = SpoonStir;  // every run starts with the stir
  // Only the full-screen saver starts at the cursor, whatever the magnification.
  bool FirstRun = (Scale == FullScreenScale(p));
  int Direction = 0;
  // Asked before each pass touches the canvas, since the window may go away during a routine.
  while (p.windows.IsWindow(hwnd)) {
    Direction = DrawDirection(kind, run.Rnd());
    PrimeSaveBuffer(canvas, Scale, *surfaces.SaveBuffer);
    UtensilCall call{run, canvas, Scale, Direction, surfaces.bank, *surfaces.WorkBuffer,
                     *surfaces.SaveBuffer, FirstRun};
    utensils[kind](call);
    FirstRun = false;
    kind = ChooseNextUtensil(Frequencies, run.Rnd());
  }
}

}  // namespace

ScaleRatio FullScreenScale(platform::Platform& p) {
  return ScaleRatio(1).Magnified(p.screen.Magnification());
}

ScaleRatio PreviewScale(platform::Platform& p) {
  return ScaleRatio(3).Magnified(p.screen.Magnification());
}

// At magnification 2 the full-screen Scale 1/2 needs 244; the preview's 3/2 would need only 81, so
// 122 stays.
int BufferSide(ScaleRatio Scale) { return std::max(BufferSize, Round(BufferSize / Scale)); }

int DrawDirection(UtensilKind kind, float r) {
  // With r in [0, 1) the Knife gets 0 to 2 and the others 0 to 3; r = 0.9 gives 2 and 3.
  return kind == Knife ? Floor(r * 3.0f) : Floor(r * 4.0f);
}

UtensilKind ChooseNextUtensil(const std::array<std::int32_t, UtensilKindCount>& freqs, float r) {
  std::int16_t sum = 0;
  for (std::int32_t f : freqs) sum = static_cast<std::int16_t>(sum + f);
  // r < 1 has 24 bits, so r * sum rounds below sum for every sum up to 7 * 9: pick <= sum.
  const auto pick = static_cast<std::int16_t>(1 + std::floor(r * static_cast<float>(sum)));
  UtensilKind kind = SpoonStir;
  std::int16_t running = 0;
  for (int i = 0; i < UtensilKindCount; ++i) {
    // The last kind whose preceding total is below pick wins. Frequencies 2, 0, 3 and then zeros
    // with r = 0.5 give sum 5 and pick 3: kinds 0, 1 and 2 are set in turn, and 2 stays because
    // running is then 5. If all are 0, pick is 1 and the last kind is returned.
    if (pick > running) kind = static_cast<UtensilKind>(i);
    running = static_cast<std::int16_t>(running + freqs[static_cast<std::size_t>(i)]);
  }
  return kind;
}

bool RunAnimation(platform::Platform& p, Canvas& canvas, ScaleRatio Scale, const UtensilTable& utensils) {
  // Released on every way out of the run, error and vanished canvas included.
  const auto pacing = p.events.FinePacing();
  const Hwnd hwnd = canvas.hwnd();
  FrameDelay = FrameDelayForSpeed(ReadSpeed(p.settings));
  Frequencies = ReadFrequencies(p.settings);
  std::string fault;
  // The outer try reports a failed set-up; the inner one keeps a fault of the loop in `fault`, so
  // the message can wait until the surfaces are gone.
  try {
    RunSurfaces surfaces(canvas.hdc(), BufferSide(Scale));
    auto random = p.system.NewRandomSource();
    Run run{p, *random};
    try {
      AnimationLoop(p, canvas, Scale, utensils, run, surfaces, hwnd);
      return true;
    } catch (const std::exception& e) {
      // Copied, because the exception's text need not outlive the handler.
      fault = e.what();
    } catch (...) {
      fault = "an unknown fault";
    }
  } catch (const std::exception& e) {
    p.system.ReportError(std::string("tolvane: cannot start the animation: ") + e.what());
    return false;
  }
  // Said once the surfaces are released: the caller carries on with its window.
  p.system.ReportError("tolvane: the animation stopped: " + fault);
  return false;
}

}  // namespace tolvane
