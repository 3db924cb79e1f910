/*
 * Raises the system timer's resolution for as long as a guard object lives, through a table of
 * functions that SystemFineClock fills with the real ones.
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
    // Windows wants each successful begin matched by an end with the same period, so a refused
    // begin gets none.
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
std::uint32_t Now() { return timeGetTime(); }

}  // namespace

FineClockApi SystemFineClock() { return {BeginPeriod, EndPeriod, Now}; }

std::unique_ptr<PacingScope> HoldFinePeriod(const FineClockApi& api) {
  return std::make_unique<FinePeriod>(api);
}

}  // namespace tolvane::platform::win32
