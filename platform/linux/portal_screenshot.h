// The desktop through the desktop portal (org.freedesktop.portal.Screenshot on the session
// bus), for compositors that let no client read the screen itself (GNOME, KDE Plasma). The
// portal writes a PNG file and says where; once read, the file made for this request is
// removed, so that a saver started at every idle leaves no pile of desktop pictures. No
// window-system headers; needs libsystemd's sd-bus.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "engine/raster/raster.h"

namespace tolvane::platform {

// The screenshot of the whole layout, scaled to cover width x height and cut to it from its
// centre; null, with the reason in `why` (a clause for a person), when there is no session bus
// or portal, the portal refuses or does not answer, or its file cannot be read.
std::unique_ptr<Bitmap> PortalScreenshot(int width, int height, std::string& why);

// Removes `path` only if it is what the portal made for a request sent at `askedAt`: a regular
// file (not a link) of this user's, with no other name, changed since then. Anything else is
// some other file of the user's that a portal named, and stays. True when removed.
bool RemoveFreshScreenshot(const std::string& path, std::time_t askedAt);

// The local file a "file://" URI names, its %XX escapes undone (GNOME's file names have
// spaces); nothing for any other URI.
std::optional<std::string> LocalPathOfUri(const std::string& uri);

}  // namespace tolvane::platform
