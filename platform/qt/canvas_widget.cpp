#include "platform/qt/canvas_widget.h"

#include <QCloseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>

#include "engine/numbers.h"
#include "platform/qt/qt_platform.h"

namespace tolvane::platform::qt {

namespace {

// Mouse buttons and shift state as the form events number them.
int ButtonCode(Qt::MouseButtons b) {
  return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0);
}
int ShiftCode(Qt::KeyboardModifiers m) {
  return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}
// Letters and digits carry their own code; a few named keys get the system's codes.
int KeyCode(int key) {
  if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) return key;
  switch (key) {
    case Qt::Key_Escape: return 27;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Space: return 32;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Backspace: return 8;
    default: return key & 0xFFFF;
  }
}

// Where there is no X server to share the image with: a bitmap that keeps what `old` showed.
x11::ServerImage PlainResized(const x11::ServerImage& old, int width, int height) {
  x11::ServerImage image{std::make_unique<Bitmap>(width, height), 0};
  const Bitmap& from = *old.bitmap;
  const int kept = std::min(width, from.Width());
  for (int y = 0; y < std::min(height, from.Height()); ++y) std::copy_n(from.Row(y), kept, image.bitmap->Row(y));
  image.bitmap->TakeDirty();
  return image;
}

}  // namespace

CanvasWidget::CanvasWidget(QtPlatform& platform, Qt::WindowFlags flags, QWidget* parent)
    : QWidget(parent, flags), p_(platform) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
}

QRect CanvasWidget::LogicalRect(const Rect& d) const {
  const double dpr = devicePixelRatioF();
  const int l = static_cast<int>(std::floor(d.left / dpr)), t = static_cast<int>(std::floor(d.top / dpr));
  const int r = static_cast<int>(std::ceil(d.right / dpr)), b = static_cast<int>(std::ceil(d.bottom / dpr));
  return QRect(l, t, r - l, b - t);
}

Rect CanvasWidget::DeviceRect(const QRect& q) const {
  const double dpr = devicePixelRatioF();
  return {static_cast<int>(std::floor(q.left() * dpr)), static_cast<int>(std::floor(q.top() * dpr)),
          static_cast<int>(std::ceil((q.left() + q.width()) * dpr)),
          static_cast<int>(std::ceil((q.top() + q.height()) * dpr))};
}

void CanvasWidget::SetPresenter(x11::WindowPresenter* presenter) {
  presenter_ = presenter;
  // No paint engine: Qt sends paint events (exposures) but keeps no backing store for us.
  setAttribute(Qt::WA_PaintOnScreen, presenter_ != nullptr);
}

QPaintEngine* CanvasWidget::paintEngine() const { return presenter_ ? nullptr : QWidget::paintEngine(); }

void CanvasWidget::PutImage(const Rect& device) {
  if (!presenter_ || !image_ || !image_->bitmap) return;
  const Rect image{0, 0, image_->bitmap->Width(), image_->bitmap->Height()};
  const Rect d = device.Intersected(image);
  if (!d.Empty()) presenter_->Put(*image_, d);
}

void CanvasWidget::paintEvent(QPaintEvent* event) {
  QtPlatform::HandlerScope scope(p_);
  if (!presenter_) {
    PaintThroughQt(event);
    return;
  }
  // An exposure: the canvas again, and black wherever the window is larger than the canvas.
  const Rect image = image_ && image_->bitmap ? Rect{0, 0, image_->bitmap->Width(), image_->bitmap->Height()} : Rect{};
  for (const QRect& r : event->region()) {
    const Rect d = DeviceRect(r);
    if (!image.Empty()) PutImage(d);
    const QRegion beyond = QRegion(d.left, d.top, d.Width(), d.Height()) -
                           QRegion(image.left, image.top, image.Width(), image.Height());
    for (const QRect& b : beyond) presenter_->FillBlack({b.left(), b.top(), b.left() + b.width(), b.top() + b.height()});
  }
}

