// The Linux program's full-screen saver on a Wayland compositor, where the command line and
// the session choose it (platform/linux/backend_choice.h); every other mode stays with the Qt
// program.
// Linux/Wayland only.
#pragma once

#include <optional>

#include "platform/linux/command_line.h"

namespace tolvane::platform::wl {

// The exit status of the saver run on Wayland, or nothing when this run is not one for the
// Wayland backend (another mode, the X11 backend chosen, or a compositor without the layer
// shell while the backend was not forced).
std::optional<int> RunOnWayland(const cli::Invocation& run);

}  // namespace tolvane::platform::wl
