/*
 * Settles the backend in a chain: an explicit request wins, otherwise two environment variables
 * give a socket path and a trial connection to it decides. A missing variable needs no case of its
 * own, since the empty path fails the trial and ends in X11.
 */
#include "platform/linux/backend_choice.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tolvane::platform {

std::string WaylandSocketPath(const char* waylandDisplay, const char* runtimeDir) {
  if (!waylandDisplay || !*waylandDisplay) return {};
  if (waylandDisplay[0] == '/') return waylandDisplay;
  if (!runtimeDir || !*runtimeDir) return {};
  return std::string(runtimeDir) + "/" + waylandDisplay;
}

bool SocketAnswers(const std::string& path) {
  sockaddr_un address{};
  // A path as long as sun_path is refused too: the copy below also takes the closing zero.
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return answers;
}

cli::Backend ChooseBackend(cli::Backend asked) {
  if (asked != cli::Backend::Default) return asked;
  const std::string socket = WaylandSocketPath(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR"));
  return SocketAnswers(socket) ? cli::Backend::Wayland : cli::Backend::X11;
}

}  // namespace tolvane::platform
