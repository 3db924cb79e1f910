#include "platform/linux/idle/autostart.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tolvane::idle {
namespace {

TEST(IdleAutostart, TheCommandNamesTheProgramUnquotedOrNotAtAll) {
  EXPECT_EQ(ServiceCommand("tolvane", 240), "tolvane --idle 240");
  EXPECT_EQ(ServiceCommand("/opt/tolvane-2.0/bin/tolvane", 5), "/opt/tolvane-2.0/bin/tolvane --idle 5");
  for (const char* bad : {"", "/home/a b/tolvane", "/x/$(rm)/tolvane", "/x/t;ls", "/x/%f"})
    EXPECT_FALSE(ServiceCommand(bad, 5)) << bad;
}

// The package's entry is the one the command writes, with the delay set.
TEST(IdleAutostart, TheEntryIsTheShippedOneWithItsCommand) {
  std::ifstream in(std::string(TOLVANE_SOURCE_DIR) + "/platform/linux/install/tolvane-idle.desktop");
  std::stringstream shipped;
  shipped << in.rdbuf();
  ASSERT_FALSE(shipped.str().empty());
  const std::string entry = AutostartEntry(shipped.str(), "tolvane --idle 60");
  EXPECT_NE(entry.find("\nExec=tolvane --idle 60\n"), std::string::npos) << entry;
  EXPECT_EQ(entry.find("--idle 240"), std::string::npos) << entry;
  EXPECT_EQ(AutostartEntry("", "tolvane --idle 60"), entry) << "the built-in entry differs from the shipped one";
}

TEST(IdleAutostart, SwayLinesAreAddedOnceAndRemovedWithoutTouchingTheRest) {
  const std::string config = "output * bg #336699 solid_color\nexec swayidle -w\n";
  const std::string with = SwayConfigWith(config, "tolvane --idle 60");
  EXPECT_EQ(with.substr(0, config.size() + 1), config + "\n");
  EXPECT_NE(with.find("\nexec tolvane --idle 60\n"), std::string::npos);
  const std::string again = SwayConfigWith(with, "tolvane --idle 90");
  EXPECT_EQ(again.find("--idle 60"), std::string::npos) << again;
  EXPECT_EQ(again.find("# tolvane-idle"), again.rfind("# tolvane-idle")) << again;
  EXPECT_EQ(SwayConfigWithout(again), config);
  EXPECT_EQ(SwayConfigWithout(config), config);
  EXPECT_EQ(SwayConfigWith("", "tolvane --idle 5").front(), '#');
}

}  // namespace
}  // namespace tolvane::idle
