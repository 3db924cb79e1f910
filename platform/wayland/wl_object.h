// Owning pointers for Wayland proxies, each destroyed by its own destructor request.
// Linux/Wayland only; needs libwayland-client.
#pragma once

#include <memory>

#include "platform/wayland/protocols.h"

namespace tolvane::platform::wl {

void DestroyProxy(wl_registry* p);
void DestroyProxy(wl_compositor* p);
void DestroyProxy(wl_shm* p);
void DestroyProxy(wl_seat* p);
void DestroyProxy(wl_pointer* p);
void DestroyProxy(wl_keyboard* p);
void DestroyProxy(wl_output* p);
void DestroyProxy(wl_surface* p);
void DestroyProxy(wl_buffer* p);
void DestroyProxy(wl_event_queue* p);
void DestroyProxy(zxdg_output_manager_v1* p);
void DestroyProxy(zxdg_output_v1* p);
void DestroyProxy(zwlr_layer_shell_v1* p);
void DestroyProxy(zwlr_layer_surface_v1* p);
void DestroyProxy(zwlr_screencopy_manager_v1* p);
void DestroyProxy(zwlr_screencopy_frame_v1* p);

struct Destroyer {
  template <class T>
  void operator()(T* p) const {
    if (p) DestroyProxy(p);
  }
};

template <class T>
using Owned = std::unique_ptr<T, Destroyer>;

}  // namespace tolvane::platform::wl
