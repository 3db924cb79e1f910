#include "platform/qt/xscreensaver_hack.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "platform/qt/qt_platform.h"

namespace tolvane::platform::qt {

namespace {

int termPipe[2] = {-1, -1};

void OnTerm(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = write(termPipe[1], &byte, 1);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The pixmap xscreensaver keeps of the desktop, on its window or else on the root.
xcb_pixmap_t ScreenshotPixmap(X11& x, xcb_window_t window) {
  const xcb_atom_t atom = x.Atom("_SCREENSAVER_SCREENSHOT");
  for (xcb_window_t w : {window, x.Root()}) {
    if (w == 0) continue;
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        x.Connection(), xcb_get_property(x.Connection(), 0, w, atom, XCB_ATOM_PIXMAP, 0, 1), &error);
    xcb_pixmap_t pixmap = 0;
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
      pixmap = *static_cast<const xcb_pixmap_t*>(xcb_get_property_value(r));
    std::free(r);
    std::free(error);
    if (pixmap != 0) return pixmap;
  }
  return 0;
}

// A server-side copy of the screen as it shows now.
xcb_pixmap_t SnapshotOfRoot(X11& x) {
  xcb_connection_t* c = x.Connection();
  const XGeometry size = x.RootSize();
  const xcb_screen_t* screen = nullptr;
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem > 0; xcb_screen_next(&it))
    if (it.data->root == x.Root()) screen = it.data;
  if (!screen || size.width <= 0 || size.height <= 0) return 0;
  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  xcb_create_pixmap(c, screen->root_depth, pixmap, x.Root(), static_cast<std::uint16_t>(size.width),
                    static_cast<std::uint16_t>(size.height));
  const xcb_gcontext_t gc = xcb_generate_id(c);
  const std::uint32_t includeInferiors = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
  xcb_create_gc(c, gc, pixmap, XCB_GC_SUBWINDOW_MODE, &includeInferiors);
  xcb_copy_area(c, x.Root(), pixmap, gc, 0, 0, 0, 0, static_cast<std::uint16_t>(size.width),
                static_cast<std::uint16_t>(size.height));
  xcb_free_gc(c, gc);
  xcb_flush(c);
  return pixmap;
}

std::filesystem::path UserXscreensaverFile() {
  const char* home = std::getenv("HOME");
  return home && *home ? std::filesystem::path(home) / ".xscreensaver" : std::filesystem::path();
}

// The hidden window that lends its picture box to the hack's window.
struct HackEvents final : FormEvents {};

}  // namespace

std::optional<xcb_window_t> ParseWindowId(const std::string& raw) {
  const std::string text = Trim(raw);
  if (text.empty()) return std::nullopt;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.size() > (hex ? 8u : 10u)) return std::nullopt;
  const bool ok = std::all_of(digits.begin(), digits.end(), [hex](char c) {
    return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
  if (!ok) return std::nullopt;
  const unsigned long long value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
  if (value == 0 || value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<xcb_window_t>(value);
}

std::optional<HackRequest> HackRequestFrom(const std::vector<std::string>& args, const char* xscreensaverWindow) {
  HackRequest request;
  bool asked = false, ownSwitch = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--root" || a == "-root") {
      request.root = asked = true;
    } else if (a == "--window-id" || a == "-window-id") {
      asked = true;
      const auto id = i + 1 < args.size() ? ParseWindowId(args[i + 1]) : std::nullopt;
      if (!id) {
        request.error = "tolvane: " + a + " needs a window id in hex (0x...) or decimal";
        return request;
      }
      request.window = *id;
      ++i;
    } else if (!a.empty() && a[0] == '/') {
      ownSwitch = true;
    }
  }
  const bool variable = xscreensaverWindow && *xscreensaverWindow;
  if (!asked && (!variable || ownSwitch)) return std::nullopt;
  if (request.window == 0 && variable) {
    const auto id = ParseWindowId(xscreensaverWindow);
    if (!id) {
      request.error = std::string("tolvane: XSCREENSAVER_WINDOW is not a window id: \"") + xscreensaverWindow + "\"";
      return request;
    }
    request.window = *id;
  }
  if (request.window == 0) request.root = true;
  return request;
}

bool GrabDesktopImages(const std::filesystem::path& settingsFile) {
  std::ifstream in(settingsFile);
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos || Lower(Trim(line.substr(0, colon))) != "grabdesktopimages") continue;
    const std::string value = Lower(Trim(line.substr(colon + 1)));
    return !(value == "false" || value == "off" || value == "no" || value == "0");
  }
  return true;
}

int RunHack(QtPlatform& qt, const HackRequest& request, const UtensilTable& utensils) {
  if (!request.error.empty()) {
    qt.ReportError(request.error);
    return 2;
  }
  X11& x = qt.x11();
  const xcb_window_t target = request.window != 0 ? request.window : x.Root();
  if (!qt.IsWindow(static_cast<Hwnd>(target))) {
    qt.ReportError("tolvane: window " + std::to_string(target) + " for the hack does not exist");
    return 2;
  }
  const bool grab = GrabDesktopImages(UserXscreensaverFile());
  const xcb_pixmap_t screenshot = ScreenshotPixmap(x, target);
  xcb_pixmap_t ownPicture = 0;
  if (grab && screenshot != 0) {
    qt.SetDesktopSource(screenshot);
  } else if (grab && target == x.Root()) {
    // Drawing on the real root: the desktop is what shows now, kept before our window covers it.
    ownPicture = SnapshotOfRoot(x);
    qt.SetDesktopSource(ownPicture);
  } else {
    qt.UseSampleDesktop(true);
  }

  HackEvents events;
  std::unique_ptr<Form> form = qt.CreateForm(FormKind::Hidden, events);
  form->SetCaption("Tolvane Hack");
  PictureBox& pic = form->AddPictureBox();
  ClientRect rect;
  qt.GetClientRect(static_cast<Hwnd>(target), rect);
  pic.Move(0, 0, static_cast<float>(rect.right) * QtPlatform::kTwipsPerPixel,
           static_cast<float>(rect.bottom) * QtPlatform::kTwipsPerPixel);
  qt.SetParent(pic.hwnd(), static_cast<Hwnd>(target));

  // SIGTERM ends the run like the window's end: the canvas goes, the animation returns.
  std::unique_ptr<QSocketNotifier> term;
  if (pipe2(termPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    term = std::make_unique<QSocketNotifier>(termPipe[0], QSocketNotifier::Read);
    Form* f = form.get();
    QObject::connect(term.get(), &QSocketNotifier::activated, [&qt, f] {
      qt.PostToQueue([f] { f->RequestUnload(); });
    });
    signal(SIGTERM, OnTerm);
  }
  RunAnimation(qt.platform(), pic, FullScreenScale(qt.platform()), utensils);
  form->RequestUnload();
  qt.DoEvents();
  if (ownPicture != 0) xcb_free_pixmap(x.Connection(), ownPicture);
  return 0;
}

}  // namespace tolvane::platform::qt
