// Stands in for the system's screen-saver settings in the Wine tests.
//   settings_host <saver> owner [title]  opens a window (titled "Preview Host", or `title` and
//       then no handle is passed) and starts the saver with /c:<its handle>: prints whether the
//       window is disabled while the dialog is open, how far the dialog's centre is from the
//       window's, whether the window owns the dialog and the dialog stays above it when the
//       window is raised, minimised and restored (three times), and whether the window is enabled again after
//       the dialog closes.
//   settings_host hold <title> <ms>      holds a window of another class with that title.
//   settings_host pids <image>           prints the process id of every process of that image
//       (file name, as "Tolvane.scr"), one a line: what taskkill /pid takes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/win32_api.h"
#include <tlhelp32.h>

namespace {

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  return DefWindowProcA(hwnd, msg, w, l);
}

void PumpFor(DWORD ms) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

HWND OpenWindow(const char* title) {
  WNDCLASSA cls{};
  cls.lpfnWndProc = HostProc;
  cls.hInstance = GetModuleHandleA(nullptr);
  cls.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  cls.lpszClassName = "TolvaneTestSettingsHost";
  RegisterClassA(&cls);
  HWND hwnd = CreateWindowA(cls.lpszClassName, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 150,
                            600, 420, nullptr, nullptr, cls.hInstance, nullptr);
  PumpFor(200);
  return hwnd;
}

int Centre(const RECT& r) { return (r.left + r.right) / 2; }

// Whether `upper` comes before `lower` in the order of windows, top first.
bool Above(HWND upper, HWND lower) {
  for (HWND w = GetWindow(upper, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT))
    if (w == lower) return true;
  return false;
}

const char* YesNo(bool yes) { return yes ? "yes" : "no"; }

// Whether the screen shows the dialog, not the window's grey, across the dialog's middle.
bool OnScreen(HWND dialog) {
  RECT d{};
  GetWindowRect(dialog, &d);
  HDC screen = GetDC(nullptr);
  int grey = 0;
  for (int i = 1; i < 10; ++i)
    grey += GetPixel(screen, d.left + (d.right - d.left) * i / 10, (d.top + d.bottom) / 2) ==
            RGB(128, 128, 128);
  ReleaseDC(nullptr, screen);
  return IsWindowVisible(dialog) && grey < 5;
}

// Whether the dialog is in sight within `ms`: the dialog's own process answers the change, and
// on a busy machine that may take longer than a glance.
bool OnScreenWithin(HWND dialog, int ms) {
  for (int waited = 300;; waited += 100) {
    PumpFor(waited == 300 ? 300 : 100);
    if (OnScreen(dialog) || waited >= ms) return OnScreen(dialog);
  }
}

// The user going back to the settings window: a taskbar click raises it, then it is minimised
// and restored, three times (one may come out right by luck of timing). The dialog must be in
// sight above it each time, and still a second later; the order of windows is printed too.
void RaiseAndRestore(HWND host, HWND dialog) {
  std::printf("owner is the window: %s\n", YesNo(GetWindow(dialog, GW_OWNER) == host));
  SetWindowPos(host, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetForegroundWindow(host);
  const bool raised = OnScreenWithin(dialog, 2000);
  std::printf("shown after a raise: %s (above it in the order: %s)\n", YesNo(raised), YesNo(Above(dialog, host)));
  int shown = 0;
  constexpr int kTimes = 3;
  for (int i = 0; i < kTimes; ++i) {
    ShowWindow(host, SW_MINIMIZE);
    PumpFor(300);
    ShowWindow(host, SW_RESTORE);
    const bool inSight = OnScreenWithin(dialog, 2000);
    PumpFor(1000);
    shown += inSight && OnScreen(dialog);
  }
  std::printf("shown after a minimise and restore: %s (%d of %d; visible: %s; above it in the order: %s)\n",
              YesNo(shown == kTimes), shown, kTimes, YesNo(IsWindowVisible(dialog)),
              YesNo(Above(dialog, host)));
}

int Owner(const std::string& saver, const char* title) {
  HWND host = OpenWindow(title ? title : "Preview Host");
  std::string command = "\"" + saver + "\" /c";
  if (!title) command += ":" + std::to_string(static_cast<long long>(reinterpret_cast<INT_PTR>(host)));
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    std::printf("cannot start %s\n", command.c_str());
    return 2;
  }
  HWND dialog = nullptr;
  for (int i = 0; i < 100 && !dialog; ++i) {
    PumpFor(100);
    dialog = FindWindowA(nullptr, "Tolvane Configure");
  }
  if (!dialog) {
    std::printf("no dialog\n");
    TerminateProcess(pi.hProcess, 1);
    return 1;
  }
  PumpFor(500);
  RECT h{}, d{};
  GetWindowRect(host, &h);
  GetWindowRect(dialog, &d);
  std::printf("disabled while open: %s\n", IsWindowEnabled(host) ? "no" : "yes");
  std::printf("centre off by: %d\n", std::abs(Centre(h) - Centre(d)));
  RaiseAndRestore(host, dialog);
  PostMessageA(dialog, WM_CLOSE, 0, 0);
  DWORD waited = WAIT_TIMEOUT;
  for (int i = 0; i < 100 && waited != WAIT_OBJECT_0; ++i) {
    PumpFor(50);  // the dialog's end re-enables this window, a message it must take
    waited = WaitForSingleObject(pi.hProcess, 50);
  }
  PumpFor(200);
  std::printf("dialog ended: %s\n", waited == WAIT_OBJECT_0 ? "yes" : "no");
  std::printf("enabled after: %s\n", IsWindowEnabled(host) ? "yes" : "no");
  std::fflush(stdout);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return 0;
}

int Pids(const char* image) {
  HANDLE all = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (all == INVALID_HANDLE_VALUE) return 1;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32First(all, &entry); more; more = Process32Next(all, &entry))
    if (lstrcmpiA(entry.szExeFile, image) == 0) std::printf("%lu\n", entry.th32ProcessID);
  CloseHandle(all);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[2] : argc > 1 ? argv[1] : "";
  if (argc >= 3 && mode == "owner") return Owner(argv[1], argc > 3 ? argv[3] : nullptr);
  if (argc >= 4 && std::string(argv[1]) == "hold") {
    OpenWindow(argv[2]);
    PumpFor(static_cast<DWORD>(std::atoi(argv[3])));
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "pids") return Pids(argv[2]);
  std::fprintf(stderr, "usage: settings_host <saver> owner [title] | hold <title> <ms> | pids <image>\n");
  return 2;
}
