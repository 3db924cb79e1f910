// The program: its entry Main, the mode it chose, and the windows it loaded.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/driver.h"
#include "platform/platform.h"

namespace tolvane::config {
class TolvaneCfg;
}

namespace tolvane::host {

class TolvaneSvr;

class Program {
 public:
  Program(platform::Platform& p, const UtensilTable& utensils);
  ~Program();

  platform::Platform& platform;
  const UtensilTable& utensils;
  std::unique_ptr<TolvaneSvr> svr;
  std::unique_ptr<config::TolvaneCfg> cfg;
  int exitCode = 0;
};

enum class SaverSwitch { Configure, Preview, Password, FullScreen, Unknown };

// The mode a command line asks for: its first two characters, "/" or "-" and a letter in either
// case; an empty line is "/c".
SaverSwitch SwitchOf(const std::string& commandLine);

// Reads the command line and starts one mode. Returns after loading a window, or after running
// the preview or password-change mode to its end.
void Main(Program& program);

// Main, then the program's events until no window of its own is left. Returns the exit status.
int RunProgram(platform::Platform& p, const UtensilTable& utensils);

// The window-handle argument of the preview and password-change switches: the command line
// without its first three characters, as a decimal number or as "0x" and hex digits. Empty when
// it is missing or not a number that fits 32 bits.
std::optional<std::int32_t> WindowHandleArgument(const std::string& commandLine);
// The handle argument as it was typed, without the blanks around it: what a message echoes.
std::string WindowHandleText(const std::string& commandLine);

// Checks the handle argument and reports a bad one; empty after reporting.
std::optional<platform::Hwnd> RequireWindowHandle(Program& program, const std::string& mode);

void ChangePassword(Program& program);
void ShowPreview(Program& program);

}  // namespace tolvane::host
