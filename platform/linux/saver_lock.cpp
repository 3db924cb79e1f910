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

namespace {

bool PrivateFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::string SaverLockFolder(const char* runtimeDir, const char* home, std::string& why) {
  if (runtimeDir && *runtimeDir == '/' && PrivateFolder(runtimeDir)) return runtimeDir;
  if (!home || *home != '/') {
    why = "neither XDG_RUNTIME_DIR nor HOME names a private folder";
    return {};
  }
  const std::string cache = std::string(home) + "/.cache", folder = cache + "/tolvane";
  ::mkdir(cache.c_str(), 0700);
  ::mkdir(folder.c_str(), 0700);
  if (PrivateFolder(folder)) return folder;
  why = folder + " is not a folder of this user's that only they may enter";
  return {};
}

SaverLock SaverLock::Take(const std::string& path) {
  // A holder that ends removes the file: one that opened it before then has a lock on a file
  // nobody else will find, and opens the path anew.
  for (int attempt = 0;; ++attempt) {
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
      return lock;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool held = errno == EWOULDBLOCK;
      lock.state_ = held ? State::Held : State::Refused;
      if (!held) lock.why_ = path + ": " + std::strerror(errno);
      return lock;
    }
    struct stat now {};
    if ((::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) || attempt == 10) {
      lock.path_ = path;
      return lock;
    }
  }
}

SaverLock::SaverLock(SaverLock&& other) noexcept
    : fd_(other.fd_), state_(other.state_), why_(std::move(other.why_)), path_(std::move(other.path_)) {
  other.fd_ = -1;
  other.path_.clear();
}

SaverLock::~SaverLock() {
  // Still locked while it goes: nobody takes the lock in between.
  if (!path_.empty()) ::unlink(path_.c_str());
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tolvane::platform
