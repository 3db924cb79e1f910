// The picture shown in the desktop's place where the desktop cannot be read (no screen capture
// on this compositor, an X server that is Xwayland): one of the user's picture files where
// xscreensaver's image settings ask for them, else the sample desktop. No window-system headers.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/raster/raster.h"

namespace tolvane::platform {

// A random picture file of `directory` (xscreensaver's choice, `draw` in [0, 1)), scaled to cover
// width x height. Null when the directory offers none (`chosen` left empty), or when the one
// chosen does not load (`chosen` names it, and `report` hears why).
std::unique_ptr<Bitmap> RandomPictureFrom(const std::string& directory, float draw, int width, int height,
                                          std::string& chosen,
                                          const std::function<void(const std::string&)>& report);

// width x height pixels. `report` hears one line: `why`, and what is shown instead.
std::unique_ptr<Bitmap> FallbackPicture(int width, int height, const std::string& why,
                                        const std::function<void(const std::string&)>& report);

// The picture for an X server that is Xwayland, whose root holds only X windows, never the
// Wayland desktop beside them.
std::unique_ptr<Bitmap> XwaylandPicture(int width, int height, const std::function<void(const std::string&)>& report);

}  // namespace tolvane::platform
