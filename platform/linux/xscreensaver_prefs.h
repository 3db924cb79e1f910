// The image settings of xscreensaver, read the way its own image-using hacks read them (through
// xscreensaver-getimage): the user's ~/.xscreensaver first, then the system's app-defaults
// file, then xscreensaver's compiled-in default. grabVideoFrames is not read: Tolvane has no
// camera picture to offer.
//
// The files are read bounded: only a regular file, opened without blocking (a FIFO or a device
// behind a link is refused at once), and at most kMaxSettingsBytes of it.
// No toolkit headers: the parser is a pure function over a byte buffer, for the fuzz target too.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::platform::xss {

// What one settings file says; a field is empty where the file has no such line.
struct ImagePrefs {
  std::optional<bool> grabDesktopImages;
  std::optional<bool> chooseRandomImages;
  std::optional<std::string> imageDirectory;
};

// The settings in force once every layer has spoken.
struct ImageSettings {
  bool grabDesktopImages = true;
  bool chooseRandomImages = false;
  std::string imageDirectory;  // "~/" already expanded
};

// Either form of file: "name: value" lines of ~/.xscreensaver, or X resource lines of an
// app-defaults file ("*name: value", "XScreenSaver.name: value"). '#' and '!' start comments,
// a backslash at a line's end continues it. Names are matched without regard to case; a
// boolean that is none of on/off, true/false, yes/no, 1/0 reads as False, as xscreensaver does.
ImagePrefs ParseImagePrefs(std::string_view text);

inline constexpr std::size_t kMaxSettingsBytes = 1 << 20;

// The whole content of a regular file of at most `limit` bytes; empty, with the reason in
// `why` when asked, for anything else (missing, a directory, a FIFO, a device, too big).
std::optional<std::string> ReadSettingsFile(const std::filesystem::path& file, std::size_t limit = kMaxSettingsBytes,
                                            std::string* why = nullptr);

// The user's layer over the system's over the built-in default; `home` expands "~/".
ImageSettings ResolveImageSettings(const ImagePrefs& user, const ImagePrefs& system, const std::string& home);

// Reads ~/.xscreensaver (under `home`) and the system's app-defaults file. A file that exists
// but cannot be used is reported through `report`, one line each, and counts as absent.
ImageSettings LoadImageSettings(const std::string& home, const std::filesystem::path& systemFile,
                                void (*report)(const std::string&) = nullptr);

inline const char* const kSystemAppDefaults = "/etc/X11/app-defaults/XScreenSaver";

enum class PictureSource { Desktop, File, Sample };

// Which picture a run gets, as xscreensaver-getimage decides it: nothing allowed (or a window
// too small for any picture) gives the sample; with both sources allowed the desktop is taken
// one time in ten (`r` is a draw in [0, 1)); random images need a directory.
PictureSource ChoosePictureSource(const ImageSettings& settings, int windowWidth, int windowHeight, float r);

}  // namespace tolvane::platform::xss
