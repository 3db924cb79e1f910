// Tolvane.scr: the Windows platform, then the program.
#include "host/program.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/win32_platform.h"
#include "utensils/utensils.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  tolvane::platform::win32::Win32Platform windows;
  return tolvane::host::RunProgram(windows.platform(), tolvane::Utensils());
}
