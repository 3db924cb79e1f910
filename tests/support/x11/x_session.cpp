/*
 * Lets tests act on a live X display and watch a program run there. XSession holds one xcb
 * connection through which it makes windows and pixmaps, fakes input and reads pixels or window
 * state back; its changes to the display end in a Sync() round trip, so the server has handled
 * them before the test goes on. Child starts a process with an adjusted environment, collects its
 * exit status once and keeps its error output in a temporary file. Since other processes act in
 * their own time, waiting is done by polling through WaitFor, and movement is measured by
 * comparing successive readings of a window.
 */
#include "tests/support/x11/x_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace tolvane::x_testing {

namespace {

// Owns a reply from xcb, which is allocated with malloc and left to the caller to free. A null
// pointer stands for a failed request, so the bool test comes before any use of the contents.
template <typename T>
struct Freed {
  explicit Freed(T* p) : p(p) {}
  ~Freed() { std::free(p); }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
  T* p;
};

// Ships an image in bands that fit in one request.
void PutImage(xcb_connection_t* c, xcb_drawable_t d, xcb_gcontext_t gc, const Bitmap& b) {
  // About 65536 pixels a band: at a width of 1920 that is 34 rows. The inner max avoids dividing
  // by zero, the outer one keeps at least one row for very wide pictures.
  const int band = std::max(1, 65536 / std::max(1, b.Width()));
  for (int y = 0; y < b.Height(); y += band) {
    // The last band takes what is left: 1080 rows in bands of 34 end with one of 26.
    const int rows = std::min(band, b.Height() - y);
    // A single call sends `rows` whole rows starting at Row(y), so the bitmap's rows must lie one
    // after another in memory, four bytes to a pixel.
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, d, gc, static_cast<std::uint16_t>(b.Width()),
                  static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0, 24,
                  static_cast<std::uint32_t>(b.Width() * rows * 4),
                  reinterpret_cast<const std::uint8_t*>(b.Row(y)));
  }
}

}  // namespace

// The process id keeps test programs running side by side apart. Directories that exist already
// are accepted, so the same name gives the same home again within one process.
std::filesystem::path MakePrivateHome(const std::string& name) {
  const auto home = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(home / "config");
  std::filesystem::create_directories(home / "run");
  // Replaces whatever the umask left, so that nobody but the owner can enter.
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  return home;
}

XSession::XSession() {
  int screen = 0;
  // A null name takes the display from the DISPLAY variable. xcb_connect returns an object even
  // when it fails, so the error has to be asked for.
  c_ = xcb_connect(nullptr, &screen);
  if (xcb_connection_has_error(c_)) throw std::runtime_error("no X display for the tests");
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
  // Steps to the screen that the display name selects; the roots come as a list.
  for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
  root_ = it.data->root;
  width_ = it.data->width_in_pixels;
  height_ = it.data->height_in_pixels;
  // XFIXES expects a client to announce its version before other requests, and CursorBlank depends
  // on that. The answer is waited for but not read.
  Freed<xcb_xfixes_query_version_reply_t> v(
      xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 4, 0), nullptr));
}

// Monitors are defined on the server through another client, so closing this connection would not
// remove them. A failure to delete one is ignored.
XSession::~XSession() {
  for (const std::string& m : monitors_) {
    const std::string command = "xrandr --delmonitor " + m + " >/dev/null 2>&1";
    [[maybe_unused]] const int ignored = std::system(command.c_str());
  }
  for (xcb_pixmap_t p : pixmaps_) xcb_free_pixmap(c_, p);
  if (rootPixmap_) xcb_free_pixmap(c_, rootPixmap_);
  xcb_disconnect(c_);
}

// The session keeps the id and frees the pixmap in its destructor, so the caller must not free it.
xcb_pixmap_t XSession::MakePixmap(const Bitmap& picture) {
  const xcb_pixmap_t pixmap = xcb_generate_id(c_);
  xcb_create_pixmap(c_, 24, pixmap, root_, static_cast<std::uint16_t>(picture.Width()),
                    static_cast<std::uint16_t>(picture.Height()));
  const xcb_gcontext_t gc = xcb_generate_id(c_);
  xcb_create_gc(c_, gc, pixmap, 0, nullptr);
  PutImage(c_, pixmap, gc, picture);
  // Requests are handled in order, so the context can go as soon as the drawing has been queued.
  xcb_free_gc(c_, gc);
  pixmaps_.push_back(pixmap);
  Sync();
  return pixmap;
}

