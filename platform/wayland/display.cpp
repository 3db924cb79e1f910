/*
 * Opens the connection, binds each global the saver uses as the registry announces it and keeps
 * the list of outputs current. Connect makes two roundtrips and only then sets started_, which
 * divides the outputs there at the start from those plugged in later, the ones TakeAdded hands
 * out. Roundtrip, Await and TakeAdded wait in DispatchUntil, and listeners run inside that wait,
 * so outputs_ can grow or shrink during such a call. An Output pointer taken before a wait may
 * dangle after it.
 */
#include "platform/wayland/display.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace tolvane::platform::wl {

namespace {

// Asking for more than the compositor offers is a protocol error, and going above `wanted` could
// bring events the listeners do not handle. Offered 6 and wanted 4 binds 4; offered 3 binds 3.
template <class T>
T* Bind(wl_registry* registry, std::uint32_t name, const wl_interface& interface, std::uint32_t offered,
        std::uint32_t wanted) {
  return static_cast<T*>(wl_registry_bind(registry, name, &interface, std::min(offered, wanted)));
}

bool Forced(const char* variable, std::string_view value) {
  const char* set = std::getenv(variable);
  return set && value == set;
}

// A compositor may treat a client that leaves pings unanswered as hung, so the serial goes
// straight back.
void OnPing(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }

void OnSyncDone(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }

std::string DisplayName() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  // With the variable unset, wayland-0 is the name libwayland itself tries.
  return std::string("\"") + (name && *name ? name : "wayland-0") + "\"";
}

}  // namespace

std::unique_ptr<Display> Display::Connect(std::string& why) {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    why = "cannot connect to the Wayland compositor " + DisplayName();
    return nullptr;
  }
  std::unique_ptr<Display> d(new Display(display));
  // Globals first, then what the bound outputs say about themselves.
  if (!d->Roundtrip() || !d->Roundtrip()) {
    // Read before the return, which destroys `d` and with it the connection. Zero means no error
    // was recorded, and the message then gives none.
    const int error = wl_display_get_error(display);
    why = d->silent_ ? "the Wayland compositor " + DisplayName() + " did not answer within " +
                           std::to_string(kAnswerMs / 1000) + " seconds"
                     : "the Wayland compositor " + DisplayName() + " ended the connection at the start" +
                           (error ? std::string(" (") + std::strerror(error) + ")" : "");
    return nullptr;
  }
  d->started_ = true;
  // Marked as taken, so that TakeAdded does not hand out the monitors present from the start.
  for (auto& o : d->outputs_) d->taken_.push_back(o->registryName);
  return d;
}

Display::Display(wl_display* display) : display_(display), registry_(wl_display_get_registry(display)) {
  static const wl_registry_listener listener = {OnGlobal, OnGlobalRemove};
  wl_registry_add_listener(registry_.get(), &listener, this);
}

Display::~Display() {
  // Proxies must go before the disconnect frees the connection they belong to. Left to the member
  // destructors, they would be released after this body, which is too late.
  outputs_.clear();
  xdgOutputs_.reset();
  screencopy_.reset();
  layerShell_.reset();
  wmBase_.reset();
  seat_.reset();
  shm_.reset();
  compositor_.reset();
  registry_.reset();
  wl_display_disconnect(display_);
}

bool Display::Roundtrip() {
  bool done = false;
  wl_callback* sync = wl_display_sync(display_);
  static const wl_callback_listener listener = {OnSyncDone};
  // The compositor answers a sync after handling the requests sent before it, so this event marks
  // the end of their replies.
  wl_callback_add_listener(sync, &listener, &done);
  const bool answered = Await(nullptr, [&done] { return done; }, kAnswerMs);
  // Needed after a timeout too: a late event would otherwise write to `done` after this stack
  // frame is gone.
  wl_callback_destroy(sync);
  return answered;
}

bool Display::Await(wl_event_queue* queue, const std::function<bool()>& done, int withinMs) {
  const Dispatched d = DispatchUntil(queue, done, withinMs);
  if (d == Dispatched::TimedOut) silent_ = true;
  return d == Dispatched::Done;
}

// Dispatches what is queued, then sleeps on the socket for more. Each successful prepare_read must
// be ended by a read or a cancel, so the exits in between cancel first; one left open would block
// other reading threads. With `withinMs` 0 it dispatches, flushes and times out without polling.
Display::Dispatched Display::DispatchUntil(wl_event_queue* queue, const std::function<bool()>& done, int withinMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(withinMs);
  auto dispatchPending = [&] {
    return queue ? wl_display_dispatch_queue_pending(display_, queue) : wl_display_dispatch_pending(display_);
  };
  while (!done()) {
    if (dispatchPending() < 0) return Dispatched::Lost;
    if (done()) break;
    // Nonzero means this queue already holds events, so go round and dispatch them before
    // sleeping.
    if ((queue ? wl_display_prepare_read_queue(display_, queue) : wl_display_prepare_read(display_)) != 0) continue;
    // What cannot be sent now (the compositor reads nothing) waits for the socket to take it.
    short events = POLLIN;
    if (wl_display_flush(display_) < 0) {
      if (errno != EAGAIN) return wl_display_cancel_read(display_), Dispatched::Lost;
      events |= POLLOUT;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      wl_display_cancel_read(display_);
      return Dispatched::TimedOut;
    }
    pollfd fd{wl_display_get_fd(display_), events, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left));
    // Input is looked at before a hangup, so that the last events sent before the compositor
    // closed are still read.
    if (ready > 0 && (fd.revents & POLLIN)) {
      if (wl_display_read_events(display_) < 0) return Dispatched::Lost;
    } else {
      wl_display_cancel_read(display_);
      // An interrupted or expired poll is no failure: the loop goes round and the deadline
      // decides.
      if (ready < 0 && errno != EINTR) return Dispatched::Lost;
      if (ready > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL))) return Dispatched::Lost;
    }
  }
  return Dispatched::Done;
}

