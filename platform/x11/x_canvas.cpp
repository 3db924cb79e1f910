#include "platform/x11/x_canvas.h"

#include "platform/common/shown_text.h"
#include "platform/x11/xcb_reply.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <new>

namespace tolvane::platform::x11 {

namespace {

std::uint16_t U16(int v) { return static_cast<std::uint16_t>(v); }
std::int16_t S16(int v) { return static_cast<std::int16_t>(v); }

}  // namespace

namespace {

const char* VisualClassName(std::uint8_t c) {
  switch (c) {
    case XCB_VISUAL_CLASS_STATIC_GRAY: return "StaticGray";
    case XCB_VISUAL_CLASS_GRAY_SCALE: return "GrayScale";
    case XCB_VISUAL_CLASS_STATIC_COLOR: return "StaticColor";
    case XCB_VISUAL_CLASS_PSEUDO_COLOR: return "PseudoColor";
    case XCB_VISUAL_CLASS_TRUE_COLOR: return "TrueColor";
    case XCB_VISUAL_CLASS_DIRECT_COLOR: return "DirectColor";
    default: return "an unknown class";
  }
}

// The visual and the depth it belongs to, found among every screen's.
struct FoundVisual {
  const xcb_visualtype_t* visual = nullptr;
  int depth = 0;
};

// The first match in the server's order wins. The visual returned points into the connection's
// setup data, so it is valid only until the disconnect.
template <typename Match>
FoundVisual FindVisual(xcb_connection_t* c, Match match) {
  for (auto s = xcb_setup_roots_iterator(xcb_get_setup(c)); s.rem > 0; xcb_screen_next(&s))
    for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem > 0; xcb_depth_next(&d))
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
        if (match(*v.data, d.data->depth)) return {v.data, d.data->depth};
  return {};
}

std::optional<PixelFormat> FormatOf(xcb_connection_t* c, const FoundVisual& found) {
  if (!found.visual || found.visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR) return std::nullopt;
  const xcb_setup_t* setup = xcb_get_setup(c);
  // Depth and storage size differ: a pixel of depth 24 commonly takes 32 bits. So the bits per
  // pixel and the row padding come from the server's format list, looked up by depth.
  for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
    if (f.data->depth == found.depth)
      return PixelFormat{found.visual->red_mask,   found.visual->green_mask, found.visual->blue_mask,
                         found.depth,              f.data->bits_per_pixel,   f.data->scanline_pad,
                         setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST};
  return std::nullopt;
}

std::optional<PixelFormat> DepthFormat(xcb_connection_t* c, int depth) {
  const xcb_screen_t* first = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (first && first->root_depth == depth) return VisualFormat(c, first->root_visual);
  return FormatOf(c, FindVisual(c, [depth](const xcb_visualtype_t& v, int d) {
                    return d == depth && v._class == XCB_VISUAL_CLASS_TRUE_COLOR;
                  }));
}

}  // namespace

std::optional<PixelFormat> VisualFormat(xcb_connection_t* c, xcb_visualid_t visual) {
  return FormatOf(c, FindVisual(c, [visual](const xcb_visualtype_t& v, int) { return v.visual_id == visual; }));
}

std::optional<PixelFormat> DrawableFormat(xcb_connection_t* c, xcb_drawable_t drawable) {
  // A pixmap has no window attributes, so the request fails for one and the geometry is asked for
  // instead. Each ErrorSink lives to the end of its statement and frees the error there.
  Reply<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, drawable), ErrorSink()));
  if (a) return VisualFormat(c, a->visual);
  Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, drawable), ErrorSink()));
  if (!g) return std::nullopt;
  return DepthFormat(c, g->depth);
}

std::optional<std::string> UndrawableVisual(xcb_connection_t* c, int screenNumber) {
  auto s = xcb_setup_roots_iterator(xcb_get_setup(c));
  // Stops on the last screen when the number is too high: 5 with two screens ends on the second.
  for (int i = 0; i < screenNumber && s.rem > 1; ++i) xcb_screen_next(&s);
  if (s.rem == 0) return "no screen";
  const xcb_visualid_t root = s.data->root_visual;
  const auto format = VisualFormat(c, root);
  if (format && Convertible(*format)) return std::nullopt;
  const FoundVisual found = FindVisual(c, [root](const xcb_visualtype_t& v, int) { return v.visual_id == root; });
  const std::string kind = found.visual ? VisualClassName(found.visual->_class) : "an unknown visual";
  return kind + " at depth " + std::to_string(s.data->root_depth);
}

