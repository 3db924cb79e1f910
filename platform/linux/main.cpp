// The Linux program: the recorder, the help text, the screen saver itself on xcb alone, and its
// dialog on Qt (when the build has them).
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "engine/settings_override.h"
#include "platform/linux/ini_store.h"
#include "platform/linux/command_line.h"
#ifdef TOLVANE_HAVE_IDLE
#include "platform/linux/idle/autostart.h"
#include "platform/linux/idle/idle_service.h"
#include "platform/linux/idle/idle_switch.h"
#endif
#include "platform/record/options.h"
#include "platform/record/record_command.h"
#ifdef TOLVANE_HAVE_XCB
#include "platform/xcb/xcb_program.h"
#endif
#ifdef TOLVANE_HAVE_WAYLAND
#include "platform/wayland_saver/wayland_program.h"
#endif

namespace {

volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t outputMade = 0;

// Before the output exists nothing needs cleaning up, so the run ends at once, wherever it is
// (reading a large picture, say); afterwards the recording stops at its
// next frame and removes what it wrote.
void OnInterrupt(int) {
  if (outputMade == 0) {
    constexpr char line[] = "tolvane: interrupted; nothing written\n";
    [[maybe_unused]] const auto n = ::write(STDERR_FILENO, line, sizeof line - 1);
    ::_exit(130);
  }
  interrupted = 1;
}

// A reader that went away stops a recording as SIGTERM does; once the recording is complete,
// a summary nobody reads is no failure.
void OnBrokenPipe(int) { interrupted = 1; }

int Record(const tolvane::cli::Invocation& run) {
  // A closed terminal (SIGHUP) ends a recording as Ctrl+C does: nothing half-written stays.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, OnInterrupt);
  std::signal(SIGPIPE, OnBrokenPipe);
  tolvane::platform::IniFileStore stored(tolvane::platform::UserConfigDirectory(),
                                         [](const std::string& line) { std::cerr << line << "\n"; });
  tolvane::OverriddenSettingsStore settings(stored, run.overrides);
  tolvane::record::CommandContext context{settings, std::cout, std::cerr, false, nullptr, nullptr, {}};
  context.progressBar = ::isatty(STDERR_FILENO) == 1;
  context.clockSeed = [] {
    const auto ticks = std::chrono::system_clock::now().time_since_epoch().count();
    return static_cast<std::uint32_t>(ticks ^ (ticks >> 32));
  };
  context.interrupted = &interrupted;
  context.outputOpening = [] { outputMade = 1; };
  return tolvane::record::RecordCommand(run.args, context);
}

// The dialog's program: beside this one (the build tree), else where the install puts it.
// Replaces this process, so that its status and signals are the program's own. It gets the
// arguments without the run options, which the dialog does not take.
int StartDialog(const char* programName, const std::vector<std::string>& args) {
#ifdef TOLVANE_DIALOG
  std::vector<char*> argv{const_cast<char*>(programName)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  for (const std::filesystem::path& dialog : {self.parent_path() / "tolvane-dialog", self.parent_path() / TOLVANE_DIALOG}) {
    ::execv(dialog.c_str(), argv.data());
    if (errno != ENOENT) {
      std::cerr << "tolvane: cannot start the settings dialog " << dialog << ": " << std::strerror(errno) << "\n";
      return 1;
    }
  }
  std::cerr << "tolvane: the settings dialog is not installed (" << (self.parent_path() / TOLVANE_DIALOG) << ")\n";
  return 1;
#else
  (void)programName, (void)args;
#endif
  std::cerr << "tolvane: this build has no settings dialog; record the saver instead with "
               "--record OUT (see --help)\n";
  return 1;
}

int RunSaver(const char* programName, const tolvane::cli::Invocation& run) {
#ifdef TOLVANE_HAVE_WAYLAND
  if (const auto status = tolvane::platform::wl::RunOnWayland(run)) return *status;
#else
  if (run.backend == tolvane::cli::Backend::Wayland) return std::cerr << "tolvane: this build has no Wayland backend\n", 1;
#endif
#ifdef TOLVANE_HAVE_XCB
  if (tolvane::platform::xcb::RunsOnXcb(run.args)) {
    // Only on a terminal: a saver started by the system has nobody to read it.
    const std::string note = ::isatty(STDERR_FILENO) == 1 ? tolvane::cli::UnknownSwitchNote(run.args) : "";
    return tolvane::platform::xcb::RunXcbProgram({run.args, run.overrides, note});
  }
#endif
  return StartDialog(programName, run.args);
}

int RunIdleJob(const tolvane::cli::Invocation& run) {
#ifdef TOLVANE_HAVE_IDLE
  namespace idle = tolvane::idle;
  if (run.job == tolvane::cli::Job::IdleEnable)
    return idle::EnableIdle(run.idleSeconds > 0 ? run.idleSeconds : idle::kDefaultIdleSeconds);
  if (run.job == tolvane::cli::Job::IdleDisable) return idle::DisableIdle();
  return idle::RunIdleService({run.idleSeconds, run.runOptions});
#else
  (void)run;
  std::cerr << "tolvane: this build has no idle service (it needs libwayland-client, libsystemd and xcb)\n";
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
    case tolvane::cli::Job::Idle:
    case tolvane::cli::Job::IdleEnable:
    case tolvane::cli::Job::IdleDisable:
      return RunIdleJob(run);
    case tolvane::cli::Job::Saver:
      break;
  }
  return RunSaver(argc > 0 ? argv[0] : "tolvane", run);
}

}  // namespace

int main(int argc, char** argv) { return Dispatch(argc, argv); }
