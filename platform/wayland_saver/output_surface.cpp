/*
 * Puts one rectangle of the canvas on one output and keeps it current. The constructor gives the
 * surface its role and commits it empty; the compositor's configure then leads through Configured
 * to FitBuffers, which sizes the buffers, and to the first Commit. From there Present adds changes
 * to pending_, and Commit sends them, either by attaching the canvas copy itself or by painting
 * into one of two own buffers. What cannot be sent yet stays in pending_ until a buffer's release
 * calls Commit again. Both ways end in AttachAndCommit, the one place that clears pending_ after a
 * commit.
 */
#include "platform/wayland_saver/output_surface.h"

#include <algorithm>

namespace tolvane::platform::wl {

namespace {

void OnToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*);
void OnToplevelClose(void* data, xdg_toplevel*);
void OnXdgConfigure(void* data, xdg_surface* surface, std::uint32_t serial);
// Nothing to do for these two, but the listener table needs an entry for them: libwayland aborts
// on an event whose handler is null.
void OnBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void OnCapabilities(void*, xdg_toplevel*, wl_array*) {}

}  // namespace

OutputSurface::OutputSurface(Display& display, Output& output, CanvasMemory& canvas, const Rect& inCanvas)
    : display_(display),
      output_(output),
      canvas_(canvas),
      scale_(output.Scale()),
      upsideDown_(display.shell() == Display::Shell::Toplevel && display.screencopy()),
      surface_(wl_compositor_create_surface(display.compositor())) {
  view_.inCanvas = inCanvas;
  if (display.shell() == Display::Shell::Layer) MakeLayer();
  else MakeToplevel();
  wl_surface_set_buffer_scale(surface_.get(), scale_);
  // This transform mirrors top to bottom and does not swap width and height, so buffer sizes are
  // the same as without it.
  if (upsideDown_) wl_surface_set_buffer_transform(surface_.get(), WL_OUTPUT_TRANSFORM_FLIPPED_180);
  wl_surface_commit(surface_.get());
}

// The canvas counts the views the compositor holds, and must outlive this object to take those
// counts back.
OutputSurface::~OutputSurface() { DropViews(); }

void OutputSurface::MakeLayer() {
  layer_.reset(zwlr_layer_shell_v1_get_layer_surface(display_.layerShell(), surface_.get(), output_.output.get(),
                                                     ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "tolvane"));
  static const zwlr_layer_surface_v1_listener listener = {OnConfigure, OnClosed};
  zwlr_layer_surface_v1_add_listener(layer_.get(), &listener, this);
  zwlr_layer_surface_v1_set_anchor(layer_.get(), ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  zwlr_layer_surface_v1_set_exclusive_zone(layer_.get(), -1);
  // Zero leaves the size to the compositor, which the protocol allows only because opposite edges
  // are anchored above.
  zwlr_layer_surface_v1_set_size(layer_.get(), 0, 0);
}

void OutputSurface::MakeToplevel() {
  xdgSurface_.reset(xdg_wm_base_get_xdg_surface(display_.wmBase(), surface_.get()));
  static const xdg_surface_listener surfaceListener = {OnXdgConfigure};
  xdg_surface_add_listener(xdgSurface_.get(), &surfaceListener, this);
  toplevel_.reset(xdg_surface_get_toplevel(xdgSurface_.get()));
  static const xdg_toplevel_listener toplevelListener = {OnToplevelConfigure, OnToplevelClose, OnBounds,
                                                                 OnCapabilities};
  xdg_toplevel_add_listener(toplevel_.get(), &toplevelListener, this);
  xdg_toplevel_set_title(toplevel_.get(), "Tolvane");
  xdg_toplevel_set_app_id(toplevel_.get(), "tolvane");
  xdg_toplevel_set_fullscreen(toplevel_.get(), output_.output.get());
}

void OutputSurface::TakeKeyboard() {
  if (!layer_) return;  // a toplevel has the focus the compositor gives it
  zwlr_layer_surface_v1_set_keyboard_interactivity(layer_.get(), 1);
  // Keyboard interactivity is pending state that needs a commit; with no buffer attached, the
  // picture stays as it is.
  wl_surface_commit(surface_.get());
}

void OutputSurface::OnConfigure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t width,
                                std::uint32_t height) {
  // Acknowledged first, because Configured may commit, and that commit has to answer this
  // configure.
  zwlr_layer_surface_v1_ack_configure(layer, serial);
  static_cast<OutputSurface*>(data)->Configured(width, height);
}

