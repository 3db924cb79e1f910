#include "platform/win32/window_kit.h"

namespace tolvane::platform::win32 {

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<ImageWindow*>(reinterpret_cast<CREATESTRUCTA*>(l)->lpCreateParams);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->Attach(hwnd);
  }
  auto* self = reinterpret_cast<ImageWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcA(hwnd, msg, w, l);
  return self->Dispatch(msg, w, l);
}

void RegisterWindowClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASSEXA cls{};
  cls.cbSize = sizeof(cls);
  cls.lpfnWndProc = WindowProc;
  cls.hInstance = GetModuleHandleA(nullptr);
  cls.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  cls.hIcon = LoadIconA(cls.hInstance, MAKEINTRESOURCEA(100));
  cls.lpszClassName = kDialogClass;
  cls.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  RegisterClassExA(&cls);
  // The windows that show an image keep one device context of their own: a shared one is set
  // up afresh at every present (its font realised again, under Wine the X resources read again).
  cls.style = CS_OWNDC;
  cls.hbrBackground = nullptr;
  cls.lpszClassName = kFormClass;
  RegisterClassExA(&cls);
  cls.lpszClassName = kPictureClass;
  cls.hIcon = nullptr;
  RegisterClassExA(&cls);
}

}  // namespace tolvane::platform::win32
