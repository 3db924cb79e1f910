// GNOME's idle time on the session bus: org.gnome.Mutter.IdleMonitor (GNOME Shell, on Wayland
// and on Xorg), an idle watch of the asked delay and, once it fired, a one-shot user-active
// watch. The monitor applies no inhibitors: gnome-session's org.gnome.SessionManager does, asked
// with IsInhibited(8, the idle flag) at the start and whenever an inhibitor comes or goes. GNOME
// Shell leaving the bus, or the bus closing, ends the service.
// Linux only; needs libsystemd's sd-bus.
#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/linux/idle/idle_source.h"

namespace tolvane::idle {

namespace {

constexpr const char* kMonitor = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kMonitorPath = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* kSession = "org.gnome.SessionManager";
constexpr const char* kSessionPath = "/org/gnome/SessionManager";
constexpr std::uint32_t kInhibitIdle = 8;

class GnomeIdle final : public IdleSource {
 public:
  GnomeIdle(sd_bus* bus, int seconds) : bus_(bus), seconds_(seconds) {}
  ~GnomeIdle() override { sd_bus_flush_close_unref(bus_); }

  bool Start(std::string& why) {
    if (!HasOwner(kMonitor)) return why = std::string("no ") + kMonitor + " on the session bus (not GNOME)", false;
    int r = sd_bus_match_signal(bus_, nullptr, kMonitor, kMonitorPath, kMonitor, "WatchFired", OnWatchFired, this);
    // Only the two names' owners, so that other programs coming and going wake nothing.
    for (const char* name : {kMonitor, kSession}) {
      const std::string rule = std::string("type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") +
                               name + "'";
      if (r >= 0) r = sd_bus_add_match(bus_, nullptr, rule.c_str(), OnOwnerChanged, this);
    }
    for (const char* member : {"InhibitorAdded", "InhibitorRemoved"})
      if (r >= 0) r = sd_bus_match_signal(bus_, nullptr, kSession, kSessionPath, kSession, member, OnInhibitors, this);
    if (r < 0) return why = std::string("cannot watch the session bus: ") + std::strerror(-r), false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    r = sd_bus_call_method(bus_, kMonitor, kMonitorPath, kMonitor, "AddIdleWatch", &error, &reply, "t",
                           static_cast<std::uint64_t>(seconds_) * 1000u);
    if (r >= 0) r = sd_bus_message_read(reply, "u", &idleWatch_);
    if (r < 0) why = std::string("GNOME's idle monitor refused a watch: ") + (error.message ? error.message : std::strerror(-r));
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (r < 0) return false;
    AskInhibited();
    return true;
  }

  std::string Name() const override { return "GNOME's idle monitor (org.gnome.Mutter.IdleMonitor)"; }
  int Fd() const override { return sd_bus_get_fd(bus_); }
  short Events() override {
    const int e = sd_bus_get_events(bus_);
    return static_cast<short>(e > 0 ? e : POLLIN);
  }
  int TimeoutMs() override {
    std::uint64_t at = 0;
    if (sd_bus_get_timeout(bus_, &at) < 0 || at == std::numeric_limits<std::uint64_t>::max()) return -1;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nowUs = static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
    return at <= nowUs ? 0 : static_cast<int>(std::min<std::uint64_t>((at - nowUs + 999) / 1000, 1u << 30));
  }
  void Process(IdleReports& reports, bool) override {
    reports_ = &reports;
    int r;
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
    }
    if (r < 0 && !gone_) Gone("the session bus closed");
  }

 private:
  bool HasOwner(const char* name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "NameHasOwner", &error, &reply, "s", name);
    int has = 0;
    if (r >= 0) sd_bus_message_read(reply, "b", &has);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return has != 0;
  }

  void Gone(const std::string& why) {
    gone_ = true;
    if (reports_) reports_->Gone(why);
  }

  // Asked without waiting: the answer comes through the loop. No session manager (a session
  // without gnome-session) is no inhibitor.
  void AskInhibited() {
    sd_bus_call_method_async(bus_, nullptr, kSession, kSessionPath, kSession, "IsInhibited", OnInhibitedAnswer, this,
                             "u", kInhibitIdle);
  }

  static int OnInhibitedAnswer(sd_bus_message* m, void* data, sd_bus_error*) {
    auto& self = *static_cast<GnomeIdle*>(data);
    int on = 0;
    if (!sd_bus_message_is_method_error(m, nullptr)) sd_bus_message_read(m, "b", &on);
    if (self.reports_) self.reports_->Inhibited(on != 0);
    return 0;
  }

  static int OnInhibitors(sd_bus_message*, void* data, sd_bus_error*) {
    static_cast<GnomeIdle*>(data)->AskInhibited();
    return 0;
  }

  static int OnWatchFired(sd_bus_message* m, void* data, sd_bus_error*) {
    auto& self = *static_cast<GnomeIdle*>(data);
    std::uint32_t id = 0;
    if (sd_bus_message_read(m, "u", &id) < 0 || !self.reports_) return 0;
    if (id == self.idleWatch_) {
      // The user-active watch is one-shot: one for each stretch of idleness.
      sd_bus_call_method_async(self.bus_, nullptr, kMonitor, kMonitorPath, kMonitor, "AddUserActiveWatch",
                               OnActiveWatchAdded, &self, "");
      self.reports_->Idle();
    } else if (id == self.activeWatch_ && id != 0) {
      self.activeWatch_ = 0;
      self.reports_->Active();
    }
    return 0;
  }

  static int OnActiveWatchAdded(sd_bus_message* m, void* data, sd_bus_error*) {
    auto& self = *static_cast<GnomeIdle*>(data);
    if (!sd_bus_message_is_method_error(m, nullptr)) sd_bus_message_read(m, "u", &self.activeWatch_);
    return 0;
  }

  static int OnOwnerChanged(sd_bus_message* m, void* data, sd_bus_error*) {
    auto& self = *static_cast<GnomeIdle*>(data);
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || !name) return 0;
    if (std::strcmp(name, kMonitor) == 0 && after && !*after) self.Gone("GNOME Shell left the session");
    // A session manager that comes later (restarted) has inhibitors of its own.
    if (std::strcmp(name, kSession) == 0) self.AskInhibited();
    return 0;
  }

  sd_bus* bus_;
  int seconds_;
  IdleReports* reports_ = nullptr;
  std::uint32_t idleWatch_ = 0, activeWatch_ = 0;
  bool gone_ = false;
};

}  // namespace

std::unique_ptr<IdleSource> GnomeIdleSource(int seconds, std::string& why) {
  sd_bus* bus = nullptr;
  const int r = sd_bus_open_user(&bus);
  if (r < 0) return why = std::string("no session bus: ") + std::strerror(-r), nullptr;
  auto source = std::make_unique<GnomeIdle>(bus, seconds);
  if (!source->Start(why)) return nullptr;
  return source;
}

}  // namespace tolvane::idle
