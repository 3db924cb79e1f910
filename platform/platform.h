// The platform interface: everything that differs between systems, as small roles.
// Implementations: platform/sim (tests, recording), platform/xcb on platform/x11 and
// platform/wayland_saver on platform/wayland (the Linux saver), platform/qt (the Linux settings
// dialog), platform/win32.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/raster/raster.h"
#include "platform/random.h"

namespace tolvane::platform {

// A window handle as the system and the command line name it. 0 names no window.
using Hwnd = std::int64_t;

// A window with a persistent image: drawing goes to hdc(), Refresh() presents what changed.
class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual Surface& hdc() = 0;
  virtual Hwnd hwnd() const = 0;
  virtual float Width() const = 0;   // twips
  virtual float Height() const = 0;  // twips
  virtual void Refresh() = 0;
};

// Events of a form, each in its own handler. Mouse positions are in twips.
class FormEvents {
 public:
  virtual ~FormEvents() = default;
  virtual void Activate() {}
  virtual void QueryUnload(bool& cancel) { (void)cancel; }
  virtual void Unload() {}
  virtual void MouseMove(int button, int shift, float x, float y) { (void)button, (void)shift, (void)x, (void)y; }
  virtual void MouseDown(int button, int shift, float x, float y) { (void)button, (void)shift, (void)x, (void)y; }
  virtual void KeyDown(int keyCode, int shift) { (void)keyCode, (void)shift; }
};

enum class FormKind {
  FullScreen,  // borderless, no caption, not in the taskbar
  Hidden,      // loaded but never shown
};

// A picture box: a child window with a persistent image.
class PictureBox : public Canvas {
 public:
  virtual void Move(float left, float top, float width, float height) = 0;  // twips
};

// A top-level window of the program's own. Destroying the platform object releases the window.
class Form : public Canvas {
 public:
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void Move(float left, float top, float width, float height) = 0;  // twips
  virtual void Show() = 0;
  // Asks to close: QueryUnload (which may cancel), then Unload, then the window is destroyed.
  virtual void RequestUnload() = 0;
  virtual bool Loaded() const = 0;
  // A child picture box; it lives as long as its window does, or until re-parented and destroyed.
  virtual PictureBox& AddPictureBox() = 0;
};

struct ClientRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class Windows {
 public:
  virtual ~Windows() = default;
  // Creates the window of a form; its events go to `events` from then on.
  virtual std::unique_ptr<Form> CreateForm(FormKind kind, FormEvents& events) = 0;
  virtual bool IsWindow(Hwnd hwnd) = 0;
  virtual Hwnd FindWindow(const std::string& title) = 0;  // exact title, top-level; 0 if none
  virtual void BringWindowToTop(Hwnd hwnd) = 0;
  virtual void SetForegroundWindow(Hwnd hwnd) = 0;
  virtual bool GetClientRect(Hwnd hwnd, ClientRect& rect) = 0;
  virtual void SetParent(Hwnd child, Hwnd parent) = 0;
  // The window's normal (restored) rectangle in pixels; false when it cannot be read.
  virtual bool GetWindowPlacement(Hwnd hwnd, ClientRect& normal) = 0;
  virtual void EnableWindow(Hwnd hwnd, bool enable) = 0;
  virtual int CaptionHeight() = 0;  // pixels
};

// Held for the length of one animation run: while it lives, the platform's clock and frame waits
// run at their finest resolution; letting it go gives that resolution back.
class PacingScope {
 public:
  virtual ~PacingScope() = default;
};

// The message queue. DoEvents dispatches everything waiting, running the handlers it reaches.
class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Where the system's clock is coarse by default; nothing elsewhere.
  virtual std::unique_ptr<PacingScope> FinePacing() { return nullptr; }
  virtual void DoEvents() = 0;
  // Sleeps until an event is waiting or the tick count reaches `deadline`, whichever is first.
  virtual void WaitForEvent(std::int32_t deadline) = 0;
  // Runs the program's events until none of its forms is loaded any more.
  virtual void RunUntilNoForms() = 0;
};

// The desktop's pixels for one capture; released when destroyed.
class DesktopContext {
 public:
  virtual ~DesktopContext() = default;
  virtual const Surface& dc() = 0;
};

