/*
 * Checks the text that sets the idle service to start with the session, and the reading of the
 * desktop's own delays. ServiceCommand builds the command, which AutostartEntry puts into a
 * desktop entry and SwayConfigWith into a sway config. The other tests compare delays in seconds,
 * parsed from GNOME's and Plasma's settings. Apart from the shipped entry, which is read from the
 * source tree, the inputs are strings in the tests.
 */
#include "platform/linux/idle/autostart.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tolvane::idle {
namespace {

TEST(IdleAutostart, TheCommandNamesTheProgramUnquotedOrNotAtAll) {
  EXPECT_EQ(ServiceCommand("tolvane", 240), "tolvane --idle 240");
  EXPECT_EQ(ServiceCommand("/opt/tolvane-2.0/bin/tolvane", 5), "/opt/tolvane-2.0/bin/tolvane --idle 5");
  // A path with a blank, $, ; or % gives no command at all, because the command is written without
  // quotes.
  for (const char* bad : {"", "/home/a b/tolvane", "/x/$(rm)/tolvane", "/x/t;ls", "/x/%f"})
    EXPECT_FALSE(ServiceCommand(bad, 5)) << bad;
}

// The package's entry is the one the command writes, with the delay set.
TEST(IdleAutostart, TheEntryIsTheShippedOneWithItsCommand) {
  std::ifstream in(std::string(TOLVANE_SOURCE_DIR) + "/platform/linux/install/tolvane-idle.desktop");
  std::stringstream shipped;
  shipped << in.rdbuf();
  // An empty text selects the built-in entry, so without this check an unreadable file would make
  // the last comparison compare that entry with itself.
  ASSERT_FALSE(shipped.str().empty());
  const std::string entry = AutostartEntry(shipped.str(), "tolvane --idle 60");
  EXPECT_NE(entry.find("\nExec=tolvane --idle 60\n"), std::string::npos) << entry;
  EXPECT_EQ(entry.find("--idle 240"), std::string::npos) << entry;
  EXPECT_EQ(AutostartEntry("", "tolvane --idle 60"), entry) << "the built-in entry differs from the shipped one";
}

TEST(IdleAutostart, SwayLinesAreAddedOnceAndRemovedWithoutTouchingTheRest) {
  const std::string config = "output * bg #336699 solid_color\nexec swayidle -w\n";
  const std::string with = SwayConfigWith(config, "tolvane --idle 60");
  // The config already ends in a newline, so the added one leaves a blank line before the block.
  // SwayConfigWithout must take it away again to give back the exact text.
  EXPECT_EQ(with.substr(0, config.size() + 1), config + "\n");
  EXPECT_NE(with.find("\nexec tolvane --idle 60\n"), std::string::npos);
  const std::string again = SwayConfigWith(with, "tolvane --idle 90");
  EXPECT_EQ(again.find("--idle 60"), std::string::npos) << again;
  // Equal first and last positions mean the mark is not there twice: a second call replaces the
  // block.
  EXPECT_EQ(again.find("# tolvane-idle"), again.rfind("# tolvane-idle")) << again;
  EXPECT_EQ(SwayConfigWithout(again), config);
  EXPECT_EQ(SwayConfigWithout(config), config);
  EXPECT_EQ(SwayConfigWith("", "tolvane --idle 5").front(), '#');
}

}  // namespace
}  // namespace tolvane::idle

namespace tolvane::idle {
namespace {

// --idle-enable's word where the desktop blanks or locks before the saver would come.
TEST(IdleAutostart, TheDesktopsOwnDelayIsNamedOnlyWhereItComesFirst) {
  EXPECT_EQ(DesktopDelayNote(240, 300, "GNOME's Screen Blank"), "");
  // A desktop delay of 0 means it never blanks, not that it blanks at once.
  EXPECT_EQ(DesktopDelayNote(600, 0, "GNOME's Screen Blank"), "") << "blank off";
  // A tie counts as the desktop coming first.
  EXPECT_NE(DesktopDelayNote(300, 300, "GNOME's Screen Blank").find("after 300 s, before the saver's 300 s"), std::string::npos);
  EXPECT_EQ(GsettingsSeconds("uint32 300\n"), 300);
  EXPECT_EQ(GsettingsSeconds("uint32 0\n"), 0);
  for (const char* bad : {"", "300", "int32 -1", "uint32 x", "No such schema"}) EXPECT_FALSE(GsettingsSeconds(bad)) << bad;
  EXPECT_EQ(KdeLockSeconds(""), 300) << "Plasma's default: 5 minutes";
  // Plasma's Timeout is in minutes: 10 * 60 = 600 s.
  EXPECT_EQ(KdeLockSeconds("[Daemon]\r\nTimeout=10\r\n"), 600);
  // Only the [Daemon] group counts, and locking turned off gives nullopt, not 0.
  EXPECT_EQ(KdeLockSeconds("[Greeter]\nTimeout=1\n[Daemon]\nAutolock=false\nTimeout=10\n"), std::nullopt);
  EXPECT_EQ(KdeLockSeconds("[Other]\nTimeout=1\n"), 300);
  EXPECT_EQ(KdeLockSeconds("[Daemon]\nTimeout=soon\n"), 300);
}

}  // namespace
}  // namespace tolvane::idle
