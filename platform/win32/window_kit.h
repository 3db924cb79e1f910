// The windows of the backend: a window whose persistent image is one of our bitmaps, shown by
// SetDIBitsToDevice of what changed, and the picture box built on it. Internal to platform/win32.
#pragma once

#include <memory>
#include <string>

#include "engine/numbers.h"
#include "platform/platform.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/win32_platform.h"

namespace tolvane::platform::win32 {

// Posted after a form is first shown: it becomes active from the queue, once its load is over.
inline constexpr UINT kMsgActivate = WM_APP + 1;
inline constexpr char kFormClass[] = "TolvaneForm";
inline constexpr char kPictureClass[] = "TolvanePicture";
inline constexpr char kDialogClass[] = "TolvaneDialog";

inline HWND ToHwnd(Hwnd h) { return reinterpret_cast<HWND>(static_cast<INT_PTR>(h)); }
inline Hwnd FromHwnd(HWND h) { return static_cast<Hwnd>(reinterpret_cast<INT_PTR>(h)); }

inline BITMAPINFO TopDownInfo(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows from the top, as our bitmaps keep them
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// Shift state as the form events report it: 1 Shift, 2 Ctrl, 4 Alt.
inline int ShiftState() {
  int shift = 0;
  if (GetKeyState(VK_SHIFT) < 0) shift |= 1;
  if (GetKeyState(VK_CONTROL) < 0) shift |= 2;
  if (GetKeyState(VK_MENU) < 0) shift |= 4;
  return shift;
}

// Buttons held during a mouse message: 1 left, 2 right, 4 middle.
inline int ButtonsOf(WPARAM w) {
  int buttons = 0;
  if (w & MK_LBUTTON) buttons |= 1;
  if (w & MK_RBUTTON) buttons |= 2;
  if (w & MK_MBUTTON) buttons |= 4;
  return buttons;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);

// A window with a persistent image: the image is ours, the window shows it.
class ImageWindow {
 public:
  explicit ImageWindow(Win32Platform& p) : p_(p) {}
  virtual ~ImageWindow() = default;
  ImageWindow(const ImageWindow&) = delete;
  ImageWindow& operator=(const ImageWindow&) = delete;

  LRESULT Dispatch(UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_NCDESTROY) {
      HWND gone = hwnd_;
      SetWindowLongPtrA(gone, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      WindowGone();
      return DefWindowProcA(gone, msg, w, l);
    }
    LRESULT result = 0;
    if (OnMessage(msg, w, l, result)) return result;
    if (msg == WM_ERASEBKGND && HasImage()) return 1;  // the image covers the client area
    if (msg == WM_PAINT && HasImage()) {
      PaintFromImage();
      return 0;
    }
    return DefWindowProcA(hwnd_, msg, w, l);
  }
  HWND Handle() const { return hwnd_; }
  void Attach(HWND hwnd) {
    hwnd_ = hwnd;
    handle_ = FromHwnd(hwnd);
  }

 protected:
  virtual bool OnMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }
  virtual void WindowGone() {}
  virtual bool HasImage() const { return true; }

  void Create(DWORD exStyle, const char* cls, DWORD style, HWND parent) {
    image_ = std::make_unique<Bitmap>(0, 0);
    dc_.Select(image_.get());
    CreateWindowExA(exStyle, cls, "", style, 0, 0, 0, 0, parent, nullptr, GetModuleHandleA(nullptr),
                    this);
  }

  // A new size keeps what the image showed, as a persistent image does: in its corner, or
  // `stretched` over the new size (the same picture at another DPI).
  void ResizeImage(int w, int h, bool stretched = false) {
    w = w < 0 ? 0 : w, h = h < 0 ? 0 : h;
    if (image_ && image_->Width() == w && image_->Height() == h) return;
    auto image = std::make_unique<Bitmap>(w, h);
    if (image_) {
      Surface from;
      from.Select(image_.get());
      Surface to;
      to.Select(image.get());
      if (stretched && image_->Width() > 0 && image_->Height() > 0)
        StretchBlt(to, 0, 0, w, h, from, 0, 0, image_->Width(), image_->Height(), RasterOp::SrcCopy);
      else
        BitBlt(to, 0, 0, w, h, from, 0, 0, RasterOp::SrcCopy);
      from.Select(nullptr);
      to.Select(nullptr);
    }
    dc_.Select(image.get());
    image_ = std::move(image);
    image_->TakeDirty();
  }

  void Blit(HDC hdc, const Rect& r) {
    const BITMAPINFO info = TopDownInfo(image_->Width(), r.Height());
    SetDIBitsToDevice(hdc, r.left, r.top, static_cast<DWORD>(r.Width()),
                      static_cast<DWORD>(r.Height()), r.left, 0, 0, static_cast<UINT>(r.Height()),
                      image_->Row(r.top), &info, DIB_RGB_COLORS);
  }

  void PaintFromImage() {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd_, &ps);
    const Rect asked{ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom};
    const Rect r = asked.Intersected({0, 0, image_->Width(), image_->Height()});
    if (!r.Empty()) Blit(hdc, r);
    EndPaint(hwnd_, &ps);
  }

