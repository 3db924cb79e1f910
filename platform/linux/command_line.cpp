/*
 * Turns the program's arguments into one Invocation: a job, settings overrides, a backend and the
 * arguments left over. ParseCommandLine looks for help and version first, then goes from left to
 * right and hands each argument to the idle, backend, run option or hack branch, or leaves it in
 * args. The job is settled only after the whole line is read, by the idle option if there was one,
 * otherwise by what is left in args. The first mistake ends parsing with BadOptions and a one-line
 * error.
 */
#include "platform/linux/command_line.h"

#include <array>
#include <optional>

#include "host/program.h"
#include "platform/common/shown_text.h"
#include "platform/common/whole_number.h"

namespace tolvane::cli {

namespace {

// The position is both the utensil's kind and its slot in SettingsOverrides::frequencies, so the
// order must follow UtensilKind. A name too few would leave a null pointer for RunOptionFor to
// compare with a string.
constexpr std::array<const char*, UtensilKindCount> FrequencyNames = {
    "spoon-stir", "spoon-smear", "shaker", "knife", "rolling-pin", "mixer", "spatula"};

// The xscreensaver hack's own options, which belong to the saver, not to the recorder.
bool IsHackOption(const std::string& name) {
  return name == "--root" || name == "-root" || name == "--window-id" || name == "-window-id";
}

// Recording options start with "--"; the saver's switches with "/" or one "-".
bool IsRecording(const std::vector<std::string>& args) {
  // The whole list is searched for hack options first, since "--root" would otherwise pass the
  // "--" test below and count as a recording.
  for (const std::string& a : args)
    if (IsHackOption(a.substr(0, a.find('=')))) return false;
  for (const std::string& a : args)
    if (a.rfind("--", 0) == 0) return true;
  return false;
}

// "--name" or "-name" without its dashes; empty for anything else.
std::string OptionName(const std::string& name) {
  // "-speed" and "--speed" both give "speed"; a lone "-" or "--" gives an empty name, which
  // matches no option.
  if (name.rfind("--", 0) == 0) return name.substr(2);
  if (name.size() > 1 && name[0] == '-') return name.substr(1);
  return {};
}

// The range includes both ends. Exactly one of the two pointers is set, and it points into the
// SettingsOverrides given to RunOptionFor, which must outlive this.
struct RunOption {
  int lo, hi;
  std::optional<int>* speed;
  std::optional<std::int32_t>* frequency;
};

std::optional<RunOption> RunOptionFor(const std::string& bare, SettingsOverrides& o) {
  if (bare == "speed") return RunOption{MinSpeed, MaxSpeed, &o.speed, nullptr};
  for (std::size_t k = 0; k < FrequencyNames.size(); ++k)
    if (bare == FrequencyNames[k]) return RunOption{MinFrequency, MaxFrequency, nullptr, &o.frequencies[k]};
  return std::nullopt;
}

std::optional<Backend> BackendNamed(const std::string& name) {
  if (name == "x11") return Backend::X11;
  if (name == "wayland") return Backend::Wayland;
  return std::nullopt;
}

Invocation JobAlone(Job job) {
  Invocation r;
  r.job = job;
  return r;
}

// --idle, --idle-enable and --idle-disable; its delay where it takes one.
bool IsIdleOption(const std::string& bare) { return bare == "idle" || bare == "idle-enable" || bare == "idle-disable"; }

}  // namespace

const char* FrequencyOptionName(int kind) { return FrequencyNames.at(static_cast<std::size_t>(kind)); }

Invocation ParseCommandLine(const std::vector<std::string>& args) {
  Invocation r;
  // Help and version win even over a bad option before them: "--speed 99 --help" gives Help.
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") return JobAlone(Job::Help);
    if (a == "--version") return JobAlone(Job::Version);
  }
  // The result still holds what was gathered before the mistake, so check job before using the
  // other fields.
  auto fail = [&](std::string line) {
    r.job = Job::BadOptions;
    r.error = "tolvane: " + platform::ShownText(line);
    return r;
  };
  std::optional<Job> idleJob;
  const std::string delayRange = "give a whole number of seconds from 1 to " + std::to_string(MaxIdleSeconds);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const auto eq = a.find('=');
    const std::string name = a.substr(0, eq);
    if (IsIdleOption(OptionName(name))) {
      const std::string bare = OptionName(name);
      if (idleJob) return fail(name + ": give one of --idle, --idle-enable and --idle-disable, once");
      idleJob = bare == "idle" ? Job::Idle : bare == "idle-enable" ? Job::IdleEnable : Job::IdleDisable;
      // --idle takes the next argument whatever it is; --idle-enable, whose delay is optional,
      // takes it only if it is a whole number from 0 up. Thanks to the wide upper limit,
      // "--idle-enable 100000" takes the number and gets the range message below; with 86400 as
      // the limit it would be left over as a stray argument.
      std::string value;
      if (eq != std::string::npos) {
        value = a.substr(eq + 1);
      } else if (bare == "idle" && i + 1 < args.size()) {
        value = args[++i];
      } else if (bare == "idle-enable" && i + 1 < args.size() && platform::WholeNumber(args[i + 1], 0, 1LL << 62)) {
        value = args[++i];
      }
      if (bare == "idle-disable" && eq != std::string::npos) return fail(name + " takes no value");
      if (bare == "idle" && value.empty() && eq == std::string::npos) return fail(name + " needs a delay, as in " + name + " 300");
      // Zero means that no delay was given, which the check below can never produce as it starts
      // at 1. "--idle-enable=" is not this case and fails that check.
      if (bare == "idle-enable" && value.empty() && eq == std::string::npos) {
        r.idleSeconds = 0;
        continue;
      }
      if (bare != "idle-disable") {
        const auto n = platform::WholeNumber(value, 1, MaxIdleSeconds);
        if (!n) return fail(name + " " + value + ": " + delayRange);
        r.idleSeconds = static_cast<int>(*n);
      }
    } else if (OptionName(name) == "backend") {
      if (eq == std::string::npos && i + 1 >= args.size()) return fail(name + " needs a value: x11 or wayland");
      const std::string value = eq != std::string::npos ? a.substr(eq + 1) : args[++i];
      const auto backend = BackendNamed(value);
      if (!backend) return fail(name + " " + value + ": give x11 or wayland");
      r.backend = *backend;
      // Each entry is complete in one argument. When an option is repeated, all its entries stay
      // in order and the last one decides the backend.
      r.runOptions.push_back("--backend=" + value);
    } else if (const auto option = RunOptionFor(OptionName(name), r.overrides)) {
      std::string value;
      if (eq != std::string::npos) {
        value = a.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return fail(name + " needs a value, as in " + name + " " + std::to_string(option->hi));
      }
      const auto n = platform::WholeNumber(value, option->lo, option->hi);
      if (!n)
        return fail(name + " " + value + ": give a whole number from " + std::to_string(option->lo) + " to " +
                    std::to_string(option->hi));
      if (option->speed) *option->speed = static_cast<int>(*n);
      if (option->frequency) *option->frequency = static_cast<std::int32_t>(*n);
      r.runOptions.push_back("--" + OptionName(name) + "=" + std::to_string(*n));
    } else if (IsHackOption(name) && eq != std::string::npos) {
      if (name == "--root" || name == "-root") return fail(name + " takes no value");
      // "--window-id=12" becomes "--window-id" and "12", just as if it had been typed with a
      // space.
      r.args.push_back(name);
      r.args.push_back(a.substr(eq + 1));
    } else {
      r.args.push_back(a);
    }
  }
  if (idleJob) {
    // The service starts the saver itself: only run options go with it.
    if (!r.args.empty()) return fail(r.args.front() + ": the idle service takes only run options (see --help)");
    if (*idleJob != Job::Idle && (!r.runOptions.empty() || r.backend != Backend::Default))
      return fail("--idle-enable and --idle-disable take no run options");
    r.job = *idleJob;
    return r;
  }
  // The run options are already out of args, so "--speed=5 /s" is judged by "/s" alone and gives
  // Saver, despite the two dashes of "--speed".
  r.job = IsRecording(r.args) ? Job::Record : Job::Saver;
  return r;
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string line;
  for (const std::string& p : parts) line += (line.empty() ? "" : separator) + p;
  return line;
}

std::string UnknownSwitchNote(const std::vector<std::string>& args) {
  const std::string line = Joined(args, " ");
  // The call to front() below needs an argument, so this relies on SwitchOf not answering Unknown
  // for an empty line.
  if (host::SwitchOf(line) != host::SaverSwitch::Unknown) return {};
  return "tolvane: \"" + platform::ShownText(args.front()) + "\" is not a switch, so nothing runs (/s, /c, /p ID, /a ID; see --help)";
}

std::string VersionText() { return std::string("tolvane ") + TOLVANE_VERSION + "\n"; }

}  // namespace tolvane::cli
