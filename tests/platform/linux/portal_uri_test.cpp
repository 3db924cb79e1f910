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
TEST(PortalFileTest, RemovesOnlyTheFreshScreenshotOfThisUser) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tolvane-portal-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::time_t askedAt = std::time(nullptr) - 1;
  auto make = [&](const char* name) {
    std::ofstream(dir / name) << "png";
    return (dir / name).string();
  };
  const std::string fresh = make("fresh.png");
  const std::string old = make("old.png");
  const timespec longAgo[2] = {{askedAt - 3600, 0}, {askedAt - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), longAgo, 0), 0);
  const std::string target = make("target.png");
  fs::create_symlink(target, dir / "link.png");
  const std::string twoNames = make("two.png");
  fs::create_hard_link(twoNames, dir / "other-name.png");
  fs::create_directory(dir / "folder.png");

  struct Case {
    std::string path;
    bool removed;
  };
  const Case cases[] = {
      {fresh, true},
      {old, false},                         // older than the request: the user's own
      {(dir / "link.png").string(), false},  // a link, and what it points at, stay
      {twoNames, false},                    // another name still holds it
      {(dir / "folder.png").string(), false},
      {(dir / "missing.png").string(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RemoveFreshScreenshot(c.path, askedAt), c.removed) << c.path;
    EXPECT_EQ(fs::exists(fs::symlink_status(c.path)), !c.removed && c.path.find("missing") == std::string::npos)
        << c.path;
  }
  EXPECT_TRUE(fs::exists(target));
  if (::geteuid() == 0) {  // another user's file, which only root can make here
    const std::string theirs = make("theirs.png");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(RemoveFreshScreenshot(theirs, askedAt));
    EXPECT_TRUE(fs::exists(theirs));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tolvane::platform