namespace {

void OnToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array* states) {
  bool activated = false;
  const auto* state = static_cast<const std::uint32_t*>(states->data);
  // The array's size is in bytes: 8 bytes hold two states.
  for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i)
    activated = activated || state[i] == XDG_TOPLEVEL_STATE_ACTIVATED;
  static_cast<OutputSurface*>(data)->ToplevelState(width, height, activated);
}
void OnToplevelClose(void* data, xdg_toplevel*) { static_cast<OutputSurface*>(data)->ToplevelClosed(); }
void OnXdgConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
  xdg_surface_ack_configure(surface, serial);
  static_cast<OutputSurface*>(data)->ToplevelConfigured();
}

}  // namespace

// Only notes the values. xdg-shell sends them ahead of the xdg_surface configure that ends the
// sequence, and ToplevelConfigured applies them then.
void OutputSurface::ToplevelState(std::int32_t width, std::int32_t height, bool activated) {
  toplevelWidth_ = static_cast<std::uint32_t>(std::max(0, width));
  toplevelHeight_ = static_cast<std::uint32_t>(std::max(0, height));
  toplevelActivated_ = activated;
}

void OutputSurface::ToplevelConfigured() {
  activated_ = toplevelActivated_;
  Configured(toplevelWidth_, toplevelHeight_);
}

void OutputSurface::Configured(std::uint32_t width, std::uint32_t height) {
  const Rect logical = LogicalPlaces({output_.Place()}).front();
  // A size of 0 leaves it to us: the whole output.
  logicalWidth_ = width > 0 ? static_cast<int>(width) : logical.Width();
  logicalHeight_ = height > 0 ? static_cast<int>(height) : logical.Height();
  // Runs while configured_ is still false on the first configure, so FitBuffers cannot return
  // early and Resize marks the whole buffer as pending. A later configure that changes nothing
  // adds nothing to commit.
  FitBuffers();
  configured_ = true;
  Commit();
}

void OutputSurface::FollowScale() {
  if (!configured_ || closed_ || output_.Scale() == scale_) return;
  FitBuffers();
  Commit();
}

void OutputSurface::FitBuffers() {
  const OutputView fit = ViewAtScale(view_.inCanvas, logicalWidth_, logicalHeight_, output_.Scale());
  // The size alone does not decide: 1920x1080 at scale 1 and 960x540 at scale 2 both take a
  // 1920x1080 buffer, yet the surface needs the new scale.
  if (configured_ && output_.Scale() == scale_ && fit.bufferWidth == view_.bufferWidth &&
      fit.bufferHeight == view_.bufferHeight)
    return;
  if (output_.Scale() != scale_) scale_ = output_.Scale(), scaleToSet_ = true;
  Resize(fit);
}

// Nothing sets closed_ back, so from here on Commit and FollowScale do nothing.
void OutputSurface::OnClosed(void* data, zwlr_layer_surface_v1*) { static_cast<OutputSurface*>(data)->closed_ = true; }

// The old buffers go, held or not: none is written again.
void OutputSurface::Resize(const OutputView& view) {
  view_ = view;
  const Rect all{0, 0, view.bufferWidth, view.bufferHeight};
  // Stale all over, so that each new buffer is painted whole on its first use, even if that comes
  // many frames later.
  for (Slot& slot : slots_) slot = Slot{nullptr, all};
  DropViews();
  pending_ = all;
}

void OutputSurface::DropViews() {
  for (auto& v : views_)
    if (v->held) canvas_.Release(v->copy);
  views_.clear();
}

// Needs shared memory, the canvas's own row order, equal sizes and a rectangle wholly inside the
// canvas. A 1920x1080 part shown in a 3840x2160 buffer has to be scaled, so it is painted instead.
bool OutputSurface::ShowsCanvasDirectly() const {
  const Bitmap& c = canvas_.Current();
  const Rect& in = view_.inCanvas;
  return canvas_.Shared() && !upsideDown_ && view_.bufferWidth == in.Width() && view_.bufferHeight == in.Height() &&
         in.Intersected({0, 0, c.Width(), c.Height()}) == in;
}

