#include "platform/xcb/xcb_program.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "host/program.h"
#include "platform/linux/command_line.h"
#include "platform/linux/fallback_picture.h"
#include "platform/linux/hack_request.h"
#include "platform/xcb/xcb_platform.h"
#include "platform/xcb/xscreensaver_hack.h"
#include "utensils/utensils.h"

namespace tolvane::platform::xcb {

namespace {

int RunOn(std::unique_ptr<XcbConnection> connection, const XcbRun& run) {
  const auto hack = hack::HackRequestFrom(run.args, std::getenv("XSCREENSAVER_WINDOW"));
  XcbPlatform platform(std::move(connection), cli::Joined(run.args, " "));
  platform.OverrideSettings(run.overrides);
  if (hack) {
    const int status = RunHack(platform, *hack, Utensils());
    platform.DoEvents();  // a server lost at the very end is noticed here
    return status != 0 ? status : platform.FailureStatus();
  }
  if (!run.unknownSwitchNote.empty()) std::cerr << run.unknownSwitchNote << "\n";
  // Under Xwayland the root holds only X windows: the desktop is never read from it.
  if (platform.x11().IsXwayland())
    platform.SetDesktopPicture(XwaylandPicture(platform.x11().RootSize().width, platform.x11().RootSize().height,
                                               [&](const std::string& line) { platform.ReportError(line); }));
  const int saver = host::RunProgram(platform.platform(), Utensils());
  return saver != 0 ? saver : platform.FailureStatus();
}

}  // namespace

// A hack request runs here even when the switch alone would mean Configure.
bool RunsOnXcb(const std::vector<std::string>& args) {
  return hack::HackRequestFrom(args, std::getenv("XSCREENSAVER_WINDOW")) ||
         host::SwitchOf(cli::Joined(args, " ")) != host::SaverSwitch::Configure;
}

int RunXcbProgram(const XcbRun& run) {
  auto connection = XcbConnection::Open();
  if (!connection) return 1;
  const int status = RunOn(std::move(connection), run);
  // Windows and the connection are gone: end by the signal, as xscreensaver expects of a hack.
  if (const int sig = HackEndSignal()) {
    // The hack's handler is still installed and would merely note the signal again, so the default
    // action must be back before the raise.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  return status;
}

}  // namespace tolvane::platform::xcb
