// One picture of the Wayland desktop for a program that is no Wayland client itself (the
// settings dialog's preview on Xwayland or on Qt's Wayland plugin): a connection of its own,
// the saver's capture (screencopy, else the desktop portal, else the fallback picture with one
// line on standard error saying why), and the connection closed again. No Wayland types here.
// TOLVANE_WAYLAND_SNAPSHOT=off shows the fallback picture instead, for tests.
#pragma once

#include <memory>

#include "engine/raster/raster.h"

namespace tolvane::platform::wl {

// The desktop stretched to width x height, or at its own size (the layout's, at the largest
// output scale) where either is 0. Null, at once and without a word, when
// WAYLAND_DISPLAY is unset or names no compositor that answers.
std::unique_ptr<Bitmap> SnapshotWaylandDesktop(int width = 0, int height = 0);

}  // namespace tolvane::platform::wl
