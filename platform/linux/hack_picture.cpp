/*
 * Turns the picture source drawn for a run into the picture the run can really use, with a reason
 * worded to fit PictureLine's sentence. A desktop choice is checked against the facts about the
 * window and may fall back to a file or the sample. The other two choices stand as drawn and only
 * gain their reason.
 */
#include "platform/linux/hack_picture.h"

namespace tolvane::platform::xss {

namespace {

bool FilesAllowed(const ImageSettings& s) { return s.chooseRandomImages && !s.imageDirectory.empty(); }

HackPicturePlan DesktopOutOfReach(const ImageSettings& settings, const HackWindowFacts& window) {
  std::string why = "window " + window.id +
                    " already covers the screen and its screen saver keeps no picture of the desktop";
  if (FilesAllowed(settings)) return {HackPicture::File, why + " (grabDesktopImages)"};
  return {HackPicture::Sample,
          why + " (grabDesktopImages; chooseRandomImages and imageDirectory in ~/.xscreensaver would give a "
                "picture of yours)"};
}

}  // namespace

HackPicturePlan PlanHackPicture(const ImageSettings& settings, PictureSource chosen, const HackWindowFacts& window) {
  switch (chosen) {
    case PictureSource::Desktop:
      // The order matters: a saved picture wins even when the window is the root. Neither of these
      // two cases needs explaining, so `why` stays empty.
      if (window.savedDesktop) return {HackPicture::SavedDesktop, ""};
      if (window.realRoot) return {HackPicture::ScreenNow, ""};
      if (!window.shown)
        return {HackPicture::ScreenNow, "window " + window.id + " does not cover the screen yet"};
      return DesktopOutOfReach(settings, window);
    case PictureSource::File:
      return {HackPicture::File, "xscreensaver's settings ask for a random picture from " + settings.imageDirectory +
                                     " (chooseRandomImages)"};
    case PictureSource::Sample:
      break;
  }
  // The sample was drawn although the settings permit the desktop or files, so the reason given is
  // the window's size.
  if (settings.grabDesktopImages || FilesAllowed(settings))
    return {HackPicture::Sample, "window " + window.id + " is too small for a picture"};
  return {HackPicture::Sample,
          "xscreensaver's settings allow neither the desktop (grabDesktopImages) nor picture files "
          "(chooseRandomImages, imageDirectory)"};
}

std::string PictureLine(const std::string& why, const std::string& shown) {
  return "tolvane: " + why + ", so " + shown + " is shown";
}

}  // namespace tolvane::platform::xss
