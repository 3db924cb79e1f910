// Stands in for the system's display settings in the Wine tests: opens a window, starts the
// saver with /p and its handle, and destroys the window after a while. Prints the times it saw.
// Usage: preview_host <saver> <milliseconds before destroying> [client width] [client height]
//        [unquoted]   (the saver's path unquoted in its command line, blanks and all)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/win32_api.h"

namespace {

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  return DefWindowProcA(hwnd, msg, w, l);
}

void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: preview_host <saver> <ms> [width] [height]\n");
    return 2;
  }
  const std::string saver = argv[1];
  const DWORD lifetime = static_cast<DWORD>(std::atoi(argv[2]));
  const int cw = argc > 3 ? std::atoi(argv[3]) : 152, ch = argc > 4 ? std::atoi(argv[4]) : 112;

  WNDCLASSA cls{};
  cls.lpfnWndProc = HostProc;
  cls.hInstance = GetModuleHandleA(nullptr);
  cls.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  cls.lpszClassName = "TolvaneTestPreviewHost";
  RegisterClassA(&cls);
  RECT r{0, 0, cw, ch};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  HWND host =
      CreateWindowA(cls.lpszClassName, "Preview Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                    r.right - r.left, r.bottom - r.top, nullptr, nullptr, cls.hInstance, nullptr);
  Pump();

  const bool unquoted = argc > 5 && std::string(argv[5]) == "unquoted";
  const std::string handle = std::to_string(static_cast<long long>(reinterpret_cast<INT_PTR>(host)));
  std::string command = unquoted ? saver + " /p " + handle : "\"" + saver + "\" /p " + handle;
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(unquoted ? saver.c_str() : nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    std::fprintf(stderr, "cannot start %s\n", command.c_str());
    return 2;
  }
  const DWORD start = GetTickCount();
  int children = 0;
  while (GetTickCount() - start < lifetime) {
    MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 20, QS_ALLINPUT);
    Pump();
    if (!children && GetWindow(host, GW_CHILD)) children = 1;
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) {
      std::printf("saver ended early\n");
      return 1;
    }
  }
  RECT childRect{};
  if (HWND child = GetWindow(host, GW_CHILD)) GetClientRect(child, &childRect);
  std::printf("child %d %ldx%ld\n", children, childRect.right, childRect.bottom);
  const DWORD destroyed = GetTickCount();
  DestroyWindow(host);
  const DWORD waited = WaitForSingleObject(pi.hProcess, 5000);
  const DWORD ended = GetTickCount();
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  std::printf("exit %s after %lu ms, code %lu\n", waited == WAIT_OBJECT_0 ? "yes" : "no",
              ended - destroyed, code);
  std::fflush(stdout);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return waited == WAIT_OBJECT_0 ? 0 : 1;
}
