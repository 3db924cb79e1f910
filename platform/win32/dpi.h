// The DPI of a window's monitor and what the dialog sizes by it, through the per-monitor calls
// of current systems where they exist (looked up at run time, so older systems start too) and
// the screen's one DPI otherwise.
#pragma once

#include "platform/win32/win32_api.h"

namespace tolvane::platform::win32 {

inline constexpr int kBaseDpi = 96;

#ifndef WM_DPICHANGED
inline constexpr UINT WM_DPICHANGED = 0x02E0;
#endif

// The screen's DPI as the system reports it to every program.
int SystemDpi();
// The DPI of the monitor the window is on.
int DpiOfWindow(HWND hwnd);
// The system's message font at that DPI; the caller deletes it. Null when there is none.
HFONT NewMessageFont(int dpi);
// AdjustWindowRectEx at that DPI.
void AdjustWindowRectForDpi(RECT& rect, DWORD style, DWORD exStyle, int dpi);

}  // namespace tolvane::platform::win32
