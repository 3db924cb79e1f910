/*
 * Turns the idle service on or off by editing files in the user's configuration, then acting on
 * the service that runs in this session. Enabling builds one command and puts it into the
 * autostart entry and, on sway, into the sway config. The running service is replaced only after
 * those writes succeed, so a failed write leaves it alone. Disabling goes the same way backwards.
 * The two share no state in memory: the session's lock file, found through the display variables,
 * is how a running service is recognised.
 */
#include "platform/linux/idle/idle_switch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "platform/linux/idle/autostart.h"
#include "platform/linux/idle/idle_service.h"
#include "platform/linux/idle/service_lock.h"

// POSIX leaves this declaration to the program. Passing it to posix_spawn gives the service this
// session's display, bus and runtime directory variables.
extern char** environ;

namespace tolvane::idle {

namespace fs = std::filesystem;

namespace {

// A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask, and so is an empty
// one. With HOME unset too, the result is /.config.
fs::path ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/") / ".config";
}

// The error_code overload gives an empty path instead of an exception where the link cannot be
// read.
fs::path Self() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec);
}

// The package's copy of the entry, beside the installed program's share folder.
std::string ShippedEntry() {
  // For /usr/bin/tolvane the two parent steps give /usr, so the entry is read from
  // /usr/share/tolvane. A missing file yields empty text, which AutostartEntry then receives.
  std::ifstream in(Self().parent_path().parent_path() / "share/tolvane/tolvane-idle.desktop");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A missing or unreadable file reads as empty text; callers that must tell the difference check
// for the file themselves.
std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Written whole or not at all: a new file beside it, then renamed over it.
bool WriteWhole(const fs::path& path, const std::string& text) {
  std::error_code ec;
  // An error here is not looked at, because opening the new file then fails and the flush below
  // reports it.
  fs::create_directories(path.parent_path(), ec);
  // The same directory means the same file system, without which the rename could not replace the
  // file in one step.
  const fs::path next = path.string() + ".new";
  {
    std::ofstream out(next, std::ios::trunc);
    out << text;
    // Flushing before the rename catches a full disk while the old file is still in place; the end
    // of the block closes the new one.
    if (!out.flush()) return false;
  }
  fs::rename(next, path, ec);
  if (ec) fs::remove(next, ec);
  return !ec;
}

// The desktop variable may be a list such as "sway:wlroots", so the name is searched for, not
// compared.
bool OnSway() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  return (std::getenv("SWAYSOCK") && *std::getenv("SWAYSOCK")) || (desktop && std::strstr(desktop, "sway"));
}

// The config sway reads: the user's own, else (where the user has none yet) a copy of the
// system's one to add to, so that sway goes on with the same settings.
fs::path SwayConfig(std::string& text) {
  const fs::path own = ConfigHome() / "sway/config";
  const char* home = std::getenv("HOME");
  const fs::path old = fs::path(home ? home : "/") / ".sway/config";
  std::error_code ec;
  if (fs::exists(own, ec)) return text = Read(own), own;
  if (fs::exists(old, ec)) return text = Read(old), old;
  // Nothing is written here: the path returned may not exist yet, and the text is what the caller
  // should start from.
  text = Read("/etc/sway/config");
  return own;
}