xcb_connection_t* ConnectDrawableDisplay(int& screenNumber) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::cerr << "tolvane: no X display: DISPLAY is not set (Tolvane needs an X11 session)\n";
    return nullptr;
  }
  xcb_connection_t* c = xcb_connect(display, &screenNumber);
  if (xcb_connection_has_error(c) != 0) {
    xcb_disconnect(c);
    std::cerr << "tolvane: cannot open the X display \"" << platform::ShownText(display) << "\"\n";
    return nullptr;
  }
  // Every mode draws on the screen's visual; one that Tolvane cannot convert to would show nothing.
  if (const auto undrawable = UndrawableVisual(c, screenNumber)) {
    xcb_disconnect(c);
    std::cerr << "tolvane: cannot draw on the X display \"" << platform::ShownText(display) << "\": its visual is " << *undrawable
              << ", and Tolvane draws only on TrueColor visuals\n";
    return nullptr;
  }
  return c;
}

bool ServerHasShm(xcb_connection_t* c) {
  static std::map<xcb_connection_t*, bool> known;
  auto it = known.find(c);
  if (it != known.end()) return it->second;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
  bool has = false;
  if (ext && ext->present) {
    Reply<xcb_shm_query_version_reply_t> v(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), ErrorSink()));
    has = v != nullptr;
  }
  return known[c] = has;
}

std::optional<SharedSegment> AttachNewSegment(xcb_connection_t* c, std::size_t bytes) {
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return std::nullopt;
  void* addr = shmat(id, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return std::nullopt;
  }
  const xcb_shm_seg_t seg = xcb_generate_id(c);
  // The check waits for the server, so it has attached or refused before the mark below. A server
  // on another machine can offer MIT-SHM and still fail here, since the id means nothing to it.
  std::unique_ptr<xcb_generic_error_t, FreeDeleter> error(
      xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<std::uint32_t>(id), 0)));
  // Marked for removal at once: the segment goes when the last user detaches, even after a crash.
  shmctl(id, IPC_RMID, nullptr);
  if (error) {
    // The segment is already marked, so detaching its last user frees it.
    shmdt(addr);
    return std::nullopt;
  }
  return SharedSegment{addr, seg};
}

void DetachSegment(xcb_connection_t* c, const SharedSegment& segment) {
  // Puts sent earlier still find their pixels: the server handles requests in order and has a
  // mapping of its own, which shmdt here does not touch.
  xcb_shm_detach(c, segment.id);
  xcb_flush(c);
  shmdt(segment.addr);
}

ServerImage NewServerImage(xcb_connection_t* c, int width, int height) {
  // The cast makes the product a size_t: 50000 x 50000 pixels would overflow an int. A negative
  // side counts as 0, and 0 bytes skip the segment, which shmget would refuse.
  const std::size_t bytes = static_cast<std::size_t>(std::max(0, width)) * std::max(0, height) * sizeof(Pixel);
  const auto segment = bytes > 0 && ServerHasShm(c) ? AttachNewSegment(c, bytes) : std::nullopt;
  if (!segment) return {std::make_unique<Bitmap>(width, height), 0};
  // A fresh segment reads as zero, like a fresh bitmap, without a page touched yet.
  auto release = [c, s = *segment] { DetachSegment(c, s); };
  return {std::make_unique<Bitmap>(width, height, static_cast<Pixel*>(segment->addr), release), segment->id};
}

// The old image's screen flags and pending capture are not carried over, so settle a capture first
// if its pixels are to be kept.
ServerImage ResizedServerImage(xcb_connection_t* c, const ServerImage& old, int width, int height) {
  ServerImage image = NewServerImage(c, width, height);
  if (old.bitmap && old.bitmap->Width() > 0 && old.bitmap->Height() > 0) {
    Surface from, to;
    from.Select(old.bitmap.get());
    to.Select(image.bitmap.get());
    BitBlt(to, 0, 0, width, height, from, 0, 0, SRCCOPY);
  }
  image.bitmap->TakeDirty();
  return image;
}

