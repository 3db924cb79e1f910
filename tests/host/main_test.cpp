/*
 * Runs the program's start-up against a simulated platform and checks which mode a command line
 * leads to, how the window handle is read from it and when another running instance stops the
 * start. Tests that need to see what was started build a Program and call Main, then look at its
 * cfg and svr; those that need the exit code call RunProgram. The rest is read from what the
 * simulator recorded: password changes, errors, its log and the window on top.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

#include "config/tolvane_cfg.h"
#include "host/program.h"
#include "host/tolvane_svr.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/fake_utensils.h"

namespace tolvane::host {
namespace {

using platform::sim::SimPlatform;

enum class Mode { Configure, FullScreen, Preview, Password, Nothing };

struct SwitchCase {
  const char* commandLine;
  Mode mode;
};

// Works out the mode from its traces. The order matters: a CreateForm entry does not say which
// form was made, so it can stand for the preview only after cfg, svr and the password changes have
// been ruled out.
Mode ModeStarted(SimPlatform& sim, Program& program) {
  if (program.cfg) return Mode::Configure;
  if (program.svr) return Mode::FullScreen;
  if (!sim.passwordChanges.empty()) return Mode::Password;
  for (const auto& line : sim.Log())
    if (line.rfind("CreateForm", 0) == 0) return Mode::Preview;
  return Mode::Nothing;
}

class SwitchTable : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchTable, OnlyTheFirstTwoCharactersInEitherCaseChooseTheMode) {
  SimPlatform sim;
  const Hwnd preview = sim.CreateForeignWindow("Display Properties Preview", 152, 112);
  std::string line = GetParam().commandLine;
  // The hex placeholder is handled first, because the plain search would also match the {h} inside
  // it and leave 0x in front of a decimal number.
  if (const auto at = line.find("0x{h}"); at != std::string::npos) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(preview));
    line.replace(at, 5, hex);
  }
  if (line.find("{h}") != std::string::npos) line.replace(line.find("{h}"), 3, std::to_string(preview));
  sim.SetCommandLine(line);
  sim.SetTimeLimit(sim.Now() + 100);  // the preview runs until its window goes
  Program program(sim.platform(), testing::IdleUtensils());
  Main(program);
  EXPECT_EQ(ModeStarted(sim, program), GetParam().mode) << "command line \"" << line << "\"";
}

// What follows the second character does not affect the choice, so /saver and /S:0 both start full
// screen, but preview still needs a handle and a bare /p starts nothing. "--s" fails because its
// second character is a dash, and "s" because it lacks the leading sign.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, SwitchTable,
    ::testing::Values(SwitchCase{"", Mode::Configure}, SwitchCase{"/s", Mode::FullScreen},
                      SwitchCase{"/S", Mode::FullScreen}, SwitchCase{"/S:0", Mode::FullScreen},
                      SwitchCase{"/saver", Mode::FullScreen}, SwitchCase{"/c", Mode::Configure},
                      SwitchCase{"/C", Mode::Configure}, SwitchCase{"/c:42", Mode::Configure},
                      SwitchCase{"/a 42", Mode::Password}, SwitchCase{"/A:42", Mode::Password},
                      SwitchCase{"/p {h}", Mode::Preview}, SwitchCase{"/P {h}", Mode::Preview},
                      SwitchCase{"/p", Mode::Nothing}, SwitchCase{"-s", Mode::FullScreen},
                      SwitchCase{"-S", Mode::FullScreen}, SwitchCase{"-c", Mode::Configure},
                      SwitchCase{"-a 42", Mode::Password}, SwitchCase{"-p {h}", Mode::Preview},
                      SwitchCase{"/p 0x{h}", Mode::Preview}, SwitchCase{"-x", Mode::Nothing},
                      SwitchCase{"--s", Mode::Nothing}, SwitchCase{"s", Mode::Nothing},
                      SwitchCase{"x", Mode::Nothing}, SwitchCase{"/", Mode::Nothing},
                      SwitchCase{"-", Mode::Nothing}, SwitchCase{"/x", Mode::Nothing}));

// Whether the third character is a space or a colon makes no difference. For "/a   42" two spaces
// remain after the cut, and they must not reach the password call either.
TEST(ChangePassword, DropsExactlyThreeCharactersBeforeTheHandle) {
  for (const char* line : {"/a 42", "/a:42", "/A 42 ", "/a   42"}) {
    SimPlatform sim;
    sim.SetCommandLine(line);
    EXPECT_EQ(RunProgram(sim.platform(), testing::IdleUtensils()), 0);
    ASSERT_EQ(sim.passwordChanges.size(), 1u) << line;
    EXPECT_EQ(sim.passwordChanges[0], "SCRSAVE 42") << line;
    EXPECT_EQ(sim.LoadedForms(), 0);
  }
}

// Hex digits are taken as a 32-bit pattern, so 0xffffffff is -1 and 0x80000000 is the smallest
// int32, while 0x100000000 needs a 33rd bit and is refused. Signs and blanks around the prefix are
// refused too. A handle of 0 is a value, distinct from no handle.
TEST(WindowHandleArgument, ParsesHexHandlesAsXToolsPrintThem) {
  struct Case {
    const char* line;
    std::optional<std::int32_t> handle;
  };
  for (const Case& c : {Case{"/p 0x1a00003", 0x1a00003}, Case{"/p 0X1A00003", 0x1a00003},
                        Case{"-p 0x1a00003 ", 0x1a00003}, Case{"/p:0x7fffffff", 0x7fffffff},
                        Case{"/p 0xffffffff", -1}, Case{"/p 0x80000000", INT32_MIN}, Case{"/p 0x0", 0},
                        Case{"/p 0x", std::nullopt}, Case{"/p 0x1g", std::nullopt},
                        Case{"/p 0x100000000", std::nullopt}, Case{"/p -0x5", std::nullopt},
                        Case{"/p 0x-5", std::nullopt}, Case{"/p 0x 5", std::nullopt},
                        Case{"/p 0x+5", std::nullopt}})
    EXPECT_EQ(WindowHandleArgument(c.line), c.handle) << c.line;
}

// Unlike hex, decimal may carry a minus sign and must fit a signed 32-bit number: 2147483647
// passes and 2147483648 does not. Lines shorter than the three dropped characters give nothing.
TEST(WindowHandleArgument, ParsesTheDecimalHandleOrNothing) {
  EXPECT_EQ(WindowHandleArgument("/p 42"), 42);
  EXPECT_EQ(WindowHandleArgument("/p:42"), 42);
  EXPECT_EQ(WindowHandleArgument("/p  7 "), 7);
  EXPECT_EQ(WindowHandleArgument("/p -5"), -5);
  EXPECT_EQ(WindowHandleArgument("/p 2147483647"), 2147483647);
  // The cut removes "/p4" and leaves "2".
  EXPECT_EQ(WindowHandleArgument("/p42"), 2);  // three characters go, whatever they are
  for (const char* bad : {"", "/p", "/p ", "/p    ", "/p x", "/p 12ab", "/p 99999999999",
                          "/p 2147483648", "/p -", "/p 1 2"})
    EXPECT_FALSE(WindowHandleArgument(bad).has_value()) << bad;
}

// A missing or unreadable handle must fail before anything happens: one error that names the
// expected argument, a nonzero exit code, no password change and no form. 4294967296 is 2 to the
// 32nd, too large for a handle.
TEST(BadHandle, PreviewAndPasswordModesReportItAndEndWithNoWindow) {
  for (const char* line : {"/p", "/p nothing", "/a", "/a 12x", "/P 4294967296"}) {
    SimPlatform sim;
    sim.SetCommandLine(line);
    EXPECT_NE(RunProgram(sim.platform(), testing::IdleUtensils()), 0) << line;
    ASSERT_EQ(sim.Errors().size(), 1u) << line;
    EXPECT_NE(sim.Errors()[0].find("<window handle>"), std::string::npos) << sim.Errors()[0];
    EXPECT_TRUE(sim.passwordChanges.empty());
    for (const auto& entry : sim.Log()) EXPECT_EQ(entry.rfind("CreateForm", 0), std::string::npos);
  }
}

// The open dialog is recognised by its title and also takes precedence over /s: the saver does not
// start and the dialog comes to the front instead.
TEST(SingleInstance, AConfigureStartRaisesAnOpenDialog) {
  SimPlatform sim;
  const Hwnd dialog = sim.CreateForeignWindow("Tolvane Configure");
  for (const char* line : {"/c", "", "/s"}) {
    sim.SetCommandLine(line);
    Program program(sim.platform(), testing::IdleUtensils());
    Main(program);
    EXPECT_FALSE(program.cfg) << line;
    EXPECT_FALSE(program.svr) << line;
    EXPECT_EQ(sim.TopWindow(), dialog);
    EXPECT_EQ(sim.Foreground(), dialog);
  }
}

TEST(SingleInstance, ASecondSaverStartsNothingAndRaisesNothing) {
  SimPlatform sim;
  sim.CreateForeignWindow("Tolvane Screen Saver");
  sim.SetCommandLine("/s");
  // Clears the entries left by the set-up, so that an empty log at the end shows that Main itself
  // did nothing the simulator records.
  sim.ClearLog();
  Program program(sim.platform(), testing::IdleUtensils());
  Main(program);
  EXPECT_FALSE(program.svr);
  EXPECT_TRUE(sim.Log().empty());
}

// Both titles that stop the other modes are present, yet the password change goes through and no
// window is raised, so TopWindow stays 0.
TEST(SingleInstance, PreviewAndPasswordModesNeverLookForOtherInstances) {
  SimPlatform sim;
  sim.CreateForeignWindow("Tolvane Configure");
  sim.CreateForeignWindow("Tolvane Screen Saver");
  sim.SetCommandLine("/a 9");
  Program program(sim.platform(), testing::IdleUtensils());
  Main(program);
  EXPECT_EQ(sim.passwordChanges.size(), 1u);
  EXPECT_EQ(sim.TopWindow(), 0);
}

}  // namespace
}  // namespace tolvane::host
