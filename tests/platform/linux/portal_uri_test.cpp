#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/portal_screenshot.h"

namespace tolvane::platform {
namespace {

// What the desktop portal's screenshot answers, and the file we read for it.
TEST(PortalUriTest, LocalPathsOfScreenshotUris) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"file:///tmp/out.png", "/tmp/out.png"},
      {"file:///home/ann/Pictures/Screenshot%20from%202026-12-25%2007-51-00.png",
       "/home/ann/Pictures/Screenshot from 2026-12-25 07-51-00.png"},
      {"file:///home/ann/Bilder/%C3%BCber.png", "/home/ann/Bilder/\xC3\xBC" "ber.png"},
      {"file:///tmp/100%25.png", "/tmp/100%.png"},
      // A broken escape is kept as it is, never read past the end.
      {"file:///tmp/a%zz.png", "/tmp/a%zz.png"},
      {"file:///tmp/a%2", "/tmp/a%2"},
      {"https://example.org/out.png", std::nullopt},
      {"/tmp/out.png", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(LocalPathOfUri(c.uri), c.path) << c.uri;
}

// Only the file the portal made for this request goes; whatever else a portal may name stays.
TEST(PortalFileTest, OnlyAFileMadeSinceTheRequestOfThisUserIsRemoved) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tolvane-portal-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto make = [&](const char* name) {
    std::ofstream(dir / name) << "png";
    return (dir / name).string();
  };
  const std::string before = make("saved-a-moment-before.png");
  ::usleep(20000);  // past the file system's coarse clock
  timespec askedAt{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &askedAt);
  const std::string fresh = make("fresh.png");
  const std::string touched = make("touched-back.png");
  const timespec longAgo[2] = {{askedAt.tv_sec - 3600, 0}, {askedAt.tv_sec - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, touched.c_str(), longAgo, 0), 0);
  const std::string target = make("target.png");
  fs::create_symlink(target, dir / "link.png");
  const std::string twoNames = make("two.png");
  fs::create_hard_link(twoNames, dir / "other-name.png");
  fs::create_directory(dir / "folder.png");

  struct Case {
    std::string path;
    bool fresh;
  };
  const Case cases[] = {
      {fresh, true},
      {before, false},                       // the user's own, saved just before the request
      {touched, false},                      // written long ago by what its time says
      {(dir / "link.png").string(), false},  // a link, and what it points at, stay
      {twoNames, false},                     // another name still holds it
      {(dir / "folder.png").string(), false},
      {(dir / "missing.png").string(), false},
  };
  for (const Case& c : cases) {
    const auto id = FreshFile(c.path, askedAt);
    EXPECT_EQ(id.has_value(), c.fresh) << c.path;
    if (id) {
      EXPECT_TRUE(RemoveFreshFile(c.path, *id, askedAt)) << c.path;
    }
    EXPECT_EQ(fs::exists(fs::symlink_status(c.path)), !c.fresh && c.path.find("missing") == std::string::npos)
        << c.path;
  }
  EXPECT_TRUE(fs::exists(target));
  // Another file put in its place since it was looked at is not the one to remove.
  const std::string swapped = make("swapped.png");
  const auto id = FreshFile(swapped, askedAt);
  ASSERT_TRUE(id);
  fs::rename(make("swapped-new.png"), swapped);
  EXPECT_FALSE(RemoveFreshFile(swapped, *id, askedAt));
  EXPECT_TRUE(fs::exists(swapped));
  if (::geteuid() == 0) {  // another user's file, which only root can make here
    const std::string theirs = make("theirs.png");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(FreshFile(theirs, askedAt));
  }
  fs::remove_all(dir);
}

// A portal's file is read only where portals put screenshots: the temporary folder, the
// pictures folder (from user-dirs.dirs) and its Screenshots folder.
TEST(PortalFileTest, OnlyTheFoldersWherePortalsPutScreenshotsCount) {
  namespace fs = std::filesystem;
  const fs::path home = fs::temp_directory_path() / ("tolvane-home-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home / ".config");
  fs::create_directories(home / "Bilder" / "Screenshots");
  std::ofstream(home / ".config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                      << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  fs::create_directory_symlink(home / "Bilder", home / "link-to-pictures");
  auto saved = [](const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto oldHome = saved("HOME"), oldConfig = saved("XDG_CONFIG_HOME"), oldTmp = saved("TMPDIR");
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  setenv("TMPDIR", "/tmp", 1);
  const auto places = ScreenshotPlaces();
  for (auto [name, value] : {std::pair{"HOME", oldHome}, {"XDG_CONFIG_HOME", oldConfig}, {"TMPDIR", oldTmp}}) {
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  struct Case {
    std::string path;
    bool inPlace;
  };
  const Case cases[] = {
      {"/tmp/out.png", true},
      {(home / "Bilder" / "Screenshot from 2027-01-03 21-00-00.png").string(), true},
      {(home / "Bilder" / "Screenshots" / "Screenshot.png").string(), true},
      {(home / "link-to-pictures" / "Screenshot.png").string(), true},  // the same folder
      {(home / "Documents" / "notes.txt").string(), false},
      {(home / "Bilder" / "Holidays" / "beach.png").string(), false},
      {(home / ".bashrc").string(), false},
      {"/tmp/../etc/passwd", false},
      {"/tmp/sub/out.png", false},
      {"tmp/out.png", false},
      {"/tmp/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(InScreenshotPlace(c.path, places), c.inPlace) << c.path;
  fs::remove_all(home);
}

}  // namespace
}  // namespace tolvane::platform
