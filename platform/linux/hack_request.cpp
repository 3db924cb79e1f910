/*
 * Decides from the command line and xscreensaver's variable whether this run is a hack and which
 * window it draws into, and separately looks up xscreensaver's app-defaults file. HackRequestFrom
 * gives nothing when no hack is asked for, a request with `error` set when a window id is
 * unusable, and otherwise a window or the root. Ids from both places go through ParseWindowId, so
 * they follow the same rules.
 */
#include "platform/linux/hack_request.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/common/shown_text.h"
#include "platform/linux/xscreensaver_prefs.h"

namespace tolvane::platform::hack {

namespace {

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::filesystem::path SystemAppDefaults() {
  auto usable = [](const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
  };
  if (const char* search = std::getenv("XFILESEARCHPATH"); search && *search) {
    std::string list(search);
    std::size_t start = 0;
    // `<=` lets an empty last element, as after a trailing colon, take one more harmless turn. An
    // element such as "/etc/X11/%T/%N%S" becomes "/etc/X11/app-defaults/XScreenSaver"; the first
    // one that names a regular file wins.
    while (start <= list.size()) {
      const auto colon = list.find(':', start);
      const std::string pattern = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      std::string path;
      for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
          path += pattern[i];
          continue;
        }
        const char code = pattern[++i];
        if (code == 'N') path += "XScreenSaver";
        else if (code == 'T') path += "app-defaults";
        else if (code == '%') path += '%';
        // %S, %C, %L, %l, %t, %c: no suffix, customization or language
      }
      if (!path.empty() && usable(path)) return path;
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
    return {};  // the variable replaces the usual places
  }
  for (const char* p : {xss::kSystemAppDefaults, "/usr/share/X11/app-defaults/XScreenSaver"})
    if (usable(p)) return p;
  return {};
}

std::optional<std::uint32_t> ParseWindowId(const std::string& raw) {
  const std::string text = Trim(raw);
  if (text.empty()) return std::nullopt;
  // A bare "0x" is not taken as hex, and then fails the decimal digit check on its 'x'.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  // Eight hex digits fill 32 bits exactly. Ten decimal digits can exceed them, as 4294967296 does,
  // but still fit the 64-bit value that is range-checked below.
  if (digits.empty() || digits.size() > (hex ? 8u : 10u)) return std::nullopt;
  const bool ok = std::all_of(digits.begin(), digits.end(), [hex](char c) {
    return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
  if (!ok) return std::nullopt;
  const unsigned long long value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
  // Zero is refused because HackRequest uses window 0 for "no window given".
  if (value == 0 || value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<HackRequest> HackRequestFrom(const std::vector<std::string>& args, const char* xscreensaverWindow) {
  HackRequest request;
  bool asked = false, ownSwitch = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--root" || a == "-root") {
      request.root = asked = true;
    } else if (a == "--window-id" || a == "-window-id") {
      asked = true;
      const auto id = i + 1 < args.size() ? ParseWindowId(args[i + 1]) : std::nullopt;
      if (!id) {
        const std::string got = i + 1 < args.size() ? "; got \"" + ShownText(args[i + 1]) + "\"" : "";
        request.error = "tolvane: " + a + " needs a window id in hex (0x...) or decimal" + got;
        return request;
      }
      request.window = *id;
      // Steps over the id, so that it is not read as an argument of its own.
      ++i;
    } else if (!a.empty() && a[0] == '/') {
      ownSwitch = true;
    }
  }
  const bool variable = xscreensaverWindow && *xscreensaverWindow;
  if (!asked && (!variable || ownSwitch)) return std::nullopt;
  // A window id on the command line wins over the variable. With "--root" alone the variable's
  // window is still used, so `root` and a non-zero `window` can be set together.
  if (request.window == 0 && variable) {
    const auto id = ParseWindowId(xscreensaverWindow);
    if (!id) {
      request.error = "tolvane: XSCREENSAVER_WINDOW is not a window id: \"" + ShownText(xscreensaverWindow) + "\"";
      return request;
    }
    request.window = *id;
  }
  if (request.window == 0) request.root = true;
  return request;
}

}  // namespace tolvane::platform::hack
