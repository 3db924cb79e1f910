#include "tests/support/fake_utensils.h"

#include "engine/travel.h"

namespace tolvane::testing {

namespace {

void IdleFrame(UtensilCall& c) {
  WaitFrame(c.run, c.canvas.hwnd(), c.run.GetTickCount(), 0);
}

// The call carries no kind of its own, so each table entry is an instantiation that knows its
// place.
template <int Kind>
void Record(UtensilCall& c) {
  RecordedCalls().push_back({Kind, c.Direction, c.FirstRun, c.Scale});
  IdleFrame(c);
}

const UtensilTable kIdle{IdleFrame, IdleFrame, IdleFrame, IdleFrame,
                         IdleFrame, IdleFrame, IdleFrame};
const UtensilTable kRecording{Record<0>, Record<1>, Record<2>, Record<3>,
                              Record<4>, Record<5>, Record<6>};

}  // namespace

const UtensilTable& IdleUtensils() { return kIdle; }
const UtensilTable& RecordingUtensils() { return kRecording; }
std::vector<UtensilCallRecord>& RecordedCalls() {
  static std::vector<UtensilCallRecord> calls;
  return calls;
}

}  // namespace tolvane::testing
