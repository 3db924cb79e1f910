// A whole decimal number typed on a command line, for every option that takes one.
#pragma once

#include <charconv>
#include <optional>
#include <string>

namespace tolvane::platform {

// A whole decimal number in [lo, hi], the whole text and nothing else.
inline std::optional<long long> WholeNumber(const std::string& text, long long lo, long long hi) {
  long long v = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || p != end || v < lo || v > hi) return std::nullopt;
  return v;
}

}  // namespace tolvane::platform
