// The 1 ms clock of the animation: the system's timer period held at 1 ms for the length of a run
// (the default tick is about 15.6 ms, too coarse for frames of 4 to 28 ms), and the clock that
// the frame waits read. The functions are a table so the tests can count the calls.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace tolvane::platform::win32 {

struct FineClockApi {
  unsigned (*beginPeriod)(unsigned ms);
  unsigned (*endPeriod)(unsigned ms);
  std::uint32_t (*now)();  // milliseconds, wrapping at 2^32 as the tick count does
};

// The system's own: timeBeginPeriod, timeEndPeriod, timeGetTime.
FineClockApi SystemFineClock();

// Sets the period on construction, gives it back on destruction; one guard per run.
std::unique_ptr<PacingScope> HoldFinePeriod(const FineClockApi& api);

}  // namespace tolvane::platform::win32
