#include "platform/win32/win32_platform.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/numbers.h"
#include "platform/dialog_view.h"
#include "platform/win32/command_line.h"
#include "platform/win32/dpi.h"
#include "platform/win32/gdi_handles.h"
#include "platform/win32/win32_api.h"
#include <commctrl.h>
#include "platform/win32/win32_dialog.h"
#include "platform/win32/window_kit.h"
#include "platform/common/close_request.h"

namespace tolvane::platform::win32 {

namespace {

constexpr char kOwnTitlePrefix[] = "Tolvane ";
constexpr char kSaverMutexName[] = "Local\\TolvaneScreenSaver";

std::string SystemFolder() {
  char dir[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryA(dir, MAX_PATH);
  return (n == 0 || n >= MAX_PATH) ? std::string() : std::string(dir, n);
}

// False where the program has no standard error stream, or it takes nothing.
bool WriteStandardError(const std::string& line) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (!err || err == INVALID_HANDLE_VALUE || GetFileType(err) == FILE_TYPE_UNKNOWN) return false;
  const std::string text = line + "\r\n";
  DWORD written = 0;
  return WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != FALSE;
}

// A system library, loaded from the system folder only (never from the current folder), and
// released when done.
class SystemLibrary {
 public:
  explicit SystemLibrary(const char* name) {
    const std::string folder = SystemFolder();
    if (!folder.empty()) module_ = LoadLibraryA((folder + "\\" + name).c_str());
  }
  ~SystemLibrary() {
    if (module_) FreeLibrary(module_);
  }
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;
  template <typename Fn>
  Fn Find(const char* name) const {
    if (!module_) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
  }

 private:
  HMODULE module_ = nullptr;
};

class Win32Form final : public Form, ImageWindow {
 public:
  Win32Form(Win32Platform& p, FormKind kind, FormEvents& events)
      : ImageWindow(p), kind_(kind), events_(events) {
    POINT at{};
    if (::GetCursorPos(&at)) lastMouse_ = at;
    // Neither kind shows in the taskbar; neither has a border or caption bar. The saver stays
    // above every other window, as the system's own savers do.
    const DWORD topmost = kind == FormKind::FullScreen ? WS_EX_TOPMOST : 0;
    Create(WS_EX_TOOLWINDOW | topmost, kFormClass, WS_POPUP | WS_CLIPCHILDREN, nullptr);
    if (hwnd_) p_.FormWindowMade();
  }
  ~Win32Form() override {
    if (hwnd_) DestroyWindow(hwnd_);
  }

