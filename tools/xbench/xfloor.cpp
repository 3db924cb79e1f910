// xfloor DELAY_MS: the wake-up floor of a saver that draws through X, for xwatch to measure
// beside the real ones. One override-redirect window over the screen, its pixels in a MIT-SHM
// segment; every DELAY_MS (an absolute timer, one wake a frame) two 65 x 100 rectangles are
// copied in memory (the background put back, the sprite drawn one step on) and put on the
// window, one request each. Nothing else: no toolkit, no event but the window's exposure.
//
// xfloor --timer-only DELAY_MS SECONDS: the wake alone, with no X at all: the same timer, and
// after SECONDS its own CPU per wake from the second second on (schedstat), printed as xwatch
// prints its two lines, so that the benchmark can set it beside the others.
//
// xfloor --paint-root: gives the root window a picture of its own (a pattern in which every
// pixel differs from its neighbours) and exits; the picture stays for the server's life.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSpriteW = 65, kSpriteH = 100;

std::uint32_t PatternPixel(int x, int y) {
  return static_cast<std::uint32_t>(((x * 7 + y * 3) & 0xFF) << 16 | ((x * 3 + y * 11) & 0xFF) << 8 | ((x ^ y) & 0xFF));
}

int PaintRoot(xcb_connection_t* c, const xcb_screen_t* s) {
  const int w = s->width_in_pixels, h = s->height_in_pixels;
  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  xcb_create_pixmap(c, s->root_depth, pixmap, s->root, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, pixmap, 0, nullptr);
  std::vector<std::uint32_t> row(static_cast<std::size_t>(w));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) row[static_cast<std::size_t>(x)] = PatternPixel(x, y);
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(w), 1, 0,
                  static_cast<std::int16_t>(y), 0, s->root_depth, static_cast<std::uint32_t>(w * 4),
                  reinterpret_cast<const std::uint8_t*>(row.data()));
  }
  xcb_change_window_attributes(c, s->root, XCB_CW_BACK_PIXMAP, &pixmap);
  xcb_clear_area(c, 0, s->root, 0, 0, 0, 0);
  xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  return 0;
}

void Add(timespec& t, long ns) {
  t.tv_nsec += ns;
  while (t.tv_nsec >= 1000000000L) t.tv_nsec -= 1000000000L, ++t.tv_sec;
}

// Nanoseconds this thread has run (the first field of schedstat).
double RunNs() {
  unsigned long long ns = 0;
  if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
    if (std::fscanf(f, "%llu", &ns) != 1) ns = 0;
    std::fclose(f);
  }
  return static_cast<double>(ns);
}

int TimerOnly(long delayMs, long seconds) {
  const long delayNs = delayMs * 1000000L;
  const long skip = 1000 / delayMs, wakes = seconds * 1000 / delayMs - skip;
  if (delayMs <= 0 || wakes <= 0) return 2;
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  double from = 0;
  for (long i = 0; i < skip + wakes; ++i) {
    if (i == skip) from = RunNs();
    Add(next, delayNs);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
  const double us = (RunNs() - from) / 1000.0 / static_cast<double>(wakes);
  std::printf("cpu_us_per_frame=%.1f xcpu_us_per_frame=0 threads=1 pace_p50_ms=%ld pace_p99_ms=%ld holds=0\n", us,
              delayMs, delayMs);
  std::printf("any_ms=-1 full_ms=-1 frames=%ld\n", wakes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--timer-only") return TimerOnly(std::atol(argv[2]), std::atol(argv[3]));
  if (argc != 2) {
    std::fprintf(stderr, "usage: xfloor DELAY_MS | xfloor --timer-only DELAY_MS SECONDS | xfloor --paint-root\n");
    return 2;
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "xfloor: no X display\n");
    return 1;
  }
  const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (std::string(argv[1]) == "--paint-root") return PaintRoot(c, s);
  const long delayNs = std::atol(argv[1]) * 1000000L;
  const int w = s->width_in_pixels, h = s->height_in_pixels;
  const std::size_t bytes = static_cast<std::size_t>(w) * h * 4;
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  auto* pixels = static_cast<std::uint32_t*>(shmat(id, nullptr, 0));
  const xcb_shm_seg_t seg = xcb_generate_id(c);
  xcb_shm_attach(c, seg, static_cast<std::uint32_t>(id), 0);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  shmctl(id, IPC_RMID, nullptr);

  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 1, XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, s->root, 0, 0, static_cast<std::uint16_t>(w),
                    static_cast<std::uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                    XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, window, 0, nullptr);
  xcb_map_window(c, window);
  xcb_flush(c);

  std::vector<std::uint32_t> background(kSpriteW * kSpriteH), sprite(kSpriteW * kSpriteH, 0x00C08040u);
  auto put = [&](int x, int y) {
    xcb_shm_put_image(c, window, gc, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
                      static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), kSpriteW, kSpriteH,
                      static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), s->root_depth,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, seg, 0);
  };
  auto copy = [&](std::uint32_t* to, int toStride, const std::uint32_t* from, int fromStride) {
    for (int r = 0; r < kSpriteH; ++r) std::memcpy(to + r * toStride, from + r * fromStride, kSpriteW * 4);
  };
  int x = 0;
  const int y = (h - kSpriteH) / 2, span = w - kSpriteW - 3;
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (;;) {
    Add(next, delayNs);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
    if (xcb_connection_has_error(c)) return 1;
    std::uint32_t* at = pixels + static_cast<std::size_t>(y) * w;
    copy(at + x, w, background.data(), kSpriteW);  // the background back
    put(x, y);
    x = (x + 3) % span;
    copy(background.data(), kSpriteW, at + x, w);
    copy(at + x, w, sprite.data(), kSpriteW);  // the sprite one step on
    put(x, y);
    xcb_flush(c);
  }
}
