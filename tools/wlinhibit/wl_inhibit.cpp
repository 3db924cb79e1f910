// tolvane-wl-inhibit: a visible window that holds a Wayland idle inhibitor
// (zwp_idle_inhibit_manager_v1) on its surface for as long as it runs, as a video player does,
// for the idle service's checks. An xdg toplevel of 200x200 grey pixels on the compositor that
// WAYLAND_DISPLAY names; prints "inhibiting" once the compositor showed it, ends on SIGTERM.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

// Finds the four globals it needs through the registry, then brings up one window in the order
// xdg-shell demands: a commit without a buffer, the wait for a configure, its acknowledgement, and
// only then the pixels. The listeners run inside the roundtrip and dispatch calls of main and hand
// their results back through these file-level variables. After the window is committed together
// with its inhibitor, main stays in the dispatch loop so that pings keep being answered.
wl_compositor* compositor = nullptr;
wl_shm* shm = nullptr;
xdg_wm_base* wmBase = nullptr;
zwp_idle_inhibit_manager_v1* inhibitManager = nullptr;
bool configured = false;

// Runs once per announced global. A global that is never announced leaves its pointer null, which
// main checks after the first roundtrip.
void OnGlobal(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  if (std::strcmp(interface, wl_compositor_interface.name) == 0)
    compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  else if (std::strcmp(interface, wl_shm_interface.name) == 0)
    shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
    wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
  else if (std::strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0)
    inhibitManager = static_cast<zwp_idle_inhibit_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1));
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryListener{OnGlobal, OnGlobalRemove};

void OnPing(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener wmBaseListener{OnPing};
// The acknowledgement has to go out before the commit that attaches the first buffer; the flag
// ends main's wait for it.
void OnSurfaceConfigure(void*, xdg_surface* surface, std::uint32_t serial) {
  xdg_surface_ack_configure(surface, serial);
  configured = true;
}
const xdg_surface_listener surfaceListener{OnSurfaceConfigure};
void OnToplevelConfigure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
// A close request is ignored, so the window and its inhibitor stay.
void OnToplevelClose(void*, xdg_toplevel*) {}
// This event and the next came with later versions of xdg-shell than the version 1 bound here;
// they fill the listener's slots.
void OnBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void OnCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener toplevelListener{OnToplevelConfigure, OnToplevelClose, OnBounds, OnCapabilities};

wl_buffer* GreyBuffer(int w, int h) {
  // Four bytes per pixel: 200x200 gives a stride of 800 and a size of 160000 bytes.
  const int stride = w * 4, size = stride * h;
  const int fd = memfd_create("tolvane-wl-inhibit", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, size) != 0) return nullptr;
  void* pixels = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) return nullptr;
  std::memset(pixels, 0x80, static_cast<std::size_t>(size));
  // The pixels live in the memfd, so they outlast this mapping.
  munmap(pixels, static_cast<std::size_t>(size));
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
  wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, w, h, stride, WL_SHM_FORMAT_XRGB8888);
  // The buffer keeps the pool's memory alive, so pool and descriptor can go at once.
  wl_shm_pool_destroy(pool);
  close(fd);
  return buffer;
}

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return std::fprintf(stderr, "tolvane-wl-inhibit: no compositor\n"), 1;
  wl_registry_add_listener(wl_display_get_registry(display), &registryListener, nullptr);
  wl_display_roundtrip(display);
  if (!compositor || !shm || !wmBase || !inhibitManager)
    return std::fprintf(stderr, "tolvane-wl-inhibit: the compositor lacks xdg-shell or the idle inhibitor\n"), 1;
  xdg_wm_base_add_listener(wmBase, &wmBaseListener, nullptr);
  wl_surface* surface = wl_compositor_create_surface(compositor);
  xdg_surface* xdgSurface = xdg_wm_base_get_xdg_surface(wmBase, surface);
  xdg_surface_add_listener(xdgSurface, &surfaceListener, nullptr);
  xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdgSurface);
  xdg_toplevel_add_listener(toplevel, &toplevelListener, nullptr);
  xdg_toplevel_set_title(toplevel, "tolvane-wl-inhibit");
  // Without a buffer this shows nothing; it asks for the first configure, and attaching before
  // that is a protocol error.
  wl_surface_commit(surface);
  while (!configured && wl_display_dispatch(display) >= 0) {
  }
  wl_surface_attach(surface, GreyBuffer(200, 200), 0, 0);
  wl_surface_damage(surface, 0, 0, 200, 200);
  zwp_idle_inhibit_manager_v1_create_inhibitor(inhibitManager, surface);
  wl_surface_commit(surface);
  wl_display_roundtrip(display);
  std::printf("inhibiting\n");
  // Into a pipe stdout is block-buffered, so a waiting reader would not see the line otherwise.
  std::fflush(stdout);
  while (wl_display_dispatch(display) >= 0) {
  }
  return 0;
}
