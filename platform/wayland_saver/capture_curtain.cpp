/*
 * Lays a transparent overlay surface over each output and keeps it there for the object's life.
 * The constructor commits the surfaces without buffers and dispatches events until each is
 * configured or closed, or a time limit passes; AwaitRepaint waits the same way for frame
 * callbacks. The listeners report to both waits through flags in each Sheet.
 */
#include "platform/wayland_saver/capture_curtain.h"

#include <algorithm>

namespace tolvane::platform::wl {

namespace {

// Long enough for a compositor at work, short enough not to be noticed before the saver shows.
constexpr int kMomentMs = 300;

}  // namespace

CaptureCurtain::CaptureCurtain(Display& display) : display_(display) {
  static const zwlr_layer_surface_v1_listener listener = {OnConfigure, OnClosed};
  for (auto& o : display.outputs()) {
    // The listener holds a raw pointer to the sheet, so it lives on the heap and stays put while
    // sheets_ grows.
    auto s = std::make_unique<Sheet>();
    s->owner = this;
    s->scale = o->Scale();
    s->surface.reset(wl_compositor_create_surface(display.compositor()));
    s->layer.reset(zwlr_layer_shell_v1_get_layer_surface(display.layerShell(), s->surface.get(), o->output.get(),
                                                         ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "tolvane-curtain"));
    zwlr_layer_surface_v1_add_listener(s->layer.get(), &listener, s.get());
    zwlr_layer_surface_v1_set_anchor(s->layer.get(), ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(s->layer.get(), -1);
    wl_surface_set_buffer_scale(s->surface.get(), s->scale);
    // No buffer yet: the layer shell answers this commit with the first configure, and a buffer
    // may only follow its acknowledgement.
    wl_surface_commit(s->surface.get());
    sheets_.push_back(std::move(s));
  }
  display_.DispatchUntil(
      nullptr, [this] { return std::all_of(sheets_.begin(), sheets_.end(), [](auto& s) { return s->configured; }); },
      kMomentMs);
}

CaptureCurtain::~CaptureCurtain() {
  sheets_.clear();
  // Waits until the compositor has worked through the destroy requests, so the sheets are gone
  // before the caller goes on.
  display_.Roundtrip();
}

void CaptureCurtain::OnConfigure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t width,
                                 std::uint32_t height) {
  Sheet& s = *static_cast<Sheet*>(data);
  zwlr_layer_surface_v1_ack_configure(layer, serial);
  if (s.configured || width == 0 || height == 0) return;
  // ARGB of zeros: fully transparent, and never written.
  const int w = static_cast<int>(width) * s.scale, h = static_cast<int>(height) * s.scale;
  s.buffer = ShmBuffer::Create(s.owner->display_.shm(), w, h, w * 4, WL_SHM_FORMAT_ARGB8888);
  if (!s.buffer) return;
  wl_surface_attach(s.surface.get(), s.buffer->Get(), 0, 0);
  wl_surface_commit(s.surface.get());
  s.configured = true;
}

// Counts as configured, so the constructor does not wait out its limit for a sheet that is gone.
void CaptureCurtain::OnClosed(void* data, zwlr_layer_surface_v1*) { static_cast<Sheet*>(data)->configured = true; }

void CaptureCurtain::OnFrame(void* data, wl_callback*, std::uint32_t) {
  Sheet& s = *static_cast<Sheet*>(data);
  s.repainted = true;
  s.frame.reset();
}

bool CaptureCurtain::Owns(const wl_surface* surface) const {
  return surface && std::any_of(sheets_.begin(), sheets_.end(), [surface](auto& s) { return s->surface.get() == surface; });
}

void CaptureCurtain::AwaitRepaint() {
  static const wl_callback_listener listener = {OnFrame};
  for (auto& s : sheets_) {
    // Without a buffer the sheet is not on screen, and no repaint could be waited for.
    if (!s->buffer) {
      s->repainted = true;
      continue;
    }
    // Damaged, so that its output is painted again, and told when.
    s->frame.reset(wl_surface_frame(s->surface.get()));
    wl_callback_add_listener(s->frame.get(), &listener, s.get());
    wl_surface_attach(s->surface.get(), s->buffer->Get(), 0, 0);
    wl_surface_damage_buffer(s->surface.get(), 0, 0, s->buffer->Width(), s->buffer->Height());
    wl_surface_commit(s->surface.get());
  }
  display_.DispatchUntil(
      nullptr, [this] { return std::all_of(sheets_.begin(), sheets_.end(), [](auto& s) { return s->repainted; }); },
      kMomentMs);
}

}  // namespace tolvane::platform::wl
