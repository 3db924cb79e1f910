/*
 * Captures one output in a single blocking call: CaptureOutput asks for a frame, the listener
 * callbacks fill a Capture on its stack, and Await pumps a private queue until that Capture says
 * ready or failed. The compositor first offers buffer formats, then Copy requests the pixels once,
 * and only after ready are they put onto the canvas. Failures travel as text in the Capture and
 * end in the caller's `why`.
 */
#include "platform/wayland/screencopy.h"

#include <optional>

#include "platform/common/picture_context.h"
#include "platform/wayland/pixels.h"
#include "platform/wayland/shm_buffer.h"

namespace tolvane::platform::wl {

namespace {

std::optional<ChannelOrder> OrderOf(std::uint32_t format) {
  switch (format) {
    case WL_SHM_FORMAT_XRGB8888:
    case WL_SHM_FORMAT_ARGB8888:
      return ChannelOrder::Xrgb;
    case WL_SHM_FORMAT_XBGR8888:
    case WL_SHM_FORMAT_ABGR8888:
      return ChannelOrder::Xbgr;
    default:
      return std::nullopt;
  }
}

// One capture of one output: the frame object and the buffer it is copied into.
struct Capture {
  explicit Capture(Display& d) : display(d) {}
  Display& display;
  Owned<zwlr_screencopy_frame_v1> frame;
  std::unique_ptr<ShmBuffer> buffer;
  std::uint32_t format = 0;
  std::optional<ChannelOrder> order;
  bool yInvert = false, copying = false, ready = false, failed = false;
  std::string why;

  void Copy() {
    // Runs at most once per frame, since the protocol allows a frame object a single copy request.
    if (copying || failed) return;
    if (!buffer) {
      failed = true;
      if (why.empty()) why = "the compositor offers the screen in no 32-bit RGB format";
      return;
    }
    copying = true;
    zwlr_screencopy_frame_v1_copy(frame.get(), buffer->Get());
  }
};

Capture& Of(void* data) { return *static_cast<Capture*>(data); }

void OnBuffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width, std::uint32_t height,
              std::uint32_t stride) {
  Capture& f = Of(data);
  const auto order = OrderOf(format);
  // The first readable offer wins. An unknown format is passed over, so a later offer can still
  // supply the buffer.
  if (f.buffer || !order) return;
  f.buffer = ShmBuffer::Create(f.display.shm(), static_cast<int>(width), static_cast<int>(height),
                               static_cast<int>(stride), format);
  // The reason is set before Copy runs, which then finds no buffer and keeps it instead of blaming
  // the format.
  if (!f.buffer) f.why = "no shared memory for a " + std::to_string(width) + "x" + std::to_string(height) + " capture";
  f.format = format, f.order = order;
  // Before version 3 no buffer_done event follows, so the copy starts with the offer itself. From
  // version 3 several offers may come, and OnBufferDone starts it.
  if (f.display.screencopyVersion() < 3) f.Copy();
}

void OnFlags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
  Of(data).yInvert = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}

void OnReady(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) { Of(data).ready = true; }

void OnFailed(void* data, zwlr_screencopy_frame_v1*) {
  Of(data).failed = true;
  if (Of(data).why.empty()) Of(data).why = "the compositor refused the screen capture";
}

void OnDamage(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}

void OnDmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {}

void OnBufferDone(void* data, zwlr_screencopy_frame_v1*) { Of(data).Copy(); }

constexpr zwlr_screencopy_frame_v1_listener kFrameListener = {OnBuffer, OnFlags,  OnReady,     OnFailed,
                                                              OnDamage, OnDmabuf, OnBufferDone};

}  // namespace

bool CaptureOutput(Display& display, Output& output, Bitmap& canvas, const Rect& where, std::string& why) {
  if (!display.screencopy()) {
    why = "the compositor offers no screen capture (zwlr_screencopy_manager_v1)";
    return false;
  }
  // A queue of its own: no input is handled while the picture is taken.
  Owned<wl_event_queue> queue(wl_display_create_queue(display.Get()));
  // The frame inherits its queue from the proxy that creates it. A wrapper set to the private
  // queue gives it that from birth, and leaves the display's shared manager on its own queue.
  auto* manager = static_cast<zwlr_screencopy_manager_v1*>(wl_proxy_create_wrapper(display.screencopy()));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(manager), queue.get());
  // Declared after the queue, so it is destroyed first: the frame proxy must go before the queue
  // it is attached to.
  Capture f{display};
  f.frame.reset(zwlr_screencopy_manager_v1_capture_output(manager, 0, output.output.get()));
  wl_proxy_wrapper_destroy(manager);
  zwlr_screencopy_frame_v1_add_listener(f.frame.get(), &kFrameListener, &f);
  if (!display.Await(queue.get(), [&f] { return f.ready || f.failed; }, Display::kAnswerMs)) {
    why = display.Silent() ? "the Wayland compositor gave no screen capture within " +
                                 std::to_string(Display::kAnswerMs / 1000) + " seconds"
                           : "the Wayland connection was lost during the screen capture";
    return false;
  }
  if (f.failed) {
    why = f.why;
    return false;
  }
  // The buffer and order are set here: ready follows a copy, and Copy sends none without a buffer,
  // which OnBuffer stores together with its order.
  const Frame frame{f.buffer->Row(0), f.buffer->Stride(), f.buffer->Width(), f.buffer->Height(), *f.order, f.yInvert};
  if (frame.width == where.Width() && frame.height == where.Height()) {
    CopyCapture(frame, canvas, where.left, where.top);
    return true;
  }
  // A 1280 x 800 frame for a 2560 x 1600 `where` is first read whole at its own size, then
  // stretched over the rectangle.
  Bitmap picture(frame.width, frame.height);
  CopyCapture(frame, picture, 0, 0);
  StretchOnto(canvas, where, picture);
  return true;
}

}  // namespace tolvane::platform::wl