WindowPresenter::WindowPresenter(xcb_connection_t* c, xcb_window_t window) : c_(c), window_(window) {
  Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window_), ErrorSink()));
  Reply<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window_), ErrorSink()));
  // Each early return leaves gc_ at 0, which Usable reports and the public drawing methods test
  // before they send anything.
  if (!g || !a) return;
  const auto format = VisualFormat(c_, a->visual);
  if (!format || !Convertible(*format)) return;
  format_ = *format;
  depth_ = g->depth;
  gc_ = xcb_generate_id(c_);
  // No GraphicsExpose events: nothing here copies between drawables, and events wake the program.
  const std::uint32_t values[] = {FromPixel(format_, MakePixel(0, 0, 0)), 0};
  // xcb takes the values in the order of the mask's bits, lowest first: foreground, then graphics
  // exposures. The black foreground is what FillBlack paints with.
  xcb_create_gc(c_, gc_, window_, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
}

WindowPresenter::~WindowPresenter() {
  if (gc_) {
    xcb_free_gc(c_, gc_);
    xcb_flush(c_);
  }
}

void WindowPresenter::Put(const ServerImage& image, const Rect& r) {
  if (!gc_ || !image.bitmap) return;
  // Clipping keeps the source inside the bitmap, which both ways of putting rely on: (-10, 5, 50,
  // 40) on a 100 x 30 bitmap becomes (0, 5, 50, 30).
  const Rect d = r.Intersected({0, 0, image.bitmap->Width(), image.bitmap->Height()});
  if (d.Empty()) return;
  // Our pixels go as they are only where the window lays them out as we do.
  if (image.segment && IsNative(format_)) PutShared(image, d);
  else PutPlain(*image.bitmap, d);
  xcb_flush(c_);
}

void WindowPresenter::PutShared(const ServerImage& image, const Rect& r) {
  const Bitmap& b = *image.bitmap;
  // The whole bitmap's size goes along so that the server can find each row in the segment. No
  // completion event is asked for, and the server reads the pixels when it gets to the request, so
  // a write made after this call may already show.
  xcb_shm_put_image(c_, window_, gc_, U16(b.Width()), U16(b.Height()), U16(r.left), U16(r.top), U16(r.Width()),
                    U16(r.Height()), S16(r.left), S16(r.top), depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, image.segment, 0);
}

void WindowPresenter::PutPlain(const Bitmap& b, const Rect& r) {
  // Rows go in strips that fit one request (and a small buffer), in the window's own format.
  const std::size_t rowBytes = RowBytes(format_, r.Width());
  const std::size_t maxRequest = std::min<std::size_t>(std::size_t{xcb_get_maximum_request_length(c_)} * 4, 1u << 20);
  const int rowsPerStrip = static_cast<int>(std::max<std::size_t>(1, (maxRequest - 64) / rowBytes));
  for (int top = r.top; top < r.bottom; top += rowsPerStrip) {
    const int rows = std::min(rowsPerStrip, r.bottom - top);
    strip_.assign(rowBytes * static_cast<std::size_t>(rows), 0);
    const bool exact = exact_ && exact_->format == format_ && exact_->width == b.Width() && exact_->height == b.Height();
    for (int y = 0; y < rows; ++y) {
      std::uint8_t* to = strip_.data() + rowBytes * static_cast<std::size_t>(y);
      if (exact)
        WriteRowKeeping(format_, b.Row(top + y) + r.left,
                        exact_->values.data() + static_cast<std::size_t>(top + y) * static_cast<std::size_t>(b.Width()) + r.left,
                        to, r.Width());
      else
        WriteRow(format_, b.Row(top + y) + r.left, to, r.Width());
    }
    xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, U16(r.Width()), U16(rows), S16(r.left), S16(top), 0,
                  depth_, static_cast<std::uint32_t>(strip_.size()), strip_.data());
  }
  if (strip_.capacity() > (64u << 10)) std::vector<std::uint8_t>().swap(strip_);  // no large buffer stays
}

