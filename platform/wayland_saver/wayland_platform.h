// The Linux platform on a Wayland compositor: the full-screen saver only, on layer-shell
// surfaces (sway, labwc, Wayfire, river, Hyprland) or else fullscreen xdg toplevels (GNOME,
// KDE Plasma), which end the saver when they lose the keyboard focus or activation, or are not
// activated within a second of showing (GNOME's Activities overview open). One canvas covers
// the layout's bounding box at the largest output scale (canvas pixels = logical pixels x that
// scale, 15 twips each, also where the compositor lays outputs out in device pixels); each
// output shows its part through a layer surface of its own, in its own device pixels, so an
// output at scale 1 beside one at scale 2 shows every other canvas pixel each way.
// The desktop is read per output through wlr-screencopy, else (GNOME, KDE Plasma) through the
// desktop portal's screenshot; where that fails, the fallback picture.
//
// One event loop: poll() on the display's descriptor, with the frame's deadline as its timeout.
// Input handlers run from the loop, never inside a listener. The compositor gone ends every form
// with one line. No input inhibitor is ever taken (a locker needs it): the exclusive keyboard
// of an overlay surface keeps keys from other clients. sway 1.7 keeps giving that surface the
// keyboard and the top place even while a locker holds the inhibitor, so a keyboard taken from
// it ends the saver, and the locker's own surface shows; not when the seat's keyboard went, nor
// when an output came or went and the focus came straight back in the same batch of events.
//
// Window handles are small numbers of our own; other programs' windows cannot be seen.
// Linux/Wayland only; needs libwayland-client and the wlr layer-shell and screencopy protocols.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>

#include "platform/linux/linux_roles.h"
#include "platform/platform.h"
#include "platform/wayland/display.h"
#include "platform/wayland/seat.h"

