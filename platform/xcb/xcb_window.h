// The windows of the xcb platform: a canvas is one X window of ours with its persistent image
// (in a MIT-SHM segment when the server has one). A form is a top-level canvas; its picture
// boxes are child canvases. Destroying a window takes it off the screen and out of the
// program at once; its image stays until the object goes, so a handler still drawing on it
// draws nowhere harmful.
#pragma once

#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/x11/input_grab.h"
#include "platform/x11/x_canvas.h"

namespace tolvane::platform::xcb {

class XcbPlatform;

class XcbCanvas {
 public:
  XcbCanvas(XcbPlatform& p, xcb_window_t parent, bool overrideRedirect, std::uint32_t eventMask);
  ~XcbCanvas();
  XcbCanvas(const XcbCanvas&) = delete;
  XcbCanvas& operator=(const XcbCanvas&) = delete;

  xcb_window_t Window() const { return window_; }
  Hwnd Handle() const { return static_cast<Hwnd>(window_); }
  // The window exists for the program: not destroyed by us or by its parent's end.
  bool Alive() const;
  Surface& Hdc();
  float WidthTwips() const { return Alive() ? width_ : 0; }
  float HeightTwips() const { return Alive() ? height_ : 0; }

  // Puts the image's dirty rectangle, and only that, on the window.
  void Present();
  // An exposure: the image again there, black wherever the window is larger than the image.
  void Expose(const Rect& r);
  // Places the window (twips) and sizes the image to match; the image keeps what it showed.
  void Place(float left, float top, float width, float height);
  void Map();
  bool Shown() const { return shown_; }
  // Whether the image can go to this window (its pixels are words as ours are).
  bool Presentable() const { return presenter_ && presenter_->Usable(); }
  // Where Place put it in its parent, in pixels.
  int Left() const { return left_; }
  int Top() const { return top_; }
  void Destroy();

  // The image, when its size is w x h and it is shared with the server, so that the screen
  // can be captured straight into it; else null.
  x11::ServerImage* CaptureTarget(int w, int h);
  // Hidden, the canvas takes the screen when it maps: the server copies the screen onto the
  // window at once and reads it into the image, the wait for which comes before the pixels are
  // next used. False when it cannot (then the caller captures now).
  bool OweScreen();

  FormEvents* events = nullptr;  // the form's handlers; none for a picture box
  std::function<void()> closeRequest;  // what the window manager's close does

 private:
  void SizeImage(int px, int py);
  void ShowOwedScreen();
  void SettleCapture();

  XcbPlatform& p_;
  xcb_window_t window_;
  x11::ServerImage image_;
  std::unique_ptr<x11::WindowPresenter> presenter_;
  Surface dc_, gone_;
  float width_ = 0, height_ = 0;
  int left_ = 0, top_ = 0;
  bool shown_ = false, destroyed_ = false;
};

class XcbPictureBox final : public PictureBox {
 public:
  XcbPictureBox(XcbPlatform& p, xcb_window_t form);
  Surface& hdc() override { return canvas_.Hdc(); }
  Hwnd hwnd() const override { return canvas_.Handle(); }
  float Width() const override { return canvas_.WidthTwips(); }
  float Height() const override { return canvas_.HeightTwips(); }
  void Refresh() override { canvas_.Present(); }
  void Move(float left, float top, float width, float height) override { canvas_.Place(left, top, width, height); }
  void Destroy() { canvas_.Destroy(); }

 private:
  XcbCanvas canvas_;
};

class XcbForm final : public Form {
 public:
  XcbForm(XcbPlatform& p, FormKind kind, FormEvents& events);
  ~XcbForm() override { Destroy(); }

  Surface& hdc() override { return canvas_.Hdc(); }
  Hwnd hwnd() const override { return canvas_.Handle(); }
  float Width() const override { return canvas_.WidthTwips(); }
  float Height() const override { return canvas_.HeightTwips(); }
  void Refresh() override { canvas_.Present(); }
  void SetCaption(const std::string& caption) override;
  void Move(float left, float top, float width, float height) override { canvas_.Place(left, top, width, height); }
  void Show() override;
  void RequestUnload() override;
  bool Loaded() const override { return !destroyed_; }
  PictureBox& AddPictureBox() override;

 private:
  bool HoldInput();
  void Destroy();

  XcbPlatform& p_;
  FormKind kind_;
  XcbCanvas canvas_;
  FormEvents& events_;
  std::unique_ptr<x11::InputGrab> grab_;
  std::vector<std::unique_ptr<XcbPictureBox>> pictures_;
  bool shown_ = false, unloading_ = false, destroyed_ = false;
};

}  // namespace tolvane::platform::xcb