std::optional<ScreenValues> ReadScreenValues(xcb_connection_t* c, xcb_drawable_t drawable, int width, int height) {
  const auto format = DrawableFormat(c, drawable);
  if (!format || !Convertible(*format) || !DeeperThan8Bits(*format) || width <= 0 || height <= 0) return std::nullopt;
  Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, 0, 0, U16(width), U16(height), ~0u), ErrorSink()));
  const std::size_t stride = RowBytes(*format, width);
  if (!r || r->depth != format->depth ||
      static_cast<std::size_t>(xcb_get_image_data_length(r.get())) < stride * static_cast<std::size_t>(height))
    return std::nullopt;
  ScreenValues v{*format, width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
  for (int y = 0; y < height; ++y)
    ReadValues(*format, xcb_get_image_data(r.get()) + stride * static_cast<std::size_t>(y),
               v.values.data() + static_cast<std::size_t>(y) * width, width);
  return v;
}

void WindowPresenter::CopyScreen(xcb_window_t root, int w, int h) {
  if (!gc_ || w <= 0 || h <= 0) return;
  // The screen as shown, the windows on it included, with no exposures sent back.
  const xcb_gcontext_t gc = xcb_generate_id(c_);
  const std::uint32_t values[] = {XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0};
  xcb_create_gc(c_, gc, root, XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, values);
  // X copies only between drawables of the same root and depth. The server works through requests
  // in order, so the context can be freed right after.
  xcb_copy_area(c_, root, window_, gc, 0, 0, 0, 0, U16(w), U16(h));
  xcb_free_gc(c_, gc);
  xcb_flush(c_);
}

void WindowPresenter::FillBlack(const Rect& r) {
  if (!gc_ || r.Empty()) return;
  const xcb_rectangle_t rect{S16(r.left), S16(r.top), U16(r.Width()), U16(r.Height())};
  xcb_poly_fill_rectangle(c_, window_, gc_, 1, &rect);
  xcb_flush(c_);
}

bool CanCaptureInto(xcb_connection_t* c, xcb_drawable_t drawable, const ServerImage& image) {
  const Bitmap& b = *image.bitmap;
  // Tested first because the format lookup below costs a round trip to the server. The image must
  // have a bitmap.
  if (!image.segment || b.Width() <= 0 || b.Height() <= 0) return false;
  const auto format = DrawableFormat(c, drawable);
  return format && IsNative(*format);
}

bool RequestCapture(xcb_connection_t* c, xcb_drawable_t drawable, ServerImage& image) {
  if (!CanCaptureInto(c, drawable, image)) return false;
  Bitmap& b = *image.bitmap;
  // The sequence number is enough for SettleCapture to rebuild the cookie. An error, such as a
  // drawable smaller than the bitmap, shows up there and not here. A second request would replace
  // the number, so settle the first one before.
  image.pendingCapture = xcb_shm_get_image(c, drawable, 0, 0, U16(b.Width()), U16(b.Height()), ~0u,
                                           XCB_IMAGE_FORMAT_Z_PIXMAP, image.segment, 0)
                             .sequence;
  xcb_flush(c);
  // While the server fills the segment, its pages are mapped here in one call, cheaper than a
  // fault for each in the pass below (an old kernel refuses, and the pass faults them in).
  madvise(b.Row(0), static_cast<std::size_t>(b.Width()) * b.Height() * sizeof(Pixel), MADV_POPULATE_WRITE);
  return true;
}

bool SettleCapture(xcb_connection_t* c, ServerImage& image) {
  if (!image.pendingCapture) return true;
  const xcb_shm_get_image_cookie_t request{*image.pendingCapture};
  // A reply can be fetched once, so the number is cleared before the wait. A failed capture is
  // thus reported once, and the next call returns true.
  image.pendingCapture.reset();
  Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(c, request, ErrorSink()));
  if (!r) return false;
  Bitmap& b = *image.bitmap;
  ClearPaddingBytes(b);
  b.MarkDirty({0, 0, b.Width(), b.Height()});
  return true;
}

bool CaptureInto(xcb_connection_t* c, xcb_drawable_t drawable, ServerImage& image) {
  return RequestCapture(c, drawable, image) && SettleCapture(c, image);
}

}  // namespace tolvane::platform::x11
