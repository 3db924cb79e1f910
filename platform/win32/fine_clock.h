// The clock of the animation: a steady microsecond count (the performance counter) that the tick
// count and the frame waits read, a sleep to the microsecond for the last part of a wait, and
// the system's timer period held at 1 ms for the length of a run (the default tick is about
// 15.6 ms, too coarse for frames of 4 to 28 ms). The functions are a table so the tests can
// count the calls and set the time.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace tolvane::platform::win32 {

struct FineClockApi {
  unsigned (*beginPeriod)(unsigned ms);
  unsigned (*endPeriod)(unsigned ms);
  std::uint64_t (*micros)();              // steady; its thousandths are the tick count
  void (*sleepMicros)(std::uint32_t us);  // no message ends it
};

// The system's own: timeBeginPeriod, timeEndPeriod, the performance counter, and
// NtDelayExecution (Sleep where it is missing).
FineClockApi SystemFineClock();

// Sets the period on construction, gives it back on destruction; one guard per run.
std::unique_ptr<PacingScope> HoldFinePeriod(const FineClockApi& api);

}  // namespace tolvane::platform::win32
