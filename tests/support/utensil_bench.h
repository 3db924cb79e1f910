// A canvas with everything a utensil routine is handed: the sprite bank loaded from the program's
// artwork, the two buffers (122 x 122 unless magnified), a scripted random source and a Run over the sim platform.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "engine/driver.h"
#include "platform/random.h"
#include "tests/support/sim_env.h"

namespace tolvane::testing {

struct UtensilBench {
  // A W x H canvas on a W x H screen, its picture a pattern; `draws` come first from Rnd().
  // The buffers are bufferSide pixels square, as the driver makes them for a magnified run.
  UtensilBench(int W, int H, std::vector<float> draws = {}, std::uint32_t seed = 1,
               int bufferSide = BufferSize);
  ~UtensilBench();
  UtensilBench(const UtensilBench&) = delete;
  UtensilBench& operator=(const UtensilBench&) = delete;

  Surface& Slot(int s) { return *bank[static_cast<std::size_t>(s)]; }
  Bitmap& image() { return window.image(); }
  platform::Form& canvas() { return window.canvas(); }
  // Destroys the canvas window once the tick count reaches `tick`.
  void DestroyCanvasAt(std::uint32_t tick);

  platform::sim::SimPlatform sim;
  CanvasWindow window;
  platform::ScriptedRandom random;
  tolvane::Run run;
  std::array<Surface*, SpriteSlots> bank{};
  Surface WorkBuffer, SaveBuffer;

 private:
  std::array<std::unique_ptr<Bitmap>, SpriteSlots> bitmaps_;
  std::array<std::unique_ptr<Surface>, SpriteSlots> surfaces_;
  std::unique_ptr<Bitmap> work_, save_;
};

}  // namespace tolvane::testing
