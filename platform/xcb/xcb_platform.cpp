#include "platform/xcb/xcb_platform.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "platform/media/sample_desktop.h"
#include "platform/x11/desktop_context.h"
#include "platform/x11/x_canvas.h"
#include "platform/xcb/xcb_input.h"
#include "platform/x11/xcb_reply.h"
#include "platform/xcb/xcb_window.h"

namespace tolvane::platform::xcb {

std::unique_ptr<XcbConnection> XcbConnection::Open() {
  int screen = 0;
  xcb_connection_t* c = x11::ConnectDrawableDisplay(screen);
  return c ? std::unique_ptr<XcbConnection>(new XcbConnection(c, screen)) : nullptr;
}

XcbPlatform::XcbPlatform(std::unique_ptr<XcbConnection> connection, std::string commandLine,
                         std::filesystem::path settingsDir)
    : LinuxSystem(std::move(commandLine)),
      LinuxSettingsStore(std::move(settingsDir), [this](const std::string& line) { ReportError(line); }),
      connection_(std::move(connection)),
      c_(connection_->get()),
      platform_{*this, *this, *this, *this, *this, *this},
      x11_(c_, connection_->Screen()) {}

XcbPlatform::~XcbPlatform() {
  if (blankCursor_) xcb_free_cursor(c_, blankCursor_);
  xcb_flush(c_);
  if (epoll_ >= 0) close(epoll_);
}

xcb_window_t XcbPlatform::NewWindow(xcb_window_t parent, bool overrideRedirect, std::uint32_t eventMask) {
  const xcb_window_t window = xcb_generate_id(c_);
  // No background: the screen keeps what it showed until the first exposure puts the image.
  const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, overrideRedirect ? 1u : 0u, eventMask, CursorForWindows()};
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, parent, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT,
                    XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_CURSOR, values);
  if (parent == x11_.Root()) {
    // The window manager's close asks the form, which may refuse.
    const xcb_atom_t deleteWindow = x11_.Atom("WM_DELETE_WINDOW");
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, x11_.Atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 1,
                        &deleteWindow);
  }
  return window;
}

void XcbPlatform::ReportUnshowable() {
  if (unshowableReported_) return;
  unshowableReported_ = true;
  ReportError("tolvane: the X screen's pixel format cannot be shown");
}

void XcbPlatform::SetTitle(xcb_window_t window, const std::string& title) {
  const auto length = static_cast<std::uint32_t>(title.size());
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, length, title.data());
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, x11_.Atom("_NET_WM_NAME"), x11_.Atom("UTF8_STRING"), 8,
                      length, title.data());
  xcb_flush(c_);
}

void XcbPlatform::Register(XcbCanvas* canvas, bool live) {
  if (live) canvases_[canvas->Window()] = canvas;
  else canvases_.erase(canvas->Window());
}

XcbCanvas* XcbPlatform::Canvas(xcb_window_t window) const {
  auto it = canvases_.find(window);
  return it == canvases_.end() ? nullptr : it->second;
}

void XcbPlatform::WatchDescriptor(int fd, std::function<void()> onReadable) {
  watchedFd_ = fd;
  onWatchedFd_ = std::move(onReadable);
}

std::unique_ptr<Form> XcbPlatform::CreateForm(FormKind kind, FormEvents& events) {
  return std::make_unique<XcbForm>(*this, kind, events);
}

bool XcbPlatform::IsWindow(Hwnd hwnd) {
  if (hwnd <= 0 || hwnd > 0xFFFFFFFF) return false;
  const auto xid = static_cast<xcb_window_t>(hwnd);
  if (xDestroyed_.count(xid)) return false;
  if (const XcbCanvas* canvas = Canvas(xid)) return canvas->Alive();
  if (watchedForeign_.count(xid)) return true;  // watched: its DestroyNotify will tell
  return x11_.Exists(xid);
}

Hwnd XcbPlatform::FindWindow(const std::string& title) {
  return title.empty() ? 0 : static_cast<Hwnd>(x11_.FindByTitle(title));
}

void XcbPlatform::BringWindowToTop(Hwnd hwnd) {
  if (IsWindow(hwnd)) x11_.RaiseAndFocus(static_cast<xcb_window_t>(hwnd));
}

void XcbPlatform::SetForegroundWindow(Hwnd hwnd) { BringWindowToTop(hwnd); }

bool XcbPlatform::GetClientRect(Hwnd hwnd, ClientRect& rect) {
  if (!IsWindow(hwnd)) return false;
  const auto g = x11_.Geometry(static_cast<xcb_window_t>(hwnd));
  if (!g) return false;
  rect = {0, 0, g->width, g->height};
  return true;
}

