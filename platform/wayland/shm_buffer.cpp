/*
 * Makes a pixel buffer that this process and the compositor share through an anonymous memory
 * file. Create maps the file and wraps it in a wl_buffer, and the compositor's release clears busy
 * and then calls onRelease.
 */
#include "platform/wayland/shm_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

namespace tolvane::platform::wl {

namespace {

// Closes the descriptor when the pool has its own copy.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::unique_ptr<ShmBuffer> ShmBuffer::Create(wl_shm* shm, int width, int height, int stride, std::uint32_t format) {
  // Pixels take 4 bytes each, so a shorter stride would make rows overlap.
  if (!shm || width <= 0 || height <= 0 || stride < width * 4) return nullptr;
  const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  Fd file{::memfd_create("tolvane-shm", MFD_CLOEXEC)};
  if (file.fd < 0 || ::ftruncate(file.fd, static_cast<off_t>(size)) != 0) return nullptr;
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.fd, 0);
  if (data == MAP_FAILED) return nullptr;
  std::unique_ptr<ShmBuffer> b(new ShmBuffer(data, size, width, height, stride));
  wl_shm_pool* pool = wl_shm_create_pool(shm, file.fd, static_cast<std::int32_t>(size));
  b->buffer_.reset(wl_shm_pool_create_buffer(pool, 0, width, height, stride, format));
  // The buffer keeps the pool's memory alive, so the pool itself can go.
  wl_shm_pool_destroy(pool);
  static const wl_buffer_listener listener = {OnRelease};
  // The listener holds the object's heap address, which stays the same when the unique_ptr is
  // moved.
  wl_buffer_add_listener(b->buffer_.get(), &listener, b.get());
  return b;
}

ShmBuffer::ShmBuffer(void* data, std::size_t size, int width, int height, int stride)
    : data_(data), size_(size), width_(width), height_(height), stride_(stride) {}

ShmBuffer::~ShmBuffer() {
  buffer_.reset();
  ::munmap(data_, size_);
}

void ShmBuffer::OnRelease(void* data, wl_buffer*) {
  auto& b = *static_cast<ShmBuffer*>(data);
  // Cleared before the callback, which may look for a free buffer straight away, as OutputSurface
  // does.
  b.busy = false;
  if (b.onRelease) b.onRelease();
}

}  // namespace tolvane::platform::wl
