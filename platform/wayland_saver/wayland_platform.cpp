#include "platform/wayland_saver/wayland_platform.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include "engine/raster/raster.h"
#include "platform/common/picture_context.h"
#include "platform/linux/fallback_picture.h"
#include "platform/linux/portal_screenshot.h"
#include "platform/wayland/pixels.h"
#include "platform/wayland/screencopy.h"
#include "platform/wayland_saver/capture_curtain.h"
#include "platform/wayland_saver/saver_form.h"

namespace tolvane::platform::wl {

namespace {

std::vector<OutputPlace> PlacesOf(const Display& display) {
  std::vector<OutputPlace> places;
  for (auto& o : display.outputs()) places.push_back(o->Place());
  return places;
}

}  // namespace

// Against the layout of now: an output plugged in since the start finds its place among the rest.
Rect WaylandPlatform::InCanvas(const Output& output) const {
  const auto& outputs = display_->outputs();
  const std::vector<Rect> places = LogicalPlaces(PlacesOf(*display_));
  for (std::size_t i = 0; i < outputs.size(); ++i)
    if (outputs[i].get() == &output) return layout_.InCanvas(places[i]);
  return {};
}

WaylandPlatform::WaylandPlatform(std::unique_ptr<Display> display, std::string commandLine,
                                 std::filesystem::path settingsDir)
    : LinuxSystem(std::move(commandLine)),
      LinuxSettingsStore(std::move(settingsDir), [this](const std::string& line) { ReportError(line); }),
      platform_{*this, *this, *this, *this, *this, *this},
      display_(std::move(display)),
      seat_(display_->BindSeat(), *this),
      layout_(LayOutCanvas(PlacesOf(*display_))) {
  cursor_ = {layout_.canvas.Width() / 2, layout_.canvas.Height() / 2};
  display_->onOutputRemoved = [this](Output& o) {
    for (auto& [hwnd, form] : forms_) form->Drop(o);
  };
  display_->Roundtrip();  // the seat's capabilities
  lastAnswerAt_ = MonotonicTickCount();
}

WaylandPlatform::~WaylandPlatform() = default;

std::unique_ptr<Form> WaylandPlatform::CreateForm(FormKind kind, FormEvents& events) {
  auto form = std::make_unique<SaverForm>(*this, nextHwnd_, kind, events);
  forms_[nextHwnd_++] = form.get();
  return form;
}

SaverForm* WaylandPlatform::Find(Hwnd hwnd) const {
  auto it = forms_.find(hwnd);
  return it == forms_.end() ? nullptr : it->second;
}

SaverForm* WaylandPlatform::Showing() const {
  for (auto& [hwnd, form] : forms_)
    if (form->Shown()) return form;
  return nullptr;
}

void WaylandPlatform::Forget(SaverForm* form) { forms_.erase(form->hwnd()); }

Hwnd WaylandPlatform::FindWindow(const std::string& title) {
  for (auto& [hwnd, form] : forms_)
    if (!title.empty() && form->Caption() == title) return hwnd;
  return 0;
}

bool WaylandPlatform::GetClientRect(Hwnd hwnd, ClientRect& rect) {
  SaverForm* form = Find(hwnd);
  if (!form) return false;
  rect = {0, 0, form->canvas().Width(), form->canvas().Height()};
  return true;
}

void WaylandPlatform::Flush() {
  if (!gone_ && wl_display_flush(display_->Get()) < 0 && errno != EAGAIN) LoseCompositor("lost");
}

namespace {

// How long a pump's read of the connection stands for the pumps after it. What arrives in that
// time is read by the next wait, or by a pump after it.
constexpr std::int64_t kReadStandsNs = 1'000'000;

}  // namespace

WaylandPlatform::Read WaylandPlatform::ReadAndDispatch(int timeoutMs) {
  wl_display* d = display_->Get();
  if (timeoutMs == 0 && readAtNs_ >= 0 && MonotonicNs() - readAtNs_ < kReadStandsNs) {
    // The frame's wait ends in two pumps: the first has just read what there was.
    Flush();
    if (gone_) return Read::Lost;
    const int dispatched = wl_display_dispatch_pending(d);
    return dispatched < 0 ? Read::Gone : dispatched > 0 ? Read::Some : Read::Repeated;
  }
  readAtNs_ = -1;
  while (wl_display_prepare_read(d) != 0) {
    if (wl_display_dispatch_pending(d) < 0) return Read::Lost;
  }
  Flush();
  if (gone_) {
    wl_display_cancel_read(d);
    return Read::Lost;
  }
  if (timeoutMs == 0) {
    // A read that finds nothing comes back at once: no poll first, one call where there were two.
    if (wl_display_read_events(d) < 0) return Read::Gone;
    readAtNs_ = MonotonicNs();
    const int dispatched = wl_display_dispatch_pending(d);
    if (dispatched < 0) return Read::Gone;
    return dispatched > 0 ? Read::Some : Read::Nothing;
  }
  pollfd fd{wl_display_get_fd(d), POLLIN, 0};
  const int ready = ::poll(&fd, 1, timeoutMs);
  if (ready > 0 && (fd.revents & POLLIN)) {
    if (wl_display_read_events(d) < 0) return Read::Gone;
  } else {
    wl_display_cancel_read(d);
    if (ready > 0 && (fd.revents & (POLLHUP | POLLERR))) return Read::Gone;
  }
  if (wl_display_dispatch_pending(d) < 0) return Read::Gone;
  return ready > 0 ? Read::Some : Read::Nothing;
}

void WaylandPlatform::Pump(int timeoutMs) {
  if (gone_) return;
  // A pump that does not wait has no focus decision to wait for either; one that waits wakes for
  // the compositor's liveness sync too.
  int wait = 0;
  if (posted_.empty() && timeoutMs != 0) {
    const int sleep = UntilFocusDecision(timeoutMs), ping = UntilPingDue();
    wait = sleep < 0 ? ping : std::min(sleep, ping);
  }
  const Read read = ReadAndDispatch(wait);
  if (read == Read::Lost) return LoseCompositor("lost");
  if (read == Read::Gone) return LoseCompositor("gone");
  // The pump just before this one looked at all the rest, and nothing came since.
  if (read == Read::Repeated && posted_.empty()) return;
  if (WatchCompositor()) return;
  lostInThisBatch_ = false;
  outputChangesBefore_ = display_->OutputChanges();
  CoverAddedOutputs();
  for (auto& [hwnd, form] : forms_) {
    form->DropClosed();
    form->FollowScales();
  }
  RunPosted();
  GiveWayToALocker();
  FollowActivation();
}

// In the middle of a drawing: the compositor's events are read (a buffer released, say), and a
// lost connection is dealt with once the drawing is back in the event loop.
bool WaylandPlatform::AwaitCompositor() {
  if (gone_ || awaitFailed_) return false;
  constexpr int kAwaitMs = 100;
  const Read read = ReadAndDispatch(kAwaitMs);
  if (read == Read::Some) return true;
  if (read == Read::Lost || read == Read::Gone) {
    awaitFailed_ = true;
    const char* why = read == Read::Lost ? "lost" : "gone";
    Post([this, why] { LoseCompositor(why); });
  }
  return false;
}

void WaylandPlatform::RunPosted() {
  // Handlers may post more, and may end the run; each runs once, in order.
  for (std::size_t n = posted_.size(); n > 0 && !posted_.empty(); --n) {
    auto action = std::move(posted_.front());
    posted_.pop_front();
    if (action) action();
  }
}

void WaylandPlatform::CoverAddedOutputs() {
  for (Output* o : display_->TakeAdded())
    for (auto& [hwnd, form] : forms_)
      if (form->Shown()) form->Cover(*o);
}

// Every kPingEveryMs a sync; unanswered for kSilentMs, the compositor is taken for gone. Well
// above any frame a busy compositor may take, and clear of system suspend (the clock stops).
constexpr int kPingEveryMs = 2000;
constexpr int kSilentMs = 8000;

void WaylandPlatform::OnPingAnswered(void* data, wl_callback*, std::uint32_t) {
  auto& p = *static_cast<WaylandPlatform*>(data);
  p.ping_.reset();
  p.lastAnswerAt_ = MonotonicTickCount();
}

int WaylandPlatform::UntilPingDue() const {
  const int due = ping_ ? kSilentMs - Elapsed(pingSentAt_, MonotonicTickCount())
                        : kPingEveryMs - Elapsed(lastAnswerAt_, MonotonicTickCount());
  return std::max(0, due);
}

bool WaylandPlatform::WatchCompositor() {
  const std::int32_t now = MonotonicTickCount();
  if (display_->Silent() || (ping_ && Elapsed(pingSentAt_, now) >= kSilentMs)) {
    LoseCompositor("silent");
    return true;
  }
  if (!ping_ && Elapsed(lastAnswerAt_, now) >= kPingEveryMs) {
    ping_.reset(wl_display_sync(display_->Get()));
    static const wl_callback_listener listener = {OnPingAnswered};
    wl_callback_add_listener(ping_.get(), &listener, this);
    pingSentAt_ = now;
    Flush();
  }
  return gone_;
}

void WaylandPlatform::LoseCompositor(const char* why) {
  if (gone_) return;
  gone_ = true;
  posted_.clear();
  ReportError(std::string_view(why) == "silent"
                  ? "tolvane: the Wayland compositor has not answered for " + std::to_string(kSilentMs / 1000) +
                        " seconds, so the saver ends"
                  : std::string("tolvane: the connection to the Wayland compositor is ") + why + ", so the saver ends");
  // Each form closes as if asked; nothing more is sent.
  std::vector<Hwnd> open;
  for (auto& [hwnd, form] : forms_) open.push_back(hwnd);
  for (Hwnd hwnd : open)
    if (SaverForm* form = Find(hwnd)) form->RequestUnload();
}

void WaylandPlatform::WaitForEvent(std::int32_t deadline) {
  readAtNs_ = -1;
  const std::int32_t remaining = deadline - GetTickCount();
  if (remaining <= 0) return;
  // The buffer a frame's commit replaced comes back a moment later; waking for that alone would
  // be a second wake-up every frame. So while one is owed the wait does not wake for the
  // compositor, for at most kDeafMs (longer than the slowest frame, 84 ms, so that the release
  // is read with the frame's own wake at every speed), and the events are read when it ends.
  constexpr std::int32_t kDeafMs = 100;
  if (!gone_ && posted_.empty() && ReleaseOwed()) {
    // To the very millisecond the tick count reaches the deadline on (the same clock), not a
    // whole millisecond past it as a poll's timeout would; a plain sleep, the cheapest wake.
    const std::int64_t nowNs = MonotonicNs();
    const std::int64_t wakeNs = nowNs - nowNs % 1'000'000 + std::int64_t{std::min(remaining, kDeafMs)} * 1'000'000;
    const timespec at{static_cast<time_t>(wakeNs / 1'000'000'000), static_cast<long>(wakeNs % 1'000'000'000)};
    ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    return;
  }
  Pump(remaining);
}

bool WaylandPlatform::ReleaseOwed() const {
  return std::any_of(forms_.begin(), forms_.end(), [](const auto& f) { return f.second->OwesRelease(); });
}

void WaylandPlatform::RunUntilNoForms() {
  while (!forms_.empty() && !gone_) Pump(-1);
  RunPosted();
}

// A shown saver covers every output, so the screen is what its canvas holds: nothing to read.
// Still hidden, its canvas takes the picture itself: no second screen-sized bitmap.
std::unique_ptr<DesktopContext> WaylandPlatform::GetDesktopDC() {
  SaverForm* hidden = nullptr;
  for (auto& [hwnd, form] : forms_) {
    if (form->canvas().Width() != layout_.canvas.Width() || form->canvas().Height() != layout_.canvas.Height()) continue;
    if (form->Shown() && form->holdsScreen) return std::make_unique<PictureContext>(form->canvas());
    if (form->Hidden()) hidden = form;
  }
  std::unique_ptr<Bitmap> own;
  if (!hidden) own = std::make_unique<Bitmap>(std::max(1, layout_.canvas.Width()), std::max(1, layout_.canvas.Height()));
  Bitmap& target = hidden ? hidden->canvas() : *own;
  std::string why;
  if (display_->screencopy()) {
    auto curtain = hidden ? CursorHidden() : nullptr;
    for (auto& o : display_->outputs())
      if (!CaptureOutput(*display_, *o, target, InCanvas(*o), why)) break;
    if (curtain) LiftCurtain(std::move(curtain));
  } else if (!PlacePortalScreenshot(target, why)) {
    why = "the compositor offers no screen capture and " + why;
  }
  if (!why.empty()) {
    auto picture = FallbackPicture(target.Width(), target.Height(), why, [this](const std::string& line) {
      ReportError(line);
    });
    StretchOnto(target, layout_.canvas, *picture);
  }
  if (hidden) hidden->holdsScreen = true;
  return own ? std::make_unique<PictureContext>(std::move(own)) : std::make_unique<PictureContext>(target);
}

// wlroots paints a software cursor into every screencopy frame: under a curtain of ours the
// cursor is hidden (the saver's is, from its load on) for the moment the desktop is read.
std::unique_ptr<CaptureCurtain> WaylandPlatform::CursorHidden() {
  if (display_->shell() != Display::Shell::Layer || !seat_.pointer() || cursorCount_ >= 0) return nullptr;
  auto curtain = std::make_unique<CaptureCurtain>(*display_);
  // The pointer enters it where the cursor is; no pointer over the layout, no cursor to hide.
  constexpr int kEnterMs = 150;
  const auto entered = display_->DispatchUntil(nullptr, [&] { return curtain->Owns(pointerSurface_); }, kEnterMs);
  if (entered == Display::Dispatched::Done) curtain->AwaitRepaint();
  return curtain;
}

void WaylandPlatform::LiftCurtain(std::unique_ptr<CaptureCurtain> curtain) {
  const bool under = curtain->Owns(pointerSurface_);
  curtain.reset();
  if (under) pointerSurface_ = nullptr, seat_.ExpectEnter();
}

// Output by output: where the layout is in device pixels, the parts of outputs at different
// scales are not in the canvas's proportions.
bool WaylandPlatform::PlacePortalScreenshot(Bitmap& target, std::string& why) {
  const std::vector<OutputPlace> places = PlacesOf(*display_);
  const LayoutPicture picture = PictureOfLayout(places, layout_);
  const auto shot = PortalScreenshot(std::max(1, picture.width), std::max(1, picture.height), why);
  if (!shot) return false;
  const auto& outputs = display_->outputs();
  for (std::size_t i = 0; i < outputs.size(); ++i)
    StretchOnto(target, InCanvas(*outputs[i]), *shot,
                PartOfPicture(picture.box, places[i].announced, shot->Width(), shot->Height()));
  return true;
}

int WaylandPlatform::ShowCursor(bool show) {
  cursorCount_ += show ? 1 : -1;
  if (seat_.pointer() && pointerSurface_ && !gone_) {
    // Hidden is no cursor surface at all; shown, the compositor's default is all we know of.
    if (cursorCount_ < 0) wl_pointer_set_cursor(seat_.pointer(), pointerSerial_, nullptr, 0, 0);
  }
  return cursorCount_;
}

Point WaylandPlatform::CanvasPoint(double x, double y) const {
  SaverForm* form = Showing();
  const OutputSurface* s = form ? form->SurfaceOf(pointerSurface_) : nullptr;
  if (!s) return cursor_;
  // The surface's own view: its output's scale or place may have changed since the start.
  const CanvasSpot at = s->CanvasSpotAt(x, y);
  return {at.x, at.y};
}

void WaylandPlatform::PointerEntered(wl_surface* surface, std::uint32_t serial, double x, double y) {
  if (pointerTaken_) keyboardLostAt_.reset(), pointerTaken_ = false;
  pointerSurface_ = surface;
  pointerSerial_ = serial;
  cursor_ = CanvasPoint(x, y);
  if (cursorCount_ < 0) wl_pointer_set_cursor(seat_.pointer(), serial, nullptr, 0, 0);
}

void WaylandPlatform::PostMouse(bool press) {
  SaverForm* form = Showing();
  if (!form || !form->Owns(pointerSurface_)) return;
  const Hwnd hwnd = form->hwnd();
  const float x = static_cast<float>(cursor_.x) * kTwipsPerPixel, y = static_cast<float>(cursor_.y) * kTwipsPerPixel;
  Post([this, hwnd, press, x, y] {
    SaverForm* f = Find(hwnd);
    if (!f) return;
    if (press) f->events().MouseDown(1, 0, x, y);
    else f->events().MouseMove(0, 0, x, y);
  });
}

void WaylandPlatform::PointerMoved(double x, double y) {
  cursor_ = CanvasPoint(x, y);
  PostMouse(false);
}

void WaylandPlatform::ButtonPressed() { PostMouse(true); }

void WaylandPlatform::KeyPressed(std::uint32_t key) {
  SaverForm* form = Showing();
  if (!form) return;
  const Hwnd hwnd = form->hwnd();
  Post([this, hwnd, key] {
    if (SaverForm* f = Find(hwnd)) f->events().KeyDown(static_cast<int>(key), 0);
  });
}

// The seat's last keyboard unplugged takes the focus too; the capability change that says so
// follows within this time.
constexpr int kKeyboardGoneMs = 150;

int Since(std::int32_t tick) { return Elapsed(tick, MonotonicTickCount()); }

constexpr const char* kFocusLost = "tolvane: the saver's window lost the keyboard focus, so the saver ends";

void WaylandPlatform::KeyboardLost() {
  if (!Showing()) return;
  keyboardLostAt_ = GetTickCount();
  lostInThisBatch_ = true;
}

// A seat without a keyboard (a kiosk, a headless seat): a locker that takes all input takes the
// pointer from our surfaces, and gives it to none of them.
void WaylandPlatform::PointerLeft() {
  if (seat_.HasKeyboard() || display_->shell() != Display::Shell::Layer || !Showing()) return;
  keyboardLostAt_ = GetTickCount();
  lostInThisBatch_ = true;
  pointerTaken_ = true;
}

void WaylandPlatform::PointerGone() {
  pointerSurface_ = nullptr;
  if (pointerTaken_) keyboardLostAt_.reset(), pointerTaken_ = false;
}

void WaylandPlatform::KeyboardEntered() {
  // Toplevels: the focus only moved between our own windows.
  if (display_->shell() == Display::Shell::Toplevel) return keyboardLostAt_.reset();
  // A locker's inhibitor gives the focus straight back too (sway 1.7): only a new layout explains it.
  if (lostInThisBatch_ && display_->OutputChanges() != outputChangesBefore_) keyboardLostAt_.reset();
}

int WaylandPlatform::UntilFocusDecision(int timeoutMs) const {
  auto sooner = [](int a, int b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); };
  const int keyboard = keyboardLostAt_ ? std::max(0, kKeyboardGoneMs - Since(*keyboardLostAt_)) : -1;
  return sooner(timeoutMs, sooner(keyboard, Showing() ? activation_.Until(MonotonicTickCount()) : -1));
}

