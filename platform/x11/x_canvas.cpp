#include "platform/x11/x_canvas.h"

#include "platform/x11/xcb_reply.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>

namespace tolvane::platform::x11 {

namespace {

// The server's padding byte is undefined; the raster layer's unused byte is 0.
void ClearPadding(Bitmap& b) {
  for (int y = 0; y < b.Height(); ++y) {
    Pixel* row = b.Row(y);
    for (int x = 0; x < b.Width(); ++x) row[x] &= 0x00FFFFFFu;
  }
}

std::uint16_t U16(int v) { return static_cast<std::uint16_t>(v); }
std::int16_t S16(int v) { return static_cast<std::int16_t>(v); }

}  // namespace

bool Is32BitPixels(xcb_connection_t* c, int depth) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
    if (f.data->depth == depth) return f.data->bits_per_pixel == 32;
  return false;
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
  std::unique_ptr<xcb_generic_error_t, FreeDeleter> error(
      xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<std::uint32_t>(id), 0)));
  // Marked for removal at once: the segment goes when the last user detaches, even after a crash.
  shmctl(id, IPC_RMID, nullptr);
  if (error) {
    shmdt(addr);
    return std::nullopt;
  }
  return SharedSegment{addr, seg};
}

void DetachSegment(xcb_connection_t* c, const SharedSegment& segment) {
  xcb_shm_detach(c, segment.id);
  xcb_flush(c);
  shmdt(segment.addr);
}

ServerImage NewServerImage(xcb_connection_t* c, int width, int height) {
  const std::size_t bytes = static_cast<std::size_t>(std::max(0, width)) * std::max(0, height) * sizeof(Pixel);
  const auto segment = bytes > 0 && ServerHasShm(c) ? AttachNewSegment(c, bytes) : std::nullopt;
  if (!segment) return {std::make_unique<Bitmap>(width, height), 0};
  // A fresh segment reads as zero, like a fresh bitmap, without a page touched yet.
  auto release = [c, s = *segment] { DetachSegment(c, s); };
  return {std::make_unique<Bitmap>(width, height, static_cast<Pixel*>(segment->addr), release), segment->id};
}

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
  if (!g || !Is32BitPixels(c_, g->depth)) return;
  depth_ = g->depth;
  if (depth_ != 24) return;  // a 32-bit visual would read our unused byte as transparency
  gc_ = xcb_generate_id(c_);
  // No GraphicsExpose events: nothing here copies between drawables, and events wake the program.
  const std::uint32_t values[] = {0, 0};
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
  const Rect d = r.Intersected({0, 0, image.bitmap->Width(), image.bitmap->Height()});
  if (d.Empty()) return;
  if (image.segment) PutShared(image, d);
  else PutPlain(*image.bitmap, d);
  xcb_flush(c_);
}

void WindowPresenter::PutShared(const ServerImage& image, const Rect& r) {
  const Bitmap& b = *image.bitmap;
  xcb_shm_put_image(c_, window_, gc_, U16(b.Width()), U16(b.Height()), U16(r.left), U16(r.top), U16(r.Width()),
                    U16(r.Height()), S16(r.left), S16(r.top), depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, image.segment, 0);
}

void WindowPresenter::PutPlain(const Bitmap& b, const Rect& r) {
  // Rows go in strips that fit one request (and a small buffer).
  const std::size_t rowBytes = static_cast<std::size_t>(r.Width()) * sizeof(Pixel);
  const std::size_t maxRequest = std::min<std::size_t>(std::size_t{xcb_get_maximum_request_length(c_)} * 4, 1u << 20);
  const int rowsPerStrip = static_cast<int>(std::max<std::size_t>(1, (maxRequest - 64) / rowBytes));
  for (int top = r.top; top < r.bottom; top += rowsPerStrip) {
    const int rows = std::min(rowsPerStrip, r.bottom - top);
    strip_.resize(rowBytes * static_cast<std::size_t>(rows));
    for (int y = 0; y < rows; ++y)
      std::memcpy(strip_.data() + rowBytes * static_cast<std::size_t>(y), b.Row(top + y) + r.left, rowBytes);
    xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, U16(r.Width()), U16(rows), S16(r.left), S16(top), 0,
                  depth_, static_cast<std::uint32_t>(strip_.size()), strip_.data());
  }
  if (strip_.capacity() > (64u << 10)) std::vector<std::uint8_t>().swap(strip_);  // no large buffer stays
}

void WindowPresenter::FillBlack(const Rect& r) {
  if (!gc_ || r.Empty()) return;
  const xcb_rectangle_t rect{S16(r.left), S16(r.top), U16(r.Width()), U16(r.Height())};
  xcb_poly_fill_rectangle(c_, window_, gc_, 1, &rect);
  xcb_flush(c_);
}

bool CaptureInto(xcb_connection_t* c, xcb_drawable_t drawable, ServerImage& image) {
  Bitmap& b = *image.bitmap;
  if (!image.segment || b.Width() <= 0 || b.Height() <= 0) return false;
  const auto request = xcb_shm_get_image(c, drawable, 0, 0, U16(b.Width()), U16(b.Height()), ~0u,
                                         XCB_IMAGE_FORMAT_Z_PIXMAP, image.segment, 0);
  xcb_flush(c);
  // While the server fills the segment, its pages are mapped here in one call, cheaper than a
  // fault for each in the pass below (an old kernel refuses, and the pass faults them in).
  madvise(b.Row(0), static_cast<std::size_t>(b.Width()) * b.Height() * sizeof(Pixel), MADV_POPULATE_WRITE);
  Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(c, request, ErrorSink()));
  if (!r || !Is32BitPixels(c, r->depth)) return false;
  ClearPadding(b);
  b.MarkDirty({0, 0, b.Width(), b.Height()});
  return true;
}

}  // namespace tolvane::platform::x11
