// A random picture file from a directory, for xscreensaver's chooseRandomImages: picked by
// xscreensaver's own xscreensaver-getimage-file where it is installed (the same search and
// cache the stock hacks use), else by a bounded walk of our own over PNG and JPEG files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tolvane::platform::xss {

// `r` is a draw in [0, 1) for our own walk. Empty when nothing was found.
std::optional<std::filesystem::path> PickImageFile(const std::filesystem::path& directory, float r);

// The same without xscreensaver's helper.
std::optional<std::filesystem::path> PickImageFileOurselves(const std::filesystem::path& directory, float r);

}  // namespace tolvane::platform::xss
