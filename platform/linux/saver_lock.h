// One saver at a time on one Wayland display: an idle tool may start the saver again while one
// runs, and a second one would take the first one's frames for the desktop. The lock is an
// flock'd file named after the display in XDG_RUNTIME_DIR (where that is a private folder of
// the user's; else in ~/.cache/tolvane), which the kernel releases when its holder ends however
// it ends, and which the holder removes as it ends. No window-system headers.
#pragma once

#include <string>

namespace tolvane::platform {

// The lock's file for the compositor that WAYLAND_DISPLAY names (wayland-0 when it is unset, as
// libwayland does) in `folder`; empty without one.
std::string SaverLockPath(const char* waylandDisplay, const char* folder);

// The folder for the lock: `runtimeDir` where it is a folder of this user's that nobody else
// may enter (as it must be), else `home`/.cache/tolvane, made so; empty, with `why`, without
// either. A runtime folder shared with others would let them plant a file at the lock's path.
std::string SaverLockFolder(const char* runtimeDir, const char* home, std::string& why);

class SaverLock {
 public:
  enum class State {
    Taken,    // ours until this object goes
    Held,     // another process holds it
    Refused,  // the path is not a regular file of ours, or cannot be opened: why() says
  };
  // Opens (or makes, mode 0600) the file at `path`, never through a symbolic link, and locks it;
  // taken, the file is removed again when the lock goes.
  static SaverLock Take(const std::string& path);
  SaverLock(SaverLock&& other) noexcept;
  SaverLock& operator=(SaverLock&&) = delete;
  SaverLock(const SaverLock&) = delete;
  ~SaverLock();

  State state() const { return state_; }
  const std::string& why() const { return why_; }

 private:
  SaverLock(int fd, State state, std::string why) : fd_(fd), state_(state), why_(std::move(why)) {}
  int fd_;
  State state_;
  std::string why_;
  std::string path_;  // removed as the lock goes, once taken
};

}  // namespace tolvane::platform
