// The saver's platform on xcb, driven in this process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <filesystem>
#include <thread>

#include "platform/xcb/xcb_platform.h"
#include "tests/support/x11/x_session.h"

namespace tolvane::x_testing {
namespace {

using namespace std::chrono_literals;
using platform::xcb::XcbConnection;
using platform::xcb::XcbPlatform;

// Counts calls instead of acting on them. ShownForm waits for an activation, and the input tests
// wait for a move, so both counters are polled between pumps.
struct CountingEvents : platform::FormEvents {
  int activations = 0, moves = 0;
  void Activate() override { ++activations; }
  void MouseMove(int, int, float, float) override { ++moves; }
};

// User plus system time of the whole process so far. The absolute figure includes the tests run
// before, so only the difference between two calls means anything.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class XcbPlatformTest : public testing::Test {
 protected:
  XcbPlatformTest() : qt_(XcbConnection::Open(), "", std::filesystem::temp_directory_path() / "tolvane-qt-unused") {}

  // A shown full-screen form of w x h pixels at the origin, after its first paint.
  std::unique_ptr<platform::Form> ShownForm(CountingEvents& events, int w, int h) {
    // `events` is handed over by reference and is called from the pumps, so the caller must keep
    // it alive as long as the form.
    auto form = qt_.CreateForm(platform::FormKind::FullScreen, events);
    // Form measures are 15 units to the pixel: a width of 400 pixels is passed as 6000.
    form->Move(0, 0, static_cast<float>(w) * 15, static_cast<float>(h) * 15);
    bool painted = false;
    qt_.onPaint = [&](platform::Hwnd, const Rect&) { painted = true; };
    form->Show();
    // Both are needed, since a paint and the activation are separate callbacks and a test that
    // began between them would count the late one as its own.
    Pump([&] { return painted && events.activations > 0; });
    // Exposures from other windows coming and going settle before a test looks at paints.
    auto quietSince = std::chrono::steady_clock::now();
    // Each further paint restarts the quiet period, so the next pump ends once 150 ms have gone by
    // without one, or at Pump's own limit.
    qt_.onPaint = [&](platform::Hwnd, const Rect&) { quietSince = std::chrono::steady_clock::now(); };
    Pump([&] { return std::chrono::steady_clock::now() - quietSince > 150ms; });
    // The callback holds references to locals of this function, so it must be gone before the
    // return.
    qt_.onPaint = nullptr;
    return form;
  }

  // Runs the event loop until the condition holds or the limit passes. It does not tell the caller
  // which of the two happened, so a test checks the state itself afterwards.
  void Pump(const std::function<bool()>& until, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!until() && std::chrono::steady_clock::now() < end) {
      // The short deadline lets the condition be looked at again about every 20 ms even if no
      // event comes, which conditions on elapsed time depend on.
      qt_.WaitForEvent(qt_.GetTickCount() + 20);
      qt_.DoEvents();
    }
  }

  // The platform under test has the connection opened for it in the constructor; `x_` plays the
  // other programs on the same display. Being declared later, `x_` is destroyed first.
  XcbPlatform qt_;
  XSession x_;
};

TEST_F(XcbPlatformTest, RefreshPresentsOnlyTheDirtyRectangle) {
  CountingEvents events;
  auto form = ShownForm(events, 400, 300);
  std::vector<Rect> presented, painted;
  qt_.onPresent = [&](platform::Hwnd, const Rect& r) { presented.push_back(r); };
  qt_.onPaint = [&](platform::Hwnd, const Rect& r) { painted.push_back(r); };
  Bitmap block(20, 30);
  block.Fill(MakePixel(250, 10, 10));
  Surface from;
  from.Select(&block);
  // The copy goes to (10, 20) and is 20 by 30, so the dirty rectangle runs from there to 10 + 20 =
  // 30 and 20 + 30 = 50.
  BitBlt(form->hdc(), 10, 20, 20, 30, from, 0, 0, SRCCOPY);
  form->Refresh();
  Pump([&] { return !painted.empty(); });
  // One more pump collects paints that come after the first, so that the loop below judges those
  // as well.
  qt_.DoEvents();
  ASSERT_EQ(presented.size(), 1u);
  EXPECT_EQ(presented[0], (Rect{10, 20, 30, 50}));
  ASSERT_FALSE(painted.empty());
  // A rectangle equals its intersection with the changed area exactly when it lies inside it;
  // several smaller paints are therefore accepted.
  for (const Rect& r : painted) EXPECT_EQ(r.Intersected({10, 20, 30, 50}), r) << "painted beyond the change";
  // And the change is on the screen.
  auto shot = x_.Screenshot();
  // The form sits at the screen's origin, so (15, 25) is the same point in both and falls inside
  // the block.
  EXPECT_EQ(RgbOf(shot->At(15, 25)), MakePixel(250, 10, 10));
  qt_.onPresent = nullptr;
  qt_.onPaint = nullptr;
  // A refresh with nothing drawn presents nothing.
  form->Refresh();
  EXPECT_EQ(presented.size(), 1u);
}

