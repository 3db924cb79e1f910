/*
 * Implements the platform services for the settings dialog's program on Qt, with direct X11
 * queries where a connection is available. Windows of this program are registered by handle in
 * windows_; other handles are passed to x11_, or are unknown without it. A retired window leaves
 * the registry at once but is deleted only by SweepRetired, when no handler is running, so the
 * event loops call that after processing events. DestroyWatcher looks at the raw X events before
 * Qt and records windows that the server has destroyed.
 */
#include "platform/qt/qt_platform.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include <chrono>
#include <stdexcept>

#include "engine/numbers.h"
#include "platform/dialog_view.h"
#include "platform/qt/canvas_widget.h"
#include "platform/qt/qt_dialog.h"
#include "platform/x11/desktop_context.h"

namespace tolvane::platform::qt {

// Sees every X event before Qt does: DestroyNotify of watched windows, and the BadWindow errors
// that Qt's own clean-up of a window already destroyed by its foreign parent would report.
class DestroyWatcher final : public QAbstractNativeEventFilter {
 public:
  explicit DestroyWatcher(QtPlatform& p) : p_(p) {}
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    // On other window systems the message has a different layout and must not be cast.
    if (type != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks an event sent by another client: 0x91 and 0x11 are both
    // DestroyNotify.
    const int kind = event->response_type & ~0x80;
    if (kind == XCB_DESTROY_NOTIFY) {
      // The event is noted but not consumed, so Qt still gets it.
      p_.NoteXDestroyed(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
    } else if (kind == 0) {
      auto* error = reinterpret_cast<xcb_generic_error_t*>(event);
      if ((error->error_code == XCB_WINDOW || error->error_code == XCB_DRAWABLE) &&
          p_.SwallowsErrorFor(error->resource_id))
        return true;
    }
    return false;
  }

 private:
  QtPlatform& p_;
};

namespace {

// When the server's image cannot be read directly: Qt's own grab of the whole screen.
bool GrabThroughQt(Bitmap& out) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return false;
  const QImage image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
  // Copies only the area that both images share; pixels of out beyond the grab stay as they were.
  for (int y = 0; y < out.Height() && y < image.height(); ++y) {
    const auto* src = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
    // Clears the unused top byte, so 0xFF336699 is stored as 0x00336699.
    for (int x = 0; x < out.Width() && x < image.width(); ++x) out.Row(y)[x] = src[x] & 0x00FFFFFFu;
  }
  return true;
}

}  // namespace

// The QApplication must exist already. With a screen number, x11_ works on Qt's own X connection;
// without one it stays null, and the methods below fall back or report failure.
QtPlatform::QtPlatform(std::string commandLine, std::optional<int> screenNumber, std::filesystem::path settingsDir)
    : LinuxSystem(std::move(commandLine)),
      LinuxSettingsStore(std::move(settingsDir), [this](const std::string& line) { ReportError(line); }),
      platform_{*this, *this, *this, *this, *this, *this},
      x11_(screenNumber ? std::make_unique<x11::X11>(
                              qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection(), *screenNumber)
                        : nullptr),
      queue_(std::make_unique<QObject>()),
      watcher_(std::make_unique<DestroyWatcher>(*this)) {
  qApp->installNativeEventFilter(watcher_.get());
  dialogs_ = std::make_unique<QtDialogFactory>(*this);
  platform_.dialogs = dialogs_.get();
  deadlineTimer_.setSingleShot(true);
  deadlineTimer_.setTimerType(Qt::PreciseTimer);
}

QtPlatform::~QtPlatform() {
  // Windows still registered are deleted here. The handler depth is reset because SweepRetired
  // would otherwise leave them, and the event filter is removed last so that it still sees the X
  // errors their deletion causes.
  for (auto& [hwnd, w] : windows_) retired_.push_back(w.data());
  windows_.clear();
  handlerDepth_ = 0;
  SweepRetired();
  if (cursorHidden_) QGuiApplication::restoreOverrideCursor();
  qApp->removeNativeEventFilter(watcher_.get());
}

void QtPlatform::Register(Hwnd hwnd, QWidget* widget) { windows_[hwnd] = widget; }

// Null both for an unknown handle and for a widget that Qt has already deleted.
QWidget* QtPlatform::Window(Hwnd hwnd) const {
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? nullptr : it->second.data();
}

CanvasWidget* QtPlatform::Widget(Hwnd hwnd) const { return dynamic_cast<CanvasWidget*>(Window(hwnd)); }

void QtPlatform::Retire(Hwnd hwnd) {
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return;
  QPointer<QWidget> w = it->second;
  // Erased before the window is hidden, so code that runs from here on already finds the handle
  // gone.
  windows_.erase(it);
  if (!w) return;
  if (auto* canvas = dynamic_cast<CanvasWidget*>(w.data())) {
    // The widget may wait for deletion after its handlers' object is gone, so it must not call
    // them any more.
    canvas->SetEvents(nullptr);
    canvas->SetCloseRequest(nullptr);
  }
  w->hide();
  retired_.push_back(w.data());
  if (handlerDepth_ == 0) SweepRetired();
}

void QtPlatform::SweepRetired() {
  if (handlerDepth_ > 0) return;
  // Works on a local list, because deleting a widget can retire others and so add to retired_. A
  // child deleted along with its parent reads as null here, and deleting null does nothing.
  auto retired = std::move(retired_);
  retired_.clear();
  for (auto& w : retired) delete w.data();
}

void QtPlatform::NoteXDestroyed(xcb_window_t window) { xDestroyed_.insert(window); }

void QtPlatform::PostToQueue(std::function<void()> action) {
  // The action never runs inside the caller, but from the event loop in the order posted. Actions
  // still waiting when queue_ is destroyed are dropped.
  QMetaObject::invokeMethod(queue_.get(), std::move(action), Qt::QueuedConnection);
}

// The settings dialog makes no form of its own: the saver's windows belong to the saver's
// program on xcb.
std::unique_ptr<Form> QtPlatform::CreateForm(FormKind, FormEvents&) {
  throw std::logic_error("the settings dialog's program shows no saver windows");
}

bool QtPlatform::IsWindow(Hwnd hwnd) {
  // Qt on Wayland numbers its windows by address.
  if (!x11_) return Window(hwnd) != nullptr;
  // X ids have 32 bits; without the test, 0x100000005 would be cut to 5 and name a different
  // window.
  if (hwnd <= 0 || hwnd > 0xFFFFFFFF) return false;
  const auto xid = static_cast<xcb_window_t>(hwnd);
  // The server's word comes first: the widget of a window destroyed from outside may still be
  // registered.
  if (xDestroyed_.count(xid)) return false;
  if (windows_.count(hwnd)) return Window(hwnd) != nullptr;
  return x11_->Exists(xid);
}

Hwnd QtPlatform::FindWindow(const std::string& title) {
  if (title.empty() || !x11_) return 0;
  return static_cast<Hwnd>(x11_->FindByTitle(title));
}

void QtPlatform::BringWindowToTop(Hwnd hwnd) {
  // Our own window is only raised, without taking the focus. Another program's window gets both,
  // and without x11_ it is left alone.
  if (QWidget* w = Window(hwnd)) {
    w->raise();
    return;
  }
  if (x11_ && IsWindow(hwnd)) x11_->RaiseAndFocus(static_cast<xcb_window_t>(hwnd));
}

void QtPlatform::SetForegroundWindow(Hwnd hwnd) {
  if (QWidget* w = Window(hwnd)) {
    w->activateWindow();
    return;
  }
  if (x11_ && IsWindow(hwnd)) x11_->RaiseAndFocus(static_cast<xcb_window_t>(hwnd));
}

bool QtPlatform::GetClientRect(Hwnd hwnd, ClientRect& rect) {
  if (!x11_ || !IsWindow(hwnd)) return false;
  // Qt reports foreign windows as 0 x 0; the server knows their size.
  auto g = x11_->Geometry(static_cast<xcb_window_t>(hwnd));
  if (!g) return false;
  rect = {0, 0, g->width, g->height};
  return true;
}

// Only the saver's preview goes into another program's window, and it runs on xcb.
void QtPlatform::SetParent(Hwnd, Hwnd) {}

bool QtPlatform::GetWindowPlacement(Hwnd hwnd, ClientRect& normal) {
  if (!x11_ || !IsWindow(hwnd)) return false;
  auto r = x11_->RootRect(static_cast<xcb_window_t>(hwnd));
  if (!r) return false;
  // The size is turned into right and bottom edges: x 100 and width 800 give a right edge of 900.
  normal = {r->x, r->y, r->x + r->width, r->y + r->height};
  return true;
}

void QtPlatform::EnableWindow(Hwnd hwnd, bool enable) {
  // X has no disabled state for another program's window; only our own can be disabled.
  if (QWidget* w = Window(hwnd)) w->setEnabled(enable);
}

int QtPlatform::CaptionHeight() { return QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight); }