void XSession::SetPixmapProperty(xcb_window_t window, const std::string& property, xcb_pixmap_t pixmap) {
  // The 0 asks the server to create the atom if the name is new.
  Freed<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
      c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(property.size()), property.c_str()), nullptr));
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_PIXMAP, 32, 1, &pixmap);
  Sync();
}

void XSession::SetRootPicture(const Bitmap& picture) {
  // The server keeps a window's background pixmap alive for as long as the window uses it, so the
  // old id can go before its replacement is set.
  if (rootPixmap_) xcb_free_pixmap(c_, rootPixmap_);
  rootPixmap_ = xcb_generate_id(c_);
  xcb_create_pixmap(c_, 24, rootPixmap_, root_, static_cast<std::uint16_t>(picture.Width()),
                    static_cast<std::uint16_t>(picture.Height()));
  const xcb_gcontext_t gc = xcb_generate_id(c_);
  xcb_create_gc(c_, gc, rootPixmap_, 0, nullptr);
  PutImage(c_, rootPixmap_, gc, picture);
  xcb_free_gc(c_, gc);
  xcb_change_window_attributes(c_, root_, XCB_CW_BACK_PIXMAP, &rootPixmap_);
  // A new background does not repaint the window by itself. Clearing with width and height 0
  // covers all of it.
  xcb_clear_area(c_, 0, root_, 0, 0, 0, 0);
  Sync();
}

// Returns null when the window is gone or the server refuses the image, as it does for a window
// that is not viewable or lies partly off the screen.
std::unique_ptr<Bitmap> XSession::ReadWindow(xcb_window_t window) {
  auto size = Size(window);
  if (!size) return nullptr;
  Freed<xcb_get_image_reply_t> r(xcb_get_image_reply(
      c_,
      xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, static_cast<std::uint16_t>(size->first),
                    static_cast<std::uint16_t>(size->second), ~0u),
      nullptr));
  if (!r) return nullptr;
  auto out = std::make_unique<Bitmap>(size->first, size->second);
  // Takes the reply as four bytes a pixel without padding between rows. The top byte carries no
  // colour at depth 24 and is masked off, so comparisons do not trip over it.
  const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(r.p));
  for (int y = 0; y < out->Height(); ++y)
    for (int x = 0; x < out->Width(); ++x)
      out->Row(y)[x] = data[static_cast<std::size_t>(y) * out->Width() + x] & 0x00FFFFFFu;
  return out;
}

std::unique_ptr<Bitmap> XSession::Screenshot() { return ReadWindow(root_); }

// The window is created unmapped and stays invisible until Map().
xcb_window_t XSession::CreateWindow(int x, int y, int width, int height, std::uint32_t background) {
  const xcb_window_t w = xcb_generate_id(c_);
  // X reads the values in the order of the mask bits, lowest first: background pixel, then event
  // mask.
  const std::uint32_t values[] = {background, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                    static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                    values);
  Sync();
  return w;
}

// Unlike CreateWindow, this maps the window at once. An input-only window has no pixels, so X
// requires depth 0 and border 0.
xcb_window_t XSession::CreateInputOnlyWindow(int x, int y, int width, int height) {
  const xcb_window_t w = xcb_generate_id(c_);
  xcb_create_window(c_, 0, w, root_, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                    static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_map_window(c_, w);
  Sync();
  return w;
}

// WM_NAME, the property FindByTitle reads, is written in every case. An empty netWmName leaves
// _NET_WM_NAME as it was instead of clearing it.
void XSession::SetTitle(xcb_window_t window, const std::string& wmName, const std::string& netWmName) {
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(wmName.size()), wmName.data());
  if (!netWmName.empty()) {
    auto atom = [&](const char* name) {
      Freed<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
          c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
      return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    };
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        static_cast<std::uint32_t>(netWmName.size()), netWmName.data());
  }
  Sync();
}

void XSession::Destroy(xcb_window_t window) {
  xcb_destroy_window(c_, window);
  Sync();
}
void XSession::Map(xcb_window_t window) {
  xcb_map_window(c_, window);
  Sync();
}
void XSession::Unmap(xcb_window_t window) {
  xcb_unmap_window(c_, window);
  Sync();
}

// Asks the server each time, so the result follows resizes; it is empty when the window no longer
// exists.
std::optional<std::pair<int, int>> XSession::Size(xcb_window_t window) {
  Freed<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
  if (!g) return std::nullopt;
  return std::make_pair(int{g->width}, int{g->height});
}

