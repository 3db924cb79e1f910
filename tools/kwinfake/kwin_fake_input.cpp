// tolvane-kwin-input: pointer motion on KWin through its fake-input protocol
// (org_kde_kwin_fake_input), for the idle service's KWin check; KWin has no wlroots virtual
// pointer. KWin grants the interface only to clients its desktop files name, or to every
// client when started with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1, as the check does.
//   tolvane-kwin-input N DX DY    N motion events of (DX, DY), 20 ms apart
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fake-input-client-protocol.h"

namespace {

org_kde_kwin_fake_input* fake = nullptr;

void OnGlobal(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0)
    fake = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 1));
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryListener{OnGlobal, OnGlobalRemove};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return std::fprintf(stderr, "usage: tolvane-kwin-input N DX DY\n"), 2;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return std::fprintf(stderr, "tolvane-kwin-input: no compositor\n"), 1;
  wl_registry_add_listener(wl_display_get_registry(display), &registryListener, nullptr);
  wl_display_roundtrip(display);
  if (!fake) return std::fprintf(stderr, "tolvane-kwin-input: the compositor offers no org_kde_kwin_fake_input\n"), 1;
  org_kde_kwin_fake_input_authenticate(fake, "tolvane-kwin-input", "the idle service's check");
  const int n = std::atoi(argv[1]);
  for (int i = 0; i < n; ++i) {
    org_kde_kwin_fake_input_pointer_motion(fake, wl_fixed_from_double(std::atof(argv[2])), wl_fixed_from_double(std::atof(argv[3])));
    wl_display_roundtrip(display);
    ::usleep(20000);
  }
  wl_display_disconnect(display);
  return 0;
}
