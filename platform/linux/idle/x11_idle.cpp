// The X server's own idle time (MIT-SCREEN-SAVER's ms since the last input), where no screen
// saver daemon runs: where xscreensaver runs, it stays the way to start Tolvane. The server
// tells no one when input comes, so the source sleeps until the idle time could reach the
// delay and asks again then: one wake-up per delay while the user works, none while the saver
// runs, and one a second after a saver that ended with no input (a crash, a locker), until the
// user is back. The server gone ends the service.
// Linux/X11 only; needs xcb and xcb-screensaver.
#include <poll.h>
#include <time.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/idle/idle_source.h"

namespace tolvane::idle {

namespace {

std::int64_t NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// xscreensaver marks its own window, a child of the root, with _SCREENSAVER_VERSION.
bool XscreensaverRuns(xcb_connection_t* c, xcb_window_t root) {
  constexpr std::string_view name = "_SCREENSAVER_VERSION";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
  const xcb_atom_t version = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(atom);
  if (version == XCB_ATOM_NONE) return false;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (!tree) return false;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  const int n = xcb_query_tree_children_length(tree);
  std::unique_ptr<xcb_get_property_cookie_t[]> asked(new xcb_get_property_cookie_t[static_cast<std::size_t>(n)]);
  for (int i = 0; i < n; ++i) asked[i] = xcb_get_property(c, 0, children[i], version, XCB_ATOM_STRING, 0, 16);
  bool found = false;
  for (int i = 0; i < n; ++i) {
    xcb_get_property_reply_t* p = xcb_get_property_reply(c, asked[i], nullptr);
    if (p && p->type != XCB_ATOM_NONE) found = true;
    std::free(p);
  }
  std::free(tree);
  return found;
}

class X11Idle final : public IdleSource {
 public:
  X11Idle(xcb_connection_t* c, xcb_window_t root, int seconds)
      : c_(c), root_(root), delayMs_(static_cast<std::int64_t>(seconds) * 1000), checkAt_(NowMs()) {}
  ~X11Idle() override { xcb_disconnect(c_); }

  std::string Name() const override { return "the X server's idle time (MIT-SCREEN-SAVER)"; }
  int Fd() const override { return xcb_get_file_descriptor(c_); }
  short Events() override {
    xcb_flush(c_);
    return POLLIN;
  }
  int TimeoutMs() override {
    if (checkAt_ < 0) return -1;
    const std::int64_t left = checkAt_ - NowMs();
    return left <= 0 ? 0 : static_cast<int>(left);
  }
  void Process(IdleReports& reports, bool) override {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) std::free(e);
    if (xcb_connection_has_error(c_)) return reports.Gone("the X server closed the connection");
    if (checkAt_ < 0 || NowMs() < checkAt_) return;
    xcb_screensaver_query_info_reply_t* info =
        xcb_screensaver_query_info_reply(c_, xcb_screensaver_query_info(c_, root_), nullptr);
    if (!info) return reports.Gone("the X server closed the connection");
    const std::int64_t idleMs = info->ms_since_user_input;
    std::free(info);
    if (idleMs >= delayMs_) {
      checkAt_ = saverRunning_ ? -1 : NowMs() + 1000;
      if (!idle_) idle_ = true, reports.Idle();
    } else {
      checkAt_ = NowMs() + (delayMs_ - idleMs);
      if (idle_) idle_ = false, reports.Active();
    }
  }
  void SaverStarted() override {
    saverRunning_ = true;
    checkAt_ = -1;
  }
  void SaverEnded() override {
    saverRunning_ = false;
    checkAt_ = NowMs();
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_;
  std::int64_t delayMs_;
  std::int64_t checkAt_;  // -1: no check until the saver ends
  bool idle_ = false;
  bool saverRunning_ = false;
};

}  // namespace

std::unique_ptr<IdleSource> X11IdleSource(int seconds, std::string& why, bool& daemon) {
  daemon = false;
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return why = "no X server answers", nullptr;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  const xcb_window_t root = it.data->root;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_screensaver_id);
  if (!ext || !ext->present) {
    xcb_disconnect(c);
    return why = "the X server has no MIT-SCREEN-SAVER extension", nullptr;
  }
  if (XscreensaverRuns(c, root)) {
    daemon = true;
    xcb_disconnect(c);
    return why = "xscreensaver runs on this display", nullptr;
  }
  return std::make_unique<X11Idle>(c, root, seconds);
}

}  // namespace tolvane::idle
