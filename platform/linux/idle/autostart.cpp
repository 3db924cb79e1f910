/*
 * Builds and edits the text that starts the idle service at login, and reads the desktop's own
 * delays so that they can be compared with the saver's. The edits split a text into lines, change
 * them and join them again, which ends each line with a newline even if the last one had none.
 * SwayConfigWith first goes through SwayConfigWithout, so applying it again replaces the service's
 * lines instead of adding more.
 */
#include "platform/linux/idle/autostart.h"

#include <sstream>
#include <vector>

namespace tolvane::idle {

namespace {

// SwayConfigWithout finds the service's lines by comparing with this whole text, so a config
// written with other wording would no longer be recognised.
constexpr const char* kSwayMark = "# tolvane-idle: the screen saver when idle; tolvane --idle-disable removes this and the next line";

constexpr const char* kEntry =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Tolvane when idle\n"
    "Comment=Starts the Tolvane screen saver after a time without input; the desktop's lock still comes\n"
    "Exec=tolvane --idle 240\n"
    "Icon=tolvane\n"
    "NoDisplay=true\n"
    "X-GNOME-Autostart-enabled=true\n";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Text(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace

std::optional<std::string> ServiceCommand(const std::string& program, int seconds) {
  if (program.empty()) return std::nullopt;
  // Spelled-out ranges keep the test independent of the locale. "/opt/my app/tolvane" is refused
  // for its space, and '%' is refused too, since it starts a field code in an Exec key.
  for (const char c : program) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '.' || c == '_' || c == '-' || c == '+';
    if (!plain) return std::nullopt;
  }
  return program + " --idle " + std::to_string(seconds);
}

std::string AutostartEntry(const std::string& shipped, const std::string& command) {
  std::vector<std::string> lines = Lines(shipped.empty() ? kEntry : shipped);
  bool set = false;
  for (std::string& line : lines)
    if (line.rfind("Exec=", 0) == 0) line = "Exec=" + command, set = true;
  if (!set) lines.push_back("Exec=" + command);
  return Text(lines);
}

std::string SwayConfigWithout(const std::string& config) {
  std::vector<std::string> lines = Lines(config), kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == kSwayMark) {
      // The following line goes only if it is an exec line; anything else put there is kept.
      if (i + 1 < lines.size() && lines[i + 1].rfind("exec ", 0) == 0) ++i;
      continue;
    }
    kept.push_back(lines[i]);
  }
  while (!kept.empty() && kept.back().empty()) kept.pop_back();
  return Text(kept);
}

std::string SwayConfigWith(const std::string& config, const std::string& command) {
  std::string text = SwayConfigWithout(config);
  // The blank separator line does not pile up, because SwayConfigWithout strips blank lines from
  // the end.
  if (!text.empty()) text += "\n";
  return text + kSwayMark + "\nexec " + command + "\n";
}

std::string DesktopDelayNote(int saverSeconds, int desktopSeconds, const std::string& what) {
  // Equal delays also give the note: 240 against 300 is silent, 300 against 300 is not.
  if (desktopSeconds <= 0 || saverSeconds < desktopSeconds) return {};
  return "tolvane: " + what + " comes after " + std::to_string(desktopSeconds) + " s, before the saver's " +
         std::to_string(saverSeconds) + " s: give the saver a shorter delay (--idle-enable SECONDS) to see it";
}

std::optional<int> GsettingsSeconds(const std::string& answer) {
  std::istringstream in(answer);
  std::string type;
  long long value = -1;
  if (!(in >> type >> value) || type != "uint32" || value < 0 || value > 1LL << 31) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<int> KdeLockSeconds(const std::string& kscreenlockerrc) {
  bool inDaemon = false, autolock = true;
  // Stands when Timeout is absent or not a number, giving 300 seconds; "Timeout=10" gives 600.
  long long minutes = 5;
  for (std::string line : Lines(kscreenlockerrc)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      inDaemon = line == "[Daemon]";
      continue;
    }
    if (!inDaemon) continue;
    if (line.rfind("Autolock=", 0) == 0) autolock = line.substr(9) != "false";
    if (line.rfind("Timeout=", 0) == 0) {
      try {
        minutes = std::stoll(line.substr(8));
      } catch (...) {
        minutes = 5;
      }
    }
  }
  // The upper bound keeps the product at 60,000,000 or less, well within an int.
  if (!autolock || minutes <= 0 || minutes > 1000000) return std::nullopt;
  return static_cast<int>(minutes * 60);
}

}  // namespace tolvane::idle
