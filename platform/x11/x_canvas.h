// A canvas's pixels as the X server reads them: in a MIT-SHM segment attached to the server, so
// that a dirty rectangle goes from the canvas to the window in one request with no copy and no
// reply awaited; where the server lacks MIT-SHM, or the window's visual lays its pixels out
// otherwise than ours (depth 16, 30), plain memory and PutImage, converted by the visual's
// masks. Captures of a screen laid out as ours land straight in the same pixels.
// Linux/X11 only; needs libxcb and libxcb-shm.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <string>

#include "engine/raster/raster.h"
#include "platform/x11/pixel_format.h"

namespace tolvane::platform::x11 {

// How a visual's pixels lie in a ZPixmap; empty when the visual is no TrueColor one of this server.
std::optional<PixelFormat> VisualFormat(xcb_connection_t* c, xcb_visualid_t visual);
// A drawable's pixels: a window's by its visual, a pixmap's by a TrueColor visual of its depth
// (the root's first). Empty when it has none, or the drawable does not exist.
std::optional<PixelFormat> DrawableFormat(xcb_connection_t* c, xcb_drawable_t drawable);
// Why the screen's own visual cannot be drawn on ("PseudoColor at depth 8"); empty when it can.
std::optional<std::string> UndrawableVisual(xcb_connection_t* c, int screenNumber);
// A connection to DISPLAY whose screen Tolvane can draw on, with its screen number; null after
// one line on standard error saying why not.
xcb_connection_t* ConnectDrawableDisplay(int& screenNumber);

// Whether the server offers MIT-SHM; asked once per connection.
bool ServerHasShm(xcb_connection_t* c);

// A System V shared-memory segment attached to the server (and marked for removal, so that it
// goes with its last user even after a crash).
struct SharedSegment {
  void* addr = nullptr;
  std::uint32_t id = 0;  // the server's name for it
};
std::optional<SharedSegment> AttachNewSegment(xcb_connection_t* c, std::size_t bytes);
void DetachSegment(xcb_connection_t* c, const SharedSegment& segment);

// A bitmap whose pixels are shared with the server when it can; `segment` is 0 otherwise.
struct ServerImage {
  std::unique_ptr<Bitmap> bitmap;
  std::uint32_t segment = 0;
  bool holdsScreen = false;  // a capture of the whole screen was read into it
  bool owesScreen = false;     // that capture is still to be asked for, when its window maps
  std::optional<unsigned> pendingCapture = std::nullopt;  // a capture asked for whose reply is still to come
};

// w x h pixels, zero, in a segment attached to the server when MIT-SHM is there, else on the
// heap. The segment goes with the bitmap.
ServerImage NewServerImage(xcb_connection_t* c, int width, int height);
// A new image of w x h that keeps what `old` showed where the two overlap, nothing dirty.
ServerImage ResizedServerImage(xcb_connection_t* c, const ServerImage& old, int width, int height);

// The server's own values of a screen deeper than 8 bits a channel (depth 30), as read at a
// capture: our pixels hold 8 bits a channel, so a pixel that is still as read goes back with
// its value from here, exact.
struct ScreenValues {
  PixelFormat format;
  int width = 0, height = 0;
  std::vector<std::uint32_t> values;  // row by row
};
// Those of `drawable`'s w x h at (0, 0); empty where its format is no deeper than 8 bits a
// channel, or the read fails.
std::optional<ScreenValues> ReadScreenValues(xcb_connection_t* c, xcb_drawable_t drawable, int width, int height);

// Puts canvas pixels on one window. Every request is sent at once and none waits for a reply.
class WindowPresenter {
 public:
  WindowPresenter(xcb_connection_t* c, xcb_window_t window);
  ~WindowPresenter();
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  // False when the window's visual cannot be converted to (no TrueColor one): then the caller
  // paints through the toolkit instead.
  bool Usable() const { return gc_ != 0; }
  // Rectangle r of the image (device pixels) onto the window at the same place, clipped to both.
  void Put(const ServerImage& image, const Rect& r);
  // The screen's exact values for the pixels of an image of their size that are still as read;
  // null: none. Must outlive its use here.
  void KeepExact(const ScreenValues* exact) { exact_ = exact; }
  // Black where the window extends beyond its canvas.
  void FillBlack(const Rect& r);
  // The w x h rectangle at (0, 0) of the screen onto the window at (0, 0), copied by the server.
  void CopyScreen(xcb_window_t root, int w, int h);

 private:
  void PutShared(const ServerImage& image, const Rect& r);
  void PutPlain(const Bitmap& image, const Rect& r);

  xcb_connection_t* c_;
  xcb_window_t window_;
  std::uint32_t gc_ = 0;
  std::uint8_t depth_ = 0;
  PixelFormat format_;
  std::vector<std::uint8_t> strip_;  // rows of a plain put, reused
  const ScreenValues* exact_ = nullptr;
};

// Reads the w x h rectangle at (0, 0) of a drawable straight into the image's own pixels (the
// image's size), with the padding byte cleared; false when it cannot be read that way (no
// MIT-SHM, or the drawable's pixels are laid out otherwise than ours).
bool CaptureInto(xcb_connection_t* c, xcb_drawable_t drawable, ServerImage& image);
// Whether CaptureInto can read that drawable into the image.
bool CanCaptureInto(xcb_connection_t* c, xcb_drawable_t drawable, const ServerImage& image);
// CaptureInto in two halves: the request, sent at once, and the wait for its reply (with the
// padding cleared), done before the program touches the pixels. Settling nothing pending is a no-op.
bool RequestCapture(xcb_connection_t* c, xcb_drawable_t drawable, ServerImage& image);
bool SettleCapture(xcb_connection_t* c, ServerImage& image);

}  // namespace tolvane::platform::x11
