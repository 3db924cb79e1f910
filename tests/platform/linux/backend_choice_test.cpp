/*
 * Checks two helpers that tell whether a display server can be reached: one builds a Wayland
 * socket path from a display name and a runtime directory, the other tests whether something
 * listens at a path. The first is driven by a table of strings, the second by real files in a
 * temporary directory named after the process id, so test processes running side by side keep
 * apart.
 */
#include "platform/linux/backend_choice.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace tolvane::platform {
namespace {

TEST(BackendChoice, WaylandDisplayIsASocketUnderTheRuntimeDirUnlessAbsolute) {
  struct Case {
    const char* display;
    const char* runtime;
    const char* path;
  };
  const Case cases[] = {
      {"wayland-1", "/run/user/1000", "/run/user/1000/wayland-1"},
      {"/tmp/sock", "/run/user/1000", "/tmp/sock"},
      {"/tmp/sock", nullptr, "/tmp/sock"},
      {"wayland-0", nullptr, ""},
      {"wayland-0", "", ""},
      {"", "/run/user/1000", ""},
      {nullptr, "/run/user/1000", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WaylandSocketPath(c.display, c.runtime), c.path) << (c.display ? c.display : "(unset)");
}

// A socket that something listens on answers; the file a crashed compositor left does not.
TEST(BackendChoice, OnlyASocketWithAListenerAnswers) {
  const auto dir = std::filesystem::temp_directory_path() / ("tolvane-socket-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string live = (dir / "live").string(), stale = (dir / "stale").string(), plain = (dir / "plain").string();
  auto bound = [](const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // Copying one byte less than the field leaves the zeroed last byte as terminator.
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
  };
  // bind creates the socket file and close does not remove it, which is how the stale one below
  // comes about.
  const int listening = bound(live);
  ASSERT_EQ(::listen(listening, 1), 0);
  ::close(bound(stale));
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // probed.
  std::ofstream(plain) << "not a socket";
  EXPECT_TRUE(SocketAnswers(live));
  EXPECT_FALSE(SocketAnswers(stale));
  EXPECT_FALSE(SocketAnswers(plain));
  EXPECT_FALSE(SocketAnswers((dir / "missing").string()));
  EXPECT_FALSE(SocketAnswers(""));
  // 201 characters against the 108 bytes of sun_path on Linux.
  EXPECT_FALSE(SocketAnswers("/" + std::string(200, 'x')));  // longer than a socket address holds
  ::close(listening);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tolvane::platform
