// The Linux program's command line: which job it asks for, the run options that stand in for
// the stored speed and frequencies, and the arguments left for the recorder or the saver.
#pragma once

#include <string>
#include <vector>

#include "engine/settings_override.h"

namespace tolvane::cli {

enum class Job { Help, Version, Record, Saver, BadOptions,
                 Idle,          // --idle SECONDS: the idle service
                 IdleEnable,    // --idle-enable [SECONDS]
                 IdleDisable };  // --idle-disable

// The display backend a run asks for with --backend; Default leaves it to the session.
enum class Backend { Default, X11, Wayland };

struct Invocation {
  Job job = Job::Saver;
  // For the recorder or the saver: the run options taken out, and the hack's "--window-id=ID"
  // split into "--window-id" "ID".
  std::vector<std::string> args;
  SettingsOverrides overrides;
  Backend backend = Backend::Default;
  std::string error;  // BadOptions: one line, program name first
  // Idle and IdleEnable: the delay; Idle also the run options as given ("--speed=5"), for the
  // saver it starts.
  int idleSeconds = 0;
  std::vector<std::string> runOptions;
};

// The longest delay the idle service takes: a day.
constexpr int MaxIdleSeconds = 86400;

// Parses the arguments after the program name. Run options: --speed N (1 to 9) and one per
// utensil (0 to 9), with one dash or two, as "--name N" or "--name=N"; and --backend x11|wayland.
Invocation ParseCommandLine(const std::vector<std::string>& args);

// The run option of a utensil, indexed by UtensilKind, without its dashes: "spoon-stir", ...
const char* FrequencyOptionName(int kind);

// The line for a switch that starts nothing (the saver's rule: the first two characters must
// be "/" or "-" and one of c, p, a, s); empty for every switch that starts a mode.
std::string UnknownSwitchNote(const std::vector<std::string>& args);

std::string VersionText();

// The parts with `separator` between them: the arguments as the saver's command line (" ").
std::string Joined(const std::vector<std::string>& parts, const char* separator);

}  // namespace tolvane::cli
