// --idle-enable [SECONDS] and --idle-disable: the idle service turned on for every later
// session of this user (an autostart entry; on sway also an exec line in its config) and
// started now, or all of that undone and the running service ended. Nothing starts without
// the user asking. Linux only.
#pragma once

namespace tolvane::idle {

int EnableIdle(int seconds);
int DisableIdle();

}  // namespace tolvane::idle
