// The recorder's command line: `--record OUT` and the options that shape the recording.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tolvane::record {

inline constexpr int MinSide = 16;
inline constexpr int MaxSide = 8192;
inline constexpr int DefaultWidth = 1280;
inline constexpr int DefaultHeight = 720;
inline constexpr int DefaultMilliseconds = 20000;
inline constexpr int MaxMilliseconds = 3600 * 1000;
inline constexpr int MaxFrames = 1000000;
inline constexpr int MaxMagnify = 8;

struct Size {
  int width = 0, height = 0;
};

struct RecordOptions {
  std::string out;
  std::optional<std::string> desktop;
  std::optional<Size> size;
  std::optional<int> milliseconds;
  std::optional<int> frames;
  std::optional<std::uint32_t> seed;
  std::optional<platform::Point> cursor;
  bool preview = false;
  int magnify = 1;  // as a HiDPI screen that enlarges k times shows it
};

// The options, or the one line that says what is wrong with them (without a program prefix).
struct ParsedOptions {
  std::optional<RecordOptions> options;
  std::string error;
};

// Parses the arguments after the program name. Accepts "--name value" and "--name=value".
ParsedOptions ParseRecordOptions(const std::vector<std::string>& args);

// The lines of `tolvane --help`.
std::string HelpText();

}  // namespace tolvane::record
