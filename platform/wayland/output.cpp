/*
 * Collects what wl_output and xdg-output events say about one monitor and derives its place in the
 * layout from that. The handlers only store values; Place reads them, so it is meaningful once a
 * roundtrip has followed the binding and Describe.
 */
#include "platform/wayland/output.h"

namespace tolvane::platform::wl {

namespace {

Output& Of(void* data) { return *static_cast<Output*>(data); }

void OnGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
                std::int32_t, const char*, const char*, std::int32_t) {
  Output& o = Of(data);
  // Once xdg-output is attached its logical position rules, and a later geometry event must not
  // overwrite it.
  if (!o.xdg) o.x = x, o.y = y;
}

void OnMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
  // A compositor may list several modes; only the current one counts.
  if (flags & WL_OUTPUT_MODE_CURRENT) Of(data).modeWidth = width, Of(data).modeHeight = height;
}

// A change of scale comes with the rest of the output's state at its done; version 1 has none.
void OnDone(void* data, wl_output*) { Of(data).scale = Of(data).announcedScale; }

void OnScale(void* data, wl_output* output, std::int32_t factor) {
  Of(data).announcedScale = factor;
  // Version 1 sends no done event, so the scale would otherwise never take effect.
  if (wl_output_get_version(output) < WL_OUTPUT_DONE_SINCE_VERSION) Of(data).scale = factor;
}

// Empty, but needed: libwayland aborts on an event whose listener entry is null.
void OnOutputName(void*, wl_output*, const char*) {}

constexpr wl_output_listener kOutputListener = {OnGeometry, OnMode, OnDone, OnScale, OnOutputName, OnOutputName};

void OnLogicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) { Of(data).x = x, Of(data).y = y; }

void OnLogicalSize(void* data, zxdg_output_v1*, std::int32_t w, std::int32_t h) {
  Of(data).logicalWidth = w, Of(data).logicalHeight = h;
}

void OnXdgDone(void*, zxdg_output_v1*) {}

void OnName(void* data, zxdg_output_v1*, const char* name) { Of(data).connector = name ? name : ""; }

void OnDescription(void*, zxdg_output_v1*, const char*) {}

constexpr zxdg_output_v1_listener kXdgListener = {OnLogicalPosition, OnLogicalSize, OnXdgDone, OnName,
                                                  OnDescription};

}  // namespace

Output::Output(wl_output* o, std::uint32_t name) : registryName(name), output(o) {
  // libwayland keeps this address, so the object must stay where it is.
  wl_output_add_listener(o, &kOutputListener, this);
}

void Output::Describe(zxdg_output_manager_v1* manager) {
  // Harmless to repeat, and without a manager the wl_output values stay in use.
  if (!manager || xdg) return;
  xdg.reset(zxdg_output_manager_v1_get_xdg_output(manager, output.get()));
  zxdg_output_v1_add_listener(xdg.get(), &kXdgListener, this);
}

OutputPlace Output::Place() const {
  int w = logicalWidth, h = logicalHeight;
  // If either logical size is missing, both come from the mode: 3840x2160 at scale 2 gives
  // 1920x1080. Scale() is at least 1, so the division is defined.
  if (w <= 0 || h <= 0) w = modeWidth / Scale(), h = modeHeight / Scale();
  return {{x, y, x + w, y + h}, modeWidth, modeHeight, Scale()};
}

}  // namespace tolvane::platform::wl
