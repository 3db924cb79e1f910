/*
 * Connects to the compositor, binds the globals the registry announces and keeps the list of
 * outputs current while they come and go. Connect makes the object and runs the first roundtrips,
 * during which OnGlobal fills the members. Later registry events arrive through the same two
 * handlers whenever events are dispatched. Those handlers never wait; TakeAdded does the waiting
 * for a new output's details, so it must not be called from inside a handler.
 */
#include "platform/wayland/display.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tolvane::platform::wl {

namespace {

// Asking for a higher version than offered is a protocol error that ends the connection, hence the
// minimum: wanted 4 with 6 offered binds 4, with 3 offered binds 3. The cast is unchecked, so T
// must match the interface passed.
template <class T>
T* Bind(wl_registry* registry, std::uint32_t name, const wl_interface& interface, std::uint32_t offered,
        std::uint32_t wanted) {
  return static_cast<T*>(wl_registry_bind(registry, name, &interface, std::min(offered, wanted)));
}

bool Forced(const char* variable, std::string_view value) {
  const char* set = std::getenv(variable);
  return set && value == set;
}

void OnPing(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }

}  // namespace

std::unique_ptr<Display> Display::Connect(std::string& why) {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    why = std::string("cannot connect to the Wayland compositor \"") + (name ? name : "wayland-0") + "\"";
    return nullptr;
  }
  // From here the destructor disconnects, so the early return below needs no cleanup.
  std::unique_ptr<Display> d(new Display(display));
  // Globals first, then what the bound outputs say about themselves.
  if (!d->Roundtrip() || !d->Roundtrip()) {
    why = "the Wayland compositor closed the connection at the start";
    return nullptr;
  }
  // Outputs found so far count as taken, so TakeAdded reports only those plugged in later.
  d->started_ = true;
  for (auto& o : d->outputs_) d->taken_.push_back(o->registryName);
  return d;
}

Display::Display(wl_display* display) : display_(display), registry_(wl_display_get_registry(display)) {
  // Static because libwayland keeps the pointer to the listener and does not copy it.
  static const wl_registry_listener listener = {OnGlobal, OnGlobalRemove};
  wl_registry_add_listener(registry_.get(), &listener, this);
}

// Every proxy must go before the disconnect. Left to the members' own destructors, they would be
// destroyed after this body, when the connection is already gone.
Display::~Display() {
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

void Display::OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
  auto& d = *static_cast<Display*>(data);
  const std::string_view is(interface);
  if (is == wl_compositor_interface.name) {
    d.compositor_.reset(Bind<wl_compositor>(registry, name, wl_compositor_interface, version, 4));
  } else if (is == wl_shm_interface.name) {
    d.shm_.reset(Bind<wl_shm>(registry, name, wl_shm_interface, version, 1));
  } else if (is == wl_seat_interface.name && d.seatName_ == 0) {
    // Only noted here: the seat's first events follow its binding, so BindSeat delays that until
    // the owner is ready to listen. Further seats are ignored.
    d.seatName_ = name, d.seatVersion_ = version;
  } else if (is == xdg_wm_base_interface.name) {
    d.wmBase_.reset(Bind<xdg_wm_base>(registry, name, xdg_wm_base_interface, version, 1));
    static const xdg_wm_base_listener listener = {OnPing};
    xdg_wm_base_add_listener(d.wmBase_.get(), &listener, nullptr);
  } else if (is == zwlr_layer_shell_v1_interface.name && !Forced("TOLVANE_WAYLAND_SHELL", "xdg")) {
    d.layerShell_.reset(Bind<zwlr_layer_shell_v1>(registry, name, zwlr_layer_shell_v1_interface, version, 1));
  } else if (is == zwlr_screencopy_manager_v1_interface.name && !Forced("TOLVANE_WAYLAND_CAPTURE", "portal")) {
    d.screencopyVersion_ = std::min(version, 3u);
    d.screencopy_.reset(Bind<zwlr_screencopy_manager_v1>(registry, name, zwlr_screencopy_manager_v1_interface,
                                                         version, 3));
  } else if (is == zxdg_output_manager_v1_interface.name) {
    d.xdgOutputs_.reset(Bind<zxdg_output_manager_v1>(registry, name, zxdg_output_manager_v1_interface, version, 2));
    // The manager may be announced after some outputs. Those are described here and later ones in
    // AddOutput, so either order works.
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

// The roundtrip can itself add or remove outputs, so the result is picked afterwards from outputs_
// by what taken_ lacks, not from the names added_ held. A lost connection gives an empty list. The
// pointers stay owned by outputs_ and end when the output is removed.
std::vector<Output*> Display::TakeAdded() {
  std::vector<Output*> added;
  if (added_.empty()) return added;
  // Their size and place are answered to the requests just made.
  added_.clear();
  const bool alive = Roundtrip();
  for (auto& o : outputs_)
    if (alive && std::find(taken_.begin(), taken_.end(), o->registryName) == taken_.end()) added.push_back(o.get());
  for (Output* o : added) taken_.push_back(o->registryName);
  return added;
}

void Display::OnGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
  auto& d = *static_cast<Display*>(data);
  auto it = std::find_if(d.outputs_.begin(), d.outputs_.end(), [name](auto& o) { return o->registryName == name; });
  // The event names any kind of global; one that is not an output is ignored.
  if (it == d.outputs_.end()) return;
  ++d.outputChanges_;
  // Called before the erase, so the owner can drop its pointers while the output still exists.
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
  // Either shell is enough, so one entry stands for both.
  if (!layerShell_ && !wmBase_) missing.push_back("zwlr_layer_shell_v1 or xdg_wm_base");
  if (outputs_.empty()) missing.push_back("any wl_output");
  return missing;
}

}  // namespace tolvane::platform::wl
