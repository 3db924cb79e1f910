#include "platform/wayland/wayland_program.h"

#include <iostream>

#include "host/program.h"
#include "platform/linux/backend_choice.h"
#include "platform/wayland/wayland_platform.h"
#include "utensils/utensils.h"

namespace tolvane::platform::wl {

namespace {

int RunSaver(const cli::Invocation& run) {
  std::string why;
  auto display = Display::Connect(why);
  if (!display) {
    std::cerr << "tolvane: " << why << "\n";
    return 1;
  }
  if (const auto missing = display->MissingForSaver(); !missing.empty()) {
    std::cerr << "tolvane: the Wayland compositor does not offer " << cli::Joined(missing, ", ")
              << ", which the saver needs (a wlroots compositor such as sway has them); --backend x11 runs it "
                 "through Xwayland\n";
    return 1;
  }
  WaylandPlatform platform(std::move(display), cli::Joined(run.args, " "));
  platform.OverrideSettings(run.overrides);
  const int saver = host::RunProgram(platform.platform(), Utensils());
  return saver != 0 ? saver : platform.FailureStatus();
}

}  // namespace

std::optional<int> RunOnWayland(const cli::Invocation& run) {
  if (host::SwitchOf(cli::Joined(run.args, " ")) != host::SaverSwitch::FullScreen) return std::nullopt;
  if (ChooseBackend(run.backend) != cli::Backend::Wayland) return std::nullopt;
  return RunSaver(run);
}

}  // namespace tolvane::platform::wl
