// KDE Plasma's inhibitors: an application's org.freedesktop.ScreenSaver.Inhibit (a video player,
// a presentation) becomes a ChangeScreenSettings inhibition of PowerDevil's
// org.kde.Solid.PowerManagement.PolicyAgent, which Plasma's own screen locker asks too. This
// source asks HasInhibition(4) when PowerDevil comes onto the session bus and whenever its
// InhibitionsChanged says so; PowerDevil gone is no inhibitor. It never ends the service: the
// idle source does. It runs beside the compositor's or the X server's idle time.
// Linux only; needs libsystemd's sd-bus.
#include <poll.h>
#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstring>

#include "platform/linux/idle/idle_source.h"

namespace tolvane::idle {

namespace {

constexpr const char* kAgent = "org.kde.Solid.PowerManagement.PolicyAgent";
constexpr const char* kAgentPath = "/org/kde/Solid/PowerManagement/PolicyAgent";
constexpr std::uint32_t kChangeScreenSettings = 4;

class KdeInhibitors final : public IdleSource {
 public:
  explicit KdeInhibitors(sd_bus* bus) : bus_(bus) {}
  ~KdeInhibitors() override { sd_bus_flush_close_unref(bus_); }

  bool Start() {
    const std::string owner = std::string("type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") +
                              kAgent + "'";
    if (sd_bus_add_match(bus_, nullptr, owner.c_str(), OnOwnerChanged, this) < 0) return false;
    if (sd_bus_match_signal(bus_, nullptr, kAgent, kAgentPath, kAgent, "InhibitionsChanged", OnChanged, this) < 0)
      return false;
    Ask();
    return true;
  }

  std::string Name() const override { return "KDE's inhibitors"; }
  int Fd() const override { return sd_bus_get_fd(bus_); }
  short Events() override {
    const int e = sd_bus_get_events(bus_);
    return static_cast<short>(e > 0 ? e : POLLIN);
  }
  void Process(IdleReports& reports, bool) override {
    if (closed_) return;
    reports_ = &reports;
    int r;
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
    }
    // The bus gone takes the inhibitors with it; the idle source decides whether the session is.
    if (r < 0) {
      closed_ = true;
      Report(false);
    }
  }

 private:
  void Report(bool on) {
    if (on != inhibited_ && reports_) reports_->Inhibited(on);
    inhibited_ = on;
  }
  // Asked without waiting; no PowerDevil is no inhibitor.
  void Ask() {
    sd_bus_call_method_async(bus_, nullptr, kAgent, kAgentPath, kAgent, "HasInhibition", OnAnswer, this, "u",
                             kChangeScreenSettings);
  }
  static int OnAnswer(sd_bus_message* m, void* data, sd_bus_error*) {
    int on = 0;
    if (!sd_bus_message_is_method_error(m, nullptr)) sd_bus_message_read(m, "b", &on);
    static_cast<KdeInhibitors*>(data)->Report(on != 0);
    return 0;
  }
  static int OnChanged(sd_bus_message*, void* data, sd_bus_error*) {
    static_cast<KdeInhibitors*>(data)->Ask();
    return 0;
  }
  static int OnOwnerChanged(sd_bus_message*, void* data, sd_bus_error*) {
    static_cast<KdeInhibitors*>(data)->Ask();
    return 0;
  }

  sd_bus* bus_;
  IdleReports* reports_ = nullptr;
  bool inhibited_ = false;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<IdleSource> KdeInhibitorSource() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return nullptr;
  auto source = std::make_unique<KdeInhibitors>(bus);
  if (!source->Start()) return nullptr;
  return source;
}

}  // namespace tolvane::idle
