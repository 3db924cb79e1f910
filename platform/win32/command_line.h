// The command line as the system hands it to a Windows program, reduced to its arguments.
#pragma once

#include <string>

namespace tolvane::platform::win32 {

// Everything after the program's name (quoted or not) and the blanks that follow it.
std::string ArgumentsOf(const std::string& fullCommandLine);

}  // namespace tolvane::platform::win32