TEST_F(XcbPlatformTest, TheFrameWaitSleepsUntilItsDeadline) {
  // Events left over from the set-up would end the wait early, so they are handled before the
  // clock starts.
  qt_.DoEvents();
  const double cpu0 = CpuSeconds();
  const std::int32_t deadline = qt_.GetTickCount() + 500;
  // The wait may return before its deadline when an event comes, hence the loop. The difference is
  // negative as long as the deadline lies ahead.
  while (qt_.GetTickCount() - deadline < 0) {
    qt_.WaitForEvent(deadline);
    qt_.DoEvents();
  }
  // A polling wait would burn the whole half second.
  EXPECT_LT(CpuSeconds() - cpu0, 0.15);
}

TEST_F(XcbPlatformTest, TheFrameWaitWakesOnInput) {
  CountingEvents events;
  auto form = ShownForm(events, x_.Width(), x_.Height());
  // The pointer has to move while this thread is inside the wait, so a second thread does it, over
  // a session of its own.
  std::thread mover([] {
    std::this_thread::sleep_for(200ms);
    XSession other;
    other.MovePointer(123, 45);
  });
  // Far beyond the 200 ms the mover needs. If the input does not wake the wait, the loop still
  // ends and the checks below fail instead of hanging.
  const std::int32_t deadline = qt_.GetTickCount() + 10000;
  while (events.moves == 0 && qt_.GetTickCount() - deadline < 0) {
    qt_.WaitForEvent(deadline);
    qt_.DoEvents();
  }
  mover.join();
  EXPECT_GT(events.moves, 0);
  // More than 5 s must be left. Waking after some 200 ms leaves about 9.8 s, a difference near
  // -9800, while sleeping to the deadline gives about 0.
  EXPECT_LT(qt_.GetTickCount() - deadline, -5000) << "slept past the input";
  EXPECT_EQ(qt_.GetCursorPos().x, 123);
  EXPECT_EQ(qt_.GetCursorPos().y, 45);
}

// The pumps right after a wait that found nothing do not read the socket again; input that comes
// just then must still reach the form through the next wait.
TEST_F(XcbPlatformTest, InputRightAfterAnEmptyWaitReachesTheFormThroughTheNextWait) {
  CountingEvents events;
  auto form = ShownForm(events, x_.Width(), x_.Height());
  qt_.DoEvents();
  // Waiting out a short deadline first brings the platform into the state under test: its last
  // wait has ended without input.
  const std::int32_t shortDeadline = qt_.GetTickCount() + 20;
  while (qt_.GetTickCount() - shortDeadline < 0) qt_.WaitForEvent(shortDeadline);
  XSession other;
  other.MovePointer(77, 66);
  // These two pumps may leave the new input unread. The loop below then has to pick it up, and it
  // is skipped if the move has already arrived.
  qt_.DoEvents();
  qt_.DoEvents();
  const std::int32_t deadline = qt_.GetTickCount() + 10000;
  while (events.moves == 0 && qt_.GetTickCount() - deadline < 0) {
    qt_.WaitForEvent(deadline);
    qt_.DoEvents();
  }
  EXPECT_GT(events.moves, 0);
  EXPECT_EQ(qt_.GetCursorPos().x, 77);
  EXPECT_EQ(qt_.GetCursorPos().y, 66);
}

TEST_F(XcbPlatformTest, FindsAnotherProgramsWindowByItsExactTitle) {
  const xcb_window_t plain = x_.CreateWindow(0, 0, 50, 40);
  x_.SetTitle(plain, "Tolvane Probe Plain");
  const xcb_window_t both = x_.CreateWindow(0, 0, 50, 40);
  // The third argument sets _NET_WM_NAME beside the older title, so this window carries two
  // different names.
  x_.SetTitle(both, "old name", "Tolvane Probe Net");
  EXPECT_EQ(qt_.FindWindow("Tolvane Probe Plain"), static_cast<platform::Hwnd>(plain));
  EXPECT_EQ(qt_.FindWindow("Tolvane Probe Net"), static_cast<platform::Hwnd>(both));
  EXPECT_EQ(qt_.FindWindow("old name"), 0) << "_NET_WM_NAME comes first";
  // A prefix shared by both windows must give 0, the answer for no match.
  EXPECT_EQ(qt_.FindWindow("Tolvane Probe"), 0);
  x_.Destroy(plain);
  x_.Destroy(both);
}

TEST_F(XcbPlatformTest, AForeignWindowsClientSizeAndLifeComeFromTheServer) {
  const xcb_window_t w = x_.CreateWindow(5, 6, 152, 112);
  platform::ClientRect rect;
  ASSERT_TRUE(qt_.GetClientRect(static_cast<platform::Hwnd>(w), rect));
  // The client rectangle starts at 0, so right and bottom are the plain width and height; the
  // window's position (5, 6) does not enter.
  EXPECT_EQ(rect.right, 152);
  EXPECT_EQ(rect.bottom, 112);
  EXPECT_TRUE(qt_.IsWindow(static_cast<platform::Hwnd>(w)));
  x_.Destroy(w);
  EXPECT_FALSE(qt_.IsWindow(static_cast<platform::Hwnd>(w)));
  EXPECT_FALSE(qt_.GetClientRect(static_cast<platform::Hwnd>(w), rect));
  EXPECT_FALSE(qt_.IsWindow(0));
}

