/*
 * Runs the saver's animation inside an X window it did not create, or on the root. The arguments
 * and xscreensaver's variable become one request, whose target is watched before a picture is
 * chosen for the whole run. The animation then runs in rounds, each with a hidden form whose
 * picture box is re-parented into the target. A new target size starts another round; a signal, or
 * the target's end, finishes the run. The end signal and its pipe are process-wide, since a signal
 * handler can reach nothing else.
 */
#include "platform/qt/xscreensaver_hack.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <random>

#include "platform/linux/image_file_pick.h"
#include "platform/qt/qt_platform.h"
#include "platform/linux/xscreensaver_prefs.h"
#include "platform/record/image_io.h"

namespace tolvane::platform::qt {

namespace {

int endPipe[2] = {-1, -1};
// Zero until a signal comes, then never cleared, so a signal that falls between two rounds still
// stops the next one.
volatile std::sig_atomic_t endSignal = 0;

// Restricted to what a signal handler may do: a store and a `write`. The flag is set before the
// byte, so code woken by the pipe already sees it. The pipe does not block; when it is full the
// byte is lost, but those waiting in it wake the loop anyway.
void OnEndSignal(int sig) {
  endSignal = sig;
  const char byte = 1;
  [[maybe_unused]] const auto written = write(endPipe[1], &byte, 1);
}

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// SIGTERM and SIGINT, turned into a call from the event loop.
class EndSignals {
 public:
  // The pipe and its notifier come before the handlers, so a handler has somewhere to write. If
  // the pipe cannot be made, both signals keep the action they had.
  EndSignals() {
    if (pipe2(endPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(endPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
      char drain[16];
      // Emptied whole, because the notifier fires again while bytes remain. On the empty pipe
      // `read` returns -1 instead of blocking, which ends the loop.
      while (read(endPipe[0], drain, sizeof drain) > 0) {
      }
      if (onSignal) onSignal();
    });
    struct sigaction sa {};
    sa.sa_handler = OnEndSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
  }
  // Set only while a round runs. Outside one it is empty, and `endSignal` alone carries the news.
  std::function<void()> onSignal;

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

// The pixmap xscreensaver keeps of the desktop, on its window or else on the root.
xcb_pixmap_t ScreenshotPixmap(x11::X11& x, xcb_window_t window) {
  const xcb_atom_t atom = x.Atom("_SCREENSAVER_SCREENSHOT");
  for (xcb_window_t w : {window, x.Root()}) {
    if (w == 0) continue;
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        x.Connection(), xcb_get_property(x.Connection(), 0, w, atom, XCB_ATOM_PIXMAP, 0, 1), &error);
    xcb_pixmap_t pixmap = 0;
    // A property of another type comes back with no value bytes, so the length check rejects it as
    // well as a missing one.
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
      pixmap = *static_cast<const xcb_pixmap_t*>(xcb_get_property_value(r));
    std::free(r);
    std::free(error);
    if (pixmap != 0) return pixmap;
  }
  return 0;
}

// A server-side copy of the screen as it shows now.
xcb_pixmap_t SnapshotOfRoot(x11::X11& x) {
  xcb_connection_t* c = x.Connection();
  const x11::XGeometry size = x.RootSize();
  const xcb_screen_t* screen = nullptr;
  // The pixmap must have the root's depth for the copy to be valid, and only the screen record
  // holds that depth.
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem > 0; xcb_screen_next(&it))
    if (it.data->root == x.Root()) screen = it.data;
  if (!screen || size.width <= 0 || size.height <= 0) return 0;
  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  xcb_create_pixmap(c, screen->root_depth, pixmap, x.Root(), static_cast<std::uint16_t>(size.width),
                    static_cast<std::uint16_t>(size.height));
  const xcb_gcontext_t gc = xcb_generate_id(c);
  // By default a copy from the root leaves out whatever its child windows cover; this mode takes
  // their contents too.
  const std::uint32_t includeInferiors = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
  xcb_create_gc(c, gc, pixmap, XCB_GC_SUBWINDOW_MODE, &includeInferiors);
  xcb_copy_area(c, x.Root(), pixmap, gc, 0, 0, 0, 0, static_cast<std::uint16_t>(size.width),
                static_cast<std::uint16_t>(size.height));
  xcb_free_gc(c, gc);
  xcb_flush(c);
  return pixmap;
}

void ReportLine(const std::string& line) { std::cerr << line << std::endl; }

float Draw(std::mt19937& random) { return std::uniform_real_distribution<float>(0.0f, 1.0f)(random); }

// A random picture file of the user's, fitted to the screen; false when none could be used.
bool UseRandomFile(QtPlatform& qt, const std::string& directory, std::mt19937& random) {
  const auto file = xss::PickImageFile(directory, Draw(random));
  if (!file) {
    ReportLine("tolvane: no picture found in " + directory);
    return false;
  }
  try {
    const auto picture = record::LoadImage(*file);
    const x11::XGeometry screen = qt.x11().RootSize();
    // Fitted to the root and not to the target, because the desktop picture stands for the whole
    // screen.
    qt.SetDesktopPicture(record::ScaleToCover(*picture, screen.width, screen.height));
    return true;
  } catch (const std::exception& e) {
    ReportLine(std::string("tolvane: ") + e.what());
    return false;
  }
}

// Chooses the run's picture and hands it to the platform. Returns a pixmap of our own to free
// at the end, when one was made.
xcb_pixmap_t ChoosePicture(QtPlatform& qt, xcb_window_t target, const x11::XGeometry& size) {
  x11::X11& x = qt.x11();
  std::mt19937 random(std::random_device{}());
  const xss::ImageSettings settings = xss::LoadImageSettings(xss::HomeDirectory(), xss::FindSystemAppDefaults(), ReportLine);
  switch (xss::ChoosePictureSource(settings, size.width, size.height, Draw(random))) {
    case xss::PictureSource::Desktop:
      if (const xcb_pixmap_t screenshot = ScreenshotPixmap(x, target)) {
        // This pixmap belongs to xscreensaver, so 0 is returned and the run's end does not free
        // it.
        qt.SetDesktopSource(screenshot);
        return 0;
      }
      if (target == x.Root()) {
        // Drawing on the real root: the desktop is what shows now, kept before we cover it.
        const xcb_pixmap_t own = SnapshotOfRoot(x);
        qt.SetDesktopSource(own);
        return own;
      }
      break;
    case xss::PictureSource::File:
      if (UseRandomFile(qt, settings.imageDirectory, random)) return 0;
      break;
    case xss::PictureSource::Sample:
      break;
  }
  // Reached for the sample itself, when no picture file could be used, and when a target other
  // than the root has no screenshot.
  qt.UseSampleDesktop(true);
  return 0;
}

std::vector<x11::XGeometry> MonitorSizes() {
  std::vector<x11::XGeometry> monitors;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect g = s->geometry();
    const qreal k = s->devicePixelRatio();
    monitors.push_back({0, 0, static_cast<int>(g.width() * k + 0.5), static_cast<int>(g.height() * k + 0.5)});
  }
  return monitors;
}

// The hidden window that lends its picture box to the hack's window.
struct HackEvents final : FormEvents {};

enum class RoundEnd { Over, Resized };

// One animation at one size of the target; over when the target or the run ends, resized when
// the target took another size meanwhile.
RoundEnd RunRound(QtPlatform& qt, xcb_window_t target, const x11::XGeometry& size, EndSignals& ends,
                  const UtensilTable& utensils) {
  x11::X11& x = qt.x11();
  const bool onRealRoot = target == x.Root();
  // Declared before the form, which keeps a reference to it, and so destroyed after it.
  HackEvents events;
  std::unique_ptr<Form> form = qt.CreateForm(FormKind::Hidden, events);
  form->SetCaption("Tolvane Hack");
  PictureBox& pic = form->AddPictureBox();
  const auto canvas = static_cast<xcb_window_t>(pic.hwnd());
  // Sized before the re-parenting, which carries the geometry over. 800 pixels are passed as 12000
  // twips.
  pic.Move(0, 0, static_cast<float>(size.width) * QtPlatform::kTwipsPerPixel,
           static_cast<float>(size.height) * QtPlatform::kTwipsPerPixel);
  // As a child of the root the canvas is a top-level window; this keeps the window manager from
  // framing or placing it.
  if (onRealRoot) x.SetOverrideRedirect(canvas);
  qt.SetParent(pic.hwnd(), static_cast<Hwnd>(target));
  // The target may have gone at any step so far: then the picture box is not its child.
  if (x.Parent(canvas) != std::optional<xcb_window_t>(target) || !qt.IsWindow(static_cast<Hwnd>(target))) {
    form->RequestUnload();
    qt.DoEvents();
    return RoundEnd::Over;
  }
  if (onRealRoot) x.PutUnderWindows(canvas);

  // A posted unload may still be queued when the round is over. It shares this flag, and finds it
  // false instead of using a form that is finished with.
  auto live = std::make_shared<bool>(true);
  Form* f = form.get();
  auto end = [&qt, live, f] {
    qt.PostToQueue([live, f] {
      if (*live) f->RequestUnload();
    });
  };
  bool resized = false;
  qt.onForeignConfigure = [&](xcb_window_t w, int width, int height) {
    // Moves also arrive as configure events, so only a changed size counts, and only the first one
    // posts an unload.
    if (w != target || resized || (width == size.width && height == size.height)) return;
    resized = true;
    end();
  };
  ends.onSignal = end;
  if (const auto now = x.Geometry(target); now && (now->width != size.width || now->height != size.height)) {
    resized = true;  // changed before we listened
    end();
  }
  const bool preview = !onRealRoot && IsPreviewWindow(size.width, size.height, MonitorSizes());
  // A signal that came before `ends.onSignal` was set has posted no unload, so the animation must
  // not start.
  if (!endSignal)
    RunAnimation(qt.platform(), pic, preview ? PreviewScale(qt.platform()) : FullScreenScale(qt.platform()), utensils);
  // Both callbacks hold on to this round's form, and this one also refers to its locals, so they
  // go before the function returns.
  qt.onForeignConfigure = nullptr;
  ends.onSignal = nullptr;
  *live = false;
  form->RequestUnload();
  qt.DoEvents();
  // A signal outranks a resize, or the caller would begin another round.
  return resized && !endSignal ? RoundEnd::Resized : RoundEnd::Over;
}

}  // namespace

