// The command lines, on any bytes split at NUL into arguments: the Linux program's options and
// the recorder's, and the saver's switch and window-handle argument as the system passes them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/program.h"
#include "platform/linux/command_line.h"
#include "platform/record/options.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Starts with one empty argument, so empty input still yields one. Each NUL opens another: "a",
// NUL, "b" gives two arguments, and a trailing NUL leaves an empty last one.
std::vector<std::string> Arguments(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  return args;
}

std::string Joined(const std::vector<std::string>& args) {
  std::string line;
  // The space depends on the line so far, so leading empty arguments vanish while inner ones leave
  // a double space: "/p", "", "42" becomes "/p  42".
  for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvane;
  using tolvane::fuzz::Require;
  const std::vector<std::string> args = Arguments(data, size);

  const cli::Invocation run = cli::ParseCommandLine(args);
  if (run.job == cli::Job::BadOptions) {
    Require(!run.error.empty() && run.error.find('\n') == std::string::npos,
            "bad options without exactly one line");
  } else {
    // Overrides are optional, so a range is checked only where a value was given.
    if (run.overrides.speed) Require(*run.overrides.speed >= 1 && *run.overrides.speed <= 9, "speed out of range");
    for (const auto& f : run.overrides.frequencies)
      if (f) Require(*f >= 0 && *f <= 9, "frequency out of range");
  }
  (void)cli::UnknownSwitchNote(args);

  const record::ParsedOptions parsed = record::ParseRecordOptions(run.args);
  // Comparing the two truth values with != demands exactly one of them: options without an error,
  // or an error without options.
  Require(parsed.options.has_value() != !parsed.error.empty(), "options and error both or neither");

  // The results of the two calls below are dropped; only a crash, an escaping exception or a
  // sanitizer report counts.
  const std::string line = Joined(args);
  (void)host::SwitchOf(line);
  (void)host::WindowHandleArgument(line);
  return 0;
}
