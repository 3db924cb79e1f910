// How the saver behaves as a Windows saver must: one instance by a session mutex and its own
// window classes, topmost and ended by losing activation, re-covering a changed virtual screen,
// the user's screen-saver setting left alone, the 1 ms period held around every run, a preview
// that cannot be placed ends at once and quietly, settings of the wrong registry type repaired.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/driver.h"
#include "engine/settings.h"
#include "platform/win32/registry_store.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/win32_platform.h"
#include "tests/platform/win32/other_window.h"
#include "tests/platform/win32/scratch_registry.h"

namespace tolvane::platform::win32 {
namespace {

struct NoEvents : FormEvents {};

HWND Native(Hwnd h) { return reinterpret_cast<HWND>(static_cast<INT_PTR>(h)); }

TEST(SaverInstance, OnlyOneStartClaimsTheSessionUntilItEnds) {
  auto first = std::make_unique<Win32Platform>();
  Win32Platform second;
  EXPECT_TRUE(first->ClaimSaverInstance());
  EXPECT_TRUE(first->ClaimSaverInstance());  // asking again keeps the claim
  EXPECT_FALSE(second.ClaimSaverInstance());
  first.reset();
  Win32Platform third;
  EXPECT_TRUE(third.ClaimSaverInstance());
}

TEST(SaverInstance, OurTitlesCountOnlyOnOurOwnWindows) {
  Win32Platform win;
  for (const char* title : {"Tolvane Screen Saver", "Tolvane Configure", "Display Properties"}) {
    OtherWindow other(title, 0, WS_POPUP, {0, 0, 10, 10});
    ASSERT_NE(other.hwnd(), nullptr);
    const bool ours = std::string(title).rfind("Tolvane", 0) == 0;
    EXPECT_EQ(win.FindWindow(title), ours ? 0 : other.handle()) << title;
  }
  NoEvents events;
  auto form = win.CreateForm(FormKind::FullScreen, events);
  form->SetCaption("Tolvane Screen Saver");
  EXPECT_EQ(win.FindWindow("Tolvane Screen Saver"), form->hwnd());
}

TEST(SaverWindow, IsTopmostEndsOnLosingActivationAndCoversAChangedScreen) {
  Win32Platform win;
  NoEvents events;
  auto form = win.CreateForm(FormKind::FullScreen, events);
  HWND hwnd = Native(form->hwnd());
  EXPECT_TRUE(GetWindowLongPtrA(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
  form->Move(0, 0, 200 * 15, 100 * 15);
  SendMessageA(hwnd, WM_DISPLAYCHANGE, 32, MAKELPARAM(640, 480));
  RECT r{};
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.left, GetSystemMetrics(SM_XVIRTUALSCREEN));
  EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXVIRTUALSCREEN));
  EXPECT_EQ(r.bottom - r.top, GetSystemMetrics(SM_CYVIRTUALSCREEN));
  EXPECT_EQ(form->hdc().Width(), GetSystemMetrics(SM_CXVIRTUALSCREEN));
  // Losing activation before it was ever active is no reason; after it, the saver ends.
  SendMessageA(hwnd, WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_TRUE(form->Loaded());
  SendMessageA(hwnd, WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_TRUE(form->Loaded());
  SendMessageA(hwnd, WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_FALSE(form->Loaded());
  // A hidden form (the preview's) ignores activation.
  auto hidden = win.CreateForm(FormKind::Hidden, events);
  SendMessageA(Native(hidden->hwnd()), WM_ACTIVATEAPP, TRUE, 0);
  SendMessageA(Native(hidden->hwnd()), WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_TRUE(hidden->Loaded());
}

TEST(SaverWindow, LeavesTheUsersScreenSaverSettingAlone) {
  Win32Platform win;
  BOOL before = FALSE;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &before, 0));
  for (const BOOL set : {FALSE, TRUE}) {
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, set, nullptr, 0);
    win.SetScreenSaveActive(!set);
    BOOL now = !set;
    SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &now, 0);
    EXPECT_EQ(now, set);
  }
  SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, before, nullptr, 0);
}

