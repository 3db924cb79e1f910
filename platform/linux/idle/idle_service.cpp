/*
 * Runs the idle service: takes the session's lock, picks the first idle source that works, then
 * loops in Service until something asks it to quit. Sources report into Service through
 * IdleReports, each report goes to the IdleWatch, and Carry acts on the step it returns by
 * starting the saver or quitting. Signals arrive through a descriptor in the same poll, so the end
 * of the saver is handled in the loop and not in a signal handler.
 */
#include "platform/linux/idle/idle_service.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "platform/linux/idle/idle_source.h"
#include "platform/linux/idle/idle_watch.h"
#include "platform/linux/idle/service_lock.h"

extern char** environ;

namespace tolvane::idle {

namespace {

// SIGCHLD and the ends asked for, read from one descriptor in the loop.
class Signals {
 public:
  Signals() {
    sigemptyset(&set_);
    for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&set_, s);
    // The signals must be blocked, or they would be delivered the usual way instead of waiting to
    // be read from the descriptor. The earlier mask is kept for the saver.
    sigprocmask(SIG_BLOCK, &set_, &before_);
    fd_ = signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK);
  }
  ~Signals() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  const sigset_t& before() const { return before_; }
  // The signals that came, as a mask of bits 1 << signo; 0 for none.
  unsigned Take() {
    // The descriptor is non-blocking, so the reading stops once nothing is pending. Several
    // children ending close together may show as one SIGCHLD bit.
    unsigned got = 0;
    signalfd_siginfo info{};
    while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) got |= 1u << info.ssi_signo;
    return got;
  }

 private:
  sigset_t set_{}, before_{};
  int fd_ = -1;
};

class Service final : public IdleReports {
 public:
  // `inhibitors`, where there is one, tells of inhibitors beside the source (KDE's).
  Service(const ServiceOptions& options, IdleSource& source, IdleSource* inhibitors, Signals& signals)
      : options_(options), source_(source), inhibitors_(inhibitors), signals_(signals) {}

  int Run() {
    std::cerr << "tolvane: idle service: the saver after " << options_.seconds << " s without input, from "
              << source_.Name() << "\n";
    while (!quit_) {
      pollfd fds[3] = {{signals_.fd(), POLLIN, 0}, {source_.Fd(), source_.Events(), 0}, {-1, 0, 0}};
      int timeout = source_.TimeoutMs();
      if (inhibitors_) {
        fds[2] = {inhibitors_->Fd(), inhibitors_->Events(), 0};
        const int t = inhibitors_->TimeoutMs();
        // A negative timeout means none, so the shorter real one wins: -1 and 500 give 500.
        if (t >= 0 && (timeout < 0 || t < timeout)) timeout = t;
      }
      const int n = ::poll(fds, inhibitors_ ? 3 : 2, timeout);
      if (n < 0 && errno != EINTR) {
        std::cerr << "tolvane: idle service: " << std::strerror(errno) << "\n";
        break;
      }
      // Called on each round, also after a timeout or an interrupted poll, so that a source can do
      // work that is due by time. `revents` counts only when poll returned a positive number.
      source_.Process(*this, n > 0 && fds[1].revents != 0);
      if (inhibitors_ && !quit_) inhibitors_->Process(*this, n > 0 && fds[2].revents != 0);
      if (n > 0 && fds[0].revents != 0) TakeSignals();
    }
    EndSaver();
    return status_;
  }

  void Idle() override { Carry(watch_.SessionIdle()); }
  void Active() override { Carry(watch_.SessionActive()); }
  void Inhibited(bool on) override { Carry(watch_.Inhibited(on)); }
  void Gone(const std::string& why) override {
    if (quit_) return;
    std::cerr << "tolvane: idle service ends: " << why << "\n";
    Carry(watch_.SessionGone());
  }

 private:
  void Carry(Step step) {
    // Only marks the end; Run leaves its loop at the next check and then ends the saver.
    if (step == Step::Quit) quit_ = true;
    if (step == Step::StartSaver) StartSaver();
  }

  void StartSaver() {
    // Starts the very program file this service runs from, whatever PATH says. With saverArgs
    // "--speed 5" the child sees `tolvane --speed 5 /s`.
    const std::string self = "/proc/self/exe";
    std::vector<std::string> args{"tolvane"};
    args.insert(args.end(), options_.saverArgs.begin(), options_.saverArgs.end());
    args.push_back("/s");
    std::vector<char*> argv;
    // These pointers lead into `args`, which must not change or go away before the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The saver gets the signals as they were, not the service's blocked set.
    sigset_t defaults;
    sigemptyset(&defaults);
    // SIGPIPE is here because an ignored signal stays ignored across exec, and the service ignores
    // it.
    for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &signals_.before());
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Without these flags the mask and the defaults set above would have no effect.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int r = posix_spawn(&child_, self.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (r != 0) {
      // The pid is unspecified after a failed spawn; zero keeps ReapSaver and EndSaver from acting
      // on it. The watch then hears of a failed run, as it does when a saver ends badly.
      child_ = 0;
      std::cerr << "tolvane: idle service: cannot start the saver: " << std::strerror(r) << "\n";
      Carry(watch_.SaverEnded(true));
      return;
    }
    source_.SaverStarted();
  }

