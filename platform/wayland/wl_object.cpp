/*
 * Maps each Wayland object type to its own destroy function through overloads of one name, so that
 * the Destroyer behind Owned<T> picks the right call from the pointer's static type.
 */
#include "platform/wayland/wl_object.h"

namespace tolvane::platform::wl {

void DestroyProxy(wl_registry* p) { wl_registry_destroy(p); }
void DestroyProxy(wl_compositor* p) { wl_compositor_destroy(p); }
void DestroyProxy(wl_shm* p) { wl_shm_destroy(p); }
void DestroyProxy(wl_seat* p) { wl_seat_destroy(p); }
void DestroyProxy(wl_pointer* p) { wl_pointer_destroy(p); }
void DestroyProxy(wl_keyboard* p) { wl_keyboard_destroy(p); }
void DestroyProxy(wl_output* p) { wl_output_destroy(p); }
void DestroyProxy(wl_surface* p) { wl_surface_destroy(p); }
void DestroyProxy(wl_buffer* p) { wl_buffer_destroy(p); }
// A queue is the client's own object, not a protocol one; proxies assigned to it should be
// destroyed before it.
void DestroyProxy(wl_event_queue* p) { wl_event_queue_destroy(p); }
void DestroyProxy(zxdg_output_manager_v1* p) { zxdg_output_manager_v1_destroy(p); }
void DestroyProxy(zxdg_output_v1* p) { zxdg_output_v1_destroy(p); }
void DestroyProxy(zwlr_layer_shell_v1* p) { zwlr_layer_shell_v1_destroy(p); }
void DestroyProxy(zwlr_layer_surface_v1* p) { zwlr_layer_surface_v1_destroy(p); }
void DestroyProxy(zwlr_screencopy_manager_v1* p) { zwlr_screencopy_manager_v1_destroy(p); }
void DestroyProxy(zwlr_screencopy_frame_v1* p) { zwlr_screencopy_frame_v1_destroy(p); }

}  // namespace tolvane::platform::wl
