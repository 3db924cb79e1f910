// A canvas's pixels as the X server reads them: in a MIT-SHM segment attached to the server, so
// that a dirty rectangle goes from the canvas to the window in one request with no copy and no
// reply awaited; where the server lacks MIT-SHM (or the window's format is not 32-bit pixels),
// plain memory and PutImage. Captures of the screen land straight in the same pixels.
// Linux/X11 only; needs libxcb and libxcb-shm.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/raster/raster.h"

namespace tolvane::platform::x11 {

// True when pixels of that depth are 32-bit little-endian words in a ZPixmap, as ours are.
bool Is32BitPixels(xcb_connection_t* c, int depth);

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
};

// w x h pixels, zero, in a segment attached to the server when MIT-SHM is there, else on the
// heap. The segment goes with the bitmap.
ServerImage NewServerImage(xcb_connection_t* c, int width, int height);
// A new image of w x h that keeps what `old` showed where the two overlap, nothing dirty.
ServerImage ResizedServerImage(xcb_connection_t* c, const ServerImage& old, int width, int height);

// Puts canvas pixels on one window. Every request is sent at once and none waits for a reply.
class WindowPresenter {
 public:
  WindowPresenter(xcb_connection_t* c, xcb_window_t window);
  ~WindowPresenter();
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  // False when the window's pixels are not 32-bit little-endian words (a depth other than 24):
  // then the caller paints through the toolkit instead.
  bool Usable() const { return gc_ != 0; }
  // Rectangle r of the image (device pixels) onto the window at the same place, clipped to both.
  void Put(const ServerImage& image, const Rect& r);
  // Black where the window extends beyond its canvas.
  void FillBlack(const Rect& r);

 private:
  void PutShared(const ServerImage& image, const Rect& r);
  void PutPlain(const Bitmap& image, const Rect& r);

  xcb_connection_t* c_;
  xcb_window_t window_;
  std::uint32_t gc_ = 0;
  std::uint8_t depth_ = 0;
  std::vector<std::uint8_t> strip_;  // rows of a plain put, reused
};

// Reads the w x h rectangle at (0, 0) of a drawable straight into the image's own pixels (the
// image's size), with the padding byte cleared; false when it cannot be read that way.
bool CaptureInto(xcb_connection_t* c, xcb_drawable_t drawable, ServerImage& image);

}  // namespace tolvane::platform::x11
