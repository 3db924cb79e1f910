// Stands in for the system's display settings in the Wine tests: opens a window, starts the
// saver with /p and its handle, and destroys the window after a while. Prints the times it saw.
// Usage: preview_host <saver> <milliseconds before destroying> [client width] [client height]
//        [unquoted]   (the saver's path unquoted in its command line, blanks and all)
//        preview_host <saver> gone <before|milliseconds|typo>
//   The settings page moving on: the window destroyed before the saver starts, or that long
//   after; `typo` passes /p with no number instead. Prints how the saver ended and every window
//   of its own that was ever visible (a message box is one). Exit status 0 when the saver ended
//   with none shown, or for `typo` when it showed one.
#include <cstdio>
#include <cstdlib>
#include <set>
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

// Waits up to `ms` for the process to end, handling this window's messages meanwhile.
bool PumpUntilEnded(HANDLE process, DWORD ms) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    MsgWaitForMultipleObjects(1, &process, FALSE, 10, QS_ALLINPUT);
    Pump();
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return true;
  }
  return false;
}

HWND OpenHost(int cw, int ch) {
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
  return host;
}

std::string HandleText(HWND hwnd) {
  return std::to_string(static_cast<long long>(reinterpret_cast<INT_PTR>(hwnd)));
}

// Started as the settings page starts a saver: no standard handles, no console. (Wine would
// otherwise hand on its own standard error.)
bool StartSaver(const std::string& saver, const std::string& arguments, bool unquoted,
                PROCESS_INFORMATION& pi) {
  std::string command = (unquoted ? saver : "\"" + saver + "\"") + " " + arguments;
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  if (CreateProcessA(unquoted ? saver.c_str() : nullptr, command.data(), nullptr, nullptr, FALSE,
                     0, nullptr, nullptr, &si, &pi))
    return true;
  std::fprintf(stderr, "cannot start %s\n", command.c_str());
  return false;
}

int ShowAndDestroy(const std::string& saver, DWORD lifetime, int cw, int ch, bool unquoted) {
  HWND host = OpenHost(cw, ch);
  PROCESS_INFORMATION pi{};
  if (!StartSaver(saver, "/p " + HandleText(host), unquoted, pi)) return 2;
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
  const bool ended = PumpUntilEnded(pi.hProcess, 5000);
  const DWORD after = GetTickCount() - destroyed;
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  std::printf("exit %s after %lu ms, code %lu\n", ended ? "yes" : "no", after, code);
  std::fflush(stdout);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return ended ? 0 : 1;
}

// Every visible top-level window of one process, by class and title, gathered across calls.
struct VisibleWindows {
  DWORD process = 0;
  std::set<std::string> seen;
  void Look() { EnumWindows(Add, reinterpret_cast<LPARAM>(this)); }
  static BOOL CALLBACK Add(HWND hwnd, LPARAM self) {
    auto& windows = *reinterpret_cast<VisibleWindows*>(self);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner != windows.process || !IsWindowVisible(hwnd)) return TRUE;
    char cls[64] = {}, title[128] = {};
    GetClassNameA(hwnd, cls, sizeof(cls));
    GetWindowTextA(hwnd, title, sizeof(title));
    char text[256] = {};  // a message box's text
    GetDlgItemTextA(hwnd, 0xFFFF, text, sizeof(text));
    windows.seen.insert(std::string(cls) + " \"" + title + "\" " + text);
    return TRUE;
  }
};

// Looks at the saver's windows every 10 ms until it ends, shows one, or `ms` is over.
bool WatchUntilEnded(HANDLE process, VisibleWindows& windows, DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    windows.Look();
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return true;
    if (!windows.seen.empty() || GetTickCount() - start >= ms) return false;
    MsgWaitForMultipleObjects(1, &process, FALSE, 10, QS_ALLINPUT);
    Pump();
  }
}

int Gone(const std::string& saver, const std::string& when) {
  HWND host = OpenHost(152, 112);
  const std::string handle = HandleText(host);
  if (when == "before") DestroyWindow(host);
  PROCESS_INFORMATION pi{};
  if (!StartSaver(saver, when == "typo" ? "/p" : "/p " + handle, false, pi)) return 2;
  VisibleWindows windows;
  windows.process = pi.dwProcessId;
  if (when != "before" && when != "typo") {
    WatchUntilEnded(pi.hProcess, windows, static_cast<DWORD>(std::atoi(when.c_str())));
    DestroyWindow(host);
  }
  const bool ended = WatchUntilEnded(pi.hProcess, windows, 3000);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  std::printf("ended: %s, code %lu\n", ended ? "yes" : "no", ended ? code : 0);
  std::printf("visible windows: %zu\n", windows.seen.size());
  for (const std::string& w : windows.seen) std::printf("  %s\n", w.c_str());
  std::fflush(stdout);
  if (!ended) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // The verdict: a window that went ends the saver with nothing shown; a typo shows its box.
  if (when == "typo") return windows.seen.empty() ? 1 : 0;
  return ended && windows.seen.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[2]) == "gone") return Gone(argv[1], argv[3]);
  if (argc < 3) {
    std::fprintf(stderr, "usage: preview_host <saver> <ms> [width] [height] [unquoted]\n"
                         "       preview_host <saver> gone <before|ms|typo>\n");
    return 2;
  }
  const int cw = argc > 3 ? std::atoi(argv[3]) : 152, ch = argc > 4 ? std::atoi(argv[4]) : 112;
  const bool unquoted = argc > 5 && std::string(argv[5]) == "unquoted";
  return ShowAndDestroy(argv[1], static_cast<DWORD>(std::atoi(argv[2])), cw, ch, unquoted);
}
