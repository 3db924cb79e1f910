// The Linux program's entry on Qt, for the dialog, which needs widgets: checks for an X display,
// starts Qt on the xcb platform and runs the program with the real utensils. The dialog without
// DISPLAY, where a Wayland compositor answers, runs on Qt's Wayland plugin instead. The saver's
// other modes run on xcb alone (platform/xcb/xcb_program.h).
#pragma once

#include <string>
#include <vector>

#include "engine/settings_override.h"

namespace tolvane::platform::qt {

struct QtRun {
  std::string programName;
  std::vector<std::string> args;  // after the program's name
  SettingsOverrides overrides;    // for every mode but the dialog, which edits what is stored
  std::string unknownSwitchNote;  // said on standard error once a display answers
};

// Returns the exit status. Without a usable X display (nor, for the dialog, a Wayland compositor
// and Qt's plugin for it) it prints one line and returns 1 before Qt starts (Qt would abort).
int RunQtProgram(const QtRun& run);

}  // namespace tolvane::platform::qt