// Without XDG_RUNTIME_DIR the path is empty, RunningServicePid cannot open it, and no service is
// found.
std::string SessionLock() {
  return ServiceLockPath(std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"), std::getenv("XDG_RUNTIME_DIR"));
}

// The running service of this session ended; its process id, 0 where none ran.
int StopRunning() {
  const int pid = RunningServicePid(SessionLock());
  if (pid == 0) return 0;
  ::kill(pid, SIGTERM);
  // Waits at most 50 x 20 ms = 1 s, less when the process is gone or the lock no longer names it.
  // EnableIdle needs the wait because a new service would find the lock still held.
  for (int i = 0; i < 50 && ::kill(pid, 0) == 0 && RunningServicePid(SessionLock()) == pid; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return pid;
}

// The service for this session, in a session of its own, away from this terminal.
int StartNow(int seconds) {
  const std::string self = Self();
  std::string secondsText = std::to_string(seconds);
  std::string idle = "--idle";
  std::string name = "tolvane";
  // "--idle" and the number stay separate arguments: RunningServicePid looks for "--idle" ended by
  // a zero byte in the process's command line. The strings are named variables because argv takes
  // writable pointers that must last until the spawn.
  char* argv[] = {name.data(), idle.data(), secondsText.data(), nullptr};
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own has no controlling terminal, so closing this one sends the service no
  // hangup.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int r = posix_spawn(&pid, self.c_str(), &files, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  // posix_spawn returns its error number directly, so 0 is success; a process id of 0 tells the
  // caller that nothing started.
  return r == 0 ? pid : 0;
}

// What the desktop's own blank or lock delay is, where it would come before the saver.
void SayDesktopDelay(int seconds) {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  const std::string name = desktop ? desktop : "";
  std::string note;
  // A substring search, since the variable can be a list such as "ubuntu:GNOME".
  if (name.find("GNOME") != std::string::npos) {
    // A fixed command: nothing of the environment goes into it.
    if (FILE* answer = ::popen("gsettings get org.gnome.desktop.session idle-delay 2>/dev/null", "r")) {
      char text[64] = {};
      const std::size_t n = std::fread(text, 1, sizeof text - 1, answer);
      ::pclose(answer);
      if (const auto blank = GsettingsSeconds(std::string(text, n)))
        note = DesktopDelayNote(seconds, *blank, "GNOME's Screen Blank");
    }
  } else if (name.find("KDE") != std::string::npos) {
    if (const auto lock = KdeLockSeconds(Read(ConfigHome() / "kscreenlockerrc")))
      note = DesktopDelayNote(seconds, *lock, "KDE Plasma's screen lock");
  }
  if (!note.empty()) std::cout << note << "\n";
}

// Without a display, as on a text console, EnableIdle only writes the files and the service waits
// for the next graphical login.
bool InSession() {
  for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

}  // namespace

int EnableIdle(int seconds) {
  const fs::path self = Self();
  // The packaged path is shortened to a bare name, to be found through PATH; a program elsewhere
  // is named by its full path.
  const auto command = ServiceCommand(self == "/usr/bin/tolvane" ? "tolvane" : self.string(), seconds);
  if (!command) {
    std::cerr << "tolvane: the program's path " << self << " has characters an autostart entry would need quoted; "
                 "install it to a plain path\n";
    return 1;
  }
  const fs::path entry = ConfigHome() / "autostart/tolvane-idle.desktop";
  if (!WriteWhole(entry, AutostartEntry(ShippedEntry(), *command))) {
    std::cerr << "tolvane: cannot write " << entry << "\n";
    return 1;
  }
  std::cout << "tolvane: the saver starts after " << seconds << " s without input, in every session from now on: "
            << entry.string() << " (autostart: GNOME, KDE Plasma, MATE, Xfce)\n";
  if (OnSway()) {
    std::string text;
    const fs::path config = SwayConfig(text);
    if (!WriteWhole(config, SwayConfigWith(text, *command))) {
      std::cerr << "tolvane: cannot write " << config << "\n";
      return 1;
    }
    std::cout << "tolvane: and on sway: its exec line in " << config.string() << "\n";
  }
  SayDesktopDelay(seconds);
  std::cout << "tolvane: the delay is the number in that command; change it there, or run --idle-enable "
               "SECONDS again; --idle-disable turns it off\n";
  if (InSession()) {
    // The old service goes first: it holds the session's lock and still counts with its old delay.
    StopRunning();
    if (const int pid = StartNow(seconds)) std::cout << "tolvane: it runs now in this session (process " << pid << ")\n";
  }
  return 0;
}

int DisableIdle() {
  std::error_code ec;
  const fs::path entry = ConfigHome() / "autostart/tolvane-idle.desktop";
  // An entry that is not there makes this false without an error, so disabling twice does no harm.
  const bool hadEntry = fs::remove(entry, ec);
  std::string text;
  const fs::path config = SwayConfig(text);
  bool hadLine = false;
  // SwayConfig may name a file that does not exist, with the system's text; this check keeps
  // disabling from creating it.
  if (fs::exists(config, ec)) {
    const std::string without = SwayConfigWithout(text);
    // The marker is looked for in the text as read, and a config without it is never rewritten.
    hadLine = text.find("# tolvane-idle:") != std::string::npos;
    if (hadLine && !WriteWhole(config, without)) {
      std::cerr << "tolvane: cannot write " << config << "\n";
      return 1;
    }
  }
  const int pid = StopRunning();
  std::cout << "tolvane: the idle service is off";
  if (hadEntry) std::cout << "; removed " << entry.string();
  if (hadLine) std::cout << "; removed its lines from " << config.string();
  if (pid) std::cout << "; ended the one running (process " << pid << ")";
  std::cout << "\n";
  return 0;
}

}  // namespace tolvane::idle
