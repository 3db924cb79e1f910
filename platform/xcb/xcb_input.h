// What the xcb platform reads from the server beside its windows: input events in the terms
// of the form events, the screen's scale factor and a blank cursor.
#pragma once

#include <xcb/xcb.h>

#include "platform/platform.h"

namespace tolvane::platform::xcb {

// The window a key, button or motion event is for; 0 for any other event.
xcb_window_t InputWindowOf(const xcb_generic_event_t* event);

// A key press, button press or pointer motion to the handler it calls: positions in twips
// (`twipsPerPixel` each), buttons and shift state numbered as the form events number them,
// letters and digits as their own codes and a few named keys as the system's codes.
void DeliverInput(xcb_connection_t* c, const xcb_generic_event_t* event, FormEvents& events, float twipsPerPixel);

// Device pixels per logical pixel of the primary screen, as Qt 6 on X11 reads it, so that the
// saver and the dialog agree: QT_SCALE_FACTOR times the first of QT_SCREEN_SCALE_FACTORS
// (1 where they are not set).
double ScaleFactor();

// A cursor with no visible pixel.
xcb_cursor_t NewBlankCursor(xcb_connection_t* c, xcb_window_t root);

}  // namespace tolvane::platform::xcb
