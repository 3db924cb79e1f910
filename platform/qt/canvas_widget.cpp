#include "platform/qt/canvas_widget.h"

#include <QCloseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>

#include <cmath>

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

}  // namespace

CanvasWidget::CanvasWidget(QtPlatform& platform, Qt::WindowFlags flags)
    : QWidget(nullptr, flags), p_(platform) {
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

void CanvasWidget::paintEvent(QPaintEvent* event) {
  QtPlatform::HandlerScope scope(p_);
  QPainter painter(this);
  const QRect all = event->rect();
  if (!image_ || image_->Width() == 0 || image_->Height() == 0) {
    painter.fillRect(all, Qt::black);
    return;
  }
  // The image's unused byte is 0; RGB32 treats every pixel as opaque.
  QImage view(reinterpret_cast<const uchar*>(image_->Row(0)), image_->Width(), image_->Height(),
              image_->Width() * 4, QImage::Format_RGB32);
  view.setDevicePixelRatio(devicePixelRatioF());
  for (const QRect& r : event->region()) {
    const Rect d = DeviceRect(r).Intersected({0, 0, image_->Width(), image_->Height()});
    if (!d.Empty())
      painter.drawImage(LogicalRect(d), view, QRect(d.left, d.top, d.Width(), d.Height()));
    if (p_.onPaint) p_.onPaint(hwnd_, DeviceRect(r));
  }
  // Whatever lies beyond the image (a window larger than its canvas) stays black.
  const QRegion beyond = QRegion(all) - QRegion(LogicalRect({0, 0, image_->Width(), image_->Height()}));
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

}  // namespace tolvane::platform::qt