// Keeps one view for each canvas copy and makes it on first use. Null sends the caller to the
// painted buffers.
OutputSurface::View* OutputSurface::CurrentView() {
  const int copy = canvas_.CurrentIndex();
  for (auto& v : views_)
    if (v->copy == copy) return v.get();
  auto v = std::make_unique<View>();
  v->owner = this, v->copy = copy;
  v->buffer.reset(canvas_.NewView(copy, view_.inCanvas));
  if (!v->buffer) return nullptr;
  // Its release comes every frame: a dispatcher of our own takes it straight, where a listener
  // would be called through libffi.
  wl_proxy_add_dispatcher(reinterpret_cast<wl_proxy*>(v->buffer.get()), OnViewEvent, nullptr, v.get());
  views_.push_back(std::move(v));
  return views_.back().get();
}

int OutputSurface::OnViewEvent(const void*, void* proxy, std::uint32_t opcode, const wl_message*, wl_argument*) {
  constexpr std::uint32_t kRelease = 0;  // wl_buffer's only event
  if (opcode != kRelease) return 0;
  View& v = *static_cast<View*>(wl_proxy_get_user_data(static_cast<wl_proxy*>(proxy)));
  if (!v.held) return 0;
  v.held = false;
  v.owner->canvas_.Release(v.copy);
  return 0;
}

// Makes buffers only on demand: the second comes into being when the first is found busy. Null
// means that creation failed or both are busy, and the caller leaves pending_ untouched.
OutputSurface::Slot* OutputSurface::FreeSlot() {
  for (Slot& slot : slots_) {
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

bool OutputSurface::OwesRelease() const {
  // The buffer attached last does not count, since the compositor may keep it for as long as it is
  // shown.
  for (const auto& v : views_)
    if (v->held && v->buffer.get() != latest_) return true;
  for (const Slot& slot : slots_)
    if (slot.buffer && slot.buffer->busy && slot.buffer->Get() != latest_) return true;
  return false;
}

void OutputSurface::Commit() {
  if (!configured_ || closed_ || pending_.Empty()) return;
  canvas_.Settle();  // the compositor may read any pixel of a buffer it is given
  if (ShowsCanvasDirectly()) CommitView();
  else CommitPainted();
}

// The canvas copy itself is the buffer: the engine never draws on a copy the compositor holds.
void OutputSurface::CommitView() {
  View* v = CurrentView();
  if (!v) return CommitPainted();
  AttachAndCommit(v->buffer.get());
  // One hold for each view, however often it is committed before its release, because OnViewEvent
  // gives back just one.
  if (!v->held) v->held = true, canvas_.Hold(v->copy);
}

void OutputSurface::CommitPainted() {
  Slot* slot = FreeSlot();
  if (!slot) return;  // both are on screen: a release brings us back
  // The two buffers miss different changes. Say A is painted with change 1, which B then lacks; if
  // A is still held at change 2, B is painted with the rectangle around both, and A is left
  // lacking change 2 only.
  const Rect paint = slot->stale.United(pending_);
  PaintBuffer(view_, canvas_.Current(), paint, slot->buffer->Row(0), slot->buffer->Stride(), upsideDown_);
  for (Slot& other : slots_)
    if (&other != slot) other.stale = other.stale.United(pending_);
  slot->stale = {};
  AttachAndCommit(slot->buffer->Get());
  slot->buffer->busy = true;
}

// Shows `buffer` with the pending rectangle damaged.
void OutputSurface::AttachAndCommit(wl_buffer* buffer) {
  // The scale applies with a buffer of the size it divides, in the same commit.
  if (scaleToSet_) wl_surface_set_buffer_scale(surface_.get(), scale_), scaleToSet_ = false;
  wl_surface_attach(surface_.get(), buffer, 0, 0);
  // Remembered so that OwesRelease can tell the buffer on show from those it replaced.
  latest_ = buffer;
  // Damage is given in the buffer's own rows, before the transform: in an upside-down buffer 1080
  // high, a change in rows 0 to 99 lies in rows 980 to 1079.
  const Rect damage = upsideDown_ ? UpsideDown(pending_, view_.bufferHeight) : pending_;
  wl_surface_damage_buffer(surface_.get(), damage.left, damage.top, damage.Width(), damage.Height());
  wl_surface_commit(surface_.get());
  pending_ = {};
}

}  // namespace tolvane::platform::wl