bool XcbPlatform::GetWindowPlacement(Hwnd hwnd, ClientRect& normal) {
  if (!IsWindow(hwnd)) return false;
  const auto r = x11_.RootRect(static_cast<xcb_window_t>(hwnd));
  if (!r) return false;
  normal = {r->x, r->y, r->x + r->width, r->y + r->height};
  return true;
}

void XcbPlatform::SetParent(Hwnd child, Hwnd parent) {
  XcbCanvas* canvas = Canvas(static_cast<xcb_window_t>(child));
  if (!canvas || !canvas->Alive() || !IsWindow(parent) || Canvas(static_cast<xcb_window_t>(parent))) return;
  const auto foreign = static_cast<xcb_window_t>(parent);
  // X takes no child into an InputOnly window, and the picture box would run on unseen in the
  // hidden one: it goes at once, which ends the animation on it.
  if (x11_.Kind(foreign) == x11::DrawableKind::InputOnly) {
    ReportError("tolvane: nothing can be shown in window " + x11::HexId(foreign) + ": it is an InputOnly window");
    SetFailureStatus(2);
    canvas->Destroy();
    return;
  }
  if (x11_.WatchDestroy(foreign)) watchedForeign_.insert(foreign);
  xcb_reparent_window(c_, canvas->Window(), foreign, static_cast<std::int16_t>(canvas->Left()),
                      static_cast<std::int16_t>(canvas->Top()));
  canvas->Map();
}

void XcbPlatform::NoteDestroyed(xcb_window_t window) {
  xDestroyed_.insert(window);
  watchedForeign_.erase(window);
}

void XcbPlatform::Dispatch(const xcb_generic_event_t* event) {
  switch (event->response_type & 0x7F) {
    case XCB_EXPOSE: {
      const auto* e = reinterpret_cast<const xcb_expose_event_t*>(event);
      if (XcbCanvas* canvas = Canvas(e->window)) canvas->Expose({e->x, e->y, e->x + e->width, e->y + e->height});
      break;
    }
    case XCB_DESTROY_NOTIFY:
      NoteDestroyed(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
      break;
    case XCB_CONFIGURE_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
      if (e->event == e->window && !Canvas(e->window) && onForeignConfigure)
        onForeignConfigure(e->window, e->width, e->height);
      break;
    }
    case XCB_CLIENT_MESSAGE: {
      const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
      XcbCanvas* canvas = Canvas(e->window);
      if (canvas && canvas->closeRequest && e->format == 32 && e->data.data32[0] == x11_.Atom("WM_DELETE_WINDOW"))
        PostToQueue(canvas->closeRequest);
      break;
    }
    default: {
      // Input goes to the form's handlers, in twips.
      const XcbCanvas* canvas = Canvas(InputWindowOf(event));
      if (canvas && canvas->events) DeliverInput(c_, event, *canvas->events, kTwipsPerPixel);
    }
  }
}

void XcbPlatform::RunPosted() {
  while (!posted_.empty()) {
    const std::function<void()> action = std::move(posted_.front());
    posted_.pop_front();
    action();
  }
}

namespace {

// How long a wait's finding of an empty socket stands for the pumps after it. What arrives in
// that time is read by the next wait, which sees it at once, or by a pump after it.
constexpr std::int64_t kFoundEmptyForNs = 1'000'000;

}  // namespace

bool XcbPlatform::FoundEmptyJustNow() const {
  return foundEmptyNs_ >= 0 && MonotonicNs() - foundEmptyNs_ < kFoundEmptyForNs;
}

void XcbPlatform::DoEvents() {
  // The frame's wait has just found the socket empty: a read would only tell that again.
  if (FoundEmptyJustNow()) {
    while (const x11::Reply<xcb_generic_event_t> event{xcb_poll_for_queued_event(c_)}) Dispatch(event.get());
  } else {
    while (const x11::Reply<xcb_generic_event_t> event{xcb_poll_for_event(c_)}) Dispatch(event.get());
  }
  if (xcb_connection_has_error(c_) != 0 && !broken_) LoseServer();
  RunPosted();
}

// The server is gone: every window with it, so that every loop on one ends.
void XcbPlatform::LoseServer() {
  broken_ = true;
  for (const auto& [window, canvas] : canvases_) xDestroyed_.insert(window);
  watchedForeign_.clear();
  ReportError("tolvane: the X server closed the connection");
  SetFailureStatus(1);
}

