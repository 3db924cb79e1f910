// xscreensaver's settings (~/.xscreensaver, or its app-defaults file) on any bytes: the bounded
// reader gives back exactly the file, or nothing past its limit; the parser keeps every value
// trimmed, and the picture choice honours what was read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/linux/xscreensaver_prefs.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvane::platform;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto file = tolvane::fuzz::ScratchDirectory() / ".xscreensaver";
  tolvane::fuzz::WriteFile(file, bytes);
  const auto read = xss::ReadSettingsFile(file);
  tolvane::fuzz::Require(read && *read == bytes, "the reader changed the file's bytes");
  if (size > 0) tolvane::fuzz::Require(!xss::ReadSettingsFile(file, size - 1), "a file over the limit was read");

  const xss::ImagePrefs prefs = xss::ParseImagePrefs(bytes);
  if (prefs.imageDirectory && !prefs.imageDirectory->empty()) {
    const std::string_view blank = " \t\r\n";
    const std::string& d = *prefs.imageDirectory;
    tolvane::fuzz::Require(blank.find(d.front()) == std::string_view::npos && blank.find(d.back()) == std::string_view::npos,
                           "an untrimmed directory");
  }
  const xss::ImageSettings settings = xss::ResolveImageSettings(prefs, xss::ImagePrefs{}, "/home/fuzz");
  const xss::PictureSource source = xss::ChoosePictureSource(settings, 640, 480, 0.5f);
  if (!settings.grabDesktopImages && !settings.chooseRandomImages)
    tolvane::fuzz::Require(source == xss::PictureSource::Sample, "a picture where none may be used");
  if (source == xss::PictureSource::Desktop)
    tolvane::fuzz::Require(settings.grabDesktopImages, "the desktop against the settings");
  return 0;
}
