/*
 * Keeps an in-memory image for each X window and copies its changed parts there, for forms and for
 * the picture boxes inside them. Drawing goes through Hdc into the bitmap selected in dc_; Present
 * sends the dirty rectangle, and Expose repaints from the same image. A screen capture may still
 * be arriving in that image, so SettleCapture comes before its pixels are used or replaced. A form
 * closes through RequestUnload, which is given Destroy to end with, and steps that must wait until
 * Show has returned are posted to the platform's queue.
 */
#include "platform/xcb/xcb_window.h"

#include <algorithm>
#include <chrono>

#include "engine/numbers.h"
#include "platform/common/close_request.h"
#include "platform/xcb/xcb_platform.h"

namespace tolvane::platform::xcb {

namespace {

// Selected only for a full-screen form; other kinds pass 0 and get just the exposure and structure
// events that XcbCanvas adds.
constexpr std::uint32_t kFormInput =
    XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_KEY_PRESS;

}  // namespace

// The image starts at 0 by 0 and gets its size from Place. Registration comes last, when the
// surface and the presenter exist.
XcbCanvas::XcbCanvas(XcbPlatform& p, xcb_window_t parent, bool overrideRedirect, std::uint32_t eventMask)
    : p_(p),
      window_(p.NewWindow(parent, overrideRedirect, eventMask | XCB_EVENT_MASK_EXPOSURE |
                                                        XCB_EVENT_MASK_STRUCTURE_NOTIFY)),
      image_{std::make_unique<Bitmap>(0, 0), 0} {
  dc_.Select(image_.bitmap.get());
  presenter_ = std::make_unique<x11::WindowPresenter>(p_.Connection(), window_);
  p_.Register(this, true);
}

XcbCanvas::~XcbCanvas() {
  Destroy();
  p_.Register(this, false);
  // Lets go of the bitmap before image_ frees it.
  dc_.Select(nullptr);
}

bool XcbCanvas::Alive() const { return !destroyed_ && !p_.Destroyed(window_); }

// Once the window is gone the caller gets gone_, which has no bitmap selected, so a handler still
// running has a surface to draw on.
Surface& XcbCanvas::Hdc() {
  if (!Alive()) return gone_;
  SettleCapture();
  return dc_;
}

// holdsScreen is set before the pixels arrive, so a failed capture has to take it back here.
void XcbCanvas::SettleCapture() {
  if (!x11::SettleCapture(p_.Connection(), image_)) image_.holdsScreen = false;
}

// onPresent hears of changes even while the window is hidden, onPaint only of those put on the
// window.
void XcbCanvas::Present() {
  SettleCapture();
  const Rect dirty = image_.bitmap->TakeDirty();
  if (dirty.Empty() || !Alive()) return;
  if (p_.onPresent) p_.onPresent(Handle(), dirty);
  // A hidden window gets the whole image from its exposure when it shows.
  if (!shown_) return;
  presenter_->KeepExact(p_.ExactScreen());
  presenter_->Put(image_, dirty);
  if (p_.onPaint) p_.onPaint(Handle(), dirty);
}

void XcbCanvas::Expose(const Rect& r) {
  if (!Alive()) return;
  SettleCapture();
  const Rect image{0, 0, image_.bitmap->Width(), image_.bitmap->Height()};
  const Rect inside = r.Intersected(image);
  presenter_->KeepExact(p_.ExactScreen());
  if (!inside.Empty()) presenter_->Put(image_, inside);
  // Beyond the image: the strips right of it and below it.
  presenter_->FillBlack(Rect{std::max(r.left, image.right), r.top, r.right, r.bottom});
  // Stops at the image's right edge, so the corner is filled once. With a 100 by 80 image and an
  // exposure from 0,0 to 120,100, the first strip is 100,0 to 120,100 and this one 0,80 to
  // 100,100. An exposure inside the image leaves both strips without area.
  presenter_->FillBlack(Rect{r.left, std::max(r.top, image.bottom), std::min(r.right, image.right), r.bottom});
  if (p_.onPaint) p_.onPaint(Handle(), r);
}

void XcbCanvas::Place(float left, float top, float width, float height) {
  if (!Alive()) return;
  constexpr float k = XcbPlatform::kTwipsPerPixel;
  const int x = Round(left / k), y = Round(top / k);
  SizeImage(Round(width / k), Round(height / k));
  // The size is kept as asked, not as rounded: at 15 twips to the pixel, a width of 1507 gives a
  // 100-pixel image, yet WidthTwips still answers 1507.
  width_ = width, height_ = height;
  left_ = x, top_ = y;
  // X refuses a window with a zero side, so the window is at least 1 by 1 even when the image is
  // empty.
  const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                  static_cast<std::uint32_t>(std::max(1, image_.bitmap->Width())),
                                  static_cast<std::uint32_t>(std::max(1, image_.bitmap->Height()))};
  xcb_configure_window(p_.Connection(), window_,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       values);
}

void XcbCanvas::SizeImage(int px, int py) {
  if (image_.bitmap->Width() == px && image_.bitmap->Height() == py) return;
  // The server may still be writing into the old image, which is about to be copied and replaced.
  SettleCapture();
  x11::ServerImage image = x11::ResizedServerImage(p_.Connection(), image_, px, py);
  // Selected before the assignment below frees the old bitmap, so dc_ does not point at freed
  // pixels. The move keeps the new bitmap's address.
  dc_.Select(image.bitmap.get());
  image_ = std::move(image);
}

