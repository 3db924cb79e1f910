// The saver's platform on xcb alone: the full-screen saver, the preview and the xscreensaver
// hack run on one connection, one thread and one wait, with no toolkit between them and the
// server. Forms and picture boxes are X windows; their pixels go from the canvas to the window
// through MIT-SHM (platform/x11/x_canvas.h), only the dirty rectangle of each refresh.
//
// The event loop's only wait is one poll() on the connection's descriptor (and on the
// descriptors the program watches), with the frame's deadline as its timeout; nothing wakes in
// between. The dialog, which needs widgets, is the Qt program's (platform/qt).
//
// Canvases are in device pixels at 15 twips each. Window handles are X window ids. There are
// no screen-saver passwords on Linux (platform/linux/linux_roles.h).
#pragma once

#include <time.h>
#include <xcb/xcb.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/linux/linux_roles.h"
#include "platform/platform.h"
#include "platform/x11/x11.h"
#include "platform/x11/x_canvas.h"

namespace tolvane::platform::xcb {

class XcbCanvas;

// The connection to DISPLAY, closed with the object.
class XcbConnection {
 public:
  // Empty after one line on standard error when no server answers.
  static std::unique_ptr<XcbConnection> Open();
  ~XcbConnection() { xcb_disconnect(c_); }
  XcbConnection(const XcbConnection&) = delete;
  XcbConnection& operator=(const XcbConnection&) = delete;
  xcb_connection_t* get() const { return c_; }
  int Screen() const { return screen_; }

 private:
  XcbConnection(xcb_connection_t* c, int screen) : c_(c), screen_(screen) {}
  xcb_connection_t* c_;
  int screen_;
};

class XcbPlatform final : public Windows,
                          public EventLoop,
                          public Screen,
                          public Input,
                          public LinuxSystem,
                          public LinuxSettingsStore {
 public:
  // `commandLine`: everything after the executable's name.
  XcbPlatform(std::unique_ptr<XcbConnection> connection, std::string commandLine,
              std::filesystem::path settingsDir = UserConfigDirectory());
  ~XcbPlatform() override;

  Platform& platform() { return platform_; }
  x11::X11& x11() { return x11_; }
  xcb_connection_t* Connection() const { return c_; }

  // The desktop picture is read from this drawable instead of the root (xscreensaver keeps one
  // in a pixmap); 0 reads the root. With `sample` the built-in sample picture is used instead.
  void SetDesktopSource(xcb_drawable_t drawable) { desktopSource_ = drawable; }
  void UseSampleDesktop(bool sample) { sampleDesktop_ = sample; }
  // A picture of our own (a file's) in the desktop's place, stretched to the screen.
  void SetDesktopPicture(std::unique_ptr<Bitmap> picture) { desktopPicture_ = std::move(picture); }
  // On a screen deeper than 8 bits a channel, the last picture read from it in its own values;
  // null elsewhere.
  const x11::ScreenValues* ExactScreen() const { return exactScreen_ ? &*exactScreen_ : nullptr; }
  // Every ConfigureNotify of a watched window that is not ours: its new size in pixels.
  std::function<void(xcb_window_t, int, int)> onForeignConfigure;
  // `onReadable` runs from the event loop whenever `fd` can be read; the wait wakes for it.
  void WatchDescriptor(int fd, std::function<void()> onReadable);

  // A status for the program to end with when a mode could not run safely; 0 when none failed.
  int FailureStatus() const { return failureStatus_; }
  void SetFailureStatus(int status) { failureStatus_ = status; }

  // Test hooks: every present of a canvas, and every put on its window, in device pixels.
  std::function<void(Hwnd, const Rect&)> onPresent;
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
  void EnableWindow(Hwnd, bool) override {}  // X has no disabled state for a window
  int CaptionHeight() override { return 0; }  // no window of ours has a caption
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
  void SetScreenSaveActive(bool active) override { x11_.SuspendScreenSaver(!active); }

  // --- for the platform's own windows ---
  static constexpr float kTwipsPerPixel = 15.0f;
  // A new window of ours, a child of `parent`, with the events its kind needs.
  xcb_window_t NewWindow(xcb_window_t parent, bool overrideRedirect, std::uint32_t eventMask);
  void SetTitle(xcb_window_t window, const std::string& title);
  // Once a run: the screen's pixels are of a format the canvases cannot be put in.
  void ReportUnshowable();
  void Register(XcbCanvas* canvas, bool live);
  // Runs `action` from the event loop, outside every handler now running.
  void PostToQueue(std::function<void()> action) { posted_.push_back(std::move(action)); }
  void FormLoaded(bool loaded) { loadedForms_ += loaded ? 1 : -1; }
  bool Destroyed(xcb_window_t window) const { return xDestroyed_.count(window) > 0; }
  // The blank cursor while the display count is below zero, else none of ours.
  std::uint32_t CursorForWindows() const { return cursorHidden_ ? blankCursor_ : XCB_NONE; }

 private:
  void Dispatch(const xcb_generic_event_t* event);
  // One poll() on the connection and the watched descriptor; null waits for either.
  void Wait(const timespec* timeout);
  // Whether the last wait timed out with nothing to read, so recently that a pump need not ask
  // the socket again.
  bool FoundEmptyJustNow() const;
  void NoteDestroyed(xcb_window_t window);
  void LoseServer();
  void RunPosted();
  void ApplyCursor();
  XcbCanvas* Canvas(xcb_window_t window) const;
  std::unique_ptr<DesktopContext> CaptureIntoCanvas(const x11::XGeometry& size);
  std::unique_ptr<DesktopContext> SourceIntoCanvas(const x11::XGeometry& size);
  std::unique_ptr<Bitmap> PictureOfSource(const x11::XGeometry& size);

  std::unique_ptr<XcbConnection> connection_;
  xcb_connection_t* c_;
  Platform platform_;
  x11::X11 x11_;
  std::map<xcb_window_t, XcbCanvas*> canvases_;
  std::set<xcb_window_t> xDestroyed_;
  std::set<xcb_window_t> watchedForeign_;
  std::deque<std::function<void()>> posted_;
  int watchedFd_ = -1;
  std::function<void()> onWatchedFd_;
  int loadedForms_ = 0;
  int cursorCount_ = 0;
  bool cursorHidden_ = false;
  std::uint32_t blankCursor_ = 0;
  xcb_drawable_t desktopSource_ = 0;
  bool sampleDesktop_ = false;
  std::unique_ptr<Bitmap> desktopPicture_;
  std::optional<x11::ScreenValues> exactScreen_;
  int failureStatus_ = 0;
  bool broken_ = false;
  bool unshowableReported_ = false;
  std::int64_t foundEmptyNs_ = -1;  // when the last wait timed out with nothing to read, else -1
  // The wait's epoll set (the connection, and the watched descriptor while there is one): -1
  // until the first wait, -2 where the kernel has none, and the wait polls instead.
  int epoll_ = -1;
  int epollWatched_ = -1;  // the watched descriptor as the set holds it
  bool WaitInEpoll(const timespec* timeout);
};

}  // namespace tolvane::platform::xcb
