// The Linux program: the recorder, the help text, and the screen saver itself on the Qt backend
// (when the build has it).
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "engine/settings_override.h"
#include "platform/common/ini_store.h"
#include "platform/linux/command_line.h"
#include "platform/record/options.h"
#include "platform/record/record_command.h"
#ifdef TOLVANE_HAVE_QT
#include "platform/qt/qt_program.h"
#endif
#ifdef TOLVANE_HAVE_WAYLAND
#include "platform/wayland/wayland_program.h"
#endif

namespace {

volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

int Record(const tolvane::cli::Invocation& run) {
  // A closed terminal (SIGHUP) ends a recording as Ctrl+C does: nothing half-written stays.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, OnInterrupt);
  tolvane::platform::IniFileStore stored(tolvane::platform::UserConfigDirectory(),
                                         [](const std::string& line) { std::cerr << line << "\n"; });
  tolvane::OverriddenSettingsStore settings(stored, run.overrides);
  tolvane::record::CommandContext context{settings, std::cout, std::cerr, false, nullptr, nullptr};
  context.progressBar = ::isatty(STDERR_FILENO) == 1;
  context.clockSeed = [] {
    const auto ticks = std::chrono::system_clock::now().time_since_epoch().count();
    return static_cast<std::uint32_t>(ticks ^ (ticks >> 32));
  };
  context.interrupted = &interrupted;
  return tolvane::record::RecordCommand(run.args, context);
}

int RunSaver(const char* programName, const tolvane::cli::Invocation& run) {
#ifdef TOLVANE_HAVE_WAYLAND
  if (const auto status = tolvane::platform::wl::RunOnWayland(run)) return *status;
#else
  if (run.backend == tolvane::cli::Backend::Wayland) return std::cerr << "tolvane: this build has no Wayland backend\n", 1;
#endif
#ifdef TOLVANE_HAVE_QT
  tolvane::platform::qt::QtRun qtRun{programName, run.args, run.overrides, {}};
  // Only on a terminal: a saver started by the system has nobody to read it.
  if (::isatty(STDERR_FILENO) == 1) qtRun.unknownSwitchNote = tolvane::cli::UnknownSwitchNote(run.args);
  return tolvane::platform::qt::RunQtProgram(qtRun);
#else
  (void)programName, (void)run;
  std::cerr << "tolvane: this build has no display backend; record the saver instead with "
               "--record OUT (see --help)\n";
  return 1;
#endif
}

int Dispatch(int argc, char** argv) {
  const tolvane::cli::Invocation run = tolvane::cli::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (run.job) {
    case tolvane::cli::Job::Help:
      std::cout << tolvane::record::HelpText();
      return 0;
    case tolvane::cli::Job::Version:
      std::cout << tolvane::cli::VersionText();
      return 0;
    case tolvane::cli::Job::BadOptions:
      std::cerr << run.error << "\n";
      return 2;
    case tolvane::cli::Job::Record:
      return Record(run);
    case tolvane::cli::Job::Saver:
      break;
  }
  return RunSaver(argc > 0 ? argv[0] : "tolvane", run);
}

}  // namespace

int main(int argc, char** argv) { return Dispatch(argc, argv); }