// The owed screen is copied after the map request, because drawing on an unmapped window is lost.
// An unpresentable window is reported but still mapped; XcbForm::Show stops a full-screen form
// before that.
void XcbCanvas::Map() {
  if (!Alive()) return;
  if (!Presentable()) p_.ReportUnshowable();
  shown_ = true;
  xcb_map_window(p_.Connection(), window_);
  ShowOwedScreen();
  xcb_flush(p_.Connection());
}

// The desktop goes on the window by the server's own copy, before the image has it: a screen
// read into fresh pages costs more than the rest of the start together.
void XcbCanvas::ShowOwedScreen() {
  if (!image_.owesScreen) return;
  image_.owesScreen = false;
  const xcb_window_t root = p_.x11().Root();
  presenter_->CopyScreen(root, image_.bitmap->Width(), image_.bitmap->Height());
  // This only asks for the pixels; the next SettleCapture collects them.
  if (!x11::RequestCapture(p_.Connection(), root, image_)) image_.holdsScreen = false;
}

// Refused once shown, since it is Map that pays the debt.
bool XcbCanvas::OweScreen() {
  if (shown_ || !Presentable() || !x11::CanCaptureInto(p_.Connection(), p_.x11().Root(), image_)) return false;
  image_.owesScreen = image_.holdsScreen = true;
  return true;
}

void XcbCanvas::Destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  events = nullptr;
  closeRequest = nullptr;
  SettleCapture();
  presenter_.reset();
  // A window that ended with its parent has no valid id left, and destroying it again would be an
  // X error.
  if (!p_.Destroyed(window_)) xcb_destroy_window(p_.Connection(), window_);
  xcb_flush(p_.Connection());
}

x11::ServerImage* XcbCanvas::CaptureTarget(int w, int h) {
  if (!Alive() || !image_.segment) return nullptr;
  if (image_.bitmap->Width() != w || image_.bitmap->Height() != h) return nullptr;
  // Finishes an earlier capture before the caller starts another into the same image.
  SettleCapture();
  return &image_;
}

// A child of its form's window: re-parenting it keeps its window id.
XcbPictureBox::XcbPictureBox(XcbPlatform& p, xcb_window_t form) : canvas_(p, form, false, 0) { canvas_.Map(); }

XcbForm::XcbForm(XcbPlatform& p, FormKind kind, FormEvents& events)
    : p_(p),
      kind_(kind),
      // Past the window manager, so that no manager keeps it on one monitor or gives it a frame.
      canvas_(p, p.x11().Root(), kind == FormKind::FullScreen, kind == FormKind::FullScreen ? kFormInput : 0),
      events_(events) {
  // Paired with FormLoaded(false) in Destroy, which runs its body once.
  p_.FormLoaded(true);
  canvas_.events = &events_;
  canvas_.closeRequest = [this] { RequestUnload(); };
}

void XcbForm::SetCaption(const std::string& caption) {
  if (canvas_.Alive()) p_.SetTitle(canvas_.Window(), caption);
}

void XcbForm::Show() {
  if (!canvas_.Alive() || canvas_.Shown()) return;
  if (kind_ == FormKind::FullScreen && !canvas_.Presentable()) {
    // Shown, it would cover the screen with nothing of ours on it.
    p_.ReportUnshowable();
    // RunOn returns this status when the run itself ended with 0.
    p_.SetFailureStatus(1);
    p_.PostToQueue([this] { RequestUnload(); });
    return;
  }
  canvas_.Map();
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(p_.Connection(), canvas_.Window(), XCB_CONFIG_WINDOW_STACK_MODE, &above);
  if (shown_) return;
  shown_ = true;
  // Activation comes from the queue, once the show has returned.
  const Hwnd hwnd = canvas_.Handle();
  // The queued calls may run after the form has gone, so they ask the platform about the handle
  // before touching this. Capturing p by reference binds to the platform itself, not to this local
  // name.
  XcbPlatform& p = p_;
  // The grab follows the map because X refuses one on a window that is not viewable. Without it
  // the form is not activated and unloads from the queue.
  if (kind_ == FormKind::FullScreen && !HoldInput()) {
    p_.PostToQueue([this, &p, hwnd] {
      if (p.IsWindow(hwnd)) RequestUnload();
    });
    return;
  }
  // A click that came first may have begun the close: a closing form is not activated.
  p_.PostToQueue([this, &p, hwnd] {
    if (p.IsWindow(hwnd) && !unloading_) events_.Activate();
  });
}

// The window manager's close and a failed Show both come through here, as does a direct request
// from the form's user.
void XcbForm::RequestUnload() {
  RunCloseRequest(unloading_, events_, [this] { return Loaded(); }, [this] { Destroy(); });
}

// Boxes are held by pointer, so references handed out earlier stay valid when the vector grows. A
// box is mapped at once but becomes visible only with its form.
PictureBox& XcbForm::AddPictureBox() {
  pictures_.push_back(std::make_unique<XcbPictureBox>(p_, canvas_.Window()));
  return *pictures_.back();
}

bool XcbForm::HoldInput() {
  std::string failure;
  grab_ = x11::HoldSaverInput(p_.Connection(), canvas_.Window(), failure);
  if (grab_) return true;
  p_.ReportError(failure);
  p_.SetFailureStatus(1);
  return false;
}

// Both the close and the destructor may call this. Input is released first, then the children go
// before their parent, each settling its own capture. The box objects stay until the form is
// deleted, so references to them remain valid.
void XcbForm::Destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  grab_.reset();
  for (auto& pic : pictures_) pic->Destroy();
  canvas_.Destroy();
  p_.FormLoaded(false);
}

}  // namespace tolvane::platform::xcb
