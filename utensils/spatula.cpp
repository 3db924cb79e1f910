#include "engine/travel.h"
#include "utensils/utensils.h"

namespace tolvane {

// Plain travel across the canvas until the utensil's own work is written.
void RunSpatula(Run& run, Canvas& canvas, int Scale, int Direction, const Surface& flatMask, const Surface& flatImage, const Surface&, const Surface&, Surface& WorkBuffer, Surface& SaveBuffer) {
  Pass pass = BeginPass(run, canvas);
  PlaceStart(run, pass, 119, 34, Scale, Direction);
  TravelFrames(run, canvas, pass, pass.N, 119, 34, Scale, flatMask, flatImage, WorkBuffer, SaveBuffer);
}

}  // namespace tolvane
