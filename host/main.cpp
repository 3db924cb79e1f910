#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "config/tolvane_cfg.h"
#include "host/program.h"
#include "host/tolvane_svr.h"
#include "platform/common/shown_text.h"

namespace tolvane::host {

namespace {

// Raises an open window of that title; true when there was one.
bool RaiseIfOpen(platform::Platform& p, const std::string& title) {
  const platform::Hwnd found = p.windows.FindWindow(title);
  if (found == 0) return false;
  p.windows.BringWindowToTop(found);
  p.windows.SetForegroundWindow(found);
  return true;
}

void LoadSaver(Program& program) {
  // The Program owns the object before Load runs, because Load registers it as the form's event
  // handler and already pumps events.
  program.svr = std::make_unique<TolvaneSvr>(program.platform, program.utensils);
  program.svr->Load();
}

void LoadConfig(Program& program) {
  program.cfg = std::make_unique<config::TolvaneCfg>(program.platform, program.utensils);
  // /c:HWND names the settings window that asks for the dialog.
  if (const auto owner = WindowHandleArgument(program.platform.system.CommandLine()))
    program.cfg->SetOwner(*owner);
  if (!program.cfg->Load()) program.exitCode = 2;
}

}  // namespace

Program::Program(platform::Platform& p, const UtensilTable& u) : platform(p), utensils(u) {}
Program::~Program() = default;

SaverSwitch SwitchOf(const std::string& commandLine) {
  const std::string text = commandLine.empty() ? "/c" : commandLine;
  // The system's saver library takes "-" as well as "/" before the letter.
  if (text.size() < 2 || (text[0] != '/' && text[0] != '-')) return SaverSwitch::Unknown;
  // The cast keeps toupper defined for bytes above 0x7F where char is signed. Nothing after the
  // letter is looked at, so "/c:1234" and "/C" both give Configure.
  switch (std::toupper(static_cast<unsigned char>(text[1]))) {
    case 'C': return SaverSwitch::Configure;
    case 'P': return SaverSwitch::Preview;
    case 'A': return SaverSwitch::Password;
    case 'S': return SaverSwitch::FullScreen;
    default: return SaverSwitch::Unknown;
  }
}

namespace {

// "0x" and one to eight hex digits, as X tools print window ids; a 32-bit handle, so the
// values above 0x7FFFFFFF wrap to the negative ones.
std::optional<std::int32_t> HexHandle(const std::string& text) {
  const std::string_view digits = std::string_view(text).substr(2);
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // from_chars stops without an error at the first character that is no hex digit, so the end test
  // is what rejects "0x12G4".
  if (digits.empty() || digits.size() > 8 || error != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  // For example, 0x80000001 becomes -2147483647.
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::string WindowHandleText(const std::string& commandLine) {
  // Three characters go whatever the third one is, so "/p 1234" and "/p:1234" both leave "1234".
  if (commandLine.size() <= 3) return {};
  const std::string rest = commandLine.substr(3);
  const auto first = rest.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = rest.find_last_not_of(" \t");
  return rest.substr(first, last - first + 1);
}

std::optional<std::int32_t> WindowHandleArgument(const std::string& commandLine) {
  const std::string rest = WindowHandleText(commandLine);
  if (rest.empty()) return std::nullopt;
  if (rest.size() > 1 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) return HexHandle(rest);
  std::size_t i = (rest[0] == '-' || rest[0] == '+') ? 1 : 0;
  // A sign alone is not a number.
  if (i == rest.size()) return std::nullopt;
  long long value = 0;
  for (; i < rest.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return std::nullopt;
    value = value * 10 + (rest[i] - '0');
    // Stopping here keeps value from overflowing however many digits follow. 2147483648 itself
    // passes, since it may be the magnitude of -2147483648; without the minus sign the range test
    // below rejects it.
    if (value > (1LL << 31)) return std::nullopt;
  }
  if (rest[0] == '-') value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<platform::Hwnd> RequireWindowHandle(Program& program, const std::string& mode) {
  const std::string line = program.platform.system.CommandLine();
  const auto handle = WindowHandleArgument(line);
  if (!handle) {
    program.platform.system.ReportError("tolvane: " + mode + " needs a window handle in decimal or hex (0x...), as in " +
                                        mode + " <window handle>; got \"" + platform::ShownText(line) + "\"");
    program.exitCode = 2;
  }
  return handle;
}

void ChangePassword(Program& program) {
  const auto parent = RequireWindowHandle(program, "/a");
  if (!parent) return;
  program.platform.system.PwdChangePassword("SCRSAVE", *parent);
}

void Main(Program& program) {
  platform::Platform& p = program.platform;
  switch (SwitchOf(p.system.CommandLine())) {
    case SaverSwitch::Configure:
      // An open dialog is brought forward instead of loading a second one, and the exit code stays
      // 0.
      if (!RaiseIfOpen(p, "Tolvane Configure")) LoadConfig(program);
      break;
    case SaverSwitch::Preview:
      ShowPreview(program);
      break;
    case SaverSwitch::Password:
      ChangePassword(program);
      break;
    case SaverSwitch::FullScreen:
      if (RaiseIfOpen(p, "Tolvane Configure")) return;  // no saver while the dialog is open
      if (p.windows.FindWindow("Tolvane Screen Saver") != 0) return;  // one is running
      // Claimed after both window tests, so a start that gives way to an open window never makes
      // the claim.
      if (!p.system.ClaimSaverInstance()) return;  // one is starting at the same moment
      LoadSaver(program);
      break;
    case SaverSwitch::Unknown:
      break;  // starts nothing
  }
}

int RunProgram(platform::Platform& p, const UtensilTable& utensils) {
  Program program(p, utensils);
  Main(program);
  p.events.RunUntilNoForms();
  if (program.exitCode == 0 && program.svr && program.svr->Faulted()) program.exitCode = 1;
  return program.exitCode;
}

}  // namespace tolvane::host
