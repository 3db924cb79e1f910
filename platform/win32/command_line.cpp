#include "platform/win32/command_line.h"

#include <cctype>
#include <vector>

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

// Whether the text before a blank is the program's own path.
bool IsModulePath(const std::string& text, const std::string& modulePath) {
  return !modulePath.empty() && SameLetters(text, modulePath);
}

// Whether it is a path to a file of the program's own name (a copy, a short or relative form).
bool EndsInModuleName(const std::string& text, const std::string& modulePath) {
  return !modulePath.empty() && text.find_first_of("\\/") != std::string::npos &&
         SameLetters(FileNameOf(text), FileNameOf(modulePath));
}

// Where the program's name ends in a line that does not start with a quote: after the part that
// is the program's path, else after one that ends in its file name, else at the first blank.
std::size_t UnquotedNameEnd(const std::string& line, const std::string& modulePath) {
  std::vector<std::size_t> ends;
  for (std::size_t i = 1; i < line.size(); ++i)
    if (IsBlank(line[i]) && !IsBlank(line[i - 1])) ends.push_back(i);
  ends.push_back(line.size());
  for (auto names : {IsModulePath, EndsInModuleName})
    for (std::size_t end : ends)
      if (names(line.substr(0, end), modulePath)) return end;
  return line.empty() || IsBlank(line[0]) ? 0 : ends.front();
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
