// The compositor's own idle notification: ext_idle_notifier_v1 where offered (KWin 5.27, newer
// wlroots), else org_kde_kwin_idle (sway 1.7). The compositor applies the Wayland idle
// inhibitors itself (a client's zwp_idle_inhibitor_v1 on a visible surface), so an inhibited
// session simply never reports idle. The compositor gone ends the service.
// Linux/Wayland only; needs libwayland-client and the two protocols' code made by wayland-scanner.
#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"
#include "platform/linux/idle/idle_source.h"

namespace tolvane::idle {

namespace {

// Start binds the globals and asks for one notification; after that each wait is an Events and
// Process pair. Events announces a read of the socket, Process completes or cancels it and then
// dispatches, and the listeners pass what came to the reports object given to Process.
class WaylandIdle final : public IdleSource {
 public:
  // Takes over the connection: the destructor disconnects it, also where Start fails.
  WaylandIdle(wl_display* display, int seconds) : display_(display), seconds_(seconds) {}
  ~WaylandIdle() override {
    // Notifications go before the notifiers and the seat they were made from, and the connection
    // last, because every proxy belongs to it. Each is checked, as Start may have stopped halfway.
    if (extNotification_) ext_idle_notification_v1_destroy(extNotification_);
    if (kdeTimeout_) org_kde_kwin_idle_timeout_release(kdeTimeout_);
    if (extNotifier_) ext_idle_notifier_v1_destroy(extNotifier_);
    if (kdeIdle_) org_kde_kwin_idle_destroy(kdeIdle_);
    if (seat_) wl_seat_destroy(seat_);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
  }

  // Binds the seat and the notifier; false, with the reason, where either is missing.
  bool Start(std::string& why) {
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistry, this);
    // One round trip is enough: the compositor announces its present globals before it answers the
    // sync, and OnGlobal binds them as they arrive.
    if (wl_display_roundtrip(display_) < 0) return why = "the compositor closed the connection", false;
    if (!seat_) return why = "the compositor offers no seat", false;
    // Both protocols take milliseconds in 32 bits: 300 s becomes 300000, and the largest whole
    // delay that fits is 4294967 s.
    const auto ms = static_cast<std::uint32_t>(seconds_) * 1000u;
    // Where both are offered only the ext notifier is used, so a stretch of idleness is not
    // reported twice.
    if (extNotifier_) {
      extNotification_ = ext_idle_notifier_v1_get_idle_notification(extNotifier_, ms, seat_);
      ext_idle_notification_v1_add_listener(extNotification_, &kExt, this);
    } else if (kdeIdle_) {
      kdeTimeout_ = org_kde_kwin_idle_get_idle_timeout(kdeIdle_, seat_, ms);
      org_kde_kwin_idle_timeout_add_listener(kdeTimeout_, &kKde, this);
    } else {
      return why = "the compositor offers neither ext_idle_notifier_v1 nor org_kde_kwin_idle", false;
    }
    // EAGAIN only means that the socket's buffer is full; the flush in Events sends the rest.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) return why = "the compositor closed the connection", false;
    return true;
  }

  // Meaningful only after Start has succeeded, since the choice is read from what was bound.
  std::string Name() const override {
    return extNotifier_ ? "the compositor's ext_idle_notifier_v1" : "the compositor's org_kde_kwin_idle";
  }
  int Fd() const override { return wl_display_get_fd(display_); }
  // prepare_read refuses while events are queued, so those are dispatched first. Once it succeeds,
  // the read must be completed or cancelled before the next wait, and reading_ remembers that. The
  // flush comes before the sleep because the compositor cannot answer requests it has not
  // received.
  short Events() override {
    while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
    reading_ = true;
    wl_display_flush(display_);
    return POLLIN;
  }
  void Process(IdleReports& reports, bool ready) override {
    reports_ = &reports;
    // Something else ended the wait, so the announced read is given back; nothing new is taken
    // from the socket.
    if (reading_ && !ready) {
      reading_ = false;
      wl_display_cancel_read(display_);
    } else if (reading_) {
      // Cleared before the call because read_events uses up the announced read even when it fails;
      // cancelling it afterwards would be wrong.
      reading_ = false;
      if (wl_display_read_events(display_) < 0) return reports.Gone(std::string("the compositor closed the connection"));
    }
    // read_events only queues; the listeners run here, so Idle and Active are called from within
    // Process. The error check also catches a protocol error that left nothing to dispatch.
    if (wl_display_dispatch_pending(display_) < 0 || wl_display_get_error(display_) != 0)
      return reports.Gone("the compositor closed the connection");
  }

 private:
  static void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t) {
    auto& self = *static_cast<WaylandIdle*>(data);
    // The first seat announced is kept and later ones are ignored. Everything is bound at version
    // 1, which every offer covers; at that version wl_seat has no release request, hence the plain
    // destroy in the destructor.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self.seat_) {
      self.seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0 && !self.extNotifier_) {
      self.extNotifier_ = static_cast<ext_idle_notifier_v1*>(wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
    } else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0 && !self.kdeIdle_) {
      self.kdeIdle_ = static_cast<org_kde_kwin_idle*>(wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
    }
  }
  // Does nothing but must exist, as libwayland aborts on an event whose listener slot is null.
  static void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
  // Shared by both protocols' listeners. The pointer is null until the first Process, hence the
  // test.
  static void OnIdle(void* data) {
    if (auto* r = static_cast<WaylandIdle*>(data)->reports_) r->Idle();
  }
  static void OnActive(void* data) {
    if (auto* r = static_cast<WaylandIdle*>(data)->reports_) r->Active();
  }
  // libwayland keeps the pointer to a listener table rather than a copy, so these are static and
  // outlive every proxy.
  static constexpr wl_registry_listener kRegistry{OnGlobal, OnGlobalRemove};
  static constexpr ext_idle_notification_v1_listener kExt{
      [](void* d, ext_idle_notification_v1*) { OnIdle(d); }, [](void* d, ext_idle_notification_v1*) { OnActive(d); }};
  static constexpr org_kde_kwin_idle_timeout_listener kKde{
      [](void* d, org_kde_kwin_idle_timeout*) { OnIdle(d); }, [](void* d, org_kde_kwin_idle_timeout*) { OnActive(d); }};

  wl_display* display_;
  int seconds_;
  // Borrowed from the latest Process call; Events can dispatch through it too, so it must stay
  // valid between calls.
  IdleReports* reports_ = nullptr;
  bool reading_ = false;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  ext_idle_notifier_v1* extNotifier_ = nullptr;
  org_kde_kwin_idle* kdeIdle_ = nullptr;
  ext_idle_notification_v1* extNotification_ = nullptr;
  org_kde_kwin_idle_timeout* kdeTimeout_ = nullptr;
};

}  // namespace

std::unique_ptr<IdleSource> WaylandIdleSource(int seconds, std::string& why) {
  // A null name makes libwayland take the display from the environment.
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return why = "no Wayland compositor answers", nullptr;
  auto source = std::make_unique<WaylandIdle>(display, seconds);
  // Dropping the source here runs its destructor, which frees whatever was bound and disconnects;
  // `why` is already set.
  if (!source->Start(why)) return nullptr;
  return source;
}

}  // namespace tolvane::idle
