// The command line as the system hands it to a Windows program, reduced to its arguments.
#pragma once

#include <string>

namespace tolvane::platform::win32 {

// Everything after the program's name and the blanks that follow it. The name ends as the
// system's own argument parser ends it: at its closing quote when it starts with one, otherwise
// at the first blank. An unquoted name with blanks in it (C:\Program Files\X\Tolvane.scr /s, as
// some launchers pass it) is recognised by `modulePath`, the program's own file: the name runs
// to the blank after the part that names that file, by its full path or its file name.
std::string ArgumentsOf(const std::string& fullCommandLine, const std::string& modulePath = "");

}  // namespace tolvane::platform::win32
