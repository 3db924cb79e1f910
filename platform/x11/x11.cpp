/*
 * Asks the X server about windows, changes their stacking and focus, and reads drawables into
 * bitmaps, over a connection it uses but does not close. Queries wait for their reply and turn an
 * error into an empty, zero or false result; the methods that only change a window drop its errors
 * and flush, since no reply would push the requests out. For pixels, Read finds the drawable's
 * format, tries ReadShm, falls back to ReadPlain, and both end in CopyRows.
 */
#include "platform/x11/x11.h"

#include "platform/x11/x_canvas.h"
#include "platform/x11/xcb_reply.h"

#include <xcb/randr.h>
#include <xcb/screensaver.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace tolvane::platform::x11 {

namespace {

// Rows of a ZPixmap in the drawable's own format to ours.
void CopyRows(const PixelFormat& format, const std::uint8_t* data, std::size_t stride, Bitmap& out) {
  for (int y = 0; y < out.Height(); ++y)
    ReadRow(format, data + static_cast<std::size_t>(y) * stride, out.Row(y), out.Width());
  // Each row was rewritten, so the whole bitmap is marked.
  out.MarkDirty({0, 0, out.Width(), out.Height()});
}

}  // namespace

std::string HexId(std::uint32_t id) {
  // The longest text, "0xffffffff", needs 11 characters with its terminator.
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(id));
  return text;
}

X11::X11(xcb_connection_t* connection, int screenNumber) : c_(connection) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
  for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
    // The first screen's root is taken at once and replaced when the wanted screen comes up, so a
    // number outside the list leaves the first screen rather than no root.
    if (i == screenNumber || root_ == 0) root_ = it.data->root;
    if (i == screenNumber) break;
  }
}

XGeometry X11::RootSize() {
  auto g = Geometry(root_);
  // A failed query gives a size of 0 x 0, not an error.
  return g ? *g : XGeometry{};
}

std::optional<XGeometry> X11::Geometry(xcb_drawable_t window) {
  if (window == 0) return std::nullopt;
  Reply<xcb_get_geometry_reply_t> r(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), ErrorSink()));
  if (!r) return std::nullopt;
  return XGeometry{r->x, r->y, r->width, r->height};
}

DrawableKind X11::Kind(xcb_drawable_t id) {
  if (id == 0) return DrawableKind::None;
  Reply<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, id), ErrorSink()));
  if (a) return a->_class == XCB_WINDOW_CLASS_INPUT_ONLY ? DrawableKind::InputOnly : DrawableKind::InputOutput;
  // The attributes request fails for anything that is not a window, while the geometry request
  // answers for any drawable. An id that fails the first and passes the second is therefore a
  // pixmap.
  return Geometry(id) ? DrawableKind::Pixmap : DrawableKind::None;
}

std::optional<XGeometry> X11::RootRect(xcb_window_t window) {
  auto g = Geometry(window);
  if (!g) return std::nullopt;
  // Geometry's x and y are relative to the parent, which may be a window manager's frame.
  // Translating the window's own (0, 0) to the root gives its true place, and only the size is
  // kept from Geometry.
  Reply<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(
      c_, xcb_translate_coordinates(c_, window, root_, 0, 0), ErrorSink()));
  if (!t) return std::nullopt;
  return XGeometry{t->dst_x, t->dst_y, g->width, g->height};
}

xcb_atom_t X11::Atom(const char* name) {
  // The 0 lets the server create a name it does not know yet, so NONE comes back only when the
  // request fails.
  Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
      c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), ErrorSink()));
  return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string X11::Title(xcb_window_t window) {
  // Looked up at the first call and then kept, because FindByTitle calls this for window after
  // window and each lookup is a round trip.
  static const xcb_atom_t netWmName = Atom("_NET_WM_NAME");
  static const xcb_atom_t utf8 = Atom("UTF8_STRING");
  auto read = [&](xcb_atom_t property, xcb_atom_t type) -> std::optional<std::string> {
    // The length is counted in units of 4 bytes, so at most 4096 bytes of a title are read.
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, window, property, type, 0, 1024), ErrorSink()));
    // A property the window does not have comes back with type NONE, which sends the caller on to
    // the older name.
    if (!r || r->type == XCB_ATOM_NONE || r->format != 8) return std::nullopt;
    const char* v = static_cast<const char*>(xcb_get_property_value(r.get()));
    return std::string(v, static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
  };
  if (auto t = read(netWmName, utf8)) return *t;
  if (auto t = read(XCB_ATOM_WM_NAME, XCB_ATOM_STRING)) return *t;
  return {};
}

