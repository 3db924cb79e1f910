#include "platform/linux/idle/service_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tolvane::idle {

namespace {

// A name as one element of a file name.
std::string FileNamePart(std::string name) {
  for (char& c : name)
    if (c == '/' || c == ':' || static_cast<unsigned char>(c) < 0x20) c = '_';
  return name;
}

}  // namespace

ServiceLock::ServiceLock(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  struct stat st {};
  if (fd_ < 0) {
    why_ = path + (errno == ELOOP ? std::string(" is a symbolic link") : ": " + std::string(std::strerror(errno)));
  } else if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    why_ = path + " is not a regular file of this user's";
  } else if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) state_ = State::Held;
    else why_ = path + ": " + std::strerror(errno);
  } else {
    state_ = State::Taken;
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, pid.data(), pid.size(), 0) < 0) {
      // The lock holds all the same; only --idle-disable cannot find this service.
    }
  }
}

ServiceLock::~ServiceLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::string ServiceLockPath(const char* waylandDisplay, const char* display, const char* runtimeDir) {
  if (!runtimeDir || !*runtimeDir) return {};
  std::string session;
  if (waylandDisplay && *waylandDisplay) {
    // The compositor's socket, so that an absolute name is the same session as its relative one.
    session = waylandDisplay[0] == '/' ? std::string(waylandDisplay) : std::string(runtimeDir) + "/" + waylandDisplay;
    const std::string dir = std::string(runtimeDir) + "/";
    if (session.starts_with(dir)) session.erase(0, dir.size());
  } else if (display && *display) {
    session = std::string("x11-") + display;
  } else {
    session = "bus";
  }
  return std::string(runtimeDir) + "/tolvane-idle-" + FileNamePart(session) + ".lock";
}

int RunningServicePid(const std::string& lockPath) {
  const int fd = ::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st {};
  char text[32] = {};
  const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
  // Free means no service holds it, whatever the file says.
  const bool held = ours && ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  const ssize_t n = held ? ::read(fd, text, sizeof text - 1) : 0;
  ::close(fd);
  if (n <= 0) return 0;
  const int pid = std::atoi(text);
  if (pid <= 1) return 0;
  // Only this user's own tolvane --idle: a stale number may belong to anything now.
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  struct stat proc {};
  if (::stat(("/proc/" + std::to_string(pid)).c_str(), &proc) != 0 || proc.st_uid != ::geteuid()) return 0;
  for (const std::string& form : {std::string("--idle") + '\0', std::string("--idle=")})
    if (args.find(std::string(1, '\0') + form) != std::string::npos) return pid;
  return 0;
}

}  // namespace tolvane::idle
