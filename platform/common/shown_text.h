// What a user typed (an argument, an environment value, a file name), as a one-line message may
// show it: every control character becomes '?', so the line stays one line and cannot drive the
// terminal. The C1 controls count too, as UTF-8 writes them (U+0080 to U+009F); other bytes stay.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvane::platform {

inline std::string ShownText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
    if (b == 0xC2 && next >= 0x80 && next <= 0x9F) {
      shown += '?';
      ++i;
    } else if (b < 0x20 || b == 0x7F) {
      shown += '?';
    } else {
      shown += text[i];
    }
  }
  return shown;
}

}  // namespace tolvane::platform
