/*
 * Starts the full-screen saver on Wayland and returns its exit status, or nullopt when this run is
 * not Wayland's to take. RunOnWayland sifts the runs by switch and backend; RunSaver then
 * connects, checks what the compositor offers and hands the connection to the platform that the
 * program runs on.
 */
#include "platform/wayland/wayland_program.h"

#include <iostream>

#include "host/program.h"
#include "platform/linux/backend_choice.h"
#include "platform/wayland/wayland_platform.h"
#include "utensils/utensils.h"

namespace tolvane::platform::wl {

namespace {

// Without what it needs, a saver asked for on Wayland ends; one that the session chose runs on
// X11 (Xwayland) instead, after one line.
std::optional<int> RunSaver(const cli::Invocation& run) {
  const bool forced = run.backend == cli::Backend::Wayland;
  std::string why;
  auto display = Display::Connect(why);
  if (display) {
    if (const auto missing = display->MissingForSaver(); !missing.empty())
      why = "the Wayland compositor does not offer " + cli::Joined(missing, ", ") +
            ", which the saver needs (a wlroots compositor such as sway has them)";
  }
  // A non-empty `why` ends the attempt: status 1 when Wayland was asked for, nullopt otherwise.
  if (!why.empty()) {
    std::cerr << "tolvane: " << why << (forced ? "" : "; the saver runs through Xwayland instead") << "\n";
    if (forced) return 1;
    return std::nullopt;
  }
  WaylandPlatform platform(std::move(display), cli::Joined(run.args, " "));
  platform.OverrideSettings(run.overrides);
  const int saver = host::RunProgram(platform.platform(), Utensils());
  // The program's own nonzero status wins; the platform's failure counts only after a 0.
  return saver != 0 ? saver : platform.FailureStatus();
}

}  // namespace

std::optional<int> RunOnWayland(const cli::Invocation& run) {
  if (host::SwitchOf(cli::Joined(run.args, " ")) != host::SaverSwitch::FullScreen) return std::nullopt;
  if (ChooseBackend(run.backend) != cli::Backend::Wayland) return std::nullopt;
  return RunSaver(run);
}

}  // namespace tolvane::platform::wl
