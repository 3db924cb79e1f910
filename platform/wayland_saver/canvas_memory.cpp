#include "platform/wayland_saver/canvas_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "platform/wayland/pixels.h"

namespace tolvane::platform::wl {

namespace {

constexpr std::size_t kMostCopies = 3;
constexpr int kMostWaits = 3;

}  // namespace

CanvasMemory::CanvasMemory(wl_shm* shm, int width, int height)
    : shm_(shm), width_(std::max(1, width)), height_(std::max(1, height)) {
  if (!shm_ || !AddCopy()) {
    shm_ = nullptr;
    copies_.clear();
    copies_.push_back(Copy{std::make_unique<Bitmap>(width_, height_), nullptr, 0, {}});
  }
}

CanvasMemory::~CanvasMemory() = default;

bool CanvasMemory::AddCopy() {
  const std::size_t size = CanvasPoolBytes(width_, height_);
  const int fd = ::memfd_create("tolvane-canvas", MFD_CLOEXEC);
  if (fd < 0) return false;
  void* data = ::ftruncate(fd, static_cast<off_t>(size)) == 0
                   ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                   : MAP_FAILED;
  wl_shm_pool* pool = data != MAP_FAILED ? wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(size)) : nullptr;
  ::close(fd);
  if (!pool) {
    if (data != MAP_FAILED) ::munmap(data, size);
    return false;
  }
  auto bitmap = std::make_unique<Bitmap>(width_, height_, static_cast<Pixel*>(data), [data, size] { ::munmap(data, size); });
  // A later copy starts with nothing of the picture.
  const Rect stale = copies_.empty() ? Rect{} : Rect{0, 0, width_, height_};
  copies_.push_back(Copy{std::move(bitmap), Owned<wl_shm_pool>(pool), 0, stale});
  return true;
}

wl_buffer* CanvasMemory::NewView(int index, const Rect& area) {
  if (!shm_ || area.Empty() || area.left < 0 || area.top < 0 || area.right > width_ || area.bottom > height_)
    return nullptr;
  const std::int32_t stride = width_ * static_cast<std::int32_t>(sizeof(Pixel));
  const auto offset = static_cast<std::int32_t>(CanvasViewOffset(width_, area));
  return wl_shm_pool_create_buffer(copies_[static_cast<std::size_t>(index)].pool.get(), offset, area.Width(),
                                   area.Height(), stride, WL_SHM_FORMAT_XRGB8888);
}

void CanvasMemory::Release(int index) {
  Copy& c = copies_[static_cast<std::size_t>(index)];
  if (c.held > 0) --c.held;
}

bool CanvasMemory::MakeWritable(const std::function<bool()>& awaitRelease) {
  if (!CurrentHeld()) return false;
  // A copy shown before the current one is released within a moment of the current one's commit:
  // wait for that before taking more memory. The current copy alone comes back only after the
  // next commit, from another copy.
  for (int waits = 0; copies_.size() > 1; ++waits) {
    for (std::size_t i = 0; i < copies_.size(); ++i) {
      if (copies_[i].held == 0) {
        SwitchTo(i);
        return true;
      }
    }
    if (waits == kMostWaits || !awaitRelease()) break;
    if (copies_[static_cast<std::size_t>(current_)].held == 0) return false;
  }
  if (copies_.size() < kMostCopies && AddCopy()) {
    SwitchTo(copies_.size() - 1);
    return true;
  }
  // With the compositor holding every copy, the drawing goes on where it is rather than stop.
  return false;
}

// The new copy owes the pixels it lacks; the frame's first transfer brings them in, less those it
// overwrites (the background put back where the sprite was), so a frame copies a strip, not the
// block the last frame changed.
void CanvasMemory::SwitchTo(std::size_t index) {
  Bitmap& from = *copies_[static_cast<std::size_t>(current_)].bitmap;
  from.Settle();
  // Drawn and not yet presented: every other copy lacks it, and the new one presents it.
  const Rect unshown = from.TakeDirty();
  Changed(unshown);
  Copy& to = copies_[index];
  to.bitmap->Owe(from, to.stale);
  to.stale = {};
  if (!unshown.Empty()) to.bitmap->MarkDirty(unshown);
  current_ = static_cast<int>(index);
}

void CanvasMemory::Changed(const Rect& r) {
  for (std::size_t i = 0; i < copies_.size(); ++i)
    if (static_cast<int>(i) != current_) copies_[i].stale = copies_[i].stale.United(r);
}

}  // namespace tolvane::platform::wl
