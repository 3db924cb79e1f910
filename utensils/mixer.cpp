#include "engine/travel.h"
#include "utensils/utensils.h"

namespace tolvane {

// Plain travel across the canvas until the utensil's own work is written.
void RunMixer(Run& run, Canvas& canvas, int Scale, int Direction, const Surface& maskA, const Surface& imageA, const Surface&, const Surface&, Surface& WorkBuffer, Surface& SaveBuffer) {
  Pass pass = BeginPass(run, canvas);
  PlaceStart(run, pass, 73, 88, Scale, Direction);
  TravelFrames(run, canvas, pass, pass.N, 73, 88, Scale, maskA, imageA, WorkBuffer, SaveBuffer);
}

}  // namespace tolvane
