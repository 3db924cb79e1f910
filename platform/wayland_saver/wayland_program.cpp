#include "platform/wayland_saver/wayland_program.h"

#include <cstdlib>
#include <iostream>

#include "host/program.h"
#include "platform/common/shown_text.h"
#include "platform/linux/backend_choice.h"
#include "platform/linux/saver_lock.h"
#include "platform/wayland_saver/wayland_platform.h"
#include "utensils/utensils.h"

namespace tolvane::platform::wl {

namespace {

// This compositor's saver lock; none, after one line, without a private folder for it.
std::optional<SaverLock> TakeSaverLock() {
  std::string why;
  const std::string folder = SaverLockFolder(std::getenv("XDG_RUNTIME_DIR"), std::getenv("HOME"), why);
  if (folder.empty()) {
    std::cerr << "tolvane: no place for the saver's lock (" << why << "), so a second saver could start beside this one\n";
    return std::nullopt;
  }
  return SaverLock::Take(SaverLockPath(std::getenv("WAYLAND_DISPLAY"), folder.c_str()));
}

// The status to end with, after one line, when another saver holds the lock or its file cannot
// be used.
std::optional<int> StoppedBy(const std::optional<SaverLock>& lock) {
  if (!lock || lock->state() == SaverLock::State::Taken) return std::nullopt;
  if (lock->state() == SaverLock::State::Held) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    std::cerr << "tolvane: a saver already runs on the Wayland display " << ShownText(name && *name ? name : "wayland-0")
              << ", so this one ends\n";
    return 0;
  }
  std::cerr << "tolvane: cannot take the saver's lock (" << ShownText(lock->why()) << "), so the saver does not start\n";
  return 1;
}

bool HasXDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

// Without what it needs, a saver asked for on Wayland ends; one that the session chose runs on
// X11 (Xwayland) instead, after one line. A second saver on the same compositor ends at once:
// the first one goes on untouched.
std::optional<int> RunSaver(const cli::Invocation& run) {
  const auto lock = TakeSaverLock();
  if (const auto status = StoppedBy(lock)) return status;
  const bool forced = run.backend == cli::Backend::Wayland;
  std::string why;
  auto display = Display::Connect(why);
  if (display) {
    if (const auto missing = display->MissingForSaver(); !missing.empty())
      why = "the Wayland compositor does not offer " + cli::Joined(missing, ", ") +
            ", which the saver needs (a wlroots compositor such as sway has them)";
  }
  if (!why.empty()) {
    if (forced || !HasXDisplay()) {
      std::cerr << "tolvane: " << why << (forced ? "" : ", and DISPLAY is not set") << ", so the saver does not start\n";
      return 1;
    }
    std::cerr << "tolvane: " << why << "; the saver runs on the X display " << std::getenv("DISPLAY") << " instead\n";
    return std::nullopt;
  }
  WaylandPlatform platform(std::move(display), cli::Joined(run.args, " "));
  platform.OverrideSettings(run.overrides);
  const int saver = host::RunProgram(platform.platform(), Utensils());
  return saver != 0 ? saver : platform.FailureStatus();
}

}  // namespace

std::optional<int> RunOnWayland(const cli::Invocation& run) {
  if (host::SwitchOf(cli::Joined(run.args, " ")) != host::SaverSwitch::FullScreen) return std::nullopt;
  if (ChooseBackend(run.backend) == cli::Backend::Wayland) return RunSaver(run);
  // A compositor named and gone, and no X display: the compositor is what is missing.
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (run.backend != cli::Backend::Default || !name || !*name || HasXDisplay()) return std::nullopt;
  const std::string socket = WaylandSocketPath(name, std::getenv("XDG_RUNTIME_DIR"));
  std::cerr << "tolvane: cannot connect to the Wayland compositor \"" << name << "\" ("
            << (socket.empty() ? std::string("XDG_RUNTIME_DIR is not set") : "nothing answers at " + socket)
            << "), and DISPLAY is not set, so the saver does not start\n";
  return 1;
}

}  // namespace tolvane::platform::wl