  Surface& hdc() override { return dc_; }
  Hwnd hwnd() const override { return handle_; }
  float Width() const override { return WidthTwips(); }
  float Height() const override { return HeightTwips(); }
  void Refresh() override { Present(); }
  void SetCaption(const std::string& caption) override {
    if (hwnd_) SetWindowTextA(hwnd_, caption.c_str());
  }
  void Move(float left, float top, float width, float height) override {
    int x = PxX(left), y = PxY(top);
    const int w = PxX(width), h = PxY(height);
    if (kind_ == FormKind::FullScreen) {  // (0, 0) is the virtual screen's corner
      const Point origin = p_.VirtualOrigin();
      x += origin.x, y += origin.y;
    }
    ResizeImage(w, h);
    if (hwnd_) SetWindowPos(hwnd_, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void Show() override {
    if (!hwnd_ || kind_ == FormKind::Hidden) return;
    ShowWindow(hwnd_, SW_SHOW);
    UpdateWindow(hwnd_);
    ::SetForegroundWindow(hwnd_);
    if (!shown_) {
      shown_ = true;
      PostMessageA(hwnd_, kMsgActivate, 0, 0);
    }
  }
  void RequestUnload() override {
    RunCloseRequest(
        unloading_, events_, [this] { return hwnd_ != nullptr; },
        [this] {
          if (hwnd_) DestroyWindow(hwnd_);
        });
  }
  bool Loaded() const override { return hwnd_ != nullptr; }
  PictureBox& AddPictureBox() override {
    pictures_.push_back(std::make_unique<Win32PictureBox>(p_, hwnd_));
    return *pictures_.back();
  }

 private:
  bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override {
    switch (msg) {
      case kMsgActivate:
        events_.Activate();
        return true;
      case WM_ACTIVATEAPP:
        // Another program's window came to the front: the saver would run on unseen behind it,
        // taking no input, so it ends as the system's saver library ends.
        if (kind_ == FormKind::FullScreen) {
          if (w) active_ = true;
          else if (active_) RequestUnload();
        }
        return false;
      case WM_DISPLAYCHANGE:
        if (kind_ == FormKind::FullScreen) CoverVirtualScreen();
        return false;
      case WM_MOUSEMOVE:
        MouseMoved(w, l);
        return true;
      case WM_LBUTTONDOWN:
        return MouseDown(1, l);
      case WM_RBUTTONDOWN:
        return MouseDown(2, l);
      case WM_MBUTTONDOWN:
        return MouseDown(4, l);
      case WM_KEYDOWN:
        events_.KeyDown(static_cast<int>(w), ShiftState());
        return true;
      case WM_SYSKEYDOWN:
        events_.KeyDown(static_cast<int>(w), ShiftState());
        // On the saver no key may close the window, Alt+F4 included.
        return kind_ == FormKind::FullScreen;
      case WM_CLOSE:
        RequestUnload();
        return true;
      case WM_SYSCOMMAND:
        // The system asking for a screen saver while this one runs.
        if (kind_ == FormKind::FullScreen && (w & 0xFFF0) == SC_SCREENSAVE) return true;
        return false;
      default:
        (void)result;
        return false;
    }
  }

  // A move message without a move (the window appearing under a still cursor) is no movement.
  void MouseMoved(WPARAM w, LPARAM l) {
    POINT at{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
    POINT onScreen = at;
    ClientToScreen(hwnd_, &onScreen);
    if (lastMouse_ && lastMouse_->x == onScreen.x && lastMouse_->y == onScreen.y) return;
    lastMouse_ = onScreen;
    events_.MouseMove(ButtonsOf(w), ShiftState(), static_cast<float>(at.x) * p_.TwipsPerPixelX(),
                      static_cast<float>(at.y) * p_.TwipsPerPixelY());
  }

  bool MouseDown(int button, LPARAM l) {
    const int x = static_cast<short>(LOWORD(l)), y = static_cast<short>(HIWORD(l));
    events_.MouseDown(button, ShiftState(), static_cast<float>(x) * p_.TwipsPerPixelX(),
                      static_cast<float>(y) * p_.TwipsPerPixelY());
    return true;
  }

  void WindowGone() override { p_.FormWindowGone(); }

  // Monitors added, removed or rearranged: the window and its image take the new virtual screen.
  void CoverVirtualScreen() {
    Move(0, 0, p_.Width(), p_.Height());
  }

  FormKind kind_;
  FormEvents& events_;
  bool shown_ = false;
  bool active_ = false;
  bool unloading_ = false;
  std::optional<POINT> lastMouse_;
  std::vector<std::unique_ptr<Win32PictureBox>> pictures_;
};

class Win32DesktopContext final : public DesktopContext {
 public:
  Win32DesktopContext(Point origin, int w, int h) : picture_(std::make_unique<Bitmap>(w, h)) {
    Capture(origin, w, h);
    dc_.Select(picture_.get());
  }
  ~Win32DesktopContext() override { dc_.Select(nullptr); }
  const Surface& dc() override { return dc_; }

 private:
  void Capture(Point origin, int w, int h) {
    if (w <= 0 || h <= 0) return;
    const WindowDC screen(GetDesktopWindow());
    if (!screen.get()) return;
    const MemoryDC memory(screen.get());
    const BITMAPINFO info = TopDownInfo(w, h);
    void* bits = nullptr;
    const GdiObject dib(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!memory.get() || !dib.get() || !bits) return;
    const Selection held(memory.get(), dib.get());
    ::BitBlt(memory.get(), 0, 0, w, h, screen.get(), origin.x, origin.y,
             kRopSrcCopy | kRopCaptureBlt);
    GdiFlush();
    CopyRows(static_cast<const Pixel*>(bits), w, h);
  }
  // The unused byte is set to 0, whatever the screen left in it.
  void CopyRows(const Pixel* from, int w, int h) {
    for (int y = 0; y < h; ++y) {
      Pixel* row = picture_->Row(y);
      const Pixel* src = from + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
      for (int x = 0; x < w; ++x) row[x] = RgbOf(src[x]);
    }
  }

  std::unique_ptr<Bitmap> picture_;
  Surface dc_;
};

}  // namespace

Win32Platform::Win32Platform(FineClockApi clock)
    : store_("Software", [this](const std::string& line) { ReportError(line); }),
      platform_{*this, *this, *this, *this, *this, store_},
      clock_(clock) {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);  // buttons and scroll bars in the current visual style
  RegisterWindowClasses();
  dialogs_ = NewDialogFactory(*this);
  platform_.dialogs = dialogs_.get();
  magnification_ = WholeMagnification(SystemDpi() / static_cast<double>(kBaseDpi));
}

Win32Platform::~Win32Platform() = default;

std::unique_ptr<Form> Win32Platform::CreateForm(FormKind kind, FormEvents& events) {
  return std::make_unique<Win32Form>(*this, kind, events);
}

bool Win32Platform::IsWindow(Hwnd hwnd) { return hwnd != 0 && ::IsWindow(ToHwnd(hwnd)); }

// Titles of the program's own windows count only on windows of its own classes, so another
// program's window that happens to carry one cannot keep the saver or the dialog from starting.
Hwnd Win32Platform::FindWindow(const std::string& title) {
  if (title.rfind(kOwnTitlePrefix, 0) != 0) return FromHwnd(FindWindowA(nullptr, title.c_str()));
  for (const char* cls : {kFormClass, kDialogClass})
    if (HWND found = FindWindowA(cls, title.c_str())) return FromHwnd(found);
  return 0;
}

void Win32Platform::BringWindowToTop(Hwnd hwnd) { ::BringWindowToTop(ToHwnd(hwnd)); }

void Win32Platform::SetForegroundWindow(Hwnd hwnd) { ::SetForegroundWindow(ToHwnd(hwnd)); }

bool Win32Platform::GetClientRect(Hwnd hwnd, ClientRect& rect) {
  RECT r{};
  if (!::GetClientRect(ToHwnd(hwnd), &r)) return false;
  rect = {r.left, r.top, r.right, r.bottom};
  return true;
}

// A picture box that cannot move into the system's window would run on unseen in the hidden
// one: it goes at once, which ends the animation on it. The window is the system's, mostly one
// it has just closed: no box.
void Win32Platform::SetParent(Hwnd child, Hwnd parent) {
  if (::SetParent(ToHwnd(child), ToHwnd(parent))) return;
  const DWORD error = GetLastError();
  ReportQuietly("tolvane: the preview cannot be placed in window " + std::to_string(parent) +
              " (error " + std::to_string(error) + ")");
  if (::IsWindow(ToHwnd(child))) DestroyWindow(ToHwnd(child));
}

bool Win32Platform::GetWindowPlacement(Hwnd hwnd, ClientRect& normal) {
  WINDOWPLACEMENT wp{};
  wp.length = sizeof(wp);
  if (!::GetWindowPlacement(ToHwnd(hwnd), &wp)) return false;
  const RECT& r = wp.rcNormalPosition;
  normal = {r.left, r.top, r.right, r.bottom};
  return true;
}

void Win32Platform::EnableWindow(Hwnd hwnd, bool enable) {
  ::EnableWindow(ToHwnd(hwnd), enable ? TRUE : FALSE);
}

int Win32Platform::CaptionHeight() { return GetSystemMetrics(SM_CYCAPTION); }

void Win32Platform::DoEvents() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;  // the program ends with its last form, not on WM_QUIT
    bool handled = false;
    for (MessageFilter* filter : std::vector<MessageFilter*>(filters_))
      if (!handled && Filtering(filter) && filter->PreTranslate(msg)) handled = true;
    if (!handled) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    for (MessageFilter* filter : std::vector<MessageFilter*>(filters_))
      if (Filtering(filter)) filter->AfterMessage();
  }
}

void Win32Platform::AddFilter(MessageFilter* filter) { filters_.push_back(filter); }

// A filter may go while a message is handled (its dialog destroyed): ask before each use.
bool Win32Platform::Filtering(MessageFilter* filter) const {
  return std::find(filters_.begin(), filters_.end(), filter) != filters_.end();
}

void Win32Platform::RemoveFilter(MessageFilter* filter) {
  filters_.erase(std::remove(filters_.begin(), filters_.end(), filter), filters_.end());
}

std::unique_ptr<PacingScope> Win32Platform::FinePacing() { return HoldFinePeriod(clock_); }

// A frame ends when the tick count reaches its deadline. A wait on the queue lasts whole
// milliseconds from whenever it starts, so a wait made of them alone ends a little later each
// frame, late by the frame's own work and the wake-up; the deadline's moment is known to the
// microsecond instead, and the wait ends at it: most of it asleep on the queue, stopping short,
// and the last part (under a millisecond and a bit) in one exact sleep.
void Win32Platform::WaitForEvent(std::int32_t deadline) {
  const std::uint64_t now = clock_.micros();
  const auto left = static_cast<std::int32_t>(static_cast<std::uint32_t>(deadline) -
                                              static_cast<std::uint32_t>(now / 1000));
  if (left <= 0) return;
  const std::uint64_t until = static_cast<std::uint64_t>(left) * 1000 - now % 1000;
  constexpr std::uint64_t kQueueWakeUs = 300;  // what a queue wait may end past its time
  if (until >= 1000 + kQueueWakeUs) {
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>((until - kQueueWakeUs) / 1000),
                                QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    return;
  }
  if (MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE) == WAIT_TIMEOUT)
    clock_.sleepMicros(static_cast<std::uint32_t>(until));
}