void XcbPlatform::WaitForEvent(std::int32_t deadline) {
  xcb_flush(c_);
  if (!posted_.empty() || broken_) return;
  bool any = false;
  while (const x11::Reply<xcb_generic_event_t> event{xcb_poll_for_queued_event(c_)}) Dispatch(event.get()), any = true;
  if (any) return;
  // The tick count reaches the deadline on a millisecond boundary of the same clock: sleep to it.
  const std::int64_t nowNs = MonotonicNs();
  const auto tick = static_cast<std::int32_t>(static_cast<std::uint32_t>(nowNs / 1000000));
  const auto ms = static_cast<std::int32_t>(static_cast<std::uint32_t>(deadline) - static_cast<std::uint32_t>(tick));
  if (ms <= 0) return;
  const std::int64_t sleepNs = std::int64_t{ms} * 1000000 - nowNs % 1000000;
  const timespec timeout{static_cast<time_t>(sleepNs / 1000000000), static_cast<long>(sleepNs % 1000000000)};
  Wait(&timeout);
}

// A wake from epoll costs the kernel less than one from poll, which hooks onto the socket and
// off it again each time.
bool XcbPlatform::WaitInEpoll(const timespec* timeout) {
  if (epoll_ == -1) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    epoll_event connection{EPOLLIN, {}};
    connection.data.fd = xcb_get_file_descriptor(c_);
    if (epoll_ >= 0 && epoll_ctl(epoll_, EPOLL_CTL_ADD, connection.data.fd, &connection) != 0) close(epoll_), epoll_ = -1;
    if (epoll_ < 0) epoll_ = -2;
  }
  if (epoll_ < 0) return false;
  if (epollWatched_ != watchedFd_) {
    if (epollWatched_ >= 0) epoll_ctl(epoll_, EPOLL_CTL_DEL, epollWatched_, nullptr);
    epoll_event watched{EPOLLIN, {}};
    watched.data.fd = watchedFd_;
    epollWatched_ = watchedFd_ >= 0 && epoll_ctl(epoll_, EPOLL_CTL_ADD, watchedFd_, &watched) == 0 ? watchedFd_ : -1;
    if (epollWatched_ != watchedFd_) return false;
  }
  epoll_event ready[2];
  const int count = epoll_pwait2(epoll_, ready, 2, timeout, nullptr);
  if (count < 0 && errno == ENOSYS) {  // a kernel before 5.11
    close(epoll_);
    epoll_ = -2;
    return false;
  }
  if (count == 0) foundEmptyNs_ = MonotonicNs();
  for (int i = 0; i < count; ++i)
    if (ready[i].data.fd == watchedFd_ && watchedFd_ >= 0 && (ready[i].events & EPOLLIN) && onWatchedFd_) {
      onWatchedFd_();
      break;
    }
  return true;
}

void XcbPlatform::Wait(const timespec* timeout) {
  foundEmptyNs_ = -1;
  if (WaitInEpoll(timeout)) return;
  pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {watchedFd_, POLLIN, 0}};
  const nfds_t count = watchedFd_ >= 0 ? 2 : 1;
  const int ready = ppoll(fds, count, timeout, nullptr);
  if (ready == 0) foundEmptyNs_ = MonotonicNs();
  if (ready > 0 && count == 2 && (fds[1].revents & POLLIN) && onWatchedFd_) onWatchedFd_();
}

void XcbPlatform::RunUntilNoForms() {
  while (loadedForms_ > 0 && !broken_) {
    xcb_flush(c_);
    if (posted_.empty()) Wait(nullptr);
    DoEvents();
  }
  DoEvents();
}

float XcbPlatform::Width() { return static_cast<float>(x11_.RootSize().width) * kTwipsPerPixel; }
float XcbPlatform::Height() { return static_cast<float>(x11_.RootSize().height) * kTwipsPerPixel; }

int XcbPlatform::Magnification() { return WholeMagnification(ScaleFactor()); }

// The full-screen canvas the desktop is about to be drawn into has the screen's size and
// shares its pixels with the server: the screen is read straight into it, so that no second
// screen-sized buffer is made. A canvas still hidden is the one being set up: it takes the
// screen when it maps, so that the desktop shows at once. A shown one that already holds the
// screen covers it whole, so the screen is what the canvas holds.
std::unique_ptr<DesktopContext> XcbPlatform::CaptureIntoCanvas(const x11::XGeometry& size) {
  XcbCanvas* target = nullptr;
  for (const auto& [window, canvas] : canvases_)
    if (canvas->CaptureTarget(size.width, size.height) && (!target || !canvas->Shown())) target = canvas;
  if (!target) return nullptr;
  x11::ServerImage& image = *target->CaptureTarget(size.width, size.height);
  const bool shown = target->Shown();
  // Read now only where the canvas cannot take it at its map.
  if (!image.owesScreen && !(shown && image.holdsScreen) && (shown || !target->OweScreen())) {
    if (!x11::CaptureInto(c_, x11_.Root(), image)) return nullptr;
    image.holdsScreen = true;
  }
  return std::make_unique<x11::BitmapContext>(*image.bitmap);
}

