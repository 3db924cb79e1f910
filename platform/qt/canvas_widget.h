// The Qt window of a canvas: shows the canvas's persistent image, which is in device pixels,
// and hands mouse, key and close events to the form's handlers. The image goes to the X window
// directly (platform/x11/x_canvas.h): Qt keeps the window, its events and its management but
// paints nothing, so there is no backing store and no frame waits for the server, at any depth
// of a TrueColor visual. Only a window of another visual is painted through Qt.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "platform/platform.h"
#include "platform/x11/x_canvas.h"

namespace tolvane::platform::qt {

class QtPlatform;

class CanvasWidget final : public QWidget {
 public:
  CanvasWidget(QtPlatform& platform, Qt::WindowFlags flags, QWidget* parent = nullptr);

  void SetImage(const x11::ServerImage* image) { image_ = image; }
  // Put straight on the X window from now on; null paints through Qt.
  void SetPresenter(x11::WindowPresenter* presenter);
  bool Direct() const { return presenter_ != nullptr; }
  // The image's rectangle (device pixels) onto the window, at once.
  void PutImage(const Rect& device);
  void SetEvents(FormEvents* events) { events_ = events; }
  // What a close request from outside (the window manager's close) does instead of closing.
  void SetCloseRequest(std::function<void()> request) { closeRequest_ = std::move(request); }
  Hwnd Handle() const { return hwnd_; }
  void SetHandle(Hwnd hwnd) { hwnd_ = hwnd; }

  // Device pixels to this widget's logical coordinates, rounded outwards.
  QRect LogicalRect(const Rect& device) const;
  Rect DeviceRect(const QRect& logical) const;

 protected:
  QPaintEngine* paintEngine() const override;
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void PaintThroughQt(QPaintEvent* event);

  QtPlatform& p_;
  const x11::ServerImage* image_ = nullptr;
  x11::WindowPresenter* presenter_ = nullptr;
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

  // Puts the image's dirty rectangle, and only that, on the window.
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
  x11::ServerImage image_;
  std::unique_ptr<x11::WindowPresenter> presenter_;
  Surface dc_, gone_;
  float width_ = 0, height_ = 0;
};

}  // namespace tolvane::platform::qt
