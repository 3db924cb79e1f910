// Tolvane as an xscreensaver hack: what asks for it and where it draws, read the way
// xscreensaver hands a hack its window, and the rules that do not depend on the window system.
// "--root", "--window-id ID" (hex or decimal; one dash works too) or the XSCREENSAVER_WINDOW
// environment variable make it draw into that window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::platform::hack {

struct HackRequest {
  // The window to draw into; 0 with `root` set means the root window itself.
  std::uint32_t window = 0;
  bool root = false;
  std::string error;  // set when the command line or the variable is not usable
};

// Hack mode when the arguments (after the program name) ask for it, or when xscreensaver's
// variable is set and the command line has none of the saver's own switches.
std::optional<HackRequest> HackRequestFrom(const std::vector<std::string>& args, const char* xscreensaverWindow);

// A window id as xscreensaver writes it: "0x" and hex digits, or decimal.
std::optional<std::uint32_t> ParseWindowId(const std::string& text);

struct MonitorSize {
  int width = 0, height = 0;
};

// The preview rule: the utensils are drawn at one third when that is nearer than full size to
// the window's own size against the screen, that is when the window is at most 1/sqrt(3) (58 %)
// as wide and as high as the smallest monitor. xscreensaver-settings' box (726 x 408 on a
// 1280 x 800 screen, 38 % on 1920 x 1080) is a preview; a window as large as a monitor, as
// xscreensaver's own are on every head, is drawn full size.
bool IsPreviewWindow(int width, int height, const std::vector<MonitorSize>& monitors);

// The system's app-defaults file for xscreensaver, found as the X toolkit finds it: through
// XFILESEARCHPATH when set, else in the usual places. Empty when there is none.
std::filesystem::path SystemAppDefaults();

}  // namespace tolvane::platform::hack
