// xwatch SECONDS SERVER_PID -- PROGRAM ARGS...
//
// Starts PROGRAM on the X display and watches it from outside: every change of the screen
// arrives as an X DAMAGE event on the root, /proc tells the program's and the server's CPU, the
// program's peak memory and its voluntary context switches. Prints one line of key=value pairs:
//   any_ms     exec to the program's first drawing of any size
//   full_ms    exec to the moment 99 % of the screen has been drawn (the first full picture;
//              decayscreen starts from the screen as it is and never draws all of it at once)
//   frames     screen updates in the measured span (events less than 1.5 ms apart are one)
//   p50_ms p99_ms   intervals between updates
//   cpu_pct xcpu_pct   the program's and the server's CPU over the span, percent of one core
//   csw_per_frame      the program's voluntary context switches per update
//   hwm_mb     the program's VmHWM at the end
// The span starts one second after the first drawing and lasts until SECONDS after exec.
// Before that line, one more (so that the last line stays the one above):
//   cpu_us_per_frame xcpu_us_per_frame   the program's and the server's CPU per update, every
//              thread's (/proc/PID/task/*/schedstat)
//   threads    the program's threads at the end of the span (the most seen during it)
//   pace_p50_ms pace_p99_ms holds   the intervals without the designed holds (those over twice
//              the median), and how many holds were left out
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time of a process, in seconds: the nanoseconds each of its threads has run
// (/proc/PID/task/TID/schedstat), far finer than the clock ticks of /proc/PID/stat.
double CpuSeconds(pid_t pid) {
  std::error_code ec;
  double ns = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream f(task.path() / "schedstat");
    double run = 0;
    if (f >> run) ns += run;
  }
  return ns / 1e9;
}

// A number field of /proc/PID/status ("VmHWM", "voluntary_ctxt_switches").
long Status(pid_t pid, const std::string& key) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(f, line);)
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  return -1;
}

int Threads(pid_t pid) {
  std::error_code ec;
  int n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Which 16 x 16 blocks of the screen have been drawn since the start.
class Coverage {
 public:
  Coverage(int w, int h) : cols_((w + 15) / 16), rows_((h + 15) / 16), seen_(cols_ * rows_, false), left_(cols_ * rows_) {}
  void Add(int x, int y, int w, int h) {
    for (int r = std::max(0, y / 16); r < std::min(rows_, (y + h + 15) / 16); ++r)
      for (int c = std::max(0, x / 16); c < std::min(cols_, (x + w + 15) / 16); ++c)
        if (!seen_[r * cols_ + c]) seen_[r * cols_ + c] = true, --left_;
  }
  // 99 %: decayscreen leaves a thin border of its grabbed picture undrawn.
  bool Full() const { return Fraction() >= 0.99; }
  double Fraction() const { return 1.0 - static_cast<double>(left_) / static_cast<double>(seen_.size()); }

 private:
  int cols_, rows_;
  std::vector<bool> seen_;
  int left_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || std::string(argv[3]) != "--") {
    std::fprintf(stderr, "usage: xwatch SECONDS SERVER_PID -- PROGRAM ARGS...\n");
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  const pid_t server = static_cast<pid_t>(std::atol(argv[2]));
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "xwatch: no X display\n");
    return 1;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_damage_id);
  if (!ext || !ext->present) {
    std::fprintf(stderr, "xwatch: the server has no DAMAGE\n");
    return 1;
  }
  free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
  free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
  const xcb_damage_damage_t damage = xcb_generate_id(c);
  xcb_damage_create(c, damage, screen->root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
  xcb_flush(c);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // the damage is in place
  // Whatever the server still reports from before the start is not the program's.
  while (xcb_generic_event_t* e = xcb_poll_for_event(c)) free(e);

  const Clock::time_point start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[4], argv + 4);
    std::perror("xwatch: exec");
    _exit(127);
  }
  Coverage coverage(screen->width_in_pixels, screen->height_in_pixels);
  double firstMs = -1, anyMs = -1;
  Clock::time_point spanStart{}, lastUpdate{};
  bool inSpan = false;
  double cpu0 = 0, xcpu0 = 0;
  long csw0 = 0;
  std::vector<double> intervals;
  int frames = 0, events = 0, threads = 0;
  const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
  for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
    if (!inSpan && anyMs >= 0 && now >= spanStart) {
      inSpan = true;
      cpu0 = CpuSeconds(child), xcpu0 = CpuSeconds(server), csw0 = Status(child, "voluntary_ctxt_switches");
    }
    poll(&pfd, 1, 5);
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      if ((e->response_type & 0x7F) == ext->first_event + XCB_DAMAGE_NOTIFY) {
        auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
        const Clock::time_point t = Clock::now();
        ++events;
        if (anyMs < 0) {
          anyMs = Ms(t - start);
          spanStart = t + std::chrono::seconds(1);
        }
        if (firstMs < 0) {
          coverage.Add(d->area.x, d->area.y, d->area.width, d->area.height);
          if (std::getenv("XWATCH_TRACE"))
            std::fprintf(stderr, "%.1f ms %d,%d %dx%d cover %.4f\n", Ms(t - start), d->area.x, d->area.y,
                         d->area.width, d->area.height, coverage.Fraction());
          if (coverage.Full()) {
            firstMs = Ms(t - start);
          }
        }
        if (inSpan && Ms(t - lastUpdate) >= 1.5) {
          if (frames > 0) intervals.push_back(Ms(t - lastUpdate));
          ++frames;
        }
        lastUpdate = t;
      }
      free(e);
    }
    if (inSpan) threads = std::max(threads, Threads(child));
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      std::fprintf(stderr, "xwatch: the program ended early\n");
      return 1;
    }
  }
  const double span = inSpan ? Ms(Clock::now() - spanStart) / 1000.0 : 0;
  const double cpu = inSpan ? CpuSeconds(child) - cpu0 : 0, xcpu = inSpan ? CpuSeconds(server) - xcpu0 : 0;
  const long csw = inSpan ? Status(child, "voluntary_ctxt_switches") - csw0 : 0;
  const long hwm = Status(child, "VmHWM");
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  const double median = Percentile(intervals, 0.5);
  std::vector<double> paced;
  for (double i : intervals)
    if (i <= 2 * median) paced.push_back(i);
  std::printf("cpu_us_per_frame=%.1f xcpu_us_per_frame=%.1f threads=%d pace_p50_ms=%.2f pace_p99_ms=%.2f holds=%zu\n",
              frames > 0 ? 1e6 * cpu / frames : 0, frames > 0 ? 1e6 * xcpu / frames : 0, threads,
              Percentile(paced, 0.5), Percentile(paced, 0.99), intervals.size() - paced.size());
  std::printf("any_ms=%.0f full_ms=%.0f frames=%d p50_ms=%.1f p99_ms=%.1f cpu_pct=%.2f xcpu_pct=%.2f csw_per_frame=%.2f hwm_mb=%.1f events=%d cover=%.3f\n",
              anyMs, firstMs, frames, Percentile(intervals, 0.5), Percentile(intervals, 0.99),
              span > 0 ? 100 * cpu / span : 0, span > 0 ? 100 * xcpu / span : 0,
              frames > 0 ? static_cast<double>(csw) / frames : 0, static_cast<double>(hwm) / 1024.0, events, coverage.Fraction());
  xcb_disconnect(c);
  return anyMs < 0 ? 1 : 0;
}
