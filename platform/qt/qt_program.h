// The settings dialog's program on Qt, which needs widgets: checks for an X display, starts Qt on
// the xcb platform and runs the dialog with the real utensils in its preview. Without DISPLAY,
// where a Wayland compositor answers, it runs on Qt's Wayland plugin instead. The saver's modes
// are not here: they run on xcb alone (platform/xcb/xcb_program.h) or on Wayland.
#pragma once

#include <string>
#include <vector>


namespace tolvane::platform::qt {

struct QtRun {
  std::string programName;
  std::vector<std::string> args;  // after the program's name: /c, as `tolvane` passes it
};

// Returns the exit status. Without a usable X display (nor a Wayland compositor and Qt's plugin
// for it) it prints one line and returns 1 before Qt starts (Qt would abort); any switch but the
// dialog's gets one line and status 2.
int RunQtProgram(const QtRun& run);

}  // namespace tolvane::platform::qt
