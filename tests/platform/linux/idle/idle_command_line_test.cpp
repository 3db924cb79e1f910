/*
 * Runs tables of command lines through ParseCommandLine and checks the job, the delay in seconds
 * and the options passed on. The first table holds accepted lines, the second refused ones, which
 * must give BadOptions and a one-line error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/command_line.h"

namespace tolvane::cli {
namespace {

using Args = std::vector<std::string>;

// The idle jobs, their delay, and the run options handed to the saver in the form it reads.
TEST(IdleCommandLine, ChoosesTheIdleJobsWithTheirDelayAndTheSaversRunOptions) {
  struct Case {
    Args args;
    Job job;
    int seconds;
    Args runOptions;
  };
  // The longest delay is a day, 86400 s. A delay of 0 here means none was given. Run options come
  // out as --name=value, however they were typed: "--speed", "7" becomes "--speed=7".
  const Case cases[] = {
      {{"--idle", "300"}, Job::Idle, 300, {}},
      {{"--idle=2", "--speed", "7", "-knife=0"}, Job::Idle, 2, {"--speed=7", "--knife=0"}},
      {{"--backend", "x11", "--idle", "86400"}, Job::Idle, 86400, {"--backend=x11"}},
      {{"--idle-enable"}, Job::IdleEnable, 0, {}},
      {{"--idle-enable", "600"}, Job::IdleEnable, 600, {}},
      {{"-idle-enable=5"}, Job::IdleEnable, 5, {}},
      {{"--idle-disable"}, Job::IdleDisable, 0, {}},
  };
  for (const Case& c : cases) {
    const Invocation r = ParseCommandLine(c.args);
    EXPECT_EQ(r.job, c.job) << c.args.front() << " " << r.error;
    EXPECT_EQ(r.idleSeconds, c.seconds) << c.args.front();
    // Run options are compared for the Idle job alone; the empty lists in the other rows are not
    // checked.
    if (c.job == Job::Idle) {
      EXPECT_EQ(r.runOptions, c.runOptions) << c.args.front();
    }
  }
}

TEST(IdleCommandLine, BadDelaysAndMixturesGiveOneLine) {
  // A written 0 is refused, unlike a delay left out. "--idle=" does not take its value from the
  // next argument, and a bad saver option such as speed 12 is refused here already.
  const Args cases[] = {
      {"--idle"},
      {"--idle", "0"},
      {"--idle", "86401"},
      {"--idle", "soon"},
      {"--idle=", "5"},
      {"--idle", "5", "/s"},
      {"--idle", "5", "--record", "a.webp"},
      {"--idle", "5", "--idle-disable"},
      {"--idle-enable", "0"},
      {"--idle-enable", "5", "--speed", "3"},
      {"--idle-disable=1"},
      {"--idle", "5", "--speed", "12"},
  };
  for (const Args& args : cases) {
    const Invocation r = ParseCommandLine(args);
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_EQ(r.job, Job::BadOptions) << shown;
    EXPECT_TRUE(r.error.starts_with("tolvane: ")) << shown << r.error;
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace tolvane::cli
