// The Linux dialog's platform: Qt 6 Widgets on the xcb platform plugin, plus direct xcb calls on
// Qt's own connection (platform/x11/x11.h) for other programs' windows, capture and the pointer.
// The saver's other modes run on xcb alone (platform/xcb/xcb_platform.h).
//
// Canvases are in device pixels at 15 twips each, so the saver is pixel for pixel with the
// screen on any scale factor. A canvas window paints from its persistent image, and Refresh
// asks Qt to repaint only the image's dirty rectangle.
// Window handles are X window ids. Activation is posted after a form's first show, because Qt
// maps a window only after its show returns and never activates an embedded child.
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

  // A status for the program to end with when the platform could not run a mode safely (the
  // saver could not hold the input); 0 when nothing failed.
  // A picture of our own in the desktop's place, of the root's size.
  void SetDesktopPicture(std::unique_ptr<Bitmap> picture) { desktopPicture_ = std::move(picture); }

  int FailureStatus() const { return failureStatus_; }
  void SetFailureStatus(int status) { failureStatus_ = status; }

  // Test hooks: every present of a canvas window, as the device-pixel rectangle asked for.
  std::function<void(Hwnd, const Rect&)> onPresent;
  // Every repaint that Qt delivered, as the device-pixel rectangle painted.
  std::function<void(Hwnd, const Rect&)> onPaint;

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
  // Canvases the screen may be captured into.
  void RegisterCanvas(CanvasCore* canvas, bool live);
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
  std::unique_ptr<DesktopContext> CaptureIntoCanvas(const x11::XGeometry& size);

  Platform platform_;
  std::unique_ptr<x11::X11> x11_;
  std::unique_ptr<QObject> queue_;  // target of posted actions
  std::unique_ptr<DestroyWatcher> watcher_;
  std::unique_ptr<DialogFactory> dialogs_;
  QTimer deadlineTimer_;
  std::map<Hwnd, QPointer<QWidget>> windows_;
  std::set<CanvasCore*> canvases_;
  std::vector<QPointer<QWidget>> retired_;
  std::set<xcb_window_t> xDestroyed_;
  std::set<xcb_window_t> watchedForeign_;
  std::map<Hwnd, std::unique_ptr<QWindow>> foreignParents_;
  int handlerDepth_ = 0;
  int loadedForms_ = 0;
  int cursorCount_ = 0;
  bool cursorHidden_ = false;
  int failureStatus_ = 0;
  std::unique_ptr<Bitmap> desktopPicture_;
};

}  // namespace tolvane::platform::qt
