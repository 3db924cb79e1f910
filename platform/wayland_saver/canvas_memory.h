// The saver's canvas in shared memory, in as many copies as the compositor needs: one where it
// copies a committed buffer at once and lets it go, two where it keeps showing the last buffer
// until the next one comes (wlroots' pixman renderer). The engine draws on a copy the
// compositor does not hold; an output whose buffer pixels are canvas pixels shows a window of
// that copy, so no screen-sized buffer of its own is needed. Without shared memory the canvas is
// a private bitmap, which outputs copy from into buffers of their own.
// Linux/Wayland only; needs libwayland-client.
#pragma once

#include <wayland-client.h>

#include <functional>
#include <memory>
#include <vector>

#include "engine/raster/raster.h"
#include "platform/wayland/wl_object.h"

namespace tolvane::platform::wl {

class CanvasMemory {
 public:
  // width x height pixels; `shm` null for a private bitmap.
  CanvasMemory(wl_shm* shm, int width, int height);
  ~CanvasMemory();
  CanvasMemory(const CanvasMemory&) = delete;
  CanvasMemory& operator=(const CanvasMemory&) = delete;

  Bitmap& Current() { return *copies_[current_].bitmap; }
  const Bitmap& Current() const { return *copies_[current_].bitmap; }
  int CurrentIndex() const { return current_; }
  bool Shared() const { return shm_ != nullptr; }
  // The compositor holds the copy drawn on: MakeWritable has work to do.
  bool CurrentHeld() const { return shm_ && copies_[static_cast<std::size_t>(current_)].held > 0; }

  // A new buffer showing `area` of copy `index` (a rectangle inside the canvas); null when the
  // canvas is private.
  wl_buffer* NewView(int index, const Rect& area);
  // A view of copy `index` was committed; it came back (released, or destroyed unreleased).
  void Hold(int index) { ++copies_[static_cast<std::size_t>(index)].held; }
  void Release(int index);

  // Before the engine draws: a current copy that the compositor holds gives way to a free one,
  // brought up to date from it (a new one where all are held, up to three; past that,
  // `awaitRelease` lets the compositor answer, and says whether it could). True when the copy
  // drawn on changed.
  bool MakeWritable(const std::function<bool()>& awaitRelease);
  // The current copy's pixels in `r` changed: the other copies lack them.
  void Changed(const Rect& r);
  // Before the compositor or a direct read sees the current copy: every pixel of it in place.
  void Settle() const { Current().Settle(); }

 private:
  struct Copy {
    std::unique_ptr<Bitmap> bitmap;
    Owned<wl_shm_pool> pool;
    int held = 0;  // views committed and not yet back
    Rect stale;    // pixels the current copy has and this one lacks
  };
  bool AddCopy();
  void SwitchTo(std::size_t index);

  wl_shm* shm_;
  int width_, height_;
  std::vector<Copy> copies_;
  int current_ = 0;
};

}  // namespace tolvane::platform::wl
