// One idle service per session: a lock file in XDG_RUNTIME_DIR named after the session's
// display, flock'd for the service's lifetime (the kernel lets it go however the service ends)
// and holding its process id, which --idle-disable reads. Never through a symbolic link, only a
// regular file of this user's. POSIX only.
#pragma once

#include <string>

namespace tolvane::idle {

// The lock file's path for the session that WAYLAND_DISPLAY, else DISPLAY, names; empty
// without a runtime directory.
std::string ServiceLockPath(const char* waylandDisplay, const char* display, const char* runtimeDir);

class ServiceLock {
 public:
  enum class State {
    Taken,    // ours until this object goes; the file holds our process id
    Held,     // another service holds it
    Refused,  // why() says
  };
  explicit ServiceLock(const std::string& path);
  ~ServiceLock();
  ServiceLock(const ServiceLock&) = delete;
  ServiceLock& operator=(const ServiceLock&) = delete;
  State state() const { return state_; }
  const std::string& why() const { return why_; }

 private:
  int fd_ = -1;
  State state_ = State::Refused;
  std::string why_;
};

// The process id that a held lock file names, where that process is this user's tolvane
// --idle; 0 otherwise (no service, or a stale number that may be anything's now).
int RunningServicePid(const std::string& lockPath);

}  // namespace tolvane::idle