xcb_window_t X11::FindByTitle(const std::string& title) {
  // Breadth first, one level at a time, so the requests of a level travel together.
  std::vector<xcb_window_t> level{root_};
  // Looks at up to eight levels below the root; the root's own title is never compared. An empty
  // level ends the search early.
  for (int depth = 0; depth < 8 && !level.empty(); ++depth) {
    std::vector<xcb_query_tree_cookie_t> cookies;
    cookies.reserve(level.size());
    for (xcb_window_t w : level) cookies.push_back(xcb_query_tree(c_, w));
    std::vector<xcb_window_t> next;
    for (auto& cookie : cookies) {
      // All replies of the level are collected before any title is compared, so the return below
      // leaves none unclaimed.
      Reply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c_, cookie, ErrorSink()));
      // A window may vanish between being listed and being asked; its branch is skipped and the
      // search goes on.
      if (!r) continue;
      const xcb_window_t* children = xcb_query_tree_children(r.get());
      next.insert(next.end(), children, children + xcb_query_tree_children_length(r.get()));
    }
    for (xcb_window_t w : next)
      if (Title(w) == title) return w;
    level = std::move(next);
  }
  return 0;
}

void X11::RaiseAndFocus(xcb_window_t window) {
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  // Checked and then discarded: the error of an unchecked request would turn up in the
  // connection's event queue instead.
  xcb_discard_reply(c_, xcb_configure_window_checked(c_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above).sequence);
  static const xcb_atom_t active = Atom("_NET_ACTIVE_WINDOW");
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = active;
  ev.data.data32[0] = 2;  // from a pager-like tool: the window manager should obey
  ev.data.data32[1] = XCB_CURRENT_TIME;
  // The message goes to the root with the substructure masks, because that is where a window
  // manager listens for it.
  xcb_send_event(c_, 0, root_,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
  // Without a window manager nobody answers that message.
  xcb_discard_reply(c_, xcb_set_input_focus_checked(c_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME).sequence);
  xcb_flush(c_);
}

std::optional<XGeometry> X11::Pointer() {
  Reply<xcb_query_pointer_reply_t> r(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), ErrorSink()));
  if (!r) return std::nullopt;
  // Only the position means anything here; a pointer has no size, so both are 0.
  return XGeometry{r->root_x, r->root_y, 0, 0};
}

bool X11::WatchDestroy(xcb_window_t window) {
  Reply<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), ErrorSink()));
  if (!a) return false;
  // Setting an event mask replaces this client's whole mask for the window. The old bits are
  // merged in, or events selected elsewhere on the connection would stop.
  const std::uint32_t mask = a->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  // Checked: a window destroyed since the attributes came back refuses the new mask.
  std::unique_ptr<xcb_generic_error_t, FreeDeleter> error(
      xcb_request_check(c_, xcb_change_window_attributes_checked(c_, window, XCB_CW_EVENT_MASK, &mask)));
  return error == nullptr;
}

std::optional<xcb_window_t> X11::Parent(xcb_window_t window) {
  Reply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), ErrorSink()));
  if (!r) return std::nullopt;
  // The root has no parent, so its answer is 0, which is not the empty result of a failed query.
  return r->parent;
}

void X11::SetOverrideRedirect(xcb_window_t window) {
  const std::uint32_t on = 1;
  xcb_discard_reply(c_, xcb_change_window_attributes_checked(c_, window, XCB_CW_OVERRIDE_REDIRECT, &on).sequence);
  xcb_flush(c_);
}

void X11::PutUnderWindows(xcb_window_t window) {
  const std::uint32_t below = XCB_STACK_MODE_BELOW;
  xcb_discard_reply(c_, xcb_configure_window_checked(c_, window, XCB_CONFIG_WINDOW_STACK_MODE, &below).sequence);
  // An empty input shape: clicks on the desktop reach the root, as they do without us.
  Reply<xcb_xfixes_query_version_reply_t> v(
      xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 2, 0), ErrorSink()));
  // Regions came with version 2 of XFixes; with less, the window is still stacked below but keeps
  // its input shape.
  if (v && v->major_version >= 2) {
    const xcb_xfixes_region_t region = xcb_generate_id(c_);
    xcb_xfixes_create_region(c_, region, 0, nullptr);
    xcb_discard_reply(c_, xcb_xfixes_set_window_shape_region_checked(c_, window, XCB_SHAPE_SK_INPUT, 0, 0, region).sequence);
    // The server handles requests in order and has applied the shape by now, so the region is no
    // longer needed.
    xcb_xfixes_destroy_region(c_, region);
  }
  xcb_flush(c_);
}

