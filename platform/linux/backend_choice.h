// Which display backend a run of the Linux program uses: the one --backend names, else Wayland
// where WAYLAND_DISPLAY names a compositor that accepts a connection, else X11.
// No window-system headers: the compositor is asked by its socket alone.
#pragma once

#include <string>

#include "platform/linux/command_line.h"

namespace tolvane::platform {

// WAYLAND_DISPLAY as a socket path: as it is when absolute, else under XDG_RUNTIME_DIR; empty
// when either is missing (or WAYLAND_DISPLAY is empty).
std::string WaylandSocketPath(const char* waylandDisplay, const char* runtimeDir);

// Whether something accepts a connection on that socket.
bool SocketAnswers(const std::string& path);

cli::Backend ChooseBackend(cli::Backend asked);

}  // namespace tolvane::platform