namespace tolvane::platform::wl {

class SaverForm;
class CaptureCurtain;

class WaylandPlatform final : public Windows,
                              public EventLoop,
                              public Screen,
                              public Input,
                              public LinuxSystem,
                              public LinuxSettingsStore,
                              public SeatEvents {
 public:
  WaylandPlatform(std::unique_ptr<Display> display, std::string commandLine,
                  std::filesystem::path settingsDir = UserConfigDirectory());
  ~WaylandPlatform() override;

  Platform& platform() { return platform_; }
  Display& display() { return *display_; }
  // 1 once the compositor went away during the run; 0 otherwise.
  int FailureStatus() const { return gone_ ? 1 : 0; }

  // --- Windows ---
  std::unique_ptr<Form> CreateForm(FormKind kind, FormEvents& events) override;
  bool IsWindow(Hwnd hwnd) override { return Find(hwnd) != nullptr; }
  Hwnd FindWindow(const std::string& title) override;
  void BringWindowToTop(Hwnd) override {}
  void SetForegroundWindow(Hwnd) override {}
  bool GetClientRect(Hwnd hwnd, ClientRect& rect) override;
  void SetParent(Hwnd, Hwnd) override {}
  bool GetWindowPlacement(Hwnd hwnd, ClientRect& normal) override { return GetClientRect(hwnd, normal); }
  void EnableWindow(Hwnd, bool) override {}
  int CaptionHeight() override { return 0; }
  // --- EventLoop ---
  void DoEvents() override { Pump(0); }
  void WaitForEvent(std::int32_t deadline) override;
  void RunUntilNoForms() override;
  // --- Screen ---
  float Width() override { return static_cast<float>(layout_.canvas.Width()) * kTwipsPerPixel; }
  float Height() override { return static_cast<float>(layout_.canvas.Height()) * kTwipsPerPixel; }
  float TwipsPerPixelX() override { return kTwipsPerPixel; }
  float TwipsPerPixelY() override { return kTwipsPerPixel; }
  int Magnification() override { return layout_.scale; }
  std::unique_ptr<DesktopContext> GetDesktopDC() override;
  // --- Input ---
  Point GetCursorPos() override { return cursor_; }
  int ShowCursor(bool show) override;
  // --- System ---
  void SetScreenSaveActive(bool) override {}
  // --- SeatEvents ---
  void PointerEntered(wl_surface* surface, std::uint32_t serial, double x, double y) override;
  void PointerMoved(double x, double y) override;
  void ButtonPressed() override;
  void KeyPressed(std::uint32_t key) override;
  void KeyboardLost() override;
  void KeyboardEntered() override;
  void KeyboardGone() override { keyboardLostAt_.reset(); }
  void PointerLeft() override;
  void PointerGone() override;

  // --- for the forms ---
  static constexpr float kTwipsPerPixel = 15.0f;
  using Layout = CanvasLayout;
  const Layout& layout() const { return layout_; }
  // The canvas rectangle that `output` shows.
  Rect InCanvas(const Output& output) const;
  void Forget(SaverForm* form);
  // Runs `action` from the event loop, outside every listener.
  void Post(std::function<void()> action) { posted_.push_back(std::move(action)); }
  // Sends what is queued; a lost connection ends the run.
  void Flush();
  // Within a drawing: lets the compositor's answers in (at most a tenth of a second); false when
  // none came or the connection is gone.
  bool AwaitCompositor();

 private:
  SaverForm* Find(Hwnd hwnd) const;
  SaverForm* Showing() const;
  // Handles what the compositor sent, waiting up to `timeoutMs` for it (-1: as long as it takes).
  void Pump(int timeoutMs);
  // What a read of the connection found; Repeated: no read, a pump's read of a moment ago stands,
  // and nothing more was there to dispatch.
  enum class Read { Nothing, Some, Repeated, Lost, Gone };
  Read ReadAndDispatch(int timeoutMs);
  // A buffer replaced by a later commit is not back yet.
  bool ReleaseOwed() const;
  void RunPosted();
  void CoverAddedOutputs();
  void LoseCompositor(const char* why);
  // A compositor that stops answering (stopped, hung) sends nothing, as one merely idle between
  // our frames does: a sync now and then tells them apart. True once it ended the run.
  bool WatchCompositor();
  int UntilPingDue() const;
  static void OnPingAnswered(void* data, wl_callback* callback, std::uint32_t);
  // The desktop portal's screenshot of the whole layout into the canvas; false, with the reason
  // in `why`, without one.
  bool PlacePortalScreenshot(Bitmap& target, std::string& why);
  // Transparent surfaces over the layout with the cursor hidden on them, for reading the desktop
  // at the load; null where there is no cursor to hide. Lifted, the next enter is no movement.
  std::unique_ptr<CaptureCurtain> CursorHidden();
  void LiftCurtain(std::unique_ptr<CaptureCurtain> curtain);
  // The canvas point under the pointer at (x, y) of the surface it is on.
  Point CanvasPoint(double x, double y) const;
  // A mouse event for the form the pointer is on, from the loop.
  void PostMouse(bool press);
  // The keyboard away for good: a locker holds it.
  void GiveWayToALocker();
  // Toplevels never activated since they showed, or no longer: the focus is elsewhere.
  void FollowActivation();
  void EndForFocus(SaverForm& form, const char* line);
  // How long the loop may sleep before the keyboard or the activation is decided.
  int UntilFocusDecision(int timeoutMs) const;

  Platform platform_;
  std::unique_ptr<Display> display_;
  Seat seat_;
  Layout layout_;
  std::map<Hwnd, SaverForm*> forms_;
  Hwnd nextHwnd_ = 1;
  std::deque<std::function<void()>> posted_;
  wl_surface* pointerSurface_ = nullptr;
  std::uint32_t pointerSerial_ = 0;
  Point cursor_;
  int cursorCount_ = 0;
  bool gone_ = false;
  Owned<wl_callback> ping_;  // a sync not yet answered
  std::int32_t pingSentAt_ = 0, lastAnswerAt_ = 0;
  bool awaitFailed_ = false;  // a read within a drawing found the connection gone
  // When a pump that does not wait last read the connection, else -1: a pump right after it
  // finds what that read found, so it dispatches and does not read again.
  std::int64_t readAtNs_ = -1;
  // When our surfaces lost the keyboard, while they have not got it back; on a seat without a
  // keyboard, the same for the pointer.
  std::optional<std::int32_t> keyboardLostAt_;
  bool pointerTaken_ = false;  // keyboardLostAt_ tells of the pointer
  bool lostInThisBatch_ = false;
  ActivationWatch activation_;
  bool endingForFocus_ = false;
  int outputChangesBefore_ = 0;  // as the batch of events now handled began
};

}  // namespace tolvane::platform::wl
