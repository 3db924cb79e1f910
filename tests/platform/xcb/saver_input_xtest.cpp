// The full-screen saver holds the keyboard and the pointer: another program's window, even one
// stacked above the saver and given the focus, gets no key and no click; and when another
// program holds either, the saver ends with one line instead of running with input leaking.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/x11/x_session.h"

namespace tolvane::x_testing {
namespace {

using namespace std::chrono_literals;

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// Another program on the same server, with a window that records the keys and clicks it gets.
class OtherClient {
 public:
  OtherClient() : c_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~OtherClient() { xcb_disconnect(c_); }

  xcb_window_t MapWindow(int x, int y, int w, int h) {
    const xcb_window_t win = xcb_generate_id(c_);
    const std::uint32_t values[] = {0x3366CC, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, win, root_, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                      static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c_, win);
    Sync();
    return win;
  }
  // On top of every window and with the input focus, as a window manager treats a new window.
  void RaiseAndFocus(xcb_window_t win) {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c_, win, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, win, XCB_CURRENT_TIME);
    Sync();
  }
  bool GrabKeyboard() {
    auto* r = xcb_grab_keyboard_reply(
        c_, xcb_grab_keyboard(c_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    const bool ok = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(r);
    return ok;
  }
  bool GrabPointer() {
    auto* r = xcb_grab_pointer_reply(c_,
                                     xcb_grab_pointer(c_, 0, root_, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                                                      XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                                     nullptr);
    const bool ok = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(r);
    return ok;
  }
  void Ungrab() {
    xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    Sync();
  }
  // The key presses and button presses that arrived since the last call.
  std::pair<int, int> KeysAndClicks() {
    Sync();
    int keys = 0, clicks = 0;
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      const int kind = e->response_type & ~0x80;
      keys += kind == XCB_KEY_PRESS;
      clicks += kind == XCB_BUTTON_PRESS;
      std::free(e);
    }
    return {keys, clicks};
  }
  void Sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
};

class SaverInputTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = MakePrivateHome("tolvane-qt-input");
    x_.SetRootPicture(*TestPicture(x_.Width(), x_.Height(), 8));
    x_.MovePointer(x_.Width() / 2, x_.Height() / 2);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  std::unique_ptr<Child> StartSaver() {
    return std::make_unique<Child>(std::vector<std::string>{LinuxProgramPath(), "/s"},
                                   std::map<std::string, std::optional<std::string>>{
                                       {"XDG_CONFIG_HOME", (home_ / "config").string()},
                                       {"XDG_RUNTIME_DIR", (home_ / "run").string()}});
  }
  bool SaverShows(Child& saver) {
    const bool up = WaitForSaverWindow(x_) != 0;
    EXPECT_TRUE(up) << saver.Stderr();
    return up;
  }

  XSession x_;
  OtherClient other_;
  std::filesystem::path home_;
};

TEST_F(SaverInputTest, AWindowRaisedAndFocusedOverTheSaverGetsNoKeyAndNoClick) {
  auto saver = StartSaver();
  ASSERT_TRUE(SaverShows(*saver));
  std::this_thread::sleep_for(300ms);
  const xcb_window_t terminal = other_.MapWindow(100, 100, 300, 200);
  other_.RaiseAndFocus(terminal);
  for (std::uint32_t keysym : {0x74u /* t */, 0x6fu /* o */, 0xff0du /* Return */, 0xff09u /* Tab */})
    x_.Type(keysym, keysym == 0xff09u ? 0xffe9u /* Alt_L */ : 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(other_.KeysAndClicks(), std::make_pair(0, 0)) << "keys went past the saver";
  EXPECT_TRUE(saver->Running());

  // One move into the window, then a click there: the click is the saver's, and ends it.
  x_.MovePointer(200, 200);
  x_.Click(1);
  EXPECT_EQ(saver->Wait(5s), 0) << saver->Stderr();
  EXPECT_EQ(other_.KeysAndClicks().second, 0) << "the click went past the saver";
  EXPECT_EQ(saver->Stderr(), "");
}

TEST_F(SaverInputTest, WhenAnotherProgramHoldsTheKeyboardOrThePointerTheSaverEndsWithOneLine) {
  struct Case {
    bool keyboard;
    const char* says;
  };
  for (const Case& c : {Case{true, "cannot hold the keyboard"}, Case{false, "cannot hold the pointer"}}) {
    ASSERT_TRUE(c.keyboard ? other_.GrabKeyboard() : other_.GrabPointer());
    auto saver = StartSaver();
    EXPECT_EQ(saver->Wait(10s), 1) << saver->Stderr();
    EXPECT_EQ(Lines(saver->Stderr()), 1) << saver->Stderr();
    EXPECT_NE(saver->Stderr().find(c.says), std::string::npos) << saver->Stderr();
    EXPECT_EQ(x_.FindByTitle("Tolvane Screen Saver"), 0u);
    EXPECT_FALSE(x_.CursorBlank());
    other_.Ungrab();
  }
  // Once nobody else holds them, the saver runs.
  auto saver = StartSaver();
  ASSERT_TRUE(SaverShows(*saver));
  x_.Click(1);
  EXPECT_EQ(saver->Wait(5s), 0) << saver->Stderr();
}

}  // namespace
}  // namespace tolvane::x_testing
