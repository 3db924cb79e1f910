#include "engine/travel.h"
#include "utensils/utensils.h"

namespace tolvane {

// Plain travel across the canvas until the utensil's own work is written.
void RunShaker(Run& run, Canvas& canvas, int Scale, int Direction, const Surface& mask, const Surface& image, Surface& WorkBuffer, Surface& SaveBuffer) {
  Pass pass = BeginPass(run, canvas);
  PlaceStart(run, pass, 48, 50, Scale, Direction);
  TravelFrames(run, canvas, pass, pass.N, 48, 50, Scale, mask, image, WorkBuffer, SaveBuffer);
}

}  // namespace tolvane