// While it lives, the program runs as the system starts it, with no standard error, and every
// dialog window this thread would make (a message box is one) is refused and counted.
class NoStandardErrorBoxesCounted {
 public:
  NoStandardErrorBoxesCounted() : err_(GetStdHandle(STD_ERROR_HANDLE)) {
    SetStdHandle(STD_ERROR_HANDLE, nullptr);
    boxes_ = 0;
    hook_ = SetWindowsHookExA(WH_CBT, Refuse, nullptr, GetCurrentThreadId());
  }
  ~NoStandardErrorBoxesCounted() {
    if (hook_) UnhookWindowsHookEx(hook_);
    SetStdHandle(STD_ERROR_HANDLE, err_);
  }
  NoStandardErrorBoxesCounted(const NoStandardErrorBoxesCounted&) = delete;
  NoStandardErrorBoxesCounted& operator=(const NoStandardErrorBoxesCounted&) = delete;
  bool Hooked() const { return hook_ != nullptr; }
  int Boxes() const { return boxes_; }

 private:
  static LRESULT CALLBACK Refuse(int code, WPARAM w, LPARAM l) {
    if (code == HCBT_CREATEWND) {
      char cls[16] = {};
      GetClassNameA(reinterpret_cast<HWND>(w), cls, sizeof cls);
      if (std::string(cls) == "#32770") return ++boxes_, 1;
    }
    return CallNextHookEx(nullptr, code, w, l);
  }
  static inline int boxes_ = 0;
  HANDLE err_;
  HHOOK hook_ = nullptr;
};

// The system's preview window closed before the picture box moves into it, or no window to move
// into at all: the picture box goes, and nobody is shown a box for it. A line a person must see
// still gets one.
TEST(Preview, APictureBoxThatCannotMoveIntoTheWindowGoesAtOnceWithoutABox) {
  Win32Platform win;
  NoEvents events;
  auto hidden = win.CreateForm(FormKind::Hidden, events);
  Hwnd gone = 0;
  {
    OtherWindow closed("Preview Host", 0, WS_OVERLAPPEDWINDOW, {0, 0, 160, 120});
    gone = closed.handle();
  }
  struct Case {
    const char* what;
    std::function<void(PictureBox&)> act;
    bool goes;
    int boxes;
  } cases[] = {
      {"into a closed window", [&](PictureBox& pic) { win.SetParent(pic.hwnd(), gone); }, true, 0},
      {"into itself", [&](PictureBox& pic) { win.SetParent(pic.hwnd(), pic.hwnd()); }, true, 0},
      {"a quiet line", [&](PictureBox&) { win.ReportQuietly("tolvane: test"); }, false, 0},
      {"an error", [&](PictureBox&) { win.ReportError("tolvane: test"); }, false, 1},
  };
  for (const Case& c : cases) {
    PictureBox& pic = hidden->AddPictureBox();
    NoStandardErrorBoxesCounted boxes;
    ASSERT_TRUE(boxes.Hooked());
    c.act(pic);
    EXPECT_EQ(win.IsWindow(pic.hwnd()), !c.goes) << c.what;
    EXPECT_EQ(boxes.Boxes(), c.boxes) << c.what;
  }
}

// The fine clock: counted begins and ends of the period, a clock the waits read (in
// microseconds; `time` is its milliseconds, `micro` the part of one), and the exact sleeps the
// waits ask of it.
struct CountingClock {
  static inline int begins = 0, ends = 0, reads = 0;
  static inline std::uint32_t time = 0, micro = 0;
  static inline std::vector<std::uint32_t> sleeps;
  static unsigned Begin(unsigned ms) { return ms == 1 ? (++begins, 0u) : 97u; }
  static unsigned End(unsigned ms) { return ms == 1 ? (++ends, 0u) : 97u; }
  static std::uint64_t Micros() { return ++reads, std::uint64_t{time} * 1000 + micro; }
  static void Sleep(std::uint32_t us) { sleeps.push_back(us); }
  static FineClockApi Api() {
    begins = ends = reads = 0;
    micro = 0;
    sleeps.clear();
    return {Begin, End, Micros, Sleep};
  }
};
void EndsByError(UtensilCall&) { throw std::runtime_error("a utensil failed"); }
void DestroysTheCanvas(UtensilCall& call) { DestroyWindow(Native(call.canvas.hwnd())); }

