// The saver's modes on xcb alone: the full-screen saver, the preview, the password change and
// the xscreensaver hack, with the real utensils. The dialog is the Qt program's.
#pragma once

#include <string>
#include <vector>

#include "engine/settings_override.h"

namespace tolvane::platform::xcb {

struct XcbRun {
  std::vector<std::string> args;  // after the program's name
  SettingsOverrides overrides;
  std::string unknownSwitchNote;  // said on standard error once a display answers
};

// Whether these arguments ask for a mode that runs here: everything but the dialog.
bool RunsOnXcb(const std::vector<std::string>& args);

// Returns the exit status. Without a usable X display it prints one line and returns 1. A
// hack ended by a signal ends by that signal, once its windows and connection are gone.
int RunXcbProgram(const XcbRun& run);

}  // namespace tolvane::platform::xcb
