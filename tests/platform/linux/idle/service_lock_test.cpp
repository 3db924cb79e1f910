#include "platform/linux/idle/service_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tolvane::idle {
namespace {

namespace fs = std::filesystem;

TEST(IdleServiceLock, NamedAfterTheSessionsDisplay) {
  EXPECT_EQ(ServiceLockPath("wayland-1", ":0", "/run/user/7"), "/run/user/7/tolvane-idle-wayland-1.lock");
  EXPECT_EQ(ServiceLockPath("/run/user/7/wayland-1", nullptr, "/run/user/7"), "/run/user/7/tolvane-idle-wayland-1.lock");
  EXPECT_EQ(ServiceLockPath("", ":1", "/run/user/7"), "/run/user/7/tolvane-idle-x11-_1.lock");
  EXPECT_EQ(ServiceLockPath(nullptr, nullptr, "/run/user/7"), "/run/user/7/tolvane-idle-bus.lock");
  EXPECT_EQ(ServiceLockPath("wayland-1", ":0", ""), "");
}

// A second service on the same session finds the lock held; the first one's going frees it.
// A held lock names no service unless its holder is a tolvane --idle of this user.
TEST(IdleServiceLock, ASecondServiceFindsItHeldUntilTheFirstGoes) {
  const fs::path dir = fs::temp_directory_path() / ("tolvane-idle-lock-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "a.lock").string();
  {
    ServiceLock first(path);
    ASSERT_EQ(first.state(), ServiceLock::State::Taken) << first.why();
    std::ifstream in(path);
    int pid = 0;
    in >> pid;
    EXPECT_EQ(pid, ::getpid());
    ServiceLock second(path);
    EXPECT_EQ(second.state(), ServiceLock::State::Held);
    EXPECT_EQ(RunningServicePid(path), 0) << "the test program is no idle service";
  }
  EXPECT_EQ(ServiceLock(path).state(), ServiceLock::State::Taken);
  fs::create_symlink(path, dir / "link.lock");
  ServiceLock linked((dir / "link.lock").string());
  EXPECT_EQ(linked.state(), ServiceLock::State::Refused);
  EXPECT_NE(linked.why().find("symbolic link"), std::string::npos) << linked.why();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tolvane::idle
