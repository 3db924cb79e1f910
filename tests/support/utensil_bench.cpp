/*
 * Builds the simulated screen, window, sprite bank and buffers in one go, and takes them down by
 * emptying the surfaces first. Run refers to the bench's own platform and random source.
 */
#include "tests/support/utensil_bench.h"

#include "engine/resources.h"

namespace tolvane::testing {

UtensilBench::UtensilBench(int W, int H, std::vector<float> draws, std::uint32_t seed,
                           int bufferSide)
    : sim(W, H),
      window(sim, W, H),
      random(std::move(draws), seed),
      run{sim.platform(), random},
      work_(std::make_unique<Bitmap>(bufferSide, bufferSide)),
      save_(std::make_unique<Bitmap>(bufferSide, bufferSide)) {
  FillPattern(window.image());
  window.image().TakeDirty();
  for (int s = 0; s < SpriteSlots; ++s) {
    // Resource numbers run two ahead of slots: slot 21 holds resource 23.
    bitmaps_[s] = LoadResourceBitmap(s + 2);
    surfaces_[s] = std::make_unique<Surface>();
    surfaces_[s]->Select(bitmaps_[s].get());
    bank[s] = surfaces_[s].get();
  }
  WorkBuffer.Select(work_.get());
  SaveBuffer.Select(save_.get());
}

UtensilBench::~UtensilBench() {
  for (auto& s : surfaces_) s->Select(nullptr);
  // The buffers' bitmaps are destroyed before these surfaces, so they must be deselected here.
  WorkBuffer.Select(nullptr);
  SaveBuffer.Select(nullptr);
}

void UtensilBench::DestroyCanvasAt(std::uint32_t tick) {
  const Hwnd hwnd = window.canvas().hwnd();
  sim.At(tick, [this, hwnd] { sim.DestroyWindow(hwnd); });
}

}  // namespace tolvane::testing
