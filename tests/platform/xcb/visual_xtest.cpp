// The real program on X servers of other depths, each a private Xvfb of its own: at 16, 24 and
// 30 bits the saver and the hack show the desktop in the server's own pixel values for its
// colours; at 8 bits (PseudoColor) every mode ends at once with one line and a failure status.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/x11/xcb_reply.h"
#include "tests/support/x11/x_session.h"

namespace tolvane::x_testing {
namespace {

using namespace std::chrono_literals;

template <typename T>
using Freed = platform::x11::Reply<T>;

std::string Hex(xcb_window_t w) {
  char id[32];
  std::snprintf(id, sizeof id, "0x%x", w);
  return id;
}

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// Xvfb's arguments for a screen of that size and depth, with the suite's own extra arguments
// (XVFB_EXTRA, as "-extension MIT-SHM"), so that the suite without shared memory runs here too.
std::vector<std::string> XvfbArgs(int depth, int width, int height) {
  std::vector<std::string> args{"/usr/bin/Xvfb", "-displayfd", "2", "-screen", "0",
                                std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth),
                                "-nolisten", "tcp", "-noreset"};
  std::istringstream extra(std::getenv("XVFB_EXTRA") ? std::getenv("XVFB_EXTRA") : "");
  for (std::string word; extra >> word;) args.push_back(word);
  return args;
}

// An Xvfb of one depth, and a connection to it; both go with the object.
class PrivateServer {
 public:
  PrivateServer(int depth, int width, int height) : xvfb_(XvfbArgs(depth, width, height)) {
    // -displayfd writes the display's number on a line of its own, onto the server's stderr.
    WaitFor([&] {
      std::istringstream lines(xvfb_.Stderr());
      for (std::string line; std::getline(lines, line);)
        if (!line.empty() && std::all_of(line.begin(), line.end(), ::isdigit)) display_ = ":" + line;
      return !display_.empty();
    });
    if (display_.empty()) return;
    c_ = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(c_)) return;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  }
  ~PrivateServer() {
    if (c_) xcb_disconnect(c_);
  }
  bool Up() const { return screen_ != nullptr; }
  const std::string& Display() const { return display_; }
  xcb_connection_t* c() const { return c_; }
  xcb_window_t Root() const { return screen_->root; }
  int Width() const { return screen_->width_in_pixels; }
  int Height() const { return screen_->height_in_pixels; }

  // The server's own pixel value for an 8-bit colour, as any X client gets it.
  std::uint32_t Alloc(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Freed<xcb_alloc_color_reply_t> a(xcb_alloc_color_reply(
        c_, xcb_alloc_color(c_, screen_->default_colormap, r * 257, g * 257, b * 257), nullptr));
    return a ? a->pixel : 0;
  }

  // Vertical bands of the given pixel values across the whole drawable.
  void FillBands(xcb_drawable_t d, const std::vector<std::uint32_t>& pixels) {
    const int band = Width() / static_cast<int>(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const xcb_gcontext_t gc = xcb_generate_id(c_);
      xcb_create_gc(c_, gc, d, XCB_GC_FOREGROUND, &pixels[i]);
      const xcb_rectangle_t r{static_cast<std::int16_t>(band * static_cast<int>(i)), 0,
                              static_cast<std::uint16_t>(band), static_cast<std::uint16_t>(Height())};
      xcb_poly_fill_rectangle(c_, d, gc, 1, &r);
      xcb_free_gc(c_, gc);
    }
    Sync();
  }

  xcb_pixmap_t BandedPixmap(const std::vector<std::uint32_t>& pixels) {
    const xcb_pixmap_t p = xcb_generate_id(c_);
    xcb_create_pixmap(c_, screen_->root_depth, p, Root(), static_cast<std::uint16_t>(Width()),
                      static_cast<std::uint16_t>(Height()));
    FillBands(p, pixels);
    return p;
  }

