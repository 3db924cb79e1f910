#include "engine/travel.h"
#include "utensils/utensils.h"

namespace tolvane {

// Plain travel across the canvas until the utensil's own work is written.
void RunKnife(Run& run, Canvas& canvas, int Scale, int Direction, const Surface& mask, const Surface& image, Surface& WorkBuffer, Surface& SaveBuffer) {
  Pass pass = BeginPass(run, canvas);
  PlaceStart(run, pass, (Direction == 1 ? 62 : 83), (Direction == 1 ? 83 : 62), Scale, Direction);
  TravelFrames(run, canvas, pass, pass.N, (Direction == 1 ? 62 : 83), (Direction == 1 ? 83 : 62), Scale, mask, image, WorkBuffer, SaveBuffer);
}

}  // namespace tolvane
