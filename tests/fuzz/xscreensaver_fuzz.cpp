// ~/.xscreensaver and the app-defaults file on any bytes: the parser, the layering of the
// settings and the choice of picture; and the bounded read of the file itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/qt/xscreensaver_prefs.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvane::platform::qt;
  using tolvane::fuzz::Require;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const ImagePrefs user = ParseImagePrefs(text);
  // The same bytes as the system's layer, under a user layer that says nothing, and the reverse.
  const ImagePrefs system = ParseImagePrefs(text.substr(size / 2));
  const ImageSettings settings = ResolveImageSettings(user, system, "/home/u");
  const ImageSettings fallback = ResolveImageSettings(ImagePrefs{}, user, "/home/u");
  Require(!user.grabDesktopImages || settings.grabDesktopImages == *user.grabDesktopImages,
          "the user's grabDesktopImages not in force");
  for (const float r : {0.0f, 0.05f, 0.5f, 0.999f}) {
    (void)ChoosePictureSource(settings, 640, 480, r);
    (void)ChoosePictureSource(fallback, 1, 1, r);
  }

  // The file read stops at its limit, whatever the file holds.
  const auto file = tolvane::fuzz::ScratchDirectory() / "xscreensaver";
  tolvane::fuzz::WriteFile(file, text);
  constexpr std::size_t kLimit = 512;
  const auto read = ReadSettingsFile(file, kLimit);
  Require(read.has_value() == (size <= kLimit), "a file read against its size limit");
  if (read) Require(*read == text, "a file read other than it is");
  return 0;
}