  void SetRootBackground(xcb_pixmap_t pixmap) {
    xcb_change_window_attributes(c_, Root(), XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(c_, 0, Root(), 0, 0, 0, 0);
    Sync();
  }

  // A window of black at (0, 0), mapped.
  xcb_window_t CreateWindow(int width, int height) {
    const xcb_window_t w = xcb_generate_id(c_);
    const std::uint32_t black = screen_->black_pixel;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, Root(), 0, 0, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL, &black);
    xcb_map_window(c_, w);
    Sync();
    return w;
  }

  // A window that shows the root's background through it, as a preview box shows the desktop
  // (so a capture of the screen shows no hole where it is), mapped.
  xcb_window_t CreateSeeThroughWindow(int x, int y, int width, int height) {
    const xcb_window_t w = xcb_generate_id(c_);
    const std::uint32_t parentRelative = XCB_BACK_PIXMAP_PARENT_RELATIVE;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, Root(), static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXMAP, &parentRelative);
    xcb_map_window(c_, w);
    Sync();
    return w;
  }

  void SetPixmapProperty(xcb_window_t w, const char* name, xcb_pixmap_t pixmap) {
    Freed<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom->atom, XCB_ATOM_PIXMAP, 32, 1, &pixmap);
    Sync();
  }

  // A viewable child of `parent` (a saver window on the root, a canvas in a window); 0 if none.
  xcb_window_t ViewableChild(xcb_window_t parent) {
    Freed<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, parent), nullptr));
    if (!tree) return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      Freed<xcb_get_window_attributes_reply_t> a(
          xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr));
      if (a && a->map_state == XCB_MAP_STATE_VIEWABLE) return children[i];
    }
    return 0;
  }

  std::pair<int, int> SizeOf(xcb_drawable_t d) {
    Freed<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, d), nullptr));
    return g ? std::make_pair(int{g->width}, int{g->height}) : std::make_pair(0, 0);
  }

  // How many pixels of each band of the window (its width in as many bands as there are
  // pixels) show exactly that band's value.
  std::vector<int> MatchesPerBand(xcb_window_t w, const std::vector<std::uint32_t>& pixels) {
    std::vector<int> matches(pixels.size(), 0);
    const auto [width, height] = SizeOf(w);
    Freed<xcb_get_image_reply_t> r(xcb_get_image_reply(
        c_,
        xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), ~0u),
        nullptr));
    if (!r) return matches;
    const int bytes = r->depth <= 16 ? 2 : 4;
    const std::uint32_t depthMask = r->depth >= 32 ? ~0u : (1u << r->depth) - 1;
    const std::uint8_t* data = xcb_get_image_data(r.get());
    const int stride = (width * bytes + 3) / 4 * 4;
    const int band = width / static_cast<int>(pixels.size());
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < band * static_cast<int>(pixels.size()); ++x) {
        std::uint32_t v = 0;
        std::memcpy(&v, data + y * stride + x * bytes, static_cast<std::size_t>(bytes));
        const auto b = static_cast<std::size_t>(x / band);
        if ((v & depthMask) == pixels[b]) ++matches[b];
      }
    return matches;
  }

  void Sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  // The server goes as a crash takes it, without a word to its clients.
  void Die() { xvfb_.Signal(SIGKILL); }

 private:
  Child xvfb_;
  std::string display_;
  xcb_connection_t* c_ = nullptr;
  const xcb_screen_t* screen_ = nullptr;
};