void QtPlatform::DoEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // Deletes windows retired during a handler. Called from within a handler, it leaves them for a
  // later sweep.
  SweepRetired();
}

void QtPlatform::WaitForEvent(std::int32_t deadline) {
  const std::int32_t remaining = deadline - GetTickCount();
  // A deadline already reached returns without processing any events; with deadline 5000 at tick
  // 4980, the wait lasts at most 20 ms.
  if (remaining <= 0) return;
  // Blocks in the event dispatcher until something arrives; the timer is the deadline.
  deadlineTimer_.start(remaining);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // If another event ended the wait, the timer would still be running and would wake a later wait
  // too early.
  deadlineTimer_.stop();
  SweepRetired();
}

void QtPlatform::RunUntilNoForms() {
  while (loadedForms_ > 0) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    SweepRetired();
  }
  // Handles what the last window left in the queue before returning.
  DoEvents();
}

x11::XGeometry QtPlatform::ScreenSize() {
  if (x11_) return x11_->RootSize();
  return desktopPicture_ ? x11::XGeometry{0, 0, desktopPicture_->Width(), desktopPicture_->Height()} : x11::XGeometry{};
}

float QtPlatform::Width() { return static_cast<float>(ScreenSize().width) * kTwipsPerPixel; }
float QtPlatform::Height() { return static_cast<float>(ScreenSize().height) * kTwipsPerPixel; }

