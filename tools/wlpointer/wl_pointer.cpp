// tolvane-wl-pointer: moves or clicks a virtual pointer on the compositor that WAYLAND_DISPLAY
// names (zwlr_virtual_pointer_manager_v1), for the end-to-end checks.
//   move N DX DY   N motion events of (DX, DY) logical pixels, 20 ms apart
//   click          a press and release of the left button
//   sleep MS       nothing for MS milliseconds, the device kept
// in the order given, all from one device (a real mouse is one). The device is there a fifth of
// a second before its first event, as a real mouse is long before it moves: clients make their
// wl_pointer only when they see the seat gain one.
#include <linux/input-event-codes.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

zwlr_virtual_pointer_manager_v1* manager = nullptr;
wl_seat* seat = nullptr;

void OnGlobal(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat)
    seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

std::uint32_t Now() { return static_cast<std::uint32_t>(std::time(nullptr)) * 1000u; }

int Usage() {
  std::fprintf(stderr, "usage: tolvane-wl-pointer [move N DX DY | click | sleep MS]...\n");
  return 2;
}

void Click(wl_display* display, zwlr_virtual_pointer_v1* pointer) {
  zwlr_virtual_pointer_v1_button(pointer, Now(), BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
  zwlr_virtual_pointer_v1_frame(pointer);
  zwlr_virtual_pointer_v1_button(pointer, Now(), BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(pointer);
  wl_display_roundtrip(display);
}

void Move(wl_display* display, zwlr_virtual_pointer_v1* pointer, int n, double dx, double dy) {
  for (int i = 0; i < n; ++i) {
    zwlr_virtual_pointer_v1_motion(pointer, Now(), wl_fixed_from_double(dx), wl_fixed_from_double(dy));
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(display);
    ::usleep(20000);
  }
}

bool Valid(int argc, char** argv) {
  for (int i = 1; i < argc;) {
    const std::string what = argv[i];
    if (what == "click") i += 1;
    else if (what == "sleep" && i + 1 < argc) i += 2;
    else if (what == "move" && i + 3 < argc) i += 4;
    else return false;
  }
  return argc > 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!Valid(argc, argv)) return Usage();
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "tolvane-wl-pointer: no Wayland compositor\n");
    return 1;
  }
  static const wl_registry_listener listener = {OnGlobal, OnGlobalRemove};
  wl_registry_add_listener(wl_display_get_registry(display), &listener, nullptr);
  wl_display_roundtrip(display);
  if (!manager) {
    std::fprintf(stderr, "tolvane-wl-pointer: the compositor offers no zwlr_virtual_pointer_manager_v1\n");
    return 1;
  }
  zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
  wl_display_roundtrip(display);
  ::usleep(200 * 1000);
  for (int i = 1; i < argc;) {
    if (std::string(argv[i]) == "click") {
      Click(display, pointer);
      i += 1;
    } else if (std::string(argv[i]) == "sleep") {
      ::usleep(static_cast<useconds_t>(std::atoi(argv[i + 1])) * 1000u);
      i += 2;
    } else {
      Move(display, pointer, std::atoi(argv[i + 1]), std::atof(argv[i + 2]), std::atof(argv[i + 3]));
      i += 4;
    }
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
