// Transparent overlay surfaces over every output for the moment the desktop is read: the pointer
// enters one of them, the saver hides the cursor over it, and a compositor that paints its
// cursor into the picture (wlroots' software cursor, which screencopy includes whatever it is
// asked) paints none. Nothing of the desktop changes under them.
// Linux/Wayland only; needs libwayland-client and the wlr layer-shell protocol.
#pragma once

#include <memory>
#include <vector>

#include "platform/wayland/display.h"
#include "platform/wayland/shm_buffer.h"

namespace tolvane::platform::wl {

class CaptureCurtain {
 public:
  // Up on every output once the compositor configured them; a curtain the compositor would not
  // configure within a moment is left out.
  explicit CaptureCurtain(Display& display);
  ~CaptureCurtain();
  CaptureCurtain(const CaptureCurtain&) = delete;
  CaptureCurtain& operator=(const CaptureCurtain&) = delete;

  bool Owns(const wl_surface* surface) const;
  // Each output painted anew since now (so without a cursor hidden before), for a moment at most.
  void AwaitRepaint();

 private:
  struct Sheet {
    CaptureCurtain* owner = nullptr;
    std::unique_ptr<ShmBuffer> buffer;  // goes last, after the surface that shows it
    Owned<wl_surface> surface;
    Owned<wl_callback> frame;  // asked, not yet answered
    Owned<zwlr_layer_surface_v1> layer;
    int scale = 1;
    bool configured = false, repainted = false;
  };
  static void OnConfigure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t width,
                          std::uint32_t height);
  static void OnClosed(void* data, zwlr_layer_surface_v1* layer);
  static void OnFrame(void* data, wl_callback* callback, std::uint32_t);

  Display& display_;
  std::vector<std::unique_ptr<Sheet>> sheets_;
};

}  // namespace tolvane::platform::wl
