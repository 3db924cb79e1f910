/*
 * Checks a lock file that one holder at a time may own for a display: how its path is built, which
 * folder may hold it, and when taking it ends in Taken, Held or Refused. The tests that touch the
 * disk work in a folder named after the process, which the fixture sets up afresh and removes
 * around each test. A lock lasts as long as its SaverLock object, so the tests steer it by keeping
 * or destroying that object.
 */
#include "platform/linux/saver_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace tolvane::platform {
namespace {

namespace fs = std::filesystem;

TEST(SaverLock, NamedAfterTheDisplayInTheRuntimeDir) {
  struct Case {
    const char* display;
    const char* runtime;
    const char* path;
  };
  // A socket path inside the runtime folder shrinks to its name, so both spellings of wayland-1
  // share one lock. A path elsewhere keeps all its parts, with slashes turned into underscores. A
  // null or empty display counts as wayland-0, while a null or empty runtime folder gives an empty
  // path.
  const Case cases[] = {
      {"wayland-1", "/run/user/1000", "/run/user/1000/tolvane-saver-wayland-1.lock"},
      {"/run/user/1000/wayland-1", "/run/user/1000", "/run/user/1000/tolvane-saver-wayland-1.lock"},
      {"/tmp/sock", "/run/user/1000", "/run/user/1000/tolvane-saver-_tmp_sock.lock"},
      {nullptr, "/run/user/1000", "/run/user/1000/tolvane-saver-wayland-0.lock"},
      {"", "/run/user/1000", "/run/user/1000/tolvane-saver-wayland-0.lock"},
      {"wayland-1", nullptr, ""},
      {"wayland-1", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SaverLockPath(c.display, c.runtime), c.path) << (c.display ? c.display : "(unset)");
}

class SaverLockFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tolvane-lock-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(SaverLockFile, ASecondTakerIsRefusedUntilTheFirstLetsGo) {
  const std::string path = Path("tolvane-saver-wayland-1.lock");
  // An optional, so that reset() below can end the lock in the middle of the test.
  std::optional<SaverLock> first(SaverLock::Take(path));
  EXPECT_EQ(first->state(), SaverLock::State::Taken) << first->why();
  // Both takers live in one process, so a lock owned per process, such as a POSIX fcntl record
  // lock, would wrongly be granted here. The refused temporary dies at once and must leave the
  // first one's file in place, which the stat below confirms.
  EXPECT_EQ(SaverLock::Take(path).state(), SaverLock::State::Held);
  // Another display's lock is another file.
  EXPECT_EQ(SaverLock::Take(Path("tolvane-saver-wayland-2.lock")).state(), SaverLock::State::Taken);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  first.reset();
  // The lock that went took its file along: none piles up.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(SaverLock::Take(path).state(), SaverLock::State::Taken);
}

// The runtime folder only where nobody else may enter it; else a private folder in the home.
TEST_F(SaverLockFile, TheLockLivesInAFolderOnlyThisUserMayEnter) {
  // The modes are set by chmod after creation because the umask would cut them down.
  const std::string shared = Path("shared"), runtime = Path("runtime"), home = Path("home");
  fs::create_directories(shared);
  fs::create_directories(runtime);
  fs::create_directories(home);
  ::chmod(shared.c_str(), 01777);
  ::chmod(runtime.c_str(), 0700);
  std::string why;
  EXPECT_EQ(SaverLockFolder(runtime.c_str(), home.c_str(), why), runtime);
  // The cast gives all four elements one type; a bare nullptr would stop the list's type from
  // being deduced. The first pass finds no .cache/tolvane, the later ones reuse it, and both must
  // end at 0700.
  for (const char* dir : {shared.c_str(), static_cast<const char*>(nullptr), "", "relative"}) {
    const std::string folder = SaverLockFolder(dir, home.c_str(), why);
    EXPECT_EQ(folder, home + "/.cache/tolvane") << (dir ? dir : "(unset)");
    struct stat st {};
    // lstat looks at the entry itself, so a link standing in for the folder would show.
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  // A folder of that name that others may enter is not taken.
  ::chmod((home + "/.cache/tolvane").c_str(), 0777);
  EXPECT_EQ(SaverLockFolder(shared.c_str(), home.c_str(), why), "");
  EXPECT_NE(why.find(".cache/tolvane"), std::string::npos) << why;
  EXPECT_EQ(SaverLockFolder(nullptr, nullptr, why), "");
}

// Whatever is planted at the path is not opened through or locked, and is left as it was.
TEST_F(SaverLockFile, APathThatIsNoRegularFileIsRefused) {
  const std::string target = Path("target");
  std::ofstream(target) << "kept";
  const std::string link = Path("link"), dangling = Path("dangling"), fifo = Path("fifo"), folder = Path("folder");
  fs::create_symlink(target, link);
  // An open that follows this link and creates the file would leave "nothing" behind, which is
  // checked at the end.
  fs::create_symlink(Path("nothing"), dangling);
  // A plain blocking open of a FIFO waits for its other end, so a careless Take would hang here
  // instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(folder);
  for (const std::string& path : {link, dangling, fifo, folder}) {
    const SaverLock lock = SaverLock::Take(path);
    EXPECT_EQ(lock.state(), SaverLock::State::Refused) << path;
    EXPECT_NE(lock.why().find(path), std::string::npos) << lock.why();
  }
  EXPECT_FALSE(fs::exists(Path("nothing")));
  // Still the four bytes of "kept": the target was not truncated through the link.
  EXPECT_EQ(fs::file_size(target), 4u);
  // The symbolic link's target was not locked through it.
  EXPECT_EQ(SaverLock::Take(target).state(), SaverLock::State::Taken);
}

TEST_F(SaverLockFile, AnotherUsersFileIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const std::string path = Path("tolvane-saver-wayland-1.lock");
  std::ofstream(path) << "";
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  EXPECT_EQ(SaverLock::Take(path).state(), SaverLock::State::Refused);
}

}  // namespace
}  // namespace tolvane::platform
