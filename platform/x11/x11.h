// Direct X11 calls on an xcb connection (Qt's own, in the Qt program), for what a toolkit does not offer: other programs'
// windows (find by title, size, existence, raise), the pointer in device pixels, the root or a
// pixmap read into a bitmap through MIT-SHM, and the server's own screen saver.
// Linux/X11 only; needs libxcb, libxcb-shm and libxcb-screensaver.
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/raster/raster.h"
#include "platform/x11/pixel_format.h"

namespace tolvane::platform::x11 {

struct XGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// What an id names: a window that can show pixels, one that only takes input, a pixmap (or
// another drawable that is no window), or nothing.
enum class DrawableKind { None, Pixmap, InputOnly, InputOutput };

// An id as X tools print it: "0x" and hex digits.
std::string HexId(std::uint32_t id);

class X11 {
 public:
  X11(xcb_connection_t* connection, int screenNumber);
  X11(const X11&) = delete;
  X11& operator=(const X11&) = delete;

  xcb_connection_t* Connection() const { return c_; }
  xcb_window_t Root() const { return root_; }
  // The root window's size: the bounding box of every monitor, in device pixels.
  XGeometry RootSize();

  // Size and position relative to the parent; empty when the window does not exist.
  std::optional<XGeometry> Geometry(xcb_drawable_t window);
  // Position on the root and size; empty when the window does not exist.
  std::optional<XGeometry> RootRect(xcb_window_t window);
  // A window of either class; a pixmap is none.
  bool Exists(xcb_window_t window) {
    const DrawableKind k = Kind(window);
    return k == DrawableKind::InputOutput || k == DrawableKind::InputOnly;
  }
  DrawableKind Kind(xcb_drawable_t id);

  // _NET_WM_NAME, else WM_NAME; empty when it has neither.
  std::string Title(xcb_window_t window);
  // A window of any program whose title is exactly `title`, searched from the root down; 0 if none.
  xcb_window_t FindByTitle(const std::string& title);

  // Stacks the window on top and asks for the input focus (through the window manager when
  // there is one). Errors, as for an unmapped window, are swallowed.
  void RaiseAndFocus(xcb_window_t window);

  // The pointer's position on the root, in device pixels.
  std::optional<XGeometry> Pointer();

  // Asks for the window's DestroyNotify and ConfigureNotify, keeping the events this connection
  // already selected. False when the server refused, as for a window already gone; once it is
  // true, the window's end is sure to arrive as an event.
  bool WatchDestroy(xcb_window_t window);

  // The window's parent; empty when the window does not exist.
  std::optional<xcb_window_t> Parent(xcb_window_t window);

  // For a window about to become a child of the root that is to lie on the desktop background:
  // no window manager takes it (set before it is mapped there).
  void SetOverrideRedirect(xcb_window_t window);
  // Stacks it under every sibling and lets pointer input fall through it, to the root beneath.
  void PutUnderWindows(xcb_window_t window);

  // Reads a w x h rectangle of a window or pixmap at (0, 0) into `out` (resized by the caller),
  // converted from the drawable's visual: MIT-SHM when the server offers it, else a plain
  // GetImage. False when the drawable cannot be read or its visual is no TrueColor one.
  bool Read(xcb_drawable_t drawable, Bitmap& out);

  // The server's screen saver: suspended while our saver runs, and resumed by the server
  // by itself if this program dies.
  void SuspendScreenSaver(bool suspend);

  // The server is Xwayland: its root holds only X windows, never the Wayland desktop.
  bool IsXwayland();

  xcb_atom_t Atom(const char* name);

 private:
  bool ReadShm(xcb_drawable_t drawable, const PixelFormat& format, Bitmap& out);
  bool ReadPlain(xcb_drawable_t drawable, const PixelFormat& format, Bitmap& out);

  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
};

}  // namespace tolvane::platform::x11
