// `tolvane --record OUT ...`: options in, a finished recording and a one-line summary out.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tolvane::record {

struct CommandContext {
  platform::SettingsStore& settings;
  std::ostream& out;  // the summary
  std::ostream& err;  // messages and the progress bar
  bool progressBar = false;  // standard error is a terminal
  std::function<std::uint32_t()> clockSeed;  // the seed when none is given
  const volatile std::sig_atomic_t* interrupted = nullptr;  // set by a signal handler
  // Called just before the output is made: until then an interruption has nothing to clean up
  // and may end the process at once; from then on it must leave that to the run.
  std::function<void()> outputOpening;
};

// Exit status: 0 recorded, 1 failed while recording or writing, 2 bad options or picture,
// 130 interrupted.
int RecordCommand(const std::vector<std::string>& args, CommandContext& context);

}  // namespace tolvane::record
