/*
 * Drives IdleWatch with strings of event letters and compares the steps it returns, also as
 * letters. Apply turns one letter into one call, and Steps feeds a whole string to the same watch,
 * so the phase and the failure count carry over from event to event. No real session or saver is
 * involved.
 */
#include "platform/linux/idle/idle_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane::idle {
namespace {

// One event of the table: i idle, a active, I/U inhibitor on/off, e saver ended, f saver
// failed, g session gone.
Step Apply(IdleWatch& w, char event) {
  switch (event) {
    case 'i': return w.SessionIdle();
    case 'a': return w.SessionActive();
    case 'I': return w.Inhibited(true);
    case 'U': return w.Inhibited(false);
    case 'e': return w.SaverEnded(false);
    case 'f': return w.SaverEnded(true);
    case 'g': return w.SessionGone();
  }
  // An unknown letter fails the test but still yields a step, so the rest of the string runs.
  ADD_FAILURE() << "no event " << event;
  return Step::None;
}

// The steps as letters: - none, S start the saver, Q quit.
std::string Steps(const std::string& events, IdleWatch& w) {
  std::string steps;
  for (const char e : events) {
    const Step s = Apply(w, e);
    // One letter per event keeps both strings in line: in "iaeia" and "S--S-" the second S belongs
    // to the second i.
    steps += s == Step::StartSaver ? 'S' : s == Step::Quit ? 'Q' : '-';
  }
  return steps;
}

TEST(IdleWatch, StartsTheSaverOncePerStretchOfIdlenessAndNeverPastInhibitorsOrTheSessionsEnd) {
  struct Case {
    const char* what;
    const char* events;
    const char* steps;
    Phase after;
  };
  // In "IiU" the start comes from U, with no new idle event, so the watch must remember idleness
  // during an inhibitor. In "iei" the second i starts nothing because no a came between.
  const Case cases[] = {
      {"idle starts it; input, its end and the next idle start it again", "iaeia", "S--S-", Phase::SaverRunning},
      {"a repeated idle starts no second saver", "iii", "S--", Phase::SaverRunning},
      {"input while the saver starts is the saver's to judge; it ends, and waits for idle", "iae", "S--",
       Phase::Active},
      {"a saver that ended with no input (a locker) is not started again until the user was back", "iei", "S--",
       Phase::Idle},
      {"a crashed saver does not loop: it waits for input and the next idle", "ifiaif", "S---S-", Phase::Idle},
      {"idle during an inhibitor starts nothing", "Ii", "--", Phase::Inhibited},
      {"the inhibitor gone while still idle starts it at once", "IiU", "--S", Phase::SaverRunning},
      {"the inhibitor gone after the user came back starts nothing", "IiaU", "----", Phase::Active},
      {"an inhibitor during the saver changes nothing; the next idle is inhibited", "iIeai", "S----",
       Phase::Inhibited},
      {"session gone while waiting", "g", "Q", Phase::Gone},
      {"session gone while the saver runs, and nothing after it starts one", "igeUi", "SQ---", Phase::Gone},
  };
  for (const Case& c : cases) {
    // A new watch for each row, so no phase leaks into the next.
    IdleWatch w;
    EXPECT_EQ(Steps(c.events, w), c.steps) << c.what;
    EXPECT_EQ(PhaseName(w.phase()), std::string(PhaseName(c.after))) << c.what;
  }
}

TEST(IdleWatch, CountsFailuresInARowUntilARunEndsWell) {
  IdleWatch w;
  // Both runs fail, with input between them so that the second can start. The count goes 1, 2, and
  // the same watch goes on below, where a good end sets it to 0.
  Steps("ifaif", w);
  EXPECT_EQ(w.failuresInARow(), 2);
  Steps("aie", w);
  EXPECT_EQ(w.failuresInARow(), 0);
}

}  // namespace
}  // namespace tolvane::idle
