#include "platform/linux/saver_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/linux/backend_choice.h"

namespace tolvane::platform {

std::string SaverLockPath(const char* waylandDisplay, const char* runtimeDir) {
  if (!runtimeDir || !*runtimeDir) return {};
  // Named after the compositor's socket, so that an absolute name in the runtime directory is
  // the same display as its relative one.
  std::string name = WaylandSocketPath(waylandDisplay && *waylandDisplay ? waylandDisplay : "wayland-0", runtimeDir);
  const std::string dir = std::string(runtimeDir) + "/";
  if (name.starts_with(dir)) name.erase(0, dir.size());
  std::replace(name.begin(), name.end(), '/', '_');
  return dir + "tolvane-saver-" + name + ".lock";
}

SaverLock SaverLock::Take(const std::string& path) {
  // Non-blocking, so that a FIFO planted there cannot hold the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) {
    const bool link = errno == ELOOP;
    return {-1, State::Refused, path + (link ? " is a symbolic link" : std::string(": ") + std::strerror(errno))};
  }
  SaverLock lock(fd, State::Taken, "");
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    lock.state_ = State::Refused;
    lock.why_ = path + " is not a regular file of this user's";
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    lock.state_ = held ? State::Held : State::Refused;
    if (!held) lock.why_ = path + ": " + std::strerror(errno);
  }
  return lock;
}

SaverLock::SaverLock(SaverLock&& other) noexcept : fd_(other.fd_), state_(other.state_), why_(std::move(other.why_)) {
  other.fd_ = -1;
}

SaverLock::~SaverLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tolvane::platform