  void TakeSignals() {
    const unsigned got = signals_.Take();
    if (got & (1u << SIGCHLD)) ReapSaver();
    if (got & ((1u << SIGTERM) | (1u << SIGINT) | (1u << SIGHUP))) quit_ = true;
  }

  void ReapSaver() {
    if (child_ <= 0) return;
    int status = 0;
    // SIGCHLD also comes when a child stops, so without a finished child this returns at once and
    // keeps the pid.
    if (::waitpid(child_, &status, WNOHANG) != child_) return;
    // Cleared before Carry, which may start a new saver and store its pid here.
    child_ = 0;
    const bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    if (WIFSIGNALED(status))
      std::cerr << "tolvane: idle service: the saver ended by signal " << WTERMSIG(status) << "\n";
    else if (failed)
      std::cerr << "tolvane: idle service: the saver ended with status " << WEXITSTATUS(status) << "\n";
    source_.SaverEnded();
    Carry(watch_.SaverEnded(failed));
  }

  // The service ending takes its saver along, so nothing of it is left behind.
  void EndSaver() {
    // The check also matters for kill, where pid 0 would mean the service's whole process group.
    if (child_ <= 0) return;
    ::kill(child_, SIGTERM);
    ::waitpid(child_, nullptr, 0);
    child_ = 0;
  }

  const ServiceOptions& options_;
  IdleSource& source_;
  IdleSource* inhibitors_;
  Signals& signals_;
  IdleWatch watch_;
  // Zero when no saver runs.
  pid_t child_ = 0;
  bool quit_ = false;
  int status_ = 0;
};

}  // namespace

int RunIdleService(const ServiceOptions& options) {
  const std::string lockPath =
      ServiceLockPath(std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"), std::getenv("XDG_RUNTIME_DIR"));
  std::unique_ptr<ServiceLock> lock;
  if (lockPath.empty()) {
    std::cerr << "tolvane: no XDG_RUNTIME_DIR, so nothing keeps a second idle service from starting\n";
  } else {
    // Held by this function's local until it returns, so the lock spans the whole run.
    lock = std::make_unique<ServiceLock>(lockPath);
    if (lock->state() == ServiceLock::State::Held) {
      const int pid = RunningServicePid(lockPath);
      std::cerr << "tolvane: an idle service already runs in this session" << (pid ? " (process " + std::to_string(pid) + ")" : "")
                << "; this one ends\n";
      return 0;
    }
    if (lock->state() == ServiceLock::State::Refused) {
      std::cerr << "tolvane: cannot take the idle service's lock: " << lock->why() << "\n";
      return 1;
    }
  }
  // A connection that breaks while a request is written ends the service through its source,
  // with its line, not by the signal.
  std::signal(SIGPIPE, SIG_IGN);
  // Set up before the sources are opened, so a signal that comes meanwhile waits for the loop, and
  // any thread they start inherits the blocked mask.
  Signals signals;
  std::string why, reasons;
  std::unique_ptr<IdleSource> source;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) {
    source = WaylandIdleSource(options.seconds, why);
    if (!source) reasons += "Wayland: " + why;
  }
  if (!source) {
    source = GnomeIdleSource(options.seconds, why);
    if (!source) reasons += (reasons.empty() ? "" : "; ") + std::string("GNOME: ") + why;
  }
  const char* display = std::getenv("DISPLAY");
  if (!source && display && *display) {
    bool daemon = false;
    source = X11IdleSource(options.seconds, why, daemon);
    if (daemon) {
      std::cerr << "tolvane: xscreensaver runs on this display and starts Tolvane itself (pick it in "
                   "xscreensaver-settings); the idle service ends\n";
      return 0;
    }
    if (!source) reasons += "; X11: " + why;
  }
  if (!source) {
    std::cerr << "tolvane: nothing in this session tells when it is idle (" << reasons << "); the idle service ends\n";
    return 1;
  }
  // KDE's inhibitors (org.freedesktop.ScreenSaver.Inhibit among them) beside the compositor's or
  // the X server's idle time; GNOME's source asks GNOME's own.
  std::unique_ptr<IdleSource> inhibitors;
  // The choice rests on the text of Name(): GnomeIdle's contains "GNOME", and rewording it would
  // add KDE's source beside it.
  if (source->Name().find("GNOME") == std::string::npos) inhibitors = KdeInhibitorSource();
  return Service(options, *source, inhibitors.get(), signals).Run();
}

}  // namespace tolvane::idle