void XSession::Resize(xcb_window_t window, int width, int height) {
  const std::uint32_t size[] = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  Sync();
}

// A window that is gone also gives false.
bool XSession::OverrideRedirect(xcb_window_t window) {
  Freed<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
  return a && a->override_redirect;
}

// Besides a window this can give 0 for no focus or a failed request, or 1 for focus that follows
// the pointer; HasFocus sorts these out.
xcb_window_t XSession::InputFocus() {
  Freed<xcb_get_input_focus_reply_t> f(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  return f ? f->focus : 0;
}

bool XSession::HasFocus(xcb_window_t window) {
  constexpr xcb_window_t kPointerRoot = 1;  // the focus follows the pointer: no window holds it
  // Climbs from the focused window towards the root, so focus held by a child, at any depth,
  // counts for `window` too.
  for (xcb_window_t w = InputFocus(); w != XCB_NONE && w != kPointerRoot && w != root_;) {
    if (w == window) return true;
    Freed<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr));
    // A window destroyed during the climb ends it with false.
    if (!r) return false;
    w = r->parent;
  }
  return false;
}

// Translates the window's own corner to root coordinates. The position in its geometry would be
// relative to the parent, which may be a window manager's frame.
std::optional<std::pair<int, int>> XSession::RootPosition(xcb_window_t window) {
  Freed<xcb_translate_coordinates_reply_t> t(
      xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, root_, 0, 0), nullptr));
  if (!t) return std::nullopt;
  return std::make_pair(int{t->dst_x}, int{t->dst_y});
}

// Viewable means that the window and all its ancestors are mapped; a mapped window inside an
// unmapped parent gives false.
bool XSession::Viewable(xcb_window_t window) {
  Freed<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
  return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::vector<xcb_window_t> XSession::Children(xcb_window_t window) {
  Freed<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
  if (!r) return {};
  const xcb_window_t* ch = xcb_query_tree_children(r.p);
  // Copies the ids out before the reply holding them is freed. They are direct children, in
  // stacking order from the bottom up.
  return {ch, ch + xcb_query_tree_children_length(r.p)};
}

xcb_window_t XSession::FindByTitle(const std::string& title) {
  // Looks at direct children of the root, so a window put inside a frame by a window manager is
  // not found. The lowest match in the stack wins.
  for (xcb_window_t w : Children(root_)) {
    // The length is in units of four bytes, so up to 1024 bytes of the title are read.
    Freed<xcb_get_property_reply_t> p(
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr));
    // The window may have been destroyed since the list was made.
    if (!p) continue;
    const std::string name(static_cast<const char*>(xcb_get_property_value(p.p)),
                           static_cast<std::size_t>(xcb_get_property_value_length(p.p)));
    if (name == title) return w;
  }
  return 0;
}

// `count` must be at least 1, as the width is divided by it.
bool XSession::SplitIntoMonitors(int count) {
  // Through the xrandr tool: xcb's request for this trips over its own padding.
  const int w = width_ / count;
  for (int i = 0; i < count; ++i) {
    const std::string name = "TOLVANE-TEST-" + std::to_string(i);
    // The last monitor takes the remainder: a width of 1000 in three gives 333, 333 and 334.
    const int mw = i == count - 1 ? width_ - i * w : w;
    // The form is width/mm x height/mm + x + y, with a quarter of the pixel count as millimetres.
    // The first monitor takes the output called "screen", the others have none.
    const std::string command = "xrandr --setmonitor " + name + " " + std::to_string(mw) + "/" +
                                std::to_string(mw / 4) + "x" + std::to_string(height_) + "/" +
                                std::to_string(height_ / 4) + "+" + std::to_string(i * w) + "+0 " +
                                (i == 0 ? "screen" : "none") + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    // Recorded one by one, so the destructor removes those already made if a later one fails.
    monitors_.push_back(name);
  }
  Sync();
  return true;
}

void XSession::MovePointer(int x, int y) {
  // For motion a detail of 0 means absolute coordinates, here relative to the root.
  xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), 0);
  Sync();
}

