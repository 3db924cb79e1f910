/*
 * Shows one output's part of the shared canvas on a fullscreen overlay surface, using
 * shared-memory buffers. The compositor's configure event sets the buffer size, Present adds
 * changed pixels to pending_, and Commit paints them into a free buffer and hands it over.
 * Configure, Present and a buffer's release all end in Commit, so a change that finds no free
 * buffer waits in pending_ for the next of these.
 */
#include "platform/wayland/output_surface.h"

namespace tolvane::platform::wl {

OutputSurface::OutputSurface(Display& display, Output& output, const Bitmap& canvas, const Rect& inCanvas)
    : display_(display),
      output_(output),
      canvas_(canvas),
      scale_(output.Scale()),
      surface_(wl_compositor_create_surface(display.compositor())),
      layer_(zwlr_layer_shell_v1_get_layer_surface(display.layerShell(), surface_.get(), output.output.get(),
                                                   ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "tolvane")) {
  view_.inCanvas = inCanvas;
  static const zwlr_layer_surface_v1_listener listener = {OnConfigure, OnClosed};
  zwlr_layer_surface_v1_add_listener(layer_.get(), &listener, this);
  zwlr_layer_surface_v1_set_anchor(layer_.get(), ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  // -1 lays the surface over space that panels reserve. The zero size below leaves both lengths to
  // the compositor, which the layer shell allows only with opposite edges anchored.
  zwlr_layer_surface_v1_set_exclusive_zone(layer_.get(), -1);
  zwlr_layer_surface_v1_set_size(layer_.get(), 0, 0);
  wl_surface_set_buffer_scale(surface_.get(), scale_);
  // This commit carries no buffer: the layer shell answers it with the first configure, and
  // attaching a buffer earlier is a protocol error.
  wl_surface_commit(surface_.get());
}

void OutputSurface::TakeKeyboard() {
  zwlr_layer_surface_v1_set_keyboard_interactivity(layer_.get(), 1);
  wl_surface_commit(surface_.get());
}

void OutputSurface::OnConfigure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t width,
                                std::uint32_t height) {
  auto& s = *static_cast<OutputSurface*>(data);
  zwlr_layer_surface_v1_ack_configure(layer, serial);
  const Rect logical = s.output_.Logical();
  // A size of 0 leaves it to us: the whole output.
  const int w = width > 0 ? static_cast<int>(width) : logical.Width();
  const int h = height > 0 ? static_cast<int>(height) : logical.Height();
  // A configure that repeats the size keeps the buffers and their contents. 1920 x 1080 at scale 2
  // asks for 3840 x 2160.
  if (!s.configured_ || w * s.scale_ != s.view_.bufferWidth || h * s.scale_ != s.view_.bufferHeight)
    s.Resize(w * s.scale_, h * s.scale_);
  s.configured_ = true;
  s.Commit();
}

void OutputSurface::OnClosed(void* data, zwlr_layer_surface_v1*) { static_cast<OutputSurface*>(data)->closed_ = true; }

void OutputSurface::Resize(int width, int height) {
  view_.bufferWidth = width, view_.bufferHeight = height;
  const Rect all{0, 0, width, height};
  for (Slot& slot : slots_) slot = Slot{nullptr, all};
  pending_ = all;
}

OutputSurface::Slot* OutputSurface::FreeSlot() {
  for (Slot& slot : slots_) {
    // Buffers are made on first need, so the second exists only once a commit has found the first
    // busy.
    if (!slot.buffer) {
      slot.buffer = ShmBuffer::Create(display_.shm(), view_.bufferWidth, view_.bufferHeight, view_.bufferWidth * 4,
                                      WL_SHM_FORMAT_XRGB8888);
      if (!slot.buffer) return nullptr;
      slot.buffer->onRelease = [this] { Commit(); };
    }
    if (!slot.buffer->busy) return &slot;
  }
  return nullptr;
}

void OutputSurface::Present(const Rect& changed) {
  pending_ = pending_.United(BufferRectOf(view_, changed));
  Commit();
}

void OutputSurface::Commit() {
  if (!configured_ || closed_ || pending_.Empty()) return;
  Slot* slot = FreeSlot();
  if (!slot) return;  // both are on screen: a release brings us back
  // Besides the new change, this buffer lacks what was painted into the other one since its own
  // last turn. The damage below is pending_ alone, since the screen already shows the rest.
  const Rect paint = slot->stale.United(pending_);
  PaintBuffer(view_, canvas_, paint, slot->buffer->Row(0), slot->buffer->Stride());
  wl_surface_attach(surface_.get(), slot->buffer->Get(), 0, 0);
  wl_surface_damage_buffer(surface_.get(), pending_.left, pending_.top, pending_.Width(), pending_.Height());
  wl_surface_commit(surface_.get());
  slot->buffer->busy = true;
  for (Slot& other : slots_)
    if (&other != slot) other.stale = other.stale.United(pending_);
  slot->stale = {};
  pending_ = {};
}

}  // namespace tolvane::platform::wl
