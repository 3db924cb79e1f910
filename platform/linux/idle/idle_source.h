// One source of the session's idle time, as the idle service's loop sees it: a descriptor to
// wait on (with a deadline where the source needs one), and a handler that reports what came.
// Each source is a thin binding: what it reports goes to the pure IdleWatch.
// Linux only; no window-system headers here.
#pragma once

#include <memory>
#include <string>

namespace tolvane::idle {

// What a source tells the service.
class IdleReports {
 public:
  virtual ~IdleReports() = default;
  virtual void Idle() = 0;
  virtual void Active() = 0;
  virtual void Inhibited(bool on) = 0;
  // The compositor, the X server or the bus ended; `why` is one line's end.
  virtual void Gone(const std::string& why) = 0;
};

class IdleSource {
 public:
  virtual ~IdleSource() = default;
  // For the service's first line: "the compositor's ext_idle_notifier_v1", ...
  virtual std::string Name() const = 0;
  virtual int Fd() const = 0;
  // poll() events to wait for, and milliseconds until the source must run again (-1: none).
  // Called right before every wait, so that a source can flush what it has to send.
  virtual short Events() = 0;
  virtual int TimeoutMs() { return -1; }
  // After every wait: `ready` when the descriptor is, else the timeout passed or something else
  // woke the service.
  virtual void Process(IdleReports& reports, bool ready) = 0;
  // The saver the service started runs, has ended.
  virtual void SaverStarted() {}
  virtual void SaverEnded() {}
};

// Each binding: the source, or null with the reason in `why` (one line's end) where the
// session does not offer it. `seconds` is the idle time asked for.
std::unique_ptr<IdleSource> WaylandIdleSource(int seconds, std::string& why);
std::unique_ptr<IdleSource> GnomeIdleSource(int seconds, std::string& why);
// `daemon` is set where xscreensaver already runs on that display.
std::unique_ptr<IdleSource> X11IdleSource(int seconds, std::string& why, bool& daemon);
// KDE Plasma's power-management inhibitors on the session bus (where org.freedesktop.ScreenSaver
// .Inhibit ends up on Plasma), reported as Inhibited only; null without a session bus.
std::unique_ptr<IdleSource> KdeInhibitorSource();

}  // namespace tolvane::idle