void Win32Platform::RunUntilNoForms() {
  for (;;) {
    DoEvents();
    if (loadedForms_ <= 0) return;
    MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

Point Win32Platform::VirtualOrigin() {
  return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN)};
}

namespace {
int VirtualWidthPx() {
  const int w = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  return w > 0 ? w : GetSystemMetrics(SM_CXSCREEN);
}
int VirtualHeightPx() {
  const int h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  return h > 0 ? h : GetSystemMetrics(SM_CYSCREEN);
}
}  // namespace

float Win32Platform::Width() { return static_cast<float>(VirtualWidthPx()) * kTwipsPerPixel; }
float Win32Platform::Height() { return static_cast<float>(VirtualHeightPx()) * kTwipsPerPixel; }

std::unique_ptr<DesktopContext> Win32Platform::GetDesktopDC() {
  return std::make_unique<Win32DesktopContext>(VirtualOrigin(), VirtualWidthPx(),
                                               VirtualHeightPx());
}

Point Win32Platform::GetCursorPos() {
  POINT at{};
  ::GetCursorPos(&at);
  const Point origin = VirtualOrigin();
  return {at.x - origin.x, at.y - origin.y};
}

int Win32Platform::ShowCursor(bool show) { return ::ShowCursor(show ? TRUE : FALSE); }