TEST_F(XcbPlatformTest, APictureBoxKeepsItsHandleWhenItMovesIntoAForeignWindowAndDiesWithIt) {
  CountingEvents events;
  auto form = qt_.CreateForm(platform::FormKind::Hidden, events);
  platform::PictureBox& pic = form->AddPictureBox();
  const platform::Hwnd before = pic.hwnd();
  const xcb_window_t host = x_.CreateWindow(10, 10, 152, 112);
  x_.Map(host);
  // 152 * 15 = 2280 units, which must come out as 152 pixels both in the server's window and in
  // the canvas.
  pic.Move(0, 0, 152 * 15, 112 * 15);
  qt_.SetParent(pic.hwnd(), static_cast<platform::Hwnd>(host));
  qt_.DoEvents();
  EXPECT_EQ(pic.hwnd(), before);
  const auto children = x_.Children(host);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0], static_cast<xcb_window_t>(before));
  EXPECT_EQ(x_.Size(children[0]), std::make_pair(152, 112));
  EXPECT_EQ(pic.hdc().Width(), 152);
  // The X server destroys a window's children along with it, so the picture box loses its window
  // without the platform asking for it. `pic` itself belongs to the form and can still be queried.
  x_.Destroy(host);
  Pump([&] { return !qt_.IsWindow(before); }, 3s);
  EXPECT_FALSE(qt_.IsWindow(before));
  EXPECT_EQ(pic.hdc().Width(), 0) << "a canvas that is gone draws nowhere";
  form->RequestUnload();
  EXPECT_FALSE(form->Loaded());
  qt_.DoEvents();
}

// As the full-screen saver does: a click closes it, and its Unload pumps the queue.
struct ClosingOnClick : platform::FormEvents {
  platform::Platform* platform = nullptr;
  platform::Form* form = nullptr;
  int activations = 0;
  void Activate() override { ++activations; }
  void MouseDown(int, int, float, float) override { form->RequestUnload(); }
  // Pumping here is nested inside RequestUnload, so events still queued are delivered while the
  // form is closing. An activation among them must not reach Activate.
  void Unload() override { platform->events.DoEvents(); }
};

TEST_F(XcbPlatformTest, AClickBeforeTheFirstActivationClosesTheFormWithoutActivatingIt) {
  ClosingOnClick events;
  events.platform = &qt_.platform();
  auto form = qt_.CreateForm(platform::FormKind::FullScreen, events);
  // The form exists only after CreateForm has taken `events`, so this pointer is filled in
  // afterwards, but before a click can use it.
  events.form = form.get();
  form->Move(0, 0, static_cast<float>(x_.Width()) * 15, static_cast<float>(x_.Height()) * 15);
  form->Show();
  // Nothing is pumped between Show and the click, so the click is already on its way when the
  // first pump runs.
  x_.MovePointer(50, 50);
  x_.Click(1);
  Pump([&] { return !form->Loaded(); });
  qt_.DoEvents();
  EXPECT_FALSE(form->Loaded());
  EXPECT_EQ(events.activations, 0) << "a closing form ran its animation from inside its own close";
}

TEST_F(XcbPlatformTest, WhenTheServerGoesEveryWindowGoesSoThatNoLoopSpinsOnIt) {
  CountingEvents events;
  auto form = ShownForm(events, 200, 100);
  const platform::Hwnd hwnd = form->hwnd();
  ASSERT_TRUE(qt_.IsWindow(hwnd));
  // The connection ends as it does when the server dies: its socket reads the end.
  ::shutdown(xcb_get_file_descriptor(qt_.Connection()), SHUT_RDWR);
  qt_.WaitForEvent(qt_.GetTickCount() + 5000);
  qt_.DoEvents();
  EXPECT_FALSE(qt_.IsWindow(hwnd));
  EXPECT_EQ(form->hdc().Width(), 0) << "a canvas that is gone draws nowhere";
  EXPECT_EQ(qt_.FailureStatus(), 1);
  qt_.RunUntilNoForms();  // returns at once
}

// Hiding takes one from the count and showing adds one, and the call returns the new count. It is
// not clamped: two hides need two shows to get back to 0.
TEST_F(XcbPlatformTest, TheCursorFollowsItsDisplayCount) {
  EXPECT_EQ(qt_.ShowCursor(false), -1);
  EXPECT_EQ(qt_.ShowCursor(false), -2);
  EXPECT_EQ(qt_.ShowCursor(true), -1);
  EXPECT_EQ(qt_.ShowCursor(true), 0);
  EXPECT_EQ(qt_.ShowCursor(true), 1);
  EXPECT_EQ(qt_.ShowCursor(false), 0);
}

}  // namespace
}  // namespace tolvane::x_testing
