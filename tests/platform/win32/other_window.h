// A plain top-level window of a class that is not ours, as another program would open: a host
// for the preview, a window with one of our titles. Destroyed with the object.
#pragma once

#include "platform/platform.h"
#include "platform/win32/win32_api.h"

namespace tolvane::platform::win32 {

class OtherWindow {
 public:
  OtherWindow(const char* title, DWORD exStyle, DWORD style, RECT at) {
    WNDCLASSA cls{};
    cls.lpfnWndProc = DefWindowProcA;
    cls.hInstance = GetModuleHandleA(nullptr);
    cls.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    cls.lpszClassName = "TolvaneTestOtherWindow";
    RegisterClassA(&cls);  // once per process; later calls fail harmlessly
    hwnd_ = CreateWindowExA(exStyle, cls.lpszClassName, title, style, at.left, at.top,
                            at.right - at.left, at.bottom - at.top, nullptr, nullptr,
                            cls.hInstance, nullptr);
  }
  ~OtherWindow() {
    if (::IsWindow(hwnd_)) DestroyWindow(hwnd_);
  }
  OtherWindow(const OtherWindow&) = delete;
  OtherWindow& operator=(const OtherWindow&) = delete;
  HWND hwnd() const { return hwnd_; }
  Hwnd handle() const { return static_cast<Hwnd>(reinterpret_cast<INT_PTR>(hwnd_)); }

 private:
  HWND hwnd_ = nullptr;
};

}  // namespace tolvane::platform::win32
