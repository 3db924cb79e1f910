#include "platform/xcb/xscreensaver_hack.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <xcb/randr.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <random>

#include "platform/common/shown_text.h"
#include "platform/linux/fallback_picture.h"
#include "platform/linux/hack_picture.h"
#include "platform/linux/preview_rule.h"
#include "platform/linux/xscreensaver_prefs.h"
#include "platform/media/image_io.h"
#include "platform/xcb/xcb_platform.h"
#include "platform/x11/xcb_reply.h"

namespace tolvane::platform::xcb {

namespace {

int endPipe[2] = {-1, -1};
volatile std::sig_atomic_t endSignal = 0;

void OnEndSignal(int sig) {
  endSignal = sig;
  const char byte = 1;
  [[maybe_unused]] const auto written = write(endPipe[1], &byte, 1);
}

// SIGTERM and SIGINT, turned into a call from the event loop.
class EndSignals {
 public:
  explicit EndSignals(XcbPlatform& p) : p_(p) {
    if (pipe2(endPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    p.WatchDescriptor(endPipe[0], [this] {
      char drain[16];
      while (read(endPipe[0], drain, sizeof drain) > 0) {
      }
      if (onSignal) onSignal();
    });
    struct sigaction sa {};
    sa.sa_handler = OnEndSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    media::StopDecodingWhen(&endSignal);  // a picture being read ends with the hack
  }
  ~EndSignals() { p_.WatchDescriptor(-1, nullptr); }
  std::function<void()> onSignal;

 private:
  XcbPlatform& p_;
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

// Whether the window is mapped with all its ancestors, so that it covers what lies under it.
bool Viewable(x11::X11& x, xcb_window_t window) {
  x11::Reply<xcb_get_window_attributes_reply_t> r(xcb_get_window_attributes_reply(
      x.Connection(), xcb_get_window_attributes(x.Connection(), window), x11::ErrorSink()));
  return !r || r->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::string Home() {
  const char* home = std::getenv("HOME");
  return home ? home : "";
}

void ReportLine(const std::string& line) { std::cerr << ShownText(line) << std::endl; }

float Draw(std::mt19937& random) { return std::uniform_real_distribution<float>(0.0f, 1.0f)(random); }

// A random picture file of the user's, fitted to the screen; its name, or empty with the reason
// in `failure` when none could be used.
std::string UseRandomFile(XcbPlatform& p, const std::string& directory, std::mt19937& random, std::string& failure) {
  const x11::XGeometry screen = p.x11().RootSize();
  std::string chosen;
  auto picture = RandomPictureFrom(directory, Draw(random), screen.width, screen.height, chosen,
                                   [&failure](const std::string& line) { failure = line.substr(line.find(' ') + 1); });
  if (!picture) {
    if (chosen.empty()) failure = "no picture was found in " + directory;
    return {};
  }
  p.SetDesktopPicture(std::move(picture));
  return chosen;
}

// Chooses the run's picture and hands it to the platform, with one line on standard error where
// it is not the desktop. Returns a pixmap of our own to free at the end, when one was made.
xcb_pixmap_t ChoosePicture(XcbPlatform& p, xcb_window_t target, const x11::XGeometry& size) {
  x11::X11& x = p.x11();
  std::mt19937 random(std::random_device{}());
  const xss::ImageSettings settings = xss::LoadImageSettings(Home(), hack::SystemAppDefaults(), ReportLine);
  const xcb_pixmap_t screenshot = ScreenshotPixmap(x, target);
  const xss::HackWindowFacts window{screenshot != 0, target == x.Root(), Viewable(x, target), x11::HexId(target)};
  const xss::HackPicturePlan plan =
      xss::PlanHackPicture(settings, xss::ChoosePictureSource(settings, size.width, size.height, Draw(random)), window);
  std::string why = plan.why;
  switch (plan.picture) {
    case xss::HackPicture::SavedDesktop:
      p.SetDesktopSource(screenshot);
      return 0;
    case xss::HackPicture::ScreenNow: {
      // The desktop is what shows now, kept before we cover it.
      if (!why.empty()) ReportLine(xss::PictureLine(why, "the desktop as it shows now"));
      const xcb_pixmap_t own = SnapshotOfRoot(x);
      p.SetDesktopSource(own);
      return own;
    }
    case xss::HackPicture::File: {
      std::string failure;
      if (const std::string file = UseRandomFile(p, settings.imageDirectory, random, failure); !file.empty()) {
        ReportLine(xss::PictureLine(why, file));
        return 0;
      }
      why += ", but " + failure;
      break;
    }
    case xss::HackPicture::Sample:
      break;
  }
  ReportLine(xss::PictureLine(why, "the sample desktop"));
  p.UseSampleDesktop(true);
  return 0;
}

// The monitors in device pixels on the root (RandR 1.5); the root alone where the server
// cannot tell.
std::vector<xss::ScreenArea> Monitors(x11::X11& x) {
  xcb_connection_t* c = x.Connection();
  std::vector<xss::ScreenArea> monitors;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
  if (ext && ext->present) {
    x11::Reply<xcb_randr_get_monitors_reply_t> r(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, x.Root(), 1), x11::ErrorSink()));
    for (auto it = r ? xcb_randr_get_monitors_monitors_iterator(r.get()) : xcb_randr_monitor_info_iterator_t{};
         r && it.rem > 0; xcb_randr_monitor_info_next(&it))
      monitors.push_back({it.data->x, it.data->y, it.data->width, it.data->height});
  }
  if (monitors.empty()) monitors.push_back({0, 0, x.RootSize().width, x.RootSize().height});
  return monitors;
}

bool IsPreview(x11::X11& x, xcb_window_t target, const x11::XGeometry& size) {
  const auto place = x.RootRect(target);
  // A place that cannot be read lies on no monitor: the rule compares the size alone.
  const xss::ScreenArea window = place ? xss::ScreenArea{place->x, place->y, size.width, size.height}
                                       : xss::ScreenArea{-size.width, -size.height, size.width, size.height};
  return xss::IsPreviewWindow(window, Monitors(x));
}

// The hidden window that lends its picture box to the hack's window.
struct HackEvents final : FormEvents {};

enum class RoundEnd { Over, Resized };

// One animation at one size of the target; over when the target or the run ends, resized when
// the target took another size meanwhile.
RoundEnd RunRound(XcbPlatform& p, xcb_window_t target, const x11::XGeometry& size, EndSignals& ends,
                  const UtensilTable& utensils) {
  x11::X11& x = p.x11();
  const bool onRealRoot = target == x.Root();
  HackEvents events;
  std::unique_ptr<Form> form = p.CreateForm(FormKind::Hidden, events);
  form->SetCaption("Tolvane Hack");
  PictureBox& pic = form->AddPictureBox();
  const auto canvas = static_cast<xcb_window_t>(pic.hwnd());
  pic.Move(0, 0, static_cast<float>(size.width) * XcbPlatform::kTwipsPerPixel,
           static_cast<float>(size.height) * XcbPlatform::kTwipsPerPixel);
  if (onRealRoot) x.SetOverrideRedirect(canvas);
  p.SetParent(pic.hwnd(), static_cast<Hwnd>(target));
  // The target may have gone at any step so far: then the picture box is not its child.
  if (x.Parent(canvas) != std::optional<xcb_window_t>(target) || !p.IsWindow(static_cast<Hwnd>(target))) {
    form->RequestUnload();
    p.DoEvents();
    return RoundEnd::Over;
  }
  if (onRealRoot) x.PutUnderWindows(canvas);

  auto live = std::make_shared<bool>(true);
  Form* f = form.get();
  auto end = [&p, live, f] {
    p.PostToQueue([live, f] {
      if (*live) f->RequestUnload();
    });
  };
  bool resized = false;
  p.onForeignConfigure = [&](xcb_window_t w, int width, int height) {
    if (w != target || resized || (width == size.width && height == size.height)) return;
    resized = true;
    end();
  };
  ends.onSignal = end;
  if (const auto now = x.Geometry(target); now && (now->width != size.width || now->height != size.height)) {
    resized = true;  // changed before we listened
    end();
  }
  const bool preview = !onRealRoot && IsPreview(x, target, size);
  if (!endSignal)
    RunAnimation(p.platform(), pic, preview ? PreviewScale(p.platform()) : FullScreenScale(p.platform()), utensils);
  p.onForeignConfigure = nullptr;
  ends.onSignal = nullptr;
  *live = false;
  form->RequestUnload();
  p.DoEvents();
  return resized && !endSignal ? RoundEnd::Resized : RoundEnd::Over;
}

}  // namespace

int HackEndSignal() { return endSignal; }

int RunHack(XcbPlatform& p, const hack::HackRequest& request, const UtensilTable& utensils) {
  if (!request.error.empty()) {
    p.ReportError(request.error);
    return 2;
  }
  EndSignals ends(p);
  x11::X11& x = p.x11();
  const xcb_window_t target = request.window != 0 ? request.window : x.Root();
  // Watched before anything else: from then on the window's end arrives as an event, whatever
  // step of the start-up it falls in.
  if (!x.WatchDestroy(target) || !p.IsWindow(static_cast<Hwnd>(target))) {
    p.ReportError("tolvane: window " + std::to_string(target) + " for the hack does not exist");
    return 2;
  }
  if (x.Kind(target) == x11::DrawableKind::InputOnly) {
    p.ReportError("tolvane: window " + x11::HexId(target) + " for the hack is an InputOnly window, which shows nothing");
    return 2;
  }
  const auto first = x.Geometry(target);
  if (!first) return 0;  // gone just now
  const xcb_pixmap_t ownPicture = ChoosePicture(p, target, *first);
  x11::XGeometry size = *first;
  while (!endSignal && p.IsWindow(static_cast<Hwnd>(target))) {
    if (RunRound(p, target, size, ends, utensils) != RoundEnd::Resized) break;
    const auto now = x.Geometry(target);
    if (!now) break;
    size = *now;
  }
  if (ownPicture != 0) xcb_free_pixmap(x.Connection(), ownPicture);
  xcb_flush(x.Connection());
  return 0;
}

}  // namespace tolvane::platform::xcb