void WaylandPlatform::GiveWayToALocker() {
  if (!keyboardLostAt_ || Since(*keyboardLostAt_) < kKeyboardGoneMs) return;
  keyboardLostAt_.reset();
  SaverForm* form = Showing();
  if (!form) return;
  // Only a locker (or another client that takes all input) takes the keyboard from our layer
  // surface; a toplevel loses it as a window loses activation on Windows.
  const bool pointer = pointerTaken_;
  pointerTaken_ = false;
  EndForFocus(*form, display_->shell() != Display::Shell::Layer ? kFocusLost
                     : pointer ? "tolvane: another program took the pointer (a screen locker), so the saver ends"
                               : "tolvane: another program took the keyboard (a screen locker or a new window), so the saver ends");
}

// The close pumps events, in which the other rule may see the same loss: one line, one close.
void WaylandPlatform::EndForFocus(SaverForm& form, const char* line) {
  if (endingForFocus_) return;
  endingForFocus_ = true;
  ReportError(line);
  form.RequestUnload();
  endingForFocus_ = false;
}

// Toplevels only: the layer shell has no activation, and its keyboard tells of a locker.
void WaylandPlatform::FollowActivation() {
  if (display_->shell() != Display::Shell::Toplevel) return;
  SaverForm* form = Showing();
  if (!form) return;
  const std::int32_t now = GetTickCount();
  activation_.Update(form->AnyConfigured(), form->AnyActivated(), now);
  const auto verdict = activation_.Decide(now);
  if (verdict == ActivationWatch::Verdict::Undecided) return;
  EndForFocus(*form, verdict == ActivationWatch::Verdict::Lost
                         ? kFocusLost
                         : "tolvane: the saver's window was not given the keyboard focus within a second (another "
                           "window or an overview keeps it), so the saver ends");
}

}  // namespace tolvane::platform::wl
