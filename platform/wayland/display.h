// The connection to the compositor and the globals the saver uses, bound as the registry
// announces them: compositor, shm, seat, layer shell or xdg-shell, screencopy, xdg-output and
// the outputs. Outputs may come and go at any time; the owner hears of both.
// TOLVANE_WAYLAND_SHELL=xdg makes the saver use xdg-shell toplevels even where the layer shell
// is offered, and TOLVANE_WAYLAND_CAPTURE=portal skips screencopy: both for tests on sway.
// Linux/Wayland only; needs libwayland-client and the wlr layer-shell and screencopy protocols.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/wayland/output.h"
#include "platform/wayland/wl_object.h"

namespace tolvane::platform::wl {

class Display {
 public:
  // Connects to the compositor that WAYLAND_DISPLAY names; null, with the reason in `why`, when
  // none answers, or not within kAnswerMs (a socket nobody serves, a stopped compositor).
  static std::unique_ptr<Display> Connect(std::string& why);
  static constexpr int kAnswerMs = 3000;
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  wl_display* Get() const { return display_; }
  // Every request sent, then every event answered; false once the connection is lost, or when
  // no answer came within kAnswerMs (Silent() says so from then on).
  bool Roundtrip();
  // Reads and dispatches `queue` (null: the default one) until `done`, for at most `withinMs`.
  enum class Dispatched { Done, Lost, TimedOut };
  Dispatched DispatchUntil(wl_event_queue* queue, const std::function<bool()>& done, int withinMs);
  // The same for an answer the compositor owes: false when the connection is lost or the time
  // is over (then Silent()).
  bool Await(wl_event_queue* queue, const std::function<bool()>& done, int withinMs);
  bool Silent() const { return silent_; }

  // The globals the full-screen saver cannot do without and the compositor does not offer.
  std::vector<std::string> MissingForSaver() const;

  wl_compositor* compositor() const { return compositor_.get(); }
  wl_shm* shm() const { return shm_.get(); }
  // The first seat, bound now, so that its owner hears every event of it; null without one.
  wl_seat* BindSeat();
  // How the saver shows: layer-shell surfaces on the overlay layer, else (GNOME, KDE Plasma)
  // fullscreen xdg toplevels.
  enum class Shell { Layer, Toplevel };
  Shell shell() const { return layerShell_ ? Shell::Layer : Shell::Toplevel; }
  zwlr_layer_shell_v1* layerShell() const { return layerShell_.get(); }
  xdg_wm_base* wmBase() const { return wmBase_.get(); }
  zwlr_screencopy_manager_v1* screencopy() const { return screencopy_.get(); }
  std::uint32_t screencopyVersion() const { return screencopyVersion_; }
  const std::vector<std::unique_ptr<Output>>& outputs() const { return outputs_; }

  // Outputs plugged in since the start or the last call, described; call it outside the
  // dispatch of events, since it waits for their answers.
  std::vector<Output*> TakeAdded();
  // Outputs plugged in or taken away since the start.
  int OutputChanges() const { return outputChanges_; }
  // One about to go, while it still exists.
  std::function<void(Output&)> onOutputRemoved;

 private:
  explicit Display(wl_display* display);
  static void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version);
  static void OnGlobalRemove(void* data, wl_registry* registry, std::uint32_t name);
  void AddOutput(wl_output* output, std::uint32_t name);

  wl_display* display_;
  Owned<wl_registry> registry_;
  Owned<wl_compositor> compositor_;
  Owned<wl_shm> shm_;
  Owned<wl_seat> seat_;
  std::uint32_t seatName_ = 0, seatVersion_ = 0;
  Owned<zwlr_layer_shell_v1> layerShell_;
  Owned<xdg_wm_base> wmBase_;
  Owned<zwlr_screencopy_manager_v1> screencopy_;
  std::uint32_t screencopyVersion_ = 0;
  Owned<zxdg_output_manager_v1> xdgOutputs_;
  std::vector<std::unique_ptr<Output>> outputs_;
  bool started_ = false;  // the first roundtrips are over
  bool silent_ = false;   // a roundtrip went unanswered
  int outputChanges_ = 0;
  std::vector<std::uint32_t> added_;  // plugged in and not yet asked for
  std::vector<std::uint32_t> taken_;  // handed out by TakeAdded or there at the start
};

}  // namespace tolvane::platform::wl
