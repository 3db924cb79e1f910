/*
 * Supplies the system's functions for the clock table and a guard that pairs the table's two
 * period calls. The guard calls through the table it was given, while the counter's frequency and
 * the ntdll entry are looked up once, on first use.
 */
#include "platform/win32/fine_clock.h"

#include "platform/win32/win32_api.h"
#include <mmsystem.h>

namespace tolvane::platform::win32 {

namespace {

constexpr unsigned kPeriodMs = 1;

class FinePeriod final : public PacingScope {
 public:
  explicit FinePeriod(const FineClockApi& api) : api_(api) {
    // A refused request must not be ended, so the destructor checks this result.
    held_ = api_.beginPeriod(kPeriodMs) == TIMERR_NOERROR;
  }
  ~FinePeriod() override {
    if (held_) api_.endPeriod(kPeriodMs);
  }
  FinePeriod(const FinePeriod&) = delete;
  FinePeriod& operator=(const FinePeriod&) = delete;

 private:
  FineClockApi api_;
  bool held_ = false;
};

unsigned BeginPeriod(unsigned ms) { return timeBeginPeriod(ms); }
unsigned EndPeriod(unsigned ms) { return timeEndPeriod(ms); }

std::uint64_t Micros() {
  // The frequency is fixed while the system runs; the 1 keeps the divisions below from dividing by
  // zero.
  static const std::uint64_t perSecond = [] {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return f.QuadPart > 0 ? static_cast<std::uint64_t>(f.QuadPart) : 1;
  }();
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  const auto n = static_cast<std::uint64_t>(now.QuadPart);
  // Whole seconds and remainder are scaled apart, since n * 1000000 would overflow 64 bits after
  // some 21 days at 10 MHz.
  return n / perSecond * 1000000 + n % perSecond * 1000000 / perSecond;
}

// ntdll's relative sleep in 100 ns units (a negative time); the timer period bounds it on
// Windows, under Wine it is exact to some 60 us.
using DelayExecution = LONG(WINAPI*)(BOOLEAN alertable, const LARGE_INTEGER* interval);

void SleepMicros(std::uint32_t us) {
  static const auto delay = [] {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll ? reinterpret_cast<DelayExecution>(
                       reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtDelayExecution")))
                 : nullptr;
  }();
  // Rounded up so the wait is not cut short: 1500 us gives 2 ms.
  if (!delay) return Sleep((us + 999) / 1000);
  LARGE_INTEGER interval{};
  // Widened before negating, as unsigned would wrap: 250 us gives -2500.
  interval.QuadPart = -static_cast<LONGLONG>(us) * 10;
  delay(FALSE, &interval);
}

}  // namespace

FineClockApi SystemFineClock() { return {BeginPeriod, EndPeriod, Micros, SleepMicros}; }

std::unique_ptr<PacingScope> HoldFinePeriod(const FineClockApi& api) {
  return std::make_unique<FinePeriod>(api);
}

}  // namespace tolvane::platform::win32
