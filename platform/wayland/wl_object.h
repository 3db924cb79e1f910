// Every protocol the backend speaks, as wayland-scanner made it at build time (the layer shell
// names an argument "namespace", which C++ cannot read), and owning pointers for their proxies,
// each destroyed by its own destructor request.
// Linux/Wayland only; needs libwayland-client.
#pragma once

#include <wayland-client.h>

#include <memory>

#define namespace name_space
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace tolvane::platform::wl {

inline void DestroyProxy(wl_registry* p) { wl_registry_destroy(p); }
inline void DestroyProxy(wl_compositor* p) { wl_compositor_destroy(p); }
inline void DestroyProxy(wl_shm* p) { wl_shm_destroy(p); }
inline void DestroyProxy(wl_seat* p) {
  if (wl_seat_get_version(p) >= WL_SEAT_RELEASE_SINCE_VERSION) wl_seat_release(p);
  else wl_seat_destroy(p);
}
// From version 3 the compositor is told, so it frees its side too.
inline void DestroyProxy(wl_pointer* p) {
  if (wl_pointer_get_version(p) >= WL_POINTER_RELEASE_SINCE_VERSION) wl_pointer_release(p);
  else wl_pointer_destroy(p);
}
inline void DestroyProxy(wl_keyboard* p) {
  if (wl_keyboard_get_version(p) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) wl_keyboard_release(p);
  else wl_keyboard_destroy(p);
}
inline void DestroyProxy(wl_output* p) { wl_output_destroy(p); }
inline void DestroyProxy(wl_surface* p) { wl_surface_destroy(p); }
inline void DestroyProxy(wl_buffer* p) { wl_buffer_destroy(p); }
inline void DestroyProxy(wl_callback* p) { wl_callback_destroy(p); }
inline void DestroyProxy(wl_shm_pool* p) { wl_shm_pool_destroy(p); }
inline void DestroyProxy(wl_event_queue* p) { wl_event_queue_destroy(p); }
inline void DestroyProxy(zxdg_output_manager_v1* p) { zxdg_output_manager_v1_destroy(p); }
inline void DestroyProxy(zxdg_output_v1* p) { zxdg_output_v1_destroy(p); }
inline void DestroyProxy(zwlr_layer_shell_v1* p) { zwlr_layer_shell_v1_destroy(p); }
inline void DestroyProxy(zwlr_layer_surface_v1* p) { zwlr_layer_surface_v1_destroy(p); }
inline void DestroyProxy(zwlr_screencopy_manager_v1* p) { zwlr_screencopy_manager_v1_destroy(p); }
inline void DestroyProxy(zwlr_screencopy_frame_v1* p) { zwlr_screencopy_frame_v1_destroy(p); }
inline void DestroyProxy(xdg_wm_base* p) { xdg_wm_base_destroy(p); }
inline void DestroyProxy(xdg_surface* p) { xdg_surface_destroy(p); }
inline void DestroyProxy(xdg_toplevel* p) { xdg_toplevel_destroy(p); }

struct Destroyer {
  template <class T>
  void operator()(T* p) const {
    if (p) DestroyProxy(p);
  }
};

template <class T>
using Owned = std::unique_ptr<T, Destroyer>;

}  // namespace tolvane::platform::wl