  // Shows only what changed since the last present.
  void Present() {
    const Rect dirty = image_->TakeDirty().Intersected({0, 0, image_->Width(), image_->Height()});
    if (!hwnd_ || dirty.Empty()) return;
    HDC hdc = GetDC(hwnd_);
    if (!hdc) return;
    Blit(hdc, dirty);
    ReleaseDC(hwnd_, hdc);
  }

  // What the window reports is in device pixels at every DPI, so a canvas is covered exactly.
  float WidthTwips() const { return static_cast<float>(image_->Width()) * p_.TwipsPerPixelX(); }
  float HeightTwips() const { return static_cast<float>(image_->Height()) * p_.TwipsPerPixelY(); }
  int PxX(float twips) { return Round(twips / double{p_.TwipsPerPixelX()}); }
  int PxY(float twips) { return Round(twips / double{p_.TwipsPerPixelY()}); }
  // A designed size (a control in the dialog) in pixels at the DPI its window is laid out for.
  int LayoutPx(float twips) const { return Round(double{twips} * layoutDpi_ / 1440.0); }

  Win32Platform& p_;
  int layoutDpi_ = 96;   // 96: designed sizes are device pixels at 15 twips each
  HWND hwnd_ = nullptr;  // null once the window is gone
  Hwnd handle_ = 0;      // the handle it had, for the alive test
  std::unique_ptr<Bitmap> image_;
  Surface dc_;
};

class Win32PictureBox final : public PictureBox, public ImageWindow {
 public:
  // `layoutDpi`: the DPI that Move's sizes are laid out at (the dialog's monitor's; 96 where
  // they are the system window's device pixels already, as in the preview).
  Win32PictureBox(Win32Platform& p, HWND parent, int layoutDpi = 96) : ImageWindow(p) {
    layoutDpi_ = layoutDpi;
    Create(0, kPictureClass, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, parent);
  }
  // Laid out again at another DPI: the picture it shows is scaled with it.
  void Relayout(int dpi, float left, float top, float width, float height) {
    layoutDpi_ = dpi;
    const int w = LayoutPx(width), h = LayoutPx(height);
    ResizeImage(w, h, true);
    if (hwnd_) MoveWindow(hwnd_, LayoutPx(left), LayoutPx(top), w, h, TRUE);
  }
  // Re-parented into a window of another program, it outlives its form: destroy it here.
  ~Win32PictureBox() override {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  Surface& hdc() override { return dc_; }
  Hwnd hwnd() const override { return handle_; }
  float Width() const override { return WidthTwips(); }
  float Height() const override { return HeightTwips(); }
  void Refresh() override { Present(); }
  void Move(float left, float top, float width, float height) override {
    const int w = LayoutPx(width), h = LayoutPx(height);
    ResizeImage(w, h);
    if (hwnd_) MoveWindow(hwnd_, LayoutPx(left), LayoutPx(top), w, h, TRUE);
  }
};

// Registers the window classes of forms, dialogs and picture boxes once per process.
void RegisterWindowClasses();

}  // namespace tolvane::platform::win32
