// The Qt window of a canvas: paints from the canvas's persistent image, which is in device
// pixels, and hands mouse, key and close events to the form's handlers.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "platform/platform.h"

namespace tolvane::platform::qt {

class QtPlatform;

class CanvasWidget final : public QWidget {
 public:
  CanvasWidget(QtPlatform& platform, Qt::WindowFlags flags, QWidget* parent = nullptr);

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

// The image, the drawing surface on it and the Qt window of one canvas. The image is in device
// pixels at 15 twips each; the window's own geometry is in Qt's logical pixels.
class CanvasCore {
 public:
  CanvasCore(QtPlatform& p, Qt::WindowFlags flags, QWidget* parent = nullptr);
  ~CanvasCore();
  CanvasCore(const CanvasCore&) = delete;
  CanvasCore& operator=(const CanvasCore&) = delete;

  // A window that is gone, also one destroyed with its foreign parent, draws nowhere.
  Surface& Hdc();
  Hwnd Handle() const { return hwnd_; }
  float WidthTwips() const;
  float HeightTwips() const;
  CanvasWidget* Widget() const;

  // Asks Qt to repaint the image's dirty rectangle, and only that.
  void Present();
  // Places the window (twips) and sizes the image to match; the image keeps what it showed.
  void Place(float left, float top, float width, float height);
  // The image alone, in device pixels, for a window placed by someone else.
  void SizeImage(int widthPx, int heightPx);
  void Retire();

 private:
  QtPlatform& p_;
  QPointer<CanvasWidget> widget_;
  Hwnd hwnd_ = 0;
  std::unique_ptr<Bitmap> image_;
  Surface dc_, gone_;
  float width_ = 0, height_ = 0;
};

}  // namespace tolvane::platform::qt