std::optional<xcb_window_t> ParseWindowId(const std::string& raw) {
  const std::string text = Trim(raw);
  if (text.empty()) return std::nullopt;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  // Eight hex digits reach 0xFFFFFFFF and ten decimal ones 9999999999, so the conversion cannot
  // overflow; the range check below rejects what exceeds 32 bits.
  if (digits.empty() || digits.size() > (hex ? 8u : 10u)) return std::nullopt;
  // `strtoull` would accept a sign or stop quietly at a stray letter, so each character is checked
  // first. A bare "0x" is taken as decimal and fails here on the x.
  const bool ok = std::all_of(digits.begin(), digits.end(), [hex](char c) {
    return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
  if (!ok) return std::nullopt;
  const unsigned long long value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
  if (value == 0 || value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<xcb_window_t>(value);
}

// Empty means that this is no hack run; a request with `error` set means that one was asked for
// wrongly. With the variable at "0x1f", no arguments give window 31, while "/s" alone gives empty.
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
  // A window id among the arguments wins, and the variable is then not even parsed. `--root` does
  // not win: the variable's window still becomes the target.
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

bool IsPreviewWindow(int width, int height, const std::vector<x11::XGeometry>& monitors) {
  if (monitors.empty()) return false;
  // Width and height are minimised apart: 2560 x 1440 beside 1080 x 1920 gives 1080 x 1440, which
  // is neither monitor.
  int smallestWidth = monitors.front().width, smallestHeight = monitors.front().height;
  for (const x11::XGeometry& m : monitors) {
    smallestWidth = std::min(smallestWidth, m.width);
    smallestHeight = std::min(smallestHeight, m.height);
  }
  // Scale 3 is the nearer of 1 and 3 (geometrically) below a ratio of 1/sqrt(3), in integers.
  auto within = [](long long side, long long monitor) { return 3 * side * side <= monitor * monitor; };
  // Both sides must pass. On 1920 x 1080 the largest preview is 1108 x 623: 3 * 1108 * 1108 is
  // 3682992, within 3686400, and 1109 gives 3689643.
  return within(width, smallestWidth) && within(height, smallestHeight);
}

// `RunHack` returns 0 after a signal too, so this is how a caller learns which one ended the run;
// 0 means none.
int HackEndSignal() { return endSignal; }

int RunHack(QtPlatform& qt, const HackRequest& request, const UtensilTable& utensils) {
  if (!request.error.empty()) {
    qt.ReportError(request.error);
    return 2;
  }
  EndSignals ends;
  x11::X11& x = qt.x11();
  const xcb_window_t target = request.window != 0 ? request.window : x.Root();
  // Watched before anything else: from then on the window's end arrives as an event, whatever
  // step of the start-up it falls in.
  if (!x.WatchDestroy(target) || !qt.IsWindow(static_cast<Hwnd>(target))) {
    qt.ReportError("tolvane: window " + std::to_string(target) + " for the hack does not exist");
    return 2;
  }
  const auto first = x.Geometry(target);
  if (!first) return 0;  // gone just now
  // Chosen once, before a canvas covers the target, and kept for the rounds that follow a resize.
  const xcb_pixmap_t ownPicture = ChoosePicture(qt, target, *first);
  x11::XGeometry size = *first;
  while (!endSignal && qt.IsWindow(static_cast<Hwnd>(target))) {
    if (RunRound(qt, target, size, ends, utensils) != RoundEnd::Resized) break;
    // Asked anew, since the target may have changed size again after the event that ended the
    // round.
    const auto now = x.Geometry(target);
    if (!now) break;
    size = *now;
  }
  // Freed only after the last round, because each round may draw its desktop from it.
  if (ownPicture != 0) xcb_free_pixmap(x.Connection(), ownPicture);
  xcb_flush(x.Connection());
  return 0;
}

}  // namespace tolvane::platform::qt
