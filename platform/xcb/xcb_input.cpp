/*
 * Turns key presses, button presses and pointer motion into calls on a form's event handlers, and
 * works out the scale factor and a cursor that shows nothing. For input the caller takes the
 * window from InputWindowOf, finds that window's handlers and passes them to DeliverInput with the
 * same event. Both ignore other event types. A key press costs a round trip to the server, as the
 * keyboard mapping is not kept.
 */
#include "platform/xcb/xcb_input.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/x11/xcb_reply.h"

namespace tolvane::platform::xcb {

namespace {

int ShiftCode(std::uint16_t state) {
  // The bits add up: Shift and Control together give 3. Caps Lock and the other modifiers count
  // for nothing.
  return (state & XCB_MOD_MASK_SHIFT ? 1 : 0) | (state & XCB_MOD_MASK_CONTROL ? 2 : 0) |
         (state & XCB_MOD_MASK_1 ? 4 : 0);
}
int ButtonsHeld(std::uint16_t state) {
  return (state & XCB_BUTTON_MASK_1 ? 1 : 0) | (state & XCB_BUTTON_MASK_3 ? 2 : 0) |
         (state & XCB_BUTTON_MASK_2 ? 4 : 0);
}
// X numbers the buttons left, middle, right; the wheel's steps (4 and up) are no press.
int ButtonPressed(std::uint8_t detail) {
  switch (detail) {
    case 1: return 1;
    case 2: return 4;
    case 3: return 2;
    default: return 0;
  }
}

// The keysym of a key without modifiers: the first of its column.
std::uint32_t KeysymOf(xcb_connection_t* c, xcb_keycode_t key) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  if (key < setup->min_keycode) return 0;
  x11::Reply<xcb_get_keyboard_mapping_reply_t> r(
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, key, 1), x11::ErrorSink()));
  if (!r || xcb_get_keyboard_mapping_keysyms_length(r.get()) < 1) return 0;
  return xcb_get_keyboard_mapping_keysyms(r.get())[0];
}

int KeyCode(std::uint32_t keysym) {
  // Small letters become capitals, so 'a' (97) gives 65, the same code as 'A'.
  if (keysym >= 'a' && keysym <= 'z') return static_cast<int>(keysym - 'a' + 'A');
  if ((keysym >= '0' && keysym <= '9') || (keysym >= 'A' && keysym <= 'Z')) return static_cast<int>(keysym);
  switch (keysym) {
    case 0xff1b: return 27;  // Escape
    case 0xff0d:             // Return
    case 0xff8d: return 13;  // KP_Enter
    case 0x20: return 32;
    case 0xff09: return 9;   // Tab
    case 0xff08: return 8;   // BackSpace
    default: return static_cast<int>(keysym & 0xFFFF);
  }
}

}  // namespace

xcb_window_t InputWindowOf(const xcb_generic_event_t* event) {
  // The top bit marks an event that a client sent with SendEvent; with it masked out, such an
  // event counts like one from the server.
  switch (event->response_type & 0x7F) {
    case XCB_KEY_PRESS: return reinterpret_cast<const xcb_key_press_event_t*>(event)->event;
    case XCB_BUTTON_PRESS: return reinterpret_cast<const xcb_button_press_event_t*>(event)->event;
    case XCB_MOTION_NOTIFY: return reinterpret_cast<const xcb_motion_notify_event_t*>(event)->event;
    default: return 0;
  }
}

void DeliverInput(xcb_connection_t* c, const xcb_generic_event_t* event, FormEvents& events, float k) {
  switch (event->response_type & 0x7F) {
    case XCB_KEY_PRESS: {
      const auto* e = reinterpret_cast<const xcb_key_press_event_t*>(event);
      events.KeyDown(KeyCode(KeysymOf(c, e->detail)), ShiftCode(e->state));
      break;
    }
    case XCB_BUTTON_PRESS: {
      const auto* e = reinterpret_cast<const xcb_button_press_event_t*>(event);
      if (const int button = ButtonPressed(e->detail))
        events.MouseDown(button, ShiftCode(e->state), e->event_x * k, e->event_y * k);
      break;
    }
    case XCB_MOTION_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
      events.MouseMove(ButtonsHeld(e->state), ShiftCode(e->state), e->event_x * k, e->event_y * k);
      break;
    }
    default: break;
  }
}

double ScaleFactor() {
  double factor = 1.0;
  auto positive = [](const char* text) {
    // atof gives 0 for text that is no number, so such text, an unset variable and values out of
    // range all become 1 and leave the product as it is.
    const double v = text ? std::atof(text) : 0.0;
    return v > 0 && v < 100 ? v : 1.0;
  };
  factor *= positive(std::getenv("QT_SCALE_FACTOR"));
  // The first screen's entry, "name=factor" or a plain factor.
  if (const char* screens = std::getenv("QT_SCREEN_SCALE_FACTORS"); screens && *screens) {
    std::string first(screens);
    // From "HDMI-1=2;DP-1=1" this keeps "HDMI-1=2", which gives 2. Without a semicolon, find
    // returns npos and substr keeps the whole text.
    first = first.substr(0, first.find(';'));
    const auto equals = first.find('=');
    factor *= positive(equals == std::string::npos ? first.c_str() : first.c_str() + equals + 1);
  }
  return factor;
}

xcb_cursor_t NewBlankCursor(xcb_connection_t* c, xcb_window_t root) {
  const xcb_pixmap_t empty = xcb_generate_id(c);
  xcb_create_pixmap(c, 1, empty, root, 1, 1);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  const std::uint32_t black = 0;
  xcb_create_gc(c, gc, empty, XCB_GC_FOREGROUND, &black);
  const xcb_rectangle_t all{0, 0, 1, 1};
  // A new pixmap's content is undefined, so its one bit has to be set to 0.
  xcb_poly_fill_rectangle(c, empty, gc, 1, &all);
  const xcb_cursor_t cursor = xcb_generate_id(c);
  // One pixmap of depth 1, as X demands for cursors, is both source and mask; a mask bit of 0
  // draws nothing. The cursor stays valid once the pixmap is freed, and the caller has to free the
  // cursor.
  xcb_create_cursor(c, cursor, empty, empty, 0, 0, 0, 0, 0, 0, 0, 0);
  xcb_free_gc(c, gc);
  xcb_free_pixmap(c, empty);
  return cursor;
}

}  // namespace tolvane::platform::xcb
