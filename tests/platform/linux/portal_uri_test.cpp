#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tolvane::platform
