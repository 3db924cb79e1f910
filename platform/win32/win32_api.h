// The Windows API as the backend uses it: <windows.h> without the macros that collide with the
// program's own names (the raster operations, FindWindow, MessageBox, CreateDialog).
// With those macros gone, it may stand anywhere among the includes.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace tolvane::platform::win32 {
inline constexpr DWORD kRopSrcCopy = SRCCOPY;
inline constexpr DWORD kRopCaptureBlt = CAPTUREBLT;
}  // namespace tolvane::platform::win32

#undef SRCCOPY
#undef SRCAND
#undef SRCPAINT
#undef FindWindow
#undef MessageBox
#undef CreateDialog
#undef GetCommandLine