class Screen {
 public:
  virtual ~Screen() = default;
  virtual float Width() = 0;   // twips
  virtual float Height() = 0;  // twips
  virtual float TwipsPerPixelX() = 0;
  virtual float TwipsPerPixelY() = 0;
  virtual std::unique_ptr<DesktopContext> GetDesktopDC() = 0;
  // How many times a HiDPI screen enlarges what it shows: the primary monitor's scale factor
  // rounded to a whole number, 1 on a plain screen. The animation draws that much larger.
  virtual int Magnification() { return 1; }
};

// A monitor scale factor (device pixels per logical pixel) to a magnification: the nearest whole
// number, halves up, never below 1.
inline int WholeMagnification(double factor) {
  return factor >= 1.5 && factor < 1e6 ? static_cast<int>(factor + 0.5) : 1;
}

struct Point {
  std::int32_t x = 0, y = 0;
};

class Input {
 public:
  virtual ~Input() = default;
  virtual Point GetCursorPos() = 0;  // screen pixels
  // Adds one to (show) or takes one from (hide) the cursor's display count; returns the new count.
  virtual int ShowCursor(bool show) = 0;
};

inline constexpr std::int32_t VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr std::int32_t VER_PLATFORM_WIN32_NT = 2;

class System {
 public:
  virtual ~System() = default;
  virtual std::int32_t GetTickCount() = 0;
  virtual std::string CommandLine() = 0;  // everything after the executable's name
  virtual void SetScreenSaveActive(bool active) = 0;
  // The full-screen start that may run: true for exactly one of several starts at once, where the
  // system can tell; a later start finds the earlier one's window.
  virtual bool ClaimSaverInstance() { return true; }
  virtual std::int32_t PlatformId() = 0;
  // A current-user DWORD registry value, or nothing when the key or value cannot be read.
  virtual std::optional<std::uint32_t> ReadUserDword(const std::string& key,
                                                     const std::string& value) = 0;
  virtual bool VerifyScreenSavePwd(Hwnd owner) = 0;
  virtual void PwdChangePassword(const std::string& provider, Hwnd parent) = 0;
  // The channel for a line that a person must see (standard error on a terminal).
  virtual void ReportError(const std::string& line) = 0;
  // A line for standard error alone, where there is one, and never a box: why a start that the
  // system made, not a person, ends at once (a preview whose window the system has closed).
  virtual void ReportQuietly(const std::string& line) { ReportError(line); }
  virtual std::unique_ptr<RandomSource> NewRandomSource() = 0;  // seeded from the clock
};

// Keys and values saved together.
using SettingEntries = std::vector<std::pair<std::string, std::string>>;
// True for a stored text that cannot be used as it is.
using SettingCheck = std::function<bool(const std::string& text)>;

// The per-user settings store of strings.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual std::string GetSetting(const std::string& app, const std::string& section,
                                 const std::string& key, const std::string& fallback) = 0;
  virtual void SaveSetting(const std::string& app, const std::string& section,
                           const std::string& key, const std::string& value) = 0;
  // Saves the entries of one section together. False when the store knows the save failed,
  // with `error` a line that says why. A store that can do better makes it all or nothing.
  virtual bool SaveSettings(const std::string& app, const std::string& section,
                            const SettingEntries& entries, std::string& error) {
    (void)error;
    for (const auto& [key, value] : entries) SaveSetting(app, section, key, value);
    return true;
  }
  // Saves `value` for `key` only if the text stored now (`fallback` when absent) is still one
  // `isBad` refuses: a repair must not undo a good value another program saved meanwhile. A store
  // that other programs write looks again at the time of the save.
  virtual void RepairSetting(const std::string& app, const std::string& section,
                             const std::string& key, const std::string& fallback,
                             const SettingCheck& isBad, const std::string& value) {
    if (isBad(GetSetting(app, section, key, fallback))) SaveSetting(app, section, key, value);
  }
};

class DialogFactory;  // platform/dialog_view.h

// All roles of one platform.
struct Platform {
  Windows& windows;
  EventLoop& events;
  Screen& screen;
  Input& input;
  System& system;
  SettingsStore& settings;
  DialogFactory* dialogs = nullptr;
};

}  // namespace tolvane::platform
