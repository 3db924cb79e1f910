#include "platform/win32/command_line.h"

namespace tolvane::platform::win32 {

std::string ArgumentsOf(const std::string& line) {
  std::size_t i = 0;
  if (!line.empty() && line[0] == '"') {
    const std::size_t close = line.find('"', 1);
    i = close == std::string::npos ? line.size() : close + 1;
  }
  // The name runs to the first blank, also after a quoted part ("C:\a b"\x.scr is one name).
  while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return line.substr(i);
}

}  // namespace tolvane::platform::win32
