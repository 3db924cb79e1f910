#include "platform/linux/idle/idle_watch.h"

namespace tolvane::idle {

Step IdleWatch::Decide() {
  if (gone_ || !idle_ || inhibited_ || saverRunning_ || ranThisIdle_) return Step::None;
  saverRunning_ = true;
  ranThisIdle_ = true;
  return Step::StartSaver;
}

Step IdleWatch::SessionIdle() {
  idle_ = true;
  return Decide();
}

// Input while the saver starts or runs is the saver's to judge (keys do not end it, the fourth
// movement does); the service only remembers that this stretch of idleness is over.
Step IdleWatch::SessionActive() {
  idle_ = false;
  ranThisIdle_ = false;
  return Step::None;
}

// An inhibitor that goes while the session is still idle lets the saver start at once: the
// user has been away for at least the delay.
Step IdleWatch::Inhibited(bool on) {
  inhibited_ = on;
  return Decide();
}

// A saver that ended while the session stays idle (a locker took the screen, it crashed) is
// not started again until the user has been back and away again, so a crash never loops.
Step IdleWatch::SaverEnded(bool failed) {
  saverRunning_ = false;
  failuresInARow_ = failed ? failuresInARow_ + 1 : 0;
  return Decide();
}

Step IdleWatch::SessionGone() {
  gone_ = true;
  return Step::Quit;
}

Phase IdleWatch::phase() const {
  if (gone_) return Phase::Gone;
  if (saverRunning_) return Phase::SaverRunning;
  if (!idle_) return Phase::Active;
  return inhibited_ ? Phase::Inhibited : Phase::Idle;
}

const char* PhaseName(Phase phase) {
  switch (phase) {
    case Phase::Active: return "active";
    case Phase::Idle: return "idle";
    case Phase::Inhibited: return "inhibited";
    case Phase::SaverRunning: return "saver running";
    case Phase::Gone: return "session gone";
  }
  return "?";
}

}  // namespace tolvane::idle