class OtherVisuals : public testing::Test {
 protected:
  void SetUp() override {
    home_ = MakePrivateHome("tolvane-qt-visual");
    std::ofstream(home_ / ".xscreensaver") << "grabDesktopImages: True\n";
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  std::unique_ptr<Child> Start(const PrivateServer& x, std::vector<std::string> args,
                               std::optional<std::string> xscreensaverWindow = std::nullopt) {
    args.insert(args.begin(), LinuxProgramPath());
    return std::make_unique<Child>(args, std::map<std::string, std::optional<std::string>>{
                                             {"DISPLAY", x.Display()},
                                             {"HOME", home_.string()},
                                             {"XFILESEARCHPATH", (home_ / "none" / "%N").string()},
                                             {"XDG_CONFIG_HOME", (home_ / "config").string()},
                                             {"XDG_RUNTIME_DIR", (home_ / "run").string()},
                                             {"XSCREENSAVER_WINDOW", xscreensaverWindow}});
  }

  // Once the program draws in `shown` (something there is not the bands: a utensil, or the
  // picture on a blank window), whether each band comes to show its colour on most of its
  // pixels (a utensil passing covers a few of them).
  void ExpectBandsShown(PrivateServer& x, xcb_window_t shown, const std::vector<std::uint32_t>& pixels,
                        Child& program, const std::string& what) {
    ASSERT_TRUE(WaitFor([&] { return x.ViewableChild(shown) != 0; })) << what << ": " << program.Stderr();
    const auto [width, height] = x.SizeOf(shown);
    const int bandArea = width / static_cast<int>(pixels.size()) * height;
    std::vector<int> matches;
    ASSERT_TRUE(WaitFor([&] {
      matches = x.MatchesPerBand(shown, pixels);
      return std::any_of(matches.begin(), matches.end(), [&](int m) { return m < bandArea - 50; });
    })) << what << ": nothing is drawn";
    const bool shows = WaitFor([&] {
      matches = x.MatchesPerBand(shown, pixels);
      return std::all_of(matches.begin(), matches.end(), [&](int m) { return m * 4 >= bandArea * 3; });
    });
    EXPECT_TRUE(shows) << what << ": pixels of the right value per band " << matches[0] << ", " << matches[1]
                       << ", " << matches[2] << " of " << bandArea << "; " << program.Stderr();
    EXPECT_TRUE(program.Running()) << what << ": " << program.Stderr();
  }

  std::filesystem::path home_;
};

TEST_F(OtherVisuals, TheDesktopShowsInItsOwnColoursAtDepths16_24And30) {
  for (int depth : {16, 24, 30}) {
    const std::string at = "depth " + std::to_string(depth);
    PrivateServer x(depth, 960, 600);
    ASSERT_TRUE(x.Up()) << "Xvfb at " << at;
    const std::vector<std::uint32_t> pixels{x.Alloc(190, 190, 190), x.Alloc(255, 0, 0), x.Alloc(12, 200, 77)};
    x.SetRootBackground(x.BandedPixmap(pixels));
    xcb_warp_pointer(x.c(), XCB_NONE, x.Root(), 0, 0, 0, 0, 2, 2);  // the first stir begins here
    x.Sync();
    {
      auto saver = Start(x, {"/s"});
      ExpectBandsShown(x, x.Root(), pixels, *saver, at + ", /s on the captured screen");
    }
    x.Sync();
    {
      // xscreensaver's window, with its picture of the desktop in a pixmap.
      const xcb_window_t window = x.CreateWindow(x.Width(), x.Height());
      x.SetPixmapProperty(window, "_SCREENSAVER_SCREENSHOT", x.BandedPixmap(pixels));
      auto hack = Start(x, {}, Hex(window));
      ExpectBandsShown(x, window, pixels, *hack, at + ", the hack on xscreensaver's picture");
      xcb_destroy_window(x.c(), window);
    }
    x.Sync();
    {
      // Half the screen's size: the bands shrink into it whole.
      const int w = x.Width() / 2, h = x.Height() / 2;
      const xcb_window_t box = x.CreateSeeThroughWindow(w / 2, h / 2, w, h);
      auto preview = Start(x, {"/p", Hex(box)});
      ExpectBandsShown(x, box, pixels, *preview, at + ", /p shrinking the captured screen");
    }
  }
}

// At depth 30 our pixels hold 8 bits a channel: colours that 8 bits cannot hold keep their
// exact 10-bit values wherever no utensil has been, from the first picture on.
TEST_F(OtherVisuals, AtDepth30WhatNoUtensilTouchedKeepsItsExactValues) {
  PrivateServer x(30, 960, 600);
  ASSERT_TRUE(x.Up());
  auto value = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r << 20 | g << 10 | b; };
  // None of these channels is an 8-bit value widened: 0x203, 0x0f1, 0x3fe, 0x155 + 2, ...
  const std::vector<std::uint32_t> pixels{value(0x203, 0x0f1, 0x3fe), value(0x157, 0x2c9, 0x011),
                                          value(0x3fd, 0x001, 0x1f3)};
  x.SetRootBackground(x.BandedPixmap(pixels));
  xcb_warp_pointer(x.c(), XCB_NONE, x.Root(), 0, 0, 0, 0, 480, 300);
  x.Sync();
  auto saver = Start(x, {"/s"});
  ASSERT_TRUE(WaitFor([&] { return x.ViewableChild(x.Root()) != 0; })) << saver->Stderr();
  const int screen = 960 / 3 * 3 * 600;
  for (int look = 0; look < 4; ++look) {
    std::this_thread::sleep_for(500ms);
    const auto matches = x.MatchesPerBand(x.Root(), pixels);
    const int exact = matches[0] + matches[1] + matches[2];
    EXPECT_GE(exact * 100LL, screen * 99LL) << "look " << look << ": " << exact << " of " << screen << " exact";
  }
  EXPECT_TRUE(saver->Running()) << saver->Stderr();
}