std::unique_ptr<DesktopContext> QtPlatform::GetDesktopDC() {
  // A given desktop picture takes precedence over the real screen, as the context's source.
  if (desktopPicture_) return std::make_unique<x11::BitmapContext>(*desktopPicture_);
  // With neither picture nor X connection, callers still get a context, of a single pixel.
  if (!x11_) return std::make_unique<x11::BitmapContext>(std::make_unique<Bitmap>(1, 1));
  const x11::XGeometry size = x11_->RootSize();
  auto picture = std::make_unique<Bitmap>(size.width, size.height);
  if (!x11_->Read(x11_->Root(), *picture)) GrabThroughQt(*picture);
  return std::make_unique<x11::BitmapContext>(std::move(picture));
}

// The canvas is in device pixels; the primary screen's ratio says how large a logical pixel is.
int QtPlatform::Magnification() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return WholeMagnification(screen ? screen->devicePixelRatio() : 1.0);
}

Point QtPlatform::GetCursorPos() {
  auto p = x11_ ? x11_->Pointer() : std::nullopt;
  // Without an X connection or a pointer position, the result is a default Point.
  return p ? Point{p->x, p->y} : Point{};
}

int QtPlatform::ShowCursor(bool show) {
  cursorCount_ += show ? 1 : -1;
  // Calls are counted, and the cursor is hidden while the count is negative. From 0, two hides
  // give -2, and two shows are needed to bring it back. Qt stacks override cursors, so one is set
  // or restored only when the state changes.
  const bool hide = cursorCount_ < 0;
  if (hide && !cursorHidden_) QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
  if (!hide && cursorHidden_) QGuiApplication::restoreOverrideCursor();
  cursorHidden_ = hide;
  return cursorCount_;
}

void QtPlatform::SetScreenSaveActive(bool active) {
  // The sense is reversed: active false means that the screen saver is suspended.
  if (x11_) x11_->SuspendScreenSaver(!active);
}

}  // namespace tolvane::platform::qt
