// Utensil tables for tests of the layers above the utensils.
#pragma once

#include <vector>

#include "engine/driver.h"

namespace tolvane::testing {

// Every kind waits out one frame without drawing, so the driver's loop keeps pumping.
const UtensilTable& IdleUtensils();

// Records each call (kind, direction, FirstRun, Scale), then waits one frame.
struct UtensilCallRecord {
  int kind;
  int direction;
  bool firstRun;
  ScaleRatio scale;
};
const UtensilTable& RecordingUtensils();
std::vector<UtensilCallRecord>& RecordedCalls();

}  // namespace tolvane::testing