TEST_F(OtherVisuals, AtDepth8EveryModeEndsAtOnceWithOneLine) {
  PrivateServer x(8, 640, 400);
  ASSERT_TRUE(x.Up());
  const xcb_window_t window = x.CreateWindow(200, 150);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"/s"}, {"/c"}, {"/p", Hex(window)}, {"--window-id", Hex(window)}, {"--root"}}) {
    auto program = Start(x, args);
    const auto status = program->Wait(10s);
    ASSERT_TRUE(status) << args[0] << " still runs: " << program->Stderr().substr(0, 400);
    EXPECT_NE(*status, 0) << args[0];
    EXPECT_EQ(Lines(program->Stderr()), 1) << args[0] << ": " << program->Stderr().substr(0, 400);
    EXPECT_NE(program->Stderr().find("PseudoColor at depth 8"), std::string::npos) << program->Stderr();
  }
}

// A mode whose X server goes has not done its job: it says so in its status.
TEST_F(OtherVisuals, EveryModeEndsWithAFailureStatusWhenItsServerDies) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"/s"}, {"/p"}, {"--window-id"}, {"--root"}}) {
    PrivateServer x(24, 640, 400);
    ASSERT_TRUE(x.Up());
    const bool intoWindow = args[0] == "/p" || args[0] == "--window-id";
    const xcb_window_t shown = intoWindow ? x.CreateWindow(200, 150) : x.Root();
    std::vector<std::string> line = args;
    if (intoWindow) line.push_back(Hex(shown));
    auto program = Start(x, line);
    ASSERT_TRUE(WaitFor([&] { return x.ViewableChild(shown) != 0; }))
        << args[0] << ": " << program->Stderr();
    std::this_thread::sleep_for(300ms);  // drawing by now
    x.Die();
    const auto status = program->Wait(5s);
    ASSERT_TRUE(status) << args[0] << " still runs without its server";
    EXPECT_NE(*status, 0) << args[0] << ": " << program->Stderr();
    // One line for the server's end, beside the hack's line on which picture it shows.
    std::string err = program->Stderr();
    const auto picture = err.find(" is shown\n");
    if (picture != std::string::npos) err.erase(0, picture + 10);
    EXPECT_EQ(Lines(err), 1) << args[0] << ": " << program->Stderr();
  }
}

}  // namespace
}  // namespace tolvane::x_testing
