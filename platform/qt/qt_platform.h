// The settings dialog's platform: Qt 6 Widgets on the xcb platform plugin, plus direct xcb calls
// on Qt's own connection (platform/x11/x11.h) for other programs' windows, capture and the
// pointer. It shows the dialog and nothing else: the saver's modes run on xcb alone
// (platform/xcb/xcb_platform.h) or on Wayland, so it makes no form of its own.
//
// The preview's canvas is in device pixels at 15 twips each, so it is pixel for pixel with the
// screen on any scale factor. It paints from its persistent image, and Refresh asks Qt to
// repaint only the image's dirty rectangle.
// Window handles are X window ids. The dialog's activation is posted after its first show,
// because Qt maps a window only after its show returns.
// The system and settings roles are those every Linux backend shares (platform/linux/linux_roles.h).
//
// Needs a QApplication on the xcb platform before construction, or on Qt's Wayland plugin where
// there is no X display: then every call on other programs' windows finds none, and the screen
// is the desktop picture's size.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/linux_roles.h"
#include "platform/platform.h"
#include "platform/x11/x11.h"

class QWidget;
class QWindow;

namespace tolvane::platform::qt {

class CanvasCore;
class CanvasWidget;
class DestroyWatcher;

class QtPlatform final : public Windows,
                         public EventLoop,
                         public Screen,
                         public Input,
                         public LinuxSystem,
                         public LinuxSettingsStore {
 public:
  // `commandLine`: everything after the executable's name.
  // `screenNumber`: DISPLAY's screen, none on Wayland.
  QtPlatform(std::string commandLine, std::optional<int> screenNumber,
             std::filesystem::path settingsDir = UserConfigDirectory());
  ~QtPlatform() override;

  Platform& platform() { return platform_; }
  x11::X11& x11() { return *x11_; }
  // Qt's X connection; null on Wayland.
  xcb_connection_t* Connection() const { return x11_ ? x11_->Connection() : nullptr; }

  // A picture of our own in the desktop's place, of the root's size.
  void SetDesktopPicture(std::unique_ptr<Bitmap> picture) { desktopPicture_ = std::move(picture); }

  // --- Windows ---
  std::unique_ptr<Form> CreateForm(FormKind kind, FormEvents& events) override;
  bool IsWindow(Hwnd hwnd) override;
  Hwnd FindWindow(const std::string& title) override;
  void BringWindowToTop(Hwnd hwnd) override;
  void SetForegroundWindow(Hwnd hwnd) override;
  bool GetClientRect(Hwnd hwnd, ClientRect& rect) override;
  void SetParent(Hwnd child, Hwnd parent) override;
  bool GetWindowPlacement(Hwnd hwnd, ClientRect& normal) override;
  void EnableWindow(Hwnd hwnd, bool enable) override;
  int CaptionHeight() override;
  // --- EventLoop ---
  void DoEvents() override;
  void WaitForEvent(std::int32_t deadline) override;
  void RunUntilNoForms() override;
  // --- Screen ---
  float Width() override;
  float Height() override;
  float TwipsPerPixelX() override { return kTwipsPerPixel; }
  float TwipsPerPixelY() override { return kTwipsPerPixel; }
  int Magnification() override;
  std::unique_ptr<DesktopContext> GetDesktopDC() override;
  // --- Input ---
  Point GetCursorPos() override;
  int ShowCursor(bool show) override;
  // --- System (the rest is LinuxSystem's) ---
  void SetScreenSaveActive(bool active) override;

  // --- for the platform's own windows ---
  static constexpr float kTwipsPerPixel = 15.0f;
  void Register(Hwnd hwnd, QWidget* widget);
  // The window is gone for the program: hidden now, deleted once no handler of it runs.
  void Retire(Hwnd hwnd);
  void NoteXDestroyed(xcb_window_t window);
  bool SwallowsErrorFor(xcb_window_t window) const { return xDestroyed_.count(window) > 0; }
  // Runs `action` from the event queue, outside every window's own handlers.
  void PostToQueue(std::function<void()> action);
  int LoadedForms() const { return loadedForms_; }
  void FormLoaded(bool loaded) { loadedForms_ += loaded ? 1 : -1; }
  // Handlers of our windows that are running now; windows are deleted only when none is.
  struct HandlerScope {
    explicit HandlerScope(QtPlatform& p) : p_(p) { ++p_.handlerDepth_; }
    ~HandlerScope() { --p_.handlerDepth_; }
    QtPlatform& p_;
  };
  // One of our windows by its handle; null when it is not ours or gone for the program.
  QWidget* Window(Hwnd hwnd) const;
  CanvasWidget* Widget(Hwnd hwnd) const;
  // One of our windows, and its X window still exists.
  bool Alive(Hwnd hwnd) const {
    return Window(hwnd) != nullptr && xDestroyed_.count(static_cast<xcb_window_t>(hwnd)) == 0;
  }

 private:
  void SweepRetired();
  x11::XGeometry ScreenSize();

  Platform platform_;
  std::unique_ptr<x11::X11> x11_;
  std::unique_ptr<QObject> queue_;  // target of posted actions
  std::unique_ptr<DestroyWatcher> watcher_;
  std::unique_ptr<DialogFactory> dialogs_;
  QTimer deadlineTimer_;
  std::map<Hwnd, QPointer<QWidget>> windows_;
  std::vector<QPointer<QWidget>> retired_;
  std::set<xcb_window_t> xDestroyed_;
  int handlerDepth_ = 0;
  int loadedForms_ = 0;
  int cursorCount_ = 0;
  bool cursorHidden_ = false;
  std::unique_ptr<Bitmap> desktopPicture_;
};

}  // namespace tolvane::platform::qt
