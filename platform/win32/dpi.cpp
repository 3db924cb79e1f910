/*
 * Asks user32 by name for the per-monitor DPI calls and falls back to the single-DPI ones when a
 * lookup gives null or a call fails. Function-local statics keep the lookups, so they run once per
 * process.
 */
#include "platform/win32/dpi.h"

namespace tolvane::platform::win32 {

namespace {

template <typename Fn>
Fn User32(const char* name) {
  HMODULE user32 = GetModuleHandleA("user32.dll");
  if (!user32) return nullptr;
  // The detour through void (*)() keeps compilers from warning about a cast between unlike
  // function types.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(user32, name)));
}

}  // namespace

int SystemDpi() {
  int dpi = 0;
  if (HDC screen = GetDC(nullptr)) {
    dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
  }
  // Always above zero, so NewMessageFont can divide by it.
  return dpi > 0 ? dpi : kBaseDpi;
}

int DpiOfWindow(HWND hwnd) {
  using ForWindow = UINT(WINAPI*)(HWND);
  static const auto forWindow = User32<ForWindow>("GetDpiForWindow");
  if (forWindow && hwnd)
    if (const UINT dpi = forWindow(hwnd); dpi > 0) return static_cast<int>(dpi);
  return SystemDpi();
}

HFONT NewMessageFont(int dpi) {
  using ForDpi = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
  static const auto forDpi = User32<ForDpi>("SystemParametersInfoForDpi");
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0,
                       static_cast<UINT>(dpi)))
    return CreateFontIndirectW(&metrics.lfMessageFont);
  // Older systems give the font at the screen's DPI only.
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
    return nullptr;
  // Scales the height from the screen's DPI to the wanted one: -12 at 96 becomes -18 at 144, the
  // sign being kept.
  metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, dpi, SystemDpi());
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

void AdjustWindowRectForDpi(RECT& rect, DWORD style, DWORD exStyle, int dpi) {
  using ForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto forDpi = User32<ForDpi>("AdjustWindowRectExForDpi");
  if (forDpi && forDpi(&rect, style, FALSE, exStyle, static_cast<UINT>(dpi))) return;
  AdjustWindowRectEx(&rect, style, FALSE, exStyle);
}

}  // namespace tolvane::platform::win32