// Milliseconds of the fine clock, wrapping at 2^32 as the system's tick count does.
std::int32_t Win32Platform::GetTickCount() {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(clock_.micros() / 1000));
}

std::string Win32Platform::CommandLine() {
  const char* line = GetCommandLineA();
  char self[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  return ArgumentsOf(line ? line : "", n > 0 && n < MAX_PATH ? std::string(self, n) : "");
}

// Left alone: the system never starts a second saver over a running one, and a change made here
// would outlast a saver that is killed, or turn on a saver the user had switched off.
void Win32Platform::SetScreenSaveActive(bool) {}

// A named mutex of the session: of two starts at the same moment, the one that made it runs.
bool Win32Platform::ClaimSaverInstance() {
  if (saverMutex_) return true;
  HANDLE mutex = CreateMutexA(nullptr, FALSE, kSaverMutexName);
  const DWORD error = GetLastError();
  if (!mutex) return true;  // no mutex to be had: the window search alone decides
  saverMutex_ = {mutex, [](void* h) { CloseHandle(static_cast<HANDLE>(h)); }};
  if (error != ERROR_ALREADY_EXISTS) return true;
  saverMutex_.reset();
  return false;
}

std::int32_t Win32Platform::PlatformId() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GetVersionExA(&version);
#pragma GCC diagnostic pop
  return static_cast<std::int32_t>(version.dwPlatformId);
}

std::optional<std::uint32_t> Win32Platform::ReadUserDword(const std::string& key,
                                                          const std::string& value) {
  HKEY k = nullptr;
  if (RegOpenKeyA(HKEY_CURRENT_USER, key.c_str(), &k) != ERROR_SUCCESS) return std::nullopt;
  DWORD data = 0, size = 4, type = 0;
  const LONG rc =
      RegQueryValueExA(k, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS) return std::nullopt;
  return static_cast<std::uint32_t>(data);
}

bool Win32Platform::VerifyScreenSavePwd(Hwnd owner) {
  using Verify = BOOL(WINAPI*)(HWND);
  SystemLibrary library("password.cpl");
  const auto verify = library.Find<Verify>("VerifyScreenSavePwd");
  // Without the system's check there is no password to ask for.
  if (!verify) return true;
  return verify(ToHwnd(owner)) != FALSE;
}

void Win32Platform::PwdChangePassword(const std::string& provider, Hwnd parent) {
  using Change = DWORD(WINAPI*)(LPCSTR, HWND, DWORD, LPVOID);
  SystemLibrary library("mpr.dll");
  const auto change = library.Find<Change>("PwdChangePasswordA");
  if (!change) {
    ReportError("tolvane: this system offers no screen-saver password of its own to change");
    return;
  }
  change(provider.c_str(), ToHwnd(parent), 0, nullptr);
}

// Started with a standard error stream (a console, a script): the line goes there. Started by
// the system: a message box, the one place a person will see it.
void Win32Platform::ReportError(const std::string& line) {
  if (!WriteStandardError(line))
    MessageBoxA(nullptr, line.c_str(), "Tolvane", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

void Win32Platform::ReportQuietly(const std::string& line) { WriteStandardError(line); }

std::unique_ptr<RandomSource> Win32Platform::NewRandomSource() {
  return std::make_unique<SeededRandom>(static_cast<std::uint32_t>(::GetTickCount()));
}

}  // namespace tolvane::platform::win32
