/*
 * Checks how the program reads its command line: the parser picks a job, takes out the options
 * that tune a run and hands on the remaining words, while smaller helpers word the note on an
 * unknown switch, the help and the version. The parser tests are mostly tables that set argument
 * lists beside the expected result fields, so a new option form is usually a new row. Failure
 * messages carry arguments or expected text, because a loop over rows would otherwise not show
 * which one broke.
 */
#include "platform/linux/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/record/options.h"

namespace tolvane::cli {
namespace {

using Args = std::vector<std::string>;

struct JobCase {
  Args args;
  Job job;
  Args left;  // what the recorder or the saver gets
};

TEST(CommandLine, ChoosesTheJobAndPassesOnWhatIsLeft) {
  // Help and version win over the other words present, as /s --help gives Help. Options that tune
  // the run are dropped together with their values: /s -knife 0 leaves just /s. A window id stays,
  // but its = form is split, so --window-id=0x400002 becomes --window-id and 0x400002.
  const JobCase cases[] = {
      {{}, Job::Saver, {}},
      {{"/s"}, Job::Saver, {"/s"}},
      {{"-s"}, Job::Saver, {"-s"}},
      {{"/p", "0x1a00003"}, Job::Saver, {"/p", "0x1a00003"}},
      {{"/s", "--help"}, Job::Help, {}},
      {{"-h"}, Job::Help, {}},
      {{"--record", "x.webp", "--version"}, Job::Version, {}},
      {{"--record", "x.webp", "--seconds=2"}, Job::Record, {"--record", "x.webp", "--seconds=2"}},
      {{"--bogus"}, Job::Record, {"--bogus"}},  // the recorder names what it does not know
      {{"--root"}, Job::Saver, {"--root"}},
      {{"-root"}, Job::Saver, {"-root"}},
      {{"--window-id", "0x400002"}, Job::Saver, {"--window-id", "0x400002"}},
      {{"--window-id=0x400002"}, Job::Saver, {"--window-id", "0x400002"}},
      {{"-window-id=77", "--speed=3"}, Job::Saver, {"-window-id", "77"}},
      {{"--window-id="}, Job::Saver, {"--window-id", ""}},  // the hack says what is wrong with it
      {{"--speed", "3", "/s"}, Job::Saver, {"/s"}},
      {{"/s", "-knife", "0"}, Job::Saver, {"/s"}},
      {{"--record=a.webp", "--mixer=9"}, Job::Record, {"--record=a.webp"}},
      {{"--backend", "wayland", "/s"}, Job::Saver, {"/s"}},
      {{"/s", "-backend=x11"}, Job::Saver, {"/s"}},
  };
  for (const JobCase& c : cases) {
    const Invocation r = ParseCommandLine(c.args);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(r.job, c.job) << shown << r.error;
    // Leftover words are compared for these two jobs alone, so the empty lists in the Help and
    // Version rows claim nothing.
    if (r.job == Job::Saver || r.job == Job::Record) {
      EXPECT_EQ(r.args, c.left) << shown;
    }
  }
}

struct RunOptionCase {
  Args args;
  std::optional<int> speed;
  // Slots run in the order spoon-stir, spoon-smear, shaker, knife, rolling-pin, mixer, spatula. An
  // empty slot means the option was not given, which differs from an explicit 0.
  std::array<std::optional<std::int32_t>, UtensilKindCount> freqs;
};

TEST(CommandLine, RunOptionsInEveryFormSetTheirValues) {
  const std::optional<std::int32_t> no;
  const RunOptionCase cases[] = {
      {{"/s"}, std::nullopt, {no, no, no, no, no, no, no}},
      {{"--speed", "1"}, 1, {no, no, no, no, no, no, no}},
      {{"--speed=9"}, 9, {no, no, no, no, no, no, no}},
      {{"-speed", "5"}, 5, {no, no, no, no, no, no, no}},
      {{"--speed=2", "--speed", "7"}, 7, {no, no, no, no, no, no, no}},  // the last one counts
      {{"--spoon-stir", "0", "--spoon-smear=1", "-shaker", "2", "--knife", "3", "--rolling-pin=4",
        "--mixer", "8", "-spatula=9"},
       std::nullopt,
       {0, 1, 2, 3, 4, 8, 9}},
  };
  for (const RunOptionCase& c : cases) {
    const Invocation r = ParseCommandLine(c.args);
    // A rejected row ends the test here with the parser's own error, ahead of the value
    // comparisons.
    ASSERT_NE(r.job, Job::BadOptions) << r.error;
    EXPECT_EQ(r.overrides.speed, c.speed) << c.args.front();
    EXPECT_EQ(r.overrides.frequencies, c.freqs) << c.args.front();
  }
  // Ties each option name to its slot: the name for kind k comes without dashes, and its value
  // must land at index k, so names and kinds cannot drift apart.
  for (int k = 0; k < UtensilKindCount; ++k) {
    const Invocation r = ParseCommandLine({std::string("--") + FrequencyOptionName(k) + "=6"});
    EXPECT_EQ(r.overrides.frequencies[static_cast<std::size_t>(k)], 6) << FrequencyOptionName(k);
  }
}

struct BadCase {
  Args args;
  const char* says;
};

TEST(CommandLine, BadRunOptionsAndValuesGiveOneLine) {
  // The message repeats the option as typed, then the value after a space, even for the = form.
  // Control characters in a value come back as ?, so e, newline, /s is shown as e?/s and the
  // message keeps to one line. An empty value after = is reported as a bad value, while a missing
  // one gets its own wording.
  const BadCase cases[] = {
      {{"--speed", "0"}, "--speed 0: give a whole number from 1 to 9"},
      {{"--speed=10"}, "--speed 10: give a whole number from 1 to 9"},
      {{"--speed", "fast"}, "--speed fast: give a whole number from 1 to 9"},
      {{"--speed", "5.0"}, "--speed 5.0: give a whole number from 1 to 9"},
      {{"--speed", " 5"}, "--speed  5: give a whole number from 1 to 9"},
      {{"--speed="}, "--speed : give a whole number from 1 to 9"},
      {{"/s", "--speed"}, "--speed needs a value, as in --speed 9"},
      {{"--knife", "-1"}, "--knife -1: give a whole number from 0 to 9"},
      {{"--mixer=10"}, "--mixer 10: give a whole number from 0 to 9"},
      {{"--spatula", "+3"}, "--spatula +3: give a whole number from 0 to 9"},
      {{"-shaker"}, "-shaker needs a value, as in -shaker 9"},
      {{"--root=1"}, "--root takes no value"},
      {{"--knife=e\n/s"}, "--knife e?/s: give a whole number from 0 to 9"},
      {{"--speed", "\x1b[2J"}, "--speed ?[2J: give a whole number from 1 to 9"},
      {{"/s", "--backend"}, "--backend needs a value: x11 or wayland"},
      {{"--backend=gnome", "/s"}, "--backend gnome: give x11 or wayland"},
      {{"--backend", "Wayland"}, "--backend Wayland: give x11 or wayland"},
  };
  for (const BadCase& c : cases) {
    const Invocation r = ParseCommandLine(c.args);
    EXPECT_EQ(r.job, Job::BadOptions) << c.says;
    EXPECT_EQ(r.error, std::string("tolvane: ") + c.says);
  }
}

TEST(CommandLine, BackendIsTheLastOneNamedElseTheSessionChooses) {
  // Each row needs at least one argument, because the failure message calls front(), which is
  // undefined on an empty vector.
  const std::pair<Args, Backend> cases[] = {
      {{"/s"}, Backend::Default},
      {{"--backend", "x11", "/s"}, Backend::X11},
      {{"--backend=wayland"}, Backend::Wayland},
      {{"-backend", "wayland", "--backend=x11", "/c"}, Backend::X11},
  };
  for (const auto& [args, backend] : cases) EXPECT_EQ(ParseCommandLine(args).backend, backend) << args.front();
}

TEST(CommandLine, OnlySwitchesThatStartNothingGetANote) {
  // Letter case is ignored, as -S shows, and text may follow the letter, as in /c:42 and /saver.
  for (const Args& starts : {Args{}, Args{"/s"}, Args{"-S"}, Args{"/c:42"}, Args{"-p", "0x12"}, Args{"/a", "1"},
                             Args{"/saver"}})
    EXPECT_EQ(UnknownSwitchNote(starts), "") << (starts.empty() ? "" : starts.front());
  // A single leading slash or dash is required: --s has one dash too many and a bare s has none.
  for (const Args& nothing : {Args{"/x"}, Args{"-x"}, Args{"x"}, Args{"/"}, Args{"--s"}, Args{"s"}}) {
    const std::string note = UnknownSwitchNote(nothing);
    EXPECT_NE(note.find("\"" + nothing.front() + "\" is not a switch"), std::string::npos) << note;
    EXPECT_EQ(note.find('\n'), std::string::npos);
  }
}

TEST(CommandLine, HelpFitsEightyColumnsAndNamesEverything) {
  const std::string help = record::HelpText();
  std::istringstream lines(help);
  // The limit of 79 leaves the eightieth column free. size() counts bytes, so a non-ASCII
  // character in UTF-8 would count more than once.
  std::string line;
  while (std::getline(lines, line)) EXPECT_LE(line.size(), 79u) << line;
  // Items are matched word for word, so renaming a placeholder such as WxH in the help needs the
  // same change here.
  for (const char* item :
       {"/s", "/c", "/p ID", "/a ID", "-", "0x", "--root", "--window-id ID", "XSCREENSAVER_WINDOW",
        "--speed N", "--spoon-stir N", "--spoon-smear N", "--shaker N", "--knife N", "--rolling-pin N",
        "--mixer N", "--spatula N", "--record OUT", "--desktop IMAGE", "--size WxH", "--seconds S",
        "--frames N", "--seed N", "--cursor X,Y", "--preview", "--magnify K", "--backend x11|wayland", "--help", "--version", "--name=VALUE",
        "Quindle.ini", "Exit status", "130"})
    EXPECT_NE(help.find(item), std::string::npos) << item;
  // rfind from position 0 can match only at the start, making this a prefix test that leaves the
  // version number open.
  EXPECT_EQ(VersionText().rfind("tolvane ", 0), 0u);
}

}  // namespace
}  // namespace tolvane::cli
