/*
 * Takes one picture of the desktop over a short-lived Wayland connection. SnapshotWaylandDesktop
 * connects, settles the size and builds a temporary platform; Capture then stretches that
 * platform's desktop picture, or the fallback one, to the size.
 */
#include "platform/wayland_saver/desktop_snapshot.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/common/picture_context.h"
#include "platform/linux/fallback_picture.h"
#include "platform/wayland_saver/wayland_platform.h"

namespace tolvane::platform::wl {

namespace {

bool SnapshotForcedOff() {
  const char* set = std::getenv("TOLVANE_WAYLAND_SNAPSHOT");
  return set && std::string(set) == "off";
}

// The saver's own platform on a fresh connection: its capture with every fallback, at its size.
std::unique_ptr<Bitmap> Capture(WaylandPlatform& saver, int width, int height) {
  if (SnapshotForcedOff())
    return FallbackPicture(width, height, "TOLVANE_WAYLAND_SNAPSHOT=off turns the desktop's snapshot off",
                           [&saver](const std::string& line) { saver.ReportError(line); });
  auto picture = std::make_unique<Bitmap>(width, height);
  const auto desktop = saver.GetDesktopDC();
  // `shot` belongs to `desktop`, which therefore stays in scope until the stretch is done.
  if (const Bitmap* shot = desktop->dc().Selected()) StretchOnto(*picture, {0, 0, width, height}, *shot);
  return picture;
}

}  // namespace

std::unique_ptr<Bitmap> SnapshotWaylandDesktop(int width, int height) {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) return nullptr;
  // The reason is dropped: a null result is the whole answer.
  std::string why;
  auto display = Display::Connect(why);
  if (!display) return nullptr;
  WaylandPlatform saver(std::move(display), "");
  constexpr float k = WaylandPlatform::kTwipsPerPixel;
  // One missing side replaces both: 800 x 0 gives the layout's own size, not a picture 800 wide.
  if (width <= 0 || height <= 0) {
    width = std::max(1, static_cast<int>(saver.Width() / k));
    height = std::max(1, static_cast<int>(saver.Height() / k));
  }
  return Capture(saver, width, height);
}

}  // namespace tolvane::platform::wl