void Display::OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
  auto& d = *static_cast<Display*>(data);
  const std::string_view is(interface);
  if (is == wl_compositor_interface.name) {
    d.compositor_.reset(Bind<wl_compositor>(registry, name, wl_compositor_interface, version, 4));
  } else if (is == wl_shm_interface.name) {
    d.shm_.reset(Bind<wl_shm>(registry, name, wl_shm_interface, version, 1));
  } else if (is == wl_seat_interface.name && d.seatName_ == 0) {
    // Only the name and version are kept until BindSeat. A seatName_ of 0 stands for no seat seen,
    // and later seats are ignored.
    d.seatName_ = name, d.seatVersion_ = version;
  } else if (is == xdg_wm_base_interface.name) {
    d.wmBase_.reset(Bind<xdg_wm_base>(registry, name, xdg_wm_base_interface, version, 1));
    static const xdg_wm_base_listener listener = {OnPing};
    xdg_wm_base_add_listener(d.wmBase_.get(), &listener, nullptr);
  } else if (is == zwlr_layer_shell_v1_interface.name && !Forced("TOLVANE_WAYLAND_SHELL", "xdg")) {
    d.layerShell_.reset(Bind<zwlr_layer_shell_v1>(registry, name, zwlr_layer_shell_v1_interface, version, 1));
  } else if (is == zwlr_screencopy_manager_v1_interface.name && !Forced("TOLVANE_WAYLAND_CAPTURE", "portal")) {
    // The same minimum that Bind takes, so this is the version really bound.
    d.screencopyVersion_ = std::min(version, 3u);
    d.screencopy_.reset(Bind<zwlr_screencopy_manager_v1>(registry, name, zwlr_screencopy_manager_v1_interface,
                                                         version, 3));
  } else if (is == zxdg_output_manager_v1_interface.name) {
    d.xdgOutputs_.reset(Bind<zxdg_output_manager_v1>(registry, name, zxdg_output_manager_v1_interface, version, 2));
    // Outputs announced before this manager are described here, later ones in AddOutput.
    for (auto& o : d.outputs_) o->Describe(d.xdgOutputs_.get());
  } else if (is == wl_output_interface.name) {
    d.AddOutput(Bind<wl_output>(registry, name, wl_output_interface, version, 2), name);
  }
}

void Display::AddOutput(wl_output* output, std::uint32_t name) {
  outputs_.push_back(std::make_unique<Output>(output, name));
  Output& o = *outputs_.back();
  o.Describe(xdgOutputs_.get());
  if (started_) added_.push_back(o.registryName), ++outputChanges_;
}

std::vector<Output*> Display::TakeAdded() {
  std::vector<Output*> added;
  if (added_.empty()) return added;
  // Their size and place are answered to the requests just made.
  added_.clear();
  // Outputs announced during this wait land in added_ and may be handed out below as well; taken_
  // keeps the next call from repeating them.
  const bool alive = Roundtrip();
  // Pointers are gathered only after the wait, since it may have removed an output. Without an
  // answer the result is empty.
  for (auto& o : outputs_)
    if (alive && std::find(taken_.begin(), taken_.end(), o->registryName) == taken_.end()) added.push_back(o.get());
  for (Output* o : added) taken_.push_back(o->registryName);
  return added;
}

void Display::OnGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
  auto& d = *static_cast<Display*>(data);
  auto it = std::find_if(d.outputs_.begin(), d.outputs_.end(), [name](auto& o) { return o->registryName == name; });
  // The name may belong to some other kind of global, whose removal is ignored.
  if (it == d.outputs_.end()) return;
  ++d.outputChanges_;
  // Runs before the erase, so the reference must not be kept beyond the callback.
  if (d.onOutputRemoved) d.onOutputRemoved(**it);
  d.outputs_.erase(it);
}

wl_seat* Display::BindSeat() {
  if (!seat_ && seatName_ != 0)
    seat_.reset(Bind<wl_seat>(registry_.get(), seatName_, wl_seat_interface, seatVersion_, 5));
  return seat_.get();
}

std::vector<std::string> Display::MissingForSaver() const {
  std::vector<std::string> missing;
  if (!compositor_) missing.push_back(wl_compositor_interface.name);
  if (!shm_) missing.push_back(wl_shm_interface.name);
  // Either shell is enough, so only the lack of both counts.
  if (!layerShell_ && !wmBase_) missing.push_back("zwlr_layer_shell_v1 or xdg_wm_base");
  if (outputs_.empty()) missing.push_back("any wl_output");
  return missing;
}

}  // namespace tolvane::platform::wl