// The made-up desktop, or a saved one of the screen's size, drawn or read straight into the
// screen-sized canvas as the screen itself is: no second screen-sized buffer for it either.
std::unique_ptr<DesktopContext> XcbPlatform::SourceIntoCanvas(const x11::XGeometry& size) {
  if (!sampleDesktop_) {
    const auto g = x11_.Geometry(desktopSource_);
    if (!g || g->width != size.width || g->height != size.height) return nullptr;
  }
  XcbCanvas* target = nullptr;
  for (const auto& [window, canvas] : canvases_)
    if (canvas->CaptureTarget(size.width, size.height) && (!target || !canvas->Shown())) target = canvas;
  if (!target) return nullptr;
  x11::ServerImage& image = *target->CaptureTarget(size.width, size.height);
  if (sampleDesktop_) {
    media::DrawSampleDesktopInto(*image.bitmap);
  } else if (!x11::CanCaptureInto(c_, desktopSource_, image) || !x11::CaptureInto(c_, desktopSource_, image)) {
    return nullptr;
  }
  return std::make_unique<x11::BitmapContext>(*image.bitmap);
}

std::unique_ptr<DesktopContext> XcbPlatform::GetDesktopDC() {
  const x11::XGeometry size = x11_.RootSize();
  if (!sampleDesktop_ && !desktopPicture_ && desktopSource_ == 0) {
    if (auto captured = CaptureIntoCanvas(size)) return captured;
  } else if (!desktopPicture_) {
    if (auto read = SourceIntoCanvas(size)) return read;
  }
  if (desktopPicture_ && desktopPicture_->Width() == size.width && desktopPicture_->Height() == size.height)
    return std::make_unique<x11::BitmapContext>(*desktopPicture_);
  return std::make_unique<x11::BitmapContext>(PictureOfSource(size));
}

// The recorder's made-up desktop where no real picture may be used; a picture or a saved
// desktop of another size fitted to the screen; else the screen itself.
std::unique_ptr<Bitmap> XcbPlatform::PictureOfSource(const x11::XGeometry& size) {
  exactScreen_.reset();
  if (sampleDesktop_) return media::DrawSampleDesktop(size.width, size.height);
  auto picture = std::make_unique<Bitmap>(size.width, size.height);
  if (desktopPicture_) {
    x11::StretchInto(*picture, *desktopPicture_);
  } else if (desktopSource_ != 0) {
    const auto g = x11_.Geometry(desktopSource_);
    Bitmap saved(g ? g->width : 0, g ? g->height : 0);
    if (!g || !x11_.Read(desktopSource_, saved)) return media::DrawSampleDesktop(size.width, size.height);
    x11::StretchInto(*picture, saved);
    if (g->width == size.width && g->height == size.height)
      exactScreen_ = x11::ReadScreenValues(c_, desktopSource_, size.width, size.height);
  } else {
    x11_.Read(x11_.Root(), *picture);  // where it cannot be read, the picture stays black
    exactScreen_ = x11::ReadScreenValues(c_, x11_.Root(), size.width, size.height);
  }
  return picture;
}

Point XcbPlatform::GetCursorPos() {
  const auto p = x11_.Pointer();
  return p ? Point{p->x, p->y} : Point{};
}

int XcbPlatform::ShowCursor(bool show) {
  cursorCount_ += show ? 1 : -1;
  const bool hide = cursorCount_ < 0;
  if (hide != cursorHidden_) {
    cursorHidden_ = hide;
    ApplyCursor();
  }
  return cursorCount_;
}

// The blank cursor on every window of ours (the full-screen one covers the screen), or the
// parent's cursor again.
void XcbPlatform::ApplyCursor() {
  if (cursorHidden_ && !blankCursor_) blankCursor_ = NewBlankCursor(c_, x11_.Root());
  const std::uint32_t cursor = CursorForWindows();
  for (const auto& [window, canvas] : canvases_)
    if (canvas->Alive()) xcb_change_window_attributes(c_, window, XCB_CW_CURSOR, &cursor);
  xcb_flush(c_);
}

}  // namespace tolvane::platform::xcb
