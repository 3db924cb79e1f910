// The Linux program: the recorder, the help text, and the screen saver itself on the Qt backend
// (when the build has it).
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "platform/common/ini_store.h"
#include "platform/record/options.h"
#include "platform/record/record_command.h"
#ifdef TOLVANE_HAVE_QT
#include "platform/qt/qt_program.h"
#endif

namespace {

volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

bool Has(const std::vector<std::string>& args, const std::string& name) {
  for (const std::string& a : args)
    if (a == name || a.rfind(name + "=", 0) == 0) return true;
  return false;
}

// The options of the xscreensaver hack mode, which belong to the saver, not to the recorder.
bool IsHackOption(const std::string& a) {
  for (const char* name : {"-root", "--root", "-window-id", "--window-id"})
    if (a == name || a.rfind(std::string(name) + "=", 0) == 0) return true;
  return false;
}

// Recording options start with "--"; the saver's switches start with "/".
bool IsRecording(const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (IsHackOption(a)) return false;
  for (const std::string& a : args)
    if (a.rfind("--", 0) == 0) return true;
  return false;
}

int Record(const std::vector<std::string>& args) {
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  tolvane::platform::IniFileStore settings(tolvane::platform::UserConfigDirectory(),
                                           [](const std::string& line) { std::cerr << line << "\n"; });
  tolvane::record::CommandContext context{settings, std::cout, std::cerr, false, nullptr, nullptr};
  context.progressBar = ::isatty(STDERR_FILENO) == 1;
  context.clockSeed = [] {
    const auto ticks = std::chrono::system_clock::now().time_since_epoch().count();
    return static_cast<std::uint32_t>(ticks ^ (ticks >> 32));
  };
  context.interrupted = &interrupted;
  return tolvane::record::RecordCommand(args, context);
}

int RunSaver(int argc, char** argv) {
#ifdef TOLVANE_HAVE_QT
  return tolvane::platform::qt::RunQtProgram(argc, argv);
#else
  (void)argc, (void)argv;
  std::cerr << "tolvane: this build has no display backend; record the saver instead with "
               "--record OUT (see --help)\n";
  return 1;
#endif
}

// Chooses the job from the arguments.
int Dispatch(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (Has(args, "--help") || Has(args, "-h")) {
    std::cout << tolvane::record::HelpText();
    return 0;
  }
  if (IsRecording(args)) return Record(args);
  return RunSaver(argc, argv);
}

}  // namespace

int main(int argc, char** argv) { return Dispatch(argc, argv); }
