#include "platform/win32/command_line.h"

#include <cctype>

namespace tolvane::platform::win32 {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool SameLetters(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string StemOf(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Whether the text before a blank names the program's own file.
bool NamesModule(const std::string& text, const std::string& modulePath) {
  if (modulePath.empty()) return false;
  if (SameLetters(text, modulePath)) return true;
  const std::string name = FileNameOf(text), own = FileNameOf(modulePath);
  return text.find_first_of("\\/") != std::string::npos &&
         (SameLetters(name, own) || SameLetters(name, StemOf(own)));
}

// Where the program's name ends in a line that does not start with a quote.
std::size_t UnquotedNameEnd(const std::string& line, const std::string& modulePath) {
  std::size_t first = std::string::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (!IsBlank(line[i]) || (i > 0 && IsBlank(line[i - 1]))) continue;
    if (first == std::string::npos) first = i;
    if (NamesModule(line.substr(0, i), modulePath)) return i;
  }
  if (NamesModule(line, modulePath)) return line.size();
  return first == std::string::npos ? line.size() : first;
}

}  // namespace

std::string ArgumentsOf(const std::string& line, const std::string& modulePath) {
  std::size_t i = 0;
  if (!line.empty() && line[0] == '"') {
    const std::size_t close = line.find('"', 1);
    i = close == std::string::npos ? line.size() : close + 1;
    // The name runs to the first blank, also after a quoted part ("C:\a b"\x.scr is one name).
    while (i < line.size() && !IsBlank(line[i])) ++i;
  } else {
    i = UnquotedNameEnd(line, modulePath);
  }
  while (i < line.size() && IsBlank(line[i])) ++i;
  return line.substr(i);
}

}  // namespace tolvane::platform::win32