void CanvasWidget::PaintThroughQt(QPaintEvent* event) {
  QPainter painter(this);
  // Painted in device pixels, so that on any scale factor the image lands pixel for pixel.
  const double dpr = devicePixelRatioF();
  painter.setWorldTransform(QTransform::fromScale(1.0 / dpr, 1.0 / dpr));
  const Rect all = DeviceRect(event->rect());
  const Bitmap* bitmap = image_ ? image_->bitmap.get() : nullptr;
  const Rect image = bitmap ? Rect{0, 0, bitmap->Width(), bitmap->Height()} : Rect{};
  if (!image.Empty()) {
    // The image's unused byte is 0, which RGB32 reads as opaque only on a window without alpha
    // (X); a Wayland window has alpha, so each rectangle gets it set before it is drawn.
    const QImage view(reinterpret_cast<const uchar*>(bitmap->Row(0)), bitmap->Width(), bitmap->Height(),
                      bitmap->Width() * 4, QImage::Format_RGB32);
    for (const QRect& r : event->region()) {
      const Rect d = DeviceRect(r).Intersected(image);
      if (!d.Empty())
        painter.drawImage(QPoint(d.left, d.top), view.copy(QRect(d.left, d.top, d.Width(), d.Height()))
                                                     .convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
  }
  // Whatever lies beyond the image (a window larger than its canvas) stays black.
  const QRegion beyond = QRegion(all.left, all.top, all.Width(), all.Height()) -
                         QRegion(image.left, image.top, image.Width(), image.Height());
  for (const QRect& r : beyond) painter.fillRect(r, Qt::black);
}

void CanvasWidget::mouseMoveEvent(QMouseEvent* event) {
  QtPlatform::HandlerScope scope(p_);
  const double k = devicePixelRatioF() * QtPlatform::kTwipsPerPixel;
  if (events_)
    events_->MouseMove(ButtonCode(event->buttons()), ShiftCode(event->modifiers()),
                       static_cast<float>(event->position().x() * k), static_cast<float>(event->position().y() * k));
}

void CanvasWidget::mousePressEvent(QMouseEvent* event) {
  QtPlatform::HandlerScope scope(p_);
  const double k = devicePixelRatioF() * QtPlatform::kTwipsPerPixel;
  if (events_)
    events_->MouseDown(ButtonCode(event->button()), ShiftCode(event->modifiers()),
                       static_cast<float>(event->position().x() * k), static_cast<float>(event->position().y() * k));
}

void CanvasWidget::keyPressEvent(QKeyEvent* event) {
  QtPlatform::HandlerScope scope(p_);
  if (events_) events_->KeyDown(KeyCode(event->key()), ShiftCode(event->modifiers()));
}

void CanvasWidget::closeEvent(QCloseEvent* event) {
  // The window goes only through the form's own unload, which may refuse.
  event->ignore();
  if (closeRequest_) p_.PostToQueue(closeRequest_);
}

CanvasCore::CanvasCore(QtPlatform& p, Qt::WindowFlags flags, QWidget* parent)
    : p_(p), widget_(new CanvasWidget(p, flags, parent)), image_{std::make_unique<Bitmap>(0, 0), 0} {
  dc_.Select(image_.bitmap.get());
  widget_->SetImage(&image_);
  hwnd_ = static_cast<Hwnd>(widget_->winId());
  widget_->SetHandle(hwnd_);
  // Without X (Qt on Wayland) the image is painted through Qt.
  if (xcb_connection_t* c = p_.Connection()) {
    presenter_ = std::make_unique<x11::WindowPresenter>(c, static_cast<xcb_window_t>(hwnd_));
    if (presenter_->Usable()) widget_->SetPresenter(presenter_.get());
  }
  p_.Register(hwnd_, widget_);
}

CanvasCore::~CanvasCore() {
  if (widget_) {
    widget_->SetImage(nullptr);
    widget_->SetPresenter(nullptr);
  }
  dc_.Select(nullptr);
}

Surface& CanvasCore::Hdc() { return p_.Alive(hwnd_) ? dc_ : gone_; }
float CanvasCore::WidthTwips() const { return p_.Alive(hwnd_) ? width_ : 0; }
float CanvasCore::HeightTwips() const { return p_.Alive(hwnd_) ? height_ : 0; }
CanvasWidget* CanvasCore::Widget() const { return p_.Widget(hwnd_); }

void CanvasCore::Present() {
  const Rect dirty = image_.bitmap->TakeDirty();
  CanvasWidget* w = Widget();
  if (!w || dirty.Empty() || !p_.Alive(hwnd_)) return;
  if (!w->Direct()) {
    w->update(w->LogicalRect(dirty));
    return;
  }
  // A hidden window gets the whole canvas from its exposure when it shows.
  if (w->isVisible()) w->PutImage(dirty);
}

void CanvasCore::Place(float left, float top, float width, float height) {
  CanvasWidget* w = Widget();
  if (!w) return;
  constexpr float k = QtPlatform::kTwipsPerPixel;
  const int x = Round(left / k), y = Round(top / k);
  SizeImage(Round(width / k), Round(height / k));
  width_ = width, height_ = height;
  w->setGeometry(w->LogicalRect({x, y, x + image_.bitmap->Width(), y + image_.bitmap->Height()}));
}

void CanvasCore::SizeImage(int px, int py) {
  width_ = static_cast<float>(px) * QtPlatform::kTwipsPerPixel;
  height_ = static_cast<float>(py) * QtPlatform::kTwipsPerPixel;
  if (image_.bitmap->Width() == px && image_.bitmap->Height() == py) return;
  x11::ServerImage image =
      p_.Connection() ? x11::ResizedServerImage(p_.Connection(), image_, px, py) : PlainResized(image_, px, py);
  dc_.Select(image.bitmap.get());
  image_ = std::move(image);
}

void CanvasCore::Retire() {
  if (widget_) {
    widget_->SetImage(nullptr);
    widget_->SetPresenter(nullptr);
  }
  p_.Retire(hwnd_);
}

}  // namespace tolvane::platform::qt
