// A wl_buffer in shared memory (memfd), mapped here: the pixels a surface shows or a capture
// fills. The compositor holds it from a commit until its release event; until then it is busy
// and is not written.
// Linux/Wayland only; needs libwayland-client.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/wayland/wl_object.h"

namespace tolvane::platform::wl {

class ShmBuffer {
 public:
  // width x height pixels of `format` (a wl_shm format) with rows `stride` bytes apart; null
  // when the memory cannot be had.
  static std::unique_ptr<ShmBuffer> Create(wl_shm* shm, int width, int height, int stride, std::uint32_t format);
  ~ShmBuffer();
  ShmBuffer(const ShmBuffer&) = delete;
  ShmBuffer& operator=(const ShmBuffer&) = delete;

  wl_buffer* Get() const { return buffer_.get(); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Stride() const { return stride_; }
  std::uint8_t* Row(int y) const { return static_cast<std::uint8_t*>(data_) + static_cast<std::size_t>(y) * stride_; }
  std::uint32_t* Pixels(int y) const { return reinterpret_cast<std::uint32_t*>(Row(y)); }

  bool busy = false;                 // attached and committed, not yet released
  std::function<void()> onRelease;   // after the compositor let it go

 private:
  ShmBuffer(void* data, std::size_t size, int width, int height, int stride);
  static void OnRelease(void* data, wl_buffer* buffer);

  void* data_;
  std::size_t size_;
  int width_, height_, stride_;
  Owned<wl_buffer> buffer_;
};

}  // namespace tolvane::platform::wl
