// The saver on one output: a layer-shell surface on the overlay layer, anchored to every edge,
// over any panel (exclusive zone -1), taking the keyboard when asked; without the layer shell,
// an xdg toplevel made fullscreen on that output (the compositor gives it the focus). It shows its part of the canvas in
// device pixels (buffer scale = the output's scale) through two shm buffers; only the changed
// rectangle is painted and damaged, and a buffer the compositor still holds is never written:
// with both held, the change waits for a release. A new scale of the output (at its done, or
// with a new configure) gives new buffers at that scale, painted whole; the canvas part stays.
// A toplevel on a compositor with wlroots' screencopy (cage) is painted upside down into its own
// buffers and flipped back by the buffer transform: cage 0.1.4 shows a fullscreen client's
// buffer directly (direct scan-out) whenever it can, and each screen capture makes it render that
// frame instead, where wlroots 0.15 repaints only the newest damage onto an older frame, so
// captures froze; a transformed buffer is never scanned out.
// Linux/Wayland only; needs libwayland-client and the wlr layer-shell or xdg-shell protocol.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "platform/wayland/display.h"
#include "platform/wayland/pixels.h"
#include "platform/wayland/shm_buffer.h"
#include "platform/wayland_saver/canvas_memory.h"

namespace tolvane::platform::wl {

class OutputSurface {
 public:
  // `inCanvas`: the canvas rectangle that this output shows.
  OutputSurface(Display& display, Output& output, CanvasMemory& canvas, const Rect& inCanvas);

  // One surface of the saver takes the keyboard, exclusively: with several, the compositor
  // moves the focus between them as they map.
  void TakeKeyboard();
  ~OutputSurface();
  OutputSurface(const OutputSurface&) = delete;
  OutputSurface& operator=(const OutputSurface&) = delete;

  const Output& output() const { return output_; }
  wl_surface* surface() const { return surface_.get(); }
  const Rect& InCanvas() const { return view_.inCanvas; }
  // The canvas pixel under (x, y) of the surface, logical pixels.
  CanvasSpot CanvasSpotAt(double x, double y) const { return CanvasSpotOf(view_, scale_, x, y); }
  // The compositor took the surface away (its output went, say).
  bool Closed() const { return closed_; }
  bool Configured() const { return configured_; }
  // A toplevel the compositor activated as of its last configure.
  bool Activated() const { return activated_ && !closed_; }

  // Shows the canvas pixels of `changed` as soon as a buffer is free.
  void Present(const Rect& changed);
  // The output's scale changed since the buffers were made: new ones at the new scale.
  void FollowScale();
  // A buffer that a later commit replaced is still out: its release comes in a moment.
  bool OwesRelease() const;

  // For the toplevel's listeners: its size (logical pixels, 0 for ours to choose) and whether it
  // is activated, the end of its configure, and the compositor's request to close it.
  void ToplevelState(std::int32_t width, std::int32_t height, bool activated);
  void ToplevelConfigured();
  void ToplevelClosed() { closed_ = true; }

 private:
  struct Slot {
    std::unique_ptr<ShmBuffer> buffer;
    Rect stale;  // what changed since this buffer was last painted
  };
  // A window of one canvas copy, where the buffer's pixels are the canvas's own.
  struct View {
    OutputSurface* owner = nullptr;
    int copy = 0;
    Owned<wl_buffer> buffer;
    bool held = false;  // committed, not yet released
  };
  static int OnViewEvent(const void*, void* proxy, std::uint32_t opcode, const wl_message*, wl_argument*);
  static void OnConfigure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t width,
                          std::uint32_t height);
  static void OnClosed(void* data, zwlr_layer_surface_v1* layer);
  void MakeLayer();
  void MakeToplevel();
  // The compositor's size for the surface, logical pixels (0: ours to choose).
  void Configured(std::uint32_t width, std::uint32_t height);
  // Buffers for the configured size at the output's scale, unless the present ones are.
  void FitBuffers();
  void Resize(const OutputView& view);
  Slot* FreeSlot();
  // The buffer pixels are the canvas's in the output's rectangle, one to one.
  bool ShowsCanvasDirectly() const;
  View* CurrentView();
  void DropViews();
  void Commit();
  void CommitPainted();
  void CommitView();
  void AttachAndCommit(wl_buffer* buffer);

  Display& display_;
  Output& output_;
  CanvasMemory& canvas_;
  int scale_;  // of the buffers made, set on the surface with the first of them attached
  bool upsideDown_;  // painted upside down, shown through the flipping buffer transform
  bool scaleToSet_ = false;
  int logicalWidth_ = 0, logicalHeight_ = 0;  // as last configured
  Owned<wl_surface> surface_;
  Owned<zwlr_layer_surface_v1> layer_;
  Owned<xdg_surface> xdgSurface_;
  Owned<xdg_toplevel> toplevel_;
  std::uint32_t toplevelWidth_ = 0, toplevelHeight_ = 0;  // as the last toplevel configure said
  bool toplevelActivated_ = false;
  bool activated_ = false;  // as of the last configure's end
  OutputView view_;
  std::array<Slot, 2> slots_;
  std::vector<std::unique_ptr<View>> views_;
  Rect pending_;  // buffer pixels changed and not yet committed
  const wl_buffer* latest_ = nullptr;  // attached last
  bool configured_ = false;
  bool closed_ = false;
};

}  // namespace tolvane::platform::wl
