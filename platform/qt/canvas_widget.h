// The Qt window of a canvas: paints from the canvas's persistent image, which is in device
// pixels, and hands mouse, key and close events to the form's handlers.
#pragma once

#include <QWidget>

#include <functional>

#include "platform/platform.h"

namespace tolvane::platform::qt {

class QtPlatform;

class CanvasWidget final : public QWidget {
 public:
  CanvasWidget(QtPlatform& platform, Qt::WindowFlags flags);

  void SetImage(const Bitmap* image) { image_ = image; }
  void SetEvents(FormEvents* events) { events_ = events; }
  // What a close request from outside (the window manager's close) does instead of closing.
  void SetCloseRequest(std::function<void()> request) { closeRequest_ = std::move(request); }
  Hwnd Handle() const { return hwnd_; }
  void SetHandle(Hwnd hwnd) { hwnd_ = hwnd; }

  // Device pixels to this widget's logical coordinates, rounded outwards.
  QRect LogicalRect(const Rect& device) const;
  Rect DeviceRect(const QRect& logical) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QtPlatform& p_;
  const Bitmap* image_ = nullptr;
  FormEvents* events_ = nullptr;
  std::function<void()> closeRequest_;
  Hwnd hwnd_ = 0;
};

}  // namespace tolvane::platform::qt
