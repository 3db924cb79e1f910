/*
 * Finds a picture to stand in for the desktop and tells the caller's report function what is
 * shown. FallbackPicture first tries a random file of the user's, through UsersPicture and
 * RandomPictureFrom; a null from there means that no file can be used, and the sample desktop is
 * drawn. The file's name comes back through a string reference, for the message.
 */
#include "platform/linux/fallback_picture.h"

#include <cstdlib>
#include <exception>
#include <random>

#include "platform/linux/hack_request.h"
#include "platform/linux/image_file_pick.h"
#include "platform/linux/xscreensaver_prefs.h"
#include "platform/media/image_io.h"
#include "platform/media/sample_desktop.h"

namespace tolvane::platform {

namespace {

// A picture file as xscreensaver's settings ask for one; null when they ask for none or none loads.
std::unique_ptr<Bitmap> UsersPicture(int width, int height, std::string& from,
                                     const std::function<void(const std::string&)>& report) {
  const char* home = std::getenv("HOME");
  const auto settings = xss::LoadImageSettings(home ? home : "", hack::SystemAppDefaults());
  if (!settings.chooseRandomImages || settings.imageDirectory.empty()) return nullptr;
  std::mt19937 random(std::random_device{}());
  const float draw = std::uniform_real_distribution<float>(0, 1)(random);
  return RandomPictureFrom(settings.imageDirectory, draw, width, height, from, report);
}

}  // namespace

std::unique_ptr<Bitmap> RandomPictureFrom(const std::string& directory, float draw, int width, int height,
                                          std::string& chosen,
                                          const std::function<void(const std::string&)>& report) {
  chosen.clear();
  const auto file = xss::PickImageFile(directory, draw);
  if (!file) return nullptr;
  // Set before loading, so that the caller knows the name even when the load fails.
  chosen = file->string();
  // A file that does not load ends the attempt with one reported line and a null; no second file
  // is picked.
  try {
    return media::LoadImageCovering(*file, width, height);
  } catch (const std::exception& e) {
    report("tolvane: " + std::string(e.what()));
    return nullptr;
  }
}

// The reason lands in the middle of a sentence, so why must be a clause without a capital or full
// stop. After a failed load report hears two lines: the load error, then the one about the sample
// desktop.
std::unique_ptr<Bitmap> FallbackPicture(int width, int height, const std::string& why,
                                        const std::function<void(const std::string&)>& report) {
  std::string from;
  if (auto picture = UsersPicture(width, height, from, report)) {
    report("tolvane: " + why + ", so " + from + " is shown instead of the desktop");
    return picture;
  }
  report("tolvane: " + why + ", so the sample desktop is shown instead");
  return media::DrawSampleDesktop(width, height);
}

std::unique_ptr<Bitmap> XwaylandPicture(int width, int height, const std::function<void(const std::string&)>& report) {
  return FallbackPicture(width, height, "the X server is Xwayland, whose root does not hold the Wayland desktop", report);
}

}  // namespace tolvane::platform
