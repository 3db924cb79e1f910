// The Linux program's entry on Qt: checks for an X display, starts Qt on the xcb platform and
// runs the program with the real utensils.
#pragma once

namespace tolvane::platform::qt {

// Returns the exit status. Without a usable X display it prints one line and returns 1
// before Qt starts (Qt would abort).
int RunQtProgram(int argc, char** argv);

}  // namespace tolvane::platform::qt