// The click lands wherever the pointer is, so MovePointer comes first when the place matters.
void XSession::Click(int button) {
  const auto b = static_cast<std::uint8_t>(button);
  xcb_test_fake_input(c_, XCB_BUTTON_PRESS, b, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, b, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  Sync();
}

// The modifier goes down first and comes up last, so it is held for the whole stroke. A modifier
// of 0 means none; X keycodes start at 8.
void XSession::Key(std::uint8_t keycode, std::uint8_t modifier) {
  if (modifier) xcb_test_fake_input(c_, XCB_KEY_PRESS, modifier, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c_, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c_, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  if (modifier) xcb_test_fake_input(c_, XCB_KEY_RELEASE, modifier, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  Sync();
}

// No modifier is worked out from the keysym: KeycodeFor finds the same key for a and A, so a
// capital needs Shift passed along.
void XSession::Type(std::uint32_t keysym, std::uint32_t modifierKeysym) {
  Key(KeycodeFor(keysym), modifierKeysym ? KeycodeFor(modifierKeysym) : 0);
}

std::uint8_t XSession::KeycodeFor(std::uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(c_);
  const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
  Freed<xcb_get_keyboard_mapping_reply_t> m(xcb_get_keyboard_mapping_reply(
      c_, xcb_get_keyboard_mapping(c_, static_cast<xcb_keycode_t>(first), static_cast<std::uint8_t>(count)), nullptr));
  if (!m) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(m.p);
  // The table has keysyms_per_keycode entries for each key. With 7 a key and a first keycode of 8,
  // entry 15 belongs to k = 2, keycode 10. A keysym on no key gives 0.
  for (int k = 0; k < count; ++k)
    for (int i = 0; i < m->keysyms_per_keycode; ++i)
      if (syms[k * m->keysyms_per_keycode + i] == keysym) return static_cast<std::uint8_t>(first + k);
  return 0;
}

bool XSession::CursorBlank() {
  Freed<xcb_xfixes_get_cursor_image_reply_t> r(
      xcb_xfixes_get_cursor_image_reply(c_, xcb_xfixes_get_cursor_image(c_), nullptr));
  if (!r) return false;
  const std::uint32_t* px = xcb_xfixes_get_cursor_image_cursor_image(r.p);
  const int n = xcb_xfixes_get_cursor_image_cursor_image_length(r.p);
  // The pixels are ARGB, so a single one with a nonzero top byte makes the cursor visible. A
  // failed request counts as not blank.
  for (int i = 0; i < n; ++i)
    if (px[i] >> 24) return false;
  return true;
}

// The server answers a connection's requests in order, so the reply to this harmless query proves
// that the earlier ones were handled. It says nothing about whether other clients have reacted.
void XSession::Sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last try catches a condition that came true during the final sleep. It also means that a
  // limit of 0 still tests once, which Child::Running relies on.
  return ready();
}

Child::Child(const std::vector<std::string>& args, const std::map<std::string, std::optional<std::string>>& env) {
  char templ[] = "/tmp/tolvane-qt-stderr-XXXXXX";
  // mkstemp replaces the X's in place with a unique ending, so the path is copied after the call.
  const int fd = mkstemp(templ);
  errPath_ = templ;
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    const auto eq = kv.find('=');
    // Splits at the first equals sign, since a value may contain more of them.
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // An entry with a value adds or replaces a variable; one without a value removes it from what
  // the child inherits.
  for (const auto& [k, v] : env) {
    if (v) vars[k] = *v;
    else vars.erase(k);
  }
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : vars) envStrings.push_back(k + "=" + v);
  // These hold pointers into envStrings and argStrings, which must not change from here until the
  // spawn. Both lists have to end in a null pointer.
  std::vector<char*> envp, argv;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings = args;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Error output goes to the file and input reads as empty; standard output stays shared with the
  // test.
  posix_spawn_file_actions_adddup2(&actions, fd, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // argv[0] is used as a path, with no search through PATH, so `args` needs at least that entry.
  // After a failure pid_ is -1, and the other methods treat the child as not running.
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(fd);
}

// Waits after the kill so that the process is reaped and does not linger as a zombie.
Child::~Child() {
  if (Running()) {
    kill(pid_, SIGKILL);
    Wait(std::chrono::seconds(5));
  }
  unlink(errPath_.c_str());
}

std::optional<int> Child::Wait(std::chrono::milliseconds limit) {
  // A process can be reaped once only, so the stored status answers later calls. It stays empty
  // for a child that never started.
  if (status_ || pid_ < 0) return status_;
  WaitFor(
      [&] {
        // WNOHANG returns 0 while the child runs, leaving the status empty and the polling going.
        // Death by a signal is reported as shells do it: SIGKILL, 9, gives 137.
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) == pid_)
          status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status_.has_value();
      },
      limit);
  return status_;
}

// Not a pure query: the single poll also collects the exit status if the child has just ended.
bool Child::Running() { return pid_ > 0 && !Wait(std::chrono::milliseconds(0)); }

