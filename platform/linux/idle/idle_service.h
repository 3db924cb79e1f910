// `tolvane --idle SECONDS`: the small user service that starts the saver after SECONDS
// without input and waits again once it ended, on whatever the session offers to tell idle
// time (the compositor's idle notification, GNOME's idle monitor, the X server's idle time),
// with one loop over that source's descriptor and a signalfd: no polling, no toolkit.
// The saver runs as a child process (this program with /s): a fault in it cannot end the
// service, and what it allocated for a run goes with it, so the service stays small.
// One service per session (service_lock.h).
// Linux only.
#pragma once

#include <string>
#include <vector>

namespace tolvane::idle {

struct ServiceOptions {
  int seconds = 0;
  // Run options for the saver (--speed 5, ...), given before its /s.
  std::vector<std::string> saverArgs;
};

int RunIdleService(const ServiceOptions& options);

}  // namespace tolvane::idle
