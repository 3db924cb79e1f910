// The desktop through the desktop portal (org.freedesktop.portal.Screenshot on the session
// bus), for compositors that let no client read the screen itself (GNOME, KDE Plasma). The
// portal writes a PNG file and says where; once read, the file made for this request is
// removed, so that a saver started at every idle leaves no pile of desktop pictures. The answer
// is taken only from the portal itself (the unique name owning org.freedesktop.portal.Desktop),
// on the request path made from a random token, and a file is read only where portals put
// screenshots and removed only when it is the screenshot this request produced. No
// window-system headers; the bus through libsystemd's sd-bus (a build without it says so when
// asked).
#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/raster/raster.h"

namespace tolvane::platform {

// The screenshot of the whole layout, scaled to cover width x height and cut to it from its
// centre; null, with the reason in `why` (a clause for a person), when there is no session bus
// or portal, the portal refuses or does not answer, or its file cannot be read.
std::unique_ptr<Bitmap> PortalScreenshot(int width, int height, std::string& why);

// The folders where portals put their screenshots: the temporary one (the wlroots portal's
// grim), the user's pictures folder and its Screenshots folder (GNOME, KDE). From TMPDIR, HOME
// and XDG_CONFIG_HOME's user-dirs.dirs.
std::vector<std::filesystem::path> ScreenshotPlaces();
// Whether `path` is a file right in one of `places` (folders compared as they resolve).
bool InScreenshotPlace(const std::string& path, const std::vector<std::filesystem::path>& places);

// A file that appeared after a request sent at `askedAt` (CLOCK_REALTIME_COARSE, the file
// system's own clock): a regular file (not a link) of this user's with no other name, made and
// written since then. Its identity, or nothing for anything else, which is some file of the
// user's that a portal named.
struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};
std::optional<FileId> FreshFile(const std::string& path, const timespec& askedAt);
// Removes `path` only while it is still that fresh file `id`. True when removed.
bool RemoveFreshFile(const std::string& path, const FileId& id, const timespec& askedAt);

// The local file a "file://" URI names, its %XX escapes undone (GNOME's file names have
// spaces); nothing for any other URI.
std::optional<std::string> LocalPathOfUri(const std::string& uri);

}  // namespace tolvane::platform
