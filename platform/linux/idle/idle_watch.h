// What the idle service does, as a pure state machine: the session's source of idle time
// (compositor, GNOME's idle monitor, the X server) reports idle and active, the desktop's
// inhibitors come and go, the saver it started runs and ends, and the session may go. Each
// event returns the one step to take. No system headers: the bindings feed it and carry out
// its steps, and the tests drive its table directly.
#pragma once

#include <string>

namespace tolvane::idle {

enum class Step {
  None,
  StartSaver,  // run the saver (as /s) now
  Quit,        // the session is gone: end the service (and a saver it started)
};

// Where the service stands, for its messages and the tests.
enum class Phase {
  Active,         // the user is there (or has been since the saver last ran)
  Idle,           // idle long enough, and the saver already ran in this stretch of idleness
  Inhibited,      // idle long enough, but a player or presentation asked the desktop to stay awake
  SaverRunning,   // the saver's process is started and has not been seen ending
  Gone,           // the session ended
};

class IdleWatch {
 public:
  // The source's notifications. A source may repeat one; a repeat changes nothing.
  Step SessionIdle();
  Step SessionActive();
  // An inhibitor with the idle flag (GNOME's session manager) came or the last one went.
  Step Inhibited(bool on);
  // The saver's process could not be started, or it ended (by input, a locker, a crash:
  // `failed` when it ended by a signal or a status other than 0).
  Step SaverEnded(bool failed);
  Step SessionGone();

  Phase phase() const;
  bool saverRunning() const { return saverRunning_; }
  // Saver runs that ended in a failure since the last one that did not.
  int failuresInARow() const { return failuresInARow_; }

 private:
  // Starts the saver where nothing holds it back.
  Step Decide();

  bool idle_ = false;          // the source says idle
  bool inhibited_ = false;
  bool saverRunning_ = false;
  bool ranThisIdle_ = false;  // the saver ran since the session last became idle
  bool gone_ = false;
  int failuresInARow_ = 0;
};

const char* PhaseName(Phase phase);

}  // namespace tolvane::idle