bool X11::Read(xcb_drawable_t drawable, Bitmap& out) {
  // An empty bitmap counts as read, without asking the server.
  if (out.Width() <= 0 || out.Height() <= 0) return true;
  const auto format = DrawableFormat(c_, drawable);
  if (!format || !Convertible(*format)) return false;
  // Any failure of the shared-memory way, be it the segment, the request or the depth, falls
  // through to the plain one, so only the second failure reaches the caller.
  if (ServerHasShm(c_) && ReadShm(drawable, *format, out)) return true;
  return ReadPlain(drawable, *format, out);
}

bool X11::ReadShm(xcb_drawable_t drawable, const PixelFormat& format, Bitmap& out) {
  // A segment for each read, gone as soon as the picture is out of it: captures are few, and a
  // screen-sized segment kept for the whole run is that much memory held for nothing.
  const std::size_t stride = RowBytes(format, out.Width());
  const auto segment = AttachNewSegment(c_, stride * static_cast<std::size_t>(out.Height()));
  if (!segment) return false;
  Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
      c_,
      xcb_shm_get_image(c_, drawable, 0, 0, static_cast<std::uint16_t>(out.Width()),
                        static_cast<std::uint16_t>(out.Height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment->id, 0),
      ErrorSink()));
  // The rows were sized for `format`; a reply of another depth would be decoded with the wrong
  // masks.
  const bool ok = r && r->depth == format.depth;
  if (ok) CopyRows(format, static_cast<const std::uint8_t*>(segment->addr), stride, out);
  // Reached on failure too, and only after CopyRows, which reads straight from the segment.
  DetachSegment(c_, *segment);
  return ok;
}

bool X11::ReadPlain(xcb_drawable_t drawable, const PixelFormat& format, Bitmap& out) {
  Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
      c_,
      xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, 0, 0, static_cast<std::uint16_t>(out.Width()),
                    static_cast<std::uint16_t>(out.Height()), ~0u),
      ErrorSink()));
  if (!r || r->depth != format.depth) return false;
  const std::size_t stride = RowBytes(format, out.Width());
  // Checked before copying, because CopyRows trusts the stride and would run past the end of a
  // shorter reply.
  if (static_cast<std::size_t>(xcb_get_image_data_length(r.get())) < stride * static_cast<std::size_t>(out.Height()))
    return false;
  CopyRows(format, xcb_get_image_data(r.get()), stride, out);
  return true;
}

void X11::SuspendScreenSaver(bool suspend) {
  // A request of an extension the server lacks would end the connection.
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_screensaver_id);
  if (!ext || !ext->present) return;
  Reply<xcb_screensaver_query_version_reply_t> v(xcb_screensaver_query_version_reply(
      c_, xcb_screensaver_query_version(c_, 1, 1), ErrorSink()));
  if (!v) return;
  // The server counts suspensions per client, so each true needs its own false before the timer
  // runs again.
  xcb_screensaver_suspend(c_, suspend ? 1 : 0);
  xcb_flush(c_);
}

// Xwayland 23 announces itself with an extension; older ones only by naming every RandR
// monitor XWAYLAND0, XWAYLAND1, ...
bool X11::IsXwayland() {
  static constexpr char kName[] = "XWAYLAND";
  Reply<xcb_query_extension_reply_t> ext(
      xcb_query_extension_reply(c_, xcb_query_extension(c_, sizeof kName - 1, kName), ErrorSink()));
  if (ext && ext->present) return true;
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c_, &xcb_randr_id);
  if (!randr || !randr->present) return false;
  Reply<xcb_randr_query_version_reply_t> version(
      xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), ErrorSink()));
  // The monitor list came with RandR 1.5; an older server does not know the request below.
  if (!version || (version->major_version == 1 && version->minor_version < 5)) return false;
  Reply<xcb_randr_get_monitors_reply_t> monitors(
      xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, root_, 1), ErrorSink()));
  if (!monitors) return false;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0; xcb_randr_monitor_info_next(&it)) {
    // A monitor's name arrives as an atom, so its text takes another round trip.
    Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, it.data->name), ErrorSink()));
    if (!name) continue;
    // The name in the reply has no terminator, so its length must be passed along.
    const std::string text(xcb_get_atom_name_name(name.get()), static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
    // Searching backwards from position 0 can match only at the start: XWAYLAND0 passes, while a
    // name with the word further in does not.
    if (text.rfind(kName, 0) == 0) return true;
  }
  return false;
}

}  // namespace tolvane::platform::x11