void Child::Signal(int signal) {
  // Once a child has been reaped its id may go to another process, so the check comes first.
  if (Running()) kill(pid_, signal);
}

// Opens the file afresh, so it can be called while the child is still writing.
std::string Child::Stderr() const {
  std::ifstream in(errPath_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int CountDiffering(const Bitmap& a, const Bitmap& b) {
  int n = 0;
  // Compares the area both pictures share; a difference in size adds nothing to the count.
  for (int y = 0; y < std::min(a.Height(), b.Height()); ++y)
    for (int x = 0; x < std::min(a.Width(), b.Width()); ++x)
      if (RgbOf(a.At(x, y)) != RgbOf(b.At(x, y))) ++n;
  return n;
}

// Reads the window about every 40 ms and records the size of what changed between one reading and
// the next. It ends after `count` steps, after 30 seconds, or when the window can no longer be
// read.
std::vector<int> StepsOfChange(XSession& x, xcb_window_t window, Rect area, std::size_t count) {
  std::vector<int> steps;
  auto before = x.ReadWindow(window);
  // An empty area stands for the whole window.
  if (before && area.Empty()) area = {0, 0, before->Width(), before->Height()};
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (before && steps.size() < count && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    auto after = x.ReadWindow(window);
    if (!after) break;
    const Rect r = area.Intersected({0, 0, after->Width(), after->Height()});
    // The box starts inside out, so the first differing pixel sets all four sides, and x1 stays at
    // -1 if nothing changed.
    int x0 = r.right, y0 = r.bottom, x1 = -1, y1 = -1;
    for (int y = r.top; y < r.bottom; ++y)
      for (int xx = r.left; xx < r.right; ++xx)
        if (RgbOf(after->At(xx, y)) != RgbOf(before->At(xx, y)))
          x0 = std::min(x0, xx), y0 = std::min(y0, y), x1 = std::max(x1, xx), y1 = std::max(y1, y);
    // A utensil that reaches the edge is partly outside and shows less than its size.
    const bool inside = x1 >= 0 && x0 > r.left && y0 > r.top && x1 < r.right - 1 && y1 < r.bottom - 1;
    // The shorter side of the box counts: changes in columns 10 to 29 and rows 5 to 14 give
    // min(20, 10) = 10.
    if (inside) steps.push_back(std::min(x1 - x0 + 1, y1 - y0 + 1));
    before = std::move(after);
  }
  return steps;
}

int LargestStepOfChange(XSession& x, xcb_window_t window, Rect area) {
  const std::vector<int> steps = StepsOfChange(x, window, area);
  return steps.empty() ? 0 : *std::max_element(steps.begin(), steps.end());
}

// Takes the middle one of up to 36 steps, so a few odd readings hardly matter. With an even number
// it is the upper of the two middle values: 3, 9, 5, 7 gives 7. No steps give 0.
int TypicalStepOfChange(XSession& x, xcb_window_t window, Rect area) {
  std::vector<int> steps = StepsOfChange(x, window, area, 36);
  if (steps.empty()) return 0;
  std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
  return steps[steps.size() / 2];
}

xcb_window_t WaitForSaverWindow(XSession& x) {
  xcb_window_t w = 0;
  const bool up = WaitFor([&] {
    // Searched again at every poll, because the window may appear, or be replaced, at any time.
    // Being found is not enough: it must be viewable as well, or the result is 0.
    w = x.FindByTitle("Tolvane Screen Saver");
    return w != 0 && x.Viewable(w);
  });
  return up ? w : 0;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ProgramPath() { return TOLVANE_LINUX_PROGRAM; }
std::string LinuxProgramPath() { return TOLVANE_LINUX_PROGRAM; }

// The same size and seed give the same picture, so a test can build it again to compare. x ^ y
// differs between direct neighbours in a row or column, so a shift by one pixel shows.
std::unique_ptr<Bitmap> TestPicture(int width, int height, unsigned seed) {
  auto b = std::make_unique<Bitmap>(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned v = (static_cast<unsigned>(x) * 2654435761u) ^ (static_cast<unsigned>(y) * 40503u) ^ seed;
      b->Row(y)[x] = MakePixel(static_cast<std::uint8_t>(v >> 3), static_cast<std::uint8_t>(x ^ y),
                               static_cast<std::uint8_t>((x + 3 * y) ^ (v >> 11)));
    }
  return b;
}

}  // namespace tolvane::x_testing
