#include "platform/wayland_saver/canvas_memory.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <ostream>

namespace tolvane::platform::wl {
namespace {

// A client end with no compositor behind it: requests only queue on the socket, which is all a
// canvas's shared copies need to be made and handed round as a compositor would.
struct Unserved {
  Unserved() {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    display = wl_display_connect_to_fd(fds[0]);
    registry = wl_display_get_registry(display);
    shm = static_cast<wl_shm*>(wl_registry_bind(registry, 1, &wl_shm_interface, 1));
  }
  ~Unserved() {
    wl_shm_destroy(shm);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    ::close(fds[1]);
  }
  int fds[2] = {-1, -1};
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_shm* shm = nullptr;
};

// How long the compositor keeps a committed copy.
enum class Keeps {
  Nothing,          // copies it at the commit and lets it go
  UntilTheNext,     // shows it until the next commit replaces it (wlroots' pixman renderer)
  TwoCommits,       // lets it go only a commit later than that
  UntilTheWait,     // the replaced copy comes back only while the drawing waits for it
  Everything,       // never lets go: the drawing goes on where it is
};

struct HoldCase {
  const char* name;
  Keeps keeps;
};
void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

// The compositor's side: which copies are committed and not yet back.
struct Compositor {
  CanvasMemory& memory;
  Keeps keeps;
  std::deque<int> held;

  void Commit(int copy) {
    memory.Hold(copy);
    held.push_back(copy);
    const std::size_t keep = keeps == Keeps::Nothing        ? 0
                             : keeps == Keeps::TwoCommits   ? 2
                             : keeps == Keeps::Everything   ? held.size()
                                                            : 1;
    if (keeps != Keeps::UntilTheWait)
      while (held.size() > keep) GiveBack();
  }
  void GiveBack() {
    memory.Release(held.front());
    held.pop_front();
  }
  // The release that a wait within the drawing reads.
  bool Answer() {
    if (keeps != Keeps::UntilTheWait || held.size() < 2) return false;
    GiveBack();
    return true;
  }
};

// One side of the comparison: a canvas and the buffers a utensil's travel draws with.
struct Drawing {
  explicit Drawing(Bitmap& on) : save(13, 9), work(13, 9), mask(13, 9), image(13, 9) {
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 13; ++x) {
        const bool inside = (x - 6) * (x - 6) * 9 + (y - 4) * (y - 4) * 36 < 300;
        mask.Put(x, y, inside ? 0 : 0x00FFFFFF);
        image.Put(x, y, inside ? MakePixel(200, static_cast<std::uint8_t>(20 * x), static_cast<std::uint8_t>(25 * y)) : 0);
      }
    for (auto [s, b] : {std::pair{&saveDc, &save}, std::pair{&workDc, &work}, std::pair{&maskDc, &mask},
                        std::pair{&imageDc, &image}})
      s->Select(b);
    Select(on);
  }
  ~Drawing() {
    for (Surface* s : {&canvas, &saveDc, &workDc, &maskDc, &imageDc}) s->Select(nullptr);
  }
  void Select(Bitmap& on) { canvas.Select(&on); }

  // Frame `i` of a pass across the canvas and one down it, the sprite partly off the edges at
  // the ends, with a smear behind it now and then and a pixel set.
  void Frame(int i) {
    const bool across = i < 30;
    const int step = across ? i : i - 30;
    if (i > 0 && i != 30) BitBlt(canvas, x, y, 13, 9, saveDc, 0, 0, SRCCOPY);
    x = across ? -8 + 3 * step : 20;
    y = across ? 17 : -6 + 2 * step;
    if (i % 4 == 3) BitBlt(canvas, x - 4, y + 2, 4, 5, imageDc, 3, 2, SRCAND);
    if (i % 7 == 5) StretchBlt(canvas, x + 2, y - 3, 8, 2, canvas, x + 2, y + 2, 4, 1, SRCCOPY);
    SetPixel(canvas, (7 * i) % 64, (5 * i) % 48, 0x000000FF);
    if (!DrawMaskedBlock(canvas, x, y, 13, 9, maskDc, imageDc, 0, 0, false, workDc, saveDc)) {
      BitBlt(saveDc, 0, 0, 13, 9, canvas, x, y, SRCCOPY);
      BitBlt(workDc, 0, 0, 13, 9, canvas, x, y, SRCCOPY);
      BitBlt(workDc, 0, 0, 13, 9, maskDc, 0, 0, SRCAND);
      BitBlt(workDc, 0, 0, 13, 9, imageDc, 0, 0, SRCPAINT);
      BitBlt(canvas, x, y, 13, 9, workDc, 0, 0, SRCCOPY);
    }
  }

  Bitmap save, work, mask, image;
  Surface canvas, saveDc, workDc, maskDc, imageDc;
  int x = 0, y = 0;
};

class CanvasCopies : public ::testing::TestWithParam<HoldCase> {};

// Whichever copy a frame is drawn on, what the compositor is given is what one canvas drawn
// throughout shows, every pixel of it.
TEST_P(CanvasCopies, EachCommittedCopyIsWhatAPlainRedrawShows) {
  Unserved connection;
  CanvasMemory memory(connection.shm, 64, 48);
  ASSERT_TRUE(memory.Shared());
  Compositor compositor{memory, GetParam().keeps, {}};
  Bitmap plain(64, 48);
  for (Bitmap* b : {&plain, &memory.Current()})
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) b->Put(x, y, MakePixel(static_cast<std::uint8_t>(4 * x), static_cast<std::uint8_t>(5 * y), 90));
  Drawing shared(memory.Current()), reference(plain);
  memory.Changed(memory.Current().TakeDirty());
  compositor.Commit(memory.CurrentIndex());
  int switches = 0;
  for (int i = 0; i < 55; ++i) {
    if (memory.CurrentHeld() && memory.MakeWritable([&] { return compositor.Answer(); })) ++switches;
    shared.Select(memory.Current());
    shared.Frame(i);
    reference.Frame(i);
    memory.Changed(memory.Current().TakeDirty());
    plain.TakeDirty();
    memory.Settle();
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x)
        ASSERT_EQ(memory.Current().At(x, y), plain.At(x, y)) << "frame " << i << " at " << x << "," << y;
    compositor.Commit(memory.CurrentIndex());
  }
  EXPECT_EQ(switches, GetParam().keeps == Keeps::Nothing ? 0 : GetParam().keeps == Keeps::Everything ? 2 : 55)
      << "the copies were not taken in turn";
}

INSTANTIATE_TEST_SUITE_P(EveryCompositor, CanvasCopies,
                         ::testing::Values(HoldCase{"copied_at_once", Keeps::Nothing},
                                           HoldCase{"shown_until_the_next_commit", Keeps::UntilTheNext},
                                           HoldCase{"kept_a_commit_longer", Keeps::TwoCommits},
                                           HoldCase{"given_back_during_the_wait", Keeps::UntilTheWait},
                                           HoldCase{"never_given_back", Keeps::Everything}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane::platform::wl
