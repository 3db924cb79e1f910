#include "platform/qt/qt_program.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QLibraryInfo>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "host/program.h"
#include "platform/linux/command_line.h"
#include "platform/linux/fallback_picture.h"
#include "platform/qt/qt_platform.h"
#include "platform/x11/x_canvas.h"
#include "utensils/utensils.h"
#ifdef TOLVANE_HAVE_WAYLAND
#include "platform/wayland_saver/desktop_snapshot.h"
#endif

namespace tolvane::platform::qt {

namespace {

// The X screen number of DISPLAY, or empty (after saying why) when no server answers there.
std::optional<int> ProbeDisplay() {
  int screen = 0;
  xcb_connection_t* c = x11::ConnectDrawableDisplay(screen);
  if (!c) return std::nullopt;
  xcb_disconnect(c);
  return screen;
}

bool IsSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

// The desktop's snapshot where a Wayland compositor answers; else null.
std::unique_ptr<Bitmap> WaylandDesktop() {
#ifdef TOLVANE_HAVE_WAYLAND
  return wl::SnapshotWaylandDesktop();
#else
  return nullptr;
#endif
}

// Qt aborts when the platform plugin it is told to use is missing.
bool HasQtWaylandPlugin() {
  std::error_code ec;
  for (const QString& dir : {qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"),
                             QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms"})
    if (!dir.isEmpty() && std::filesystem::exists(dir.toStdString() + "/libqwayland-generic.so", ec)) return true;
  return false;
}

// Under Xwayland the root holds no desktop; the Wayland compositor beside it does.
std::unique_ptr<Bitmap> XwaylandDesktop(QtPlatform& platform) {
  const auto root = platform.x11().RootSize();
#ifdef TOLVANE_HAVE_WAYLAND
  if (auto shot = wl::SnapshotWaylandDesktop(root.width, root.height)) return shot;
#endif
  return XwaylandPicture(root.width, root.height, [&](const std::string& line) { platform.ReportError(line); });
}

}  // namespace

int RunQtProgram(const QtRun& run) {
  if (host::SwitchOf(cli::Joined(run.args, " ")) != host::SaverSwitch::Configure) {
    std::cerr << "tolvane-dialog: this program is the settings dialog only; the saver's modes are `tolvane` "
                 "(see tolvane --help)\n";
    return 2;
  }
  // The dialog on a Wayland session without Xwayland: Qt's Wayland plugin, on one snapshot.
  const bool waylandOnly = !IsSet("DISPLAY") && IsSet("WAYLAND_DISPLAY");
  if (waylandOnly && !HasQtWaylandPlugin()) {
    std::cerr << "tolvane: Qt's Wayland platform plugin is not installed (Debian: qt6-wayland), so the settings "
                 "dialog cannot open without an X display\n";
    return 1;
  }
  std::unique_ptr<Bitmap> waylandDesktop = waylandOnly ? WaylandDesktop() : nullptr;
  const auto screen = waylandDesktop ? std::nullopt : ProbeDisplay();
  if (!screen && !waylandDesktop) return 1;
  qputenv("QT_QPA_PLATFORM", screen ? "xcb" : "wayland");
  // Qt sees only the program's name, so that none of our switches is taken for one of its own.
  std::string name = run.programName.empty() ? "tolvane" : run.programName;
  int qtArgc = 1;
  char* qtArgv[] = {name.data(), nullptr};
  QApplication app(qtArgc, qtArgv);
  QtPlatform platform(cli::Joined(run.args, " "), screen);
  if (waylandDesktop) platform.SetDesktopPicture(std::move(waylandDesktop));
  else if (platform.x11().IsXwayland()) platform.SetDesktopPicture(XwaylandDesktop(platform));
  return host::RunProgram(platform.platform(), Utensils());
}

}  // namespace tolvane::platform::qt
