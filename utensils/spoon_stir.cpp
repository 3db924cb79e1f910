#include "engine/travel.h"
#include "utensils/utensils.h"

namespace tolvane {

// Plain travel across the canvas until the utensil's own work is written.
void RunSpoonStir(Run& run, Canvas& canvas, int Scale, int& Direction, const Surface& uprightMask, const Surface& uprightImage, const Surface&, const Surface&, Surface& WorkBuffer, Surface& SaveBuffer, bool) {
  Pass pass = BeginPass(run, canvas);
  PlaceStart(run, pass, 65, 100, Scale, Direction);
  TravelFrames(run, canvas, pass, pass.N, 65, 100, Scale, uprightMask, uprightImage, WorkBuffer, SaveBuffer);
}

}  // namespace tolvane