TEST(FinePacing, ThePeriodIsHeldForEachRunAndGivenBackOnEveryWayOut) {
  Win32Platform win(CountingClock::Api());
  CountingClock::time = 1000;
  NoEvents events;
  struct Road {
    const char* name;
    UtensilRoutine routine;
    bool destroyedBefore;
  } roads[] = {{"error", EndsByError, false},
               {"destroyed canvas", DestroysTheCanvas, false},
               {"canvas gone before the run", DestroysTheCanvas, true}};
  int runs = 0;
  for (const Road& road : roads) {
    auto form = win.CreateForm(FormKind::Hidden, events);
    form->Move(0, 0, 300 * 15, 200 * 15);
    if (road.destroyedBefore) DestroyWindow(Native(form->hwnd()));
    UtensilTable table;
    table.fill(road.routine);
    RunAnimation(win.platform(), *form, 3, table);
    ++runs;
    EXPECT_EQ(CountingClock::begins, runs) << road.name;
    EXPECT_EQ(CountingClock::ends, runs) << road.name;
  }
}

TEST(FinePacing, TheTickCountAndTheFrameWaitReadTheFineClockWithItsWrap) {
  Win32Platform win(CountingClock::Api());
  CountingClock::time = 0xFFFFFFF0u;  // just before the wrap
  EXPECT_EQ(win.GetTickCount(), static_cast<std::int32_t>(0xFFFFFFF0u));
  const int before = CountingClock::reads;
  // A deadline past the wrap that is already reached: no wait at all.
  CountingClock::time = 0x00000010u;
  win.WaitForEvent(static_cast<std::int32_t>(0x00000008u));
  EXPECT_GT(CountingClock::reads, before);
  EXPECT_TRUE(CountingClock::sleeps.empty());
}

// A wait ends at the moment the tick count reaches its deadline, not whole milliseconds after
// it began: its last part is one sleep to the microsecond, and only that part (the rest is spent
// asleep on the message queue, here for real). Each case: the clock, the deadline, the sleep.
TEST(FinePacing, AFrameWaitEndsAtTheDeadlinesMicrosecond) {
  struct Case {
    const char* what;
    std::uint32_t ms, micro, deadline;
    std::vector<std::uint32_t> sleeps;
  } cases[] = {
      {"0.8 ms left", 5000, 200, 5001, {800}},
      {"1.2 ms left", 5000, 800, 5002, {1200}},
      {"a deadline across the wrap", 0xFFFFFFFFu, 500, 0, {500}},
      {"reached", 5000, 999, 5000, {}},
      {"3 ms left: on the queue, no exact sleep yet", 5000, 0, 5003, {}},
  };
  for (const Case& c : cases) {
    Win32Platform win(CountingClock::Api());
    CountingClock::time = c.ms;
    CountingClock::micro = c.micro;
    win.DoEvents();  // nothing waiting, so the exact sleep is not skipped for a message
    win.WaitForEvent(static_cast<std::int32_t>(c.deadline));
    EXPECT_EQ(CountingClock::sleeps, c.sleeps) << c.what;
  }
}

class RegistryRepair : public ScratchRegistry {};

TEST_F(RegistryRepair, AValueOfTheWrongTypeOrSizeIsABadValueRepairedAsABadString) {
  const DWORD seven = 7;
  const unsigned char binary[] = {'9'};
  const std::string huge(70 * 1024, '9');
  struct Case {
    const char* name;
    DWORD type;
    const void* data;
    DWORD size;
  } cases[] = {{"a number", REG_DWORD, &seven, sizeof seven},
               {"binary", REG_BINARY, binary, sizeof binary},
               {"over 64 KiB", REG_SZ, huge.c_str(), static_cast<DWORD>(huge.size() + 1)}};
  for (const Case& c : cases) {
    SetUp();
    RegistrySettingsStore store(kRoot);
    PutRaw("Speed", c.type, c.data, c.size);
    PutRaw("Freqs", c.type, c.data, c.size);
    EXPECT_EQ(ReadSpeed(store), 5) << c.name;
    EXPECT_EQ(TypeOf("Speed"), static_cast<DWORD>(REG_SZ)) << c.name;
    EXPECT_EQ(store.GetSetting("Quindle", "Tolvane", "Speed", "x"), "5") << c.name;
    const FrequencyArray fives{5, 5, 5, 5, 5, 5, 5};
    EXPECT_EQ(ReadFrequencies(store), fives) << c.name;
    EXPECT_EQ(TypeOf("Freqs"), c.type) << c.name;  // read as all 5, never written, as a bad text
  }
}

}  // namespace
}  // namespace tolvane::platform::win32
