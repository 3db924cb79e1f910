// qtbench SPEED SECONDS: runs the full-screen saver with the real utensils for SECONDS on the
// X display and prints what it cost: process CPU, frame intervals against FrameDelay, the
// present cost of one sprite-sized rectangle, the capture cost, the time from start to the
// first picture and the peak memory.
#include <sys/resource.h>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/shared.h"
#include "host/program.h"
#include "host/tolvane_svr.h"
#include "platform/qt/qt_platform.h"
#include "utensils/utensils.h"

namespace {

using Clock = std::chrono::steady_clock;
using tolvane::platform::qt::QtPlatform;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// User and system time of the whole process, all its threads together, so in one second of wall
// time it can grow by more than one second.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Takes its own copy to sort, so the caller's samples keep their order. The index is p times the
// count, cut to a whole number and held below the end: ten samples at 0.5 give index 5, the upper
// of the two middle ones.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

struct Quiet : tolvane::platform::FormEvents {};

// The cost of presenting one 122 x 122 change on a full-screen window, and of one capture.
void MeasureParts(QtPlatform& qt) {
  std::vector<double> capture;
  for (int i = 0; i < 10; ++i) {
    const auto t = Clock::now();
    auto dc = qt.GetDesktopDC();
    capture.push_back(Ms(Clock::now() - t));
  }
  Quiet quiet;
  auto form = qt.CreateForm(tolvane::platform::FormKind::FullScreen, quiet);
  form->Move(0, 0, qt.Width(), qt.Height());
  form->Show();
  for (int i = 0; i < 50; ++i) qt.DoEvents();
  tolvane::Bitmap block(122, 122);
  tolvane::Surface from;
  from.Select(&block);
  std::vector<double> present;
  for (int i = 0; i < 200; ++i) {
    // A new colour each round makes every copy a real change. The drawing stays outside the timed
    // part: only Refresh and the event round count.
    block.Fill(tolvane::MakePixel(static_cast<std::uint8_t>(i), 100, 200));
    tolvane::BitBlt(form->hdc(), (i * 37) % 1000, (i * 23) % 700, 122, 122, from, 0, 0, tolvane::SRCCOPY);
    const auto t = Clock::now();
    form->Refresh();
    qt.DoEvents();
    present.push_back(Ms(Clock::now() - t));
  }
  form->RequestUnload();
  qt.DoEvents();
  std::printf("capture_ms median %.2f\npresent_ms_per_122x122 median %.3f p99 %.3f\n", Percentile(capture, 0.5),
              Percentile(present, 0.5), Percentile(present, 0.99));
}

}  // namespace

int main(int argc, char** argv) {
  const int speed = argc > 1 ? std::atoi(argv[1]) : 5;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
  // Read before the settings and QApplication are set up, so the time to the first picture
  // includes them.
  const auto start = Clock::now();
  const auto dir = std::filesystem::temp_directory_path() / ("qtbench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The unnamed stream closes at the end of this statement, so the settings are written out before
  // QtPlatform gets the directory.
  std::ofstream(dir / "Quindle.ini") << "[Tolvane]\nSpeed=" << speed << "\nFreqs=5555555\n";

  // QApplication picks its platform plugin while it is constructed, so this has to come first.
  qputenv("QT_QPA_PLATFORM", "xcb");
  // Hides SPEED and SECONDS from Qt. QApplication keeps a reference to this int, so it must live
  // as long as app.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  QtPlatform qt("/s", 0, dir);

  // The first present is the captured picture on the shown window; every later one a frame.
  std::vector<Clock::time_point> frames;
  double cpuAtFirst = 0;
  qt.onPresent = [&](tolvane::platform::Hwnd, const tolvane::Rect&) {
    // Reading the counter at the first present leaves the start-up work out of the CPU figure.
    if (frames.empty()) cpuAtFirst = CpuSeconds();
    frames.push_back(Clock::now());
  };
  tolvane::host::Program program(qt.platform(), tolvane::Utensils());
  tolvane::host::Main(program);
  QTimer::singleShot(seconds * 1000, [&] {
    if (program.svr) program.svr->form().RequestUnload();
  });
  qt.RunUntilNoForms();
  if (frames.empty()) {
    std::fprintf(stderr, "qtbench: the saver never showed a picture\n");
    return 1;
  }
  const Clock::time_point first = frames.front();
  const double cpu = CpuSeconds() - cpuAtFirst;
  const double wall = Ms(Clock::now() - first) / 1000.0;

  std::vector<double> intervals;
  // Starts at 2 because the gap after the captured picture is not a frame interval: five presents
  // give three intervals.
  for (std::size_t i = 2; i < frames.size(); ++i) intervals.push_back(Ms(frames[i] - frames[i - 1]));
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("screen %dx%d speed %d FrameDelay %d ms\n", static_cast<int>(qt.Width() / 15),
              static_cast<int>(qt.Height() / 15), speed, tolvane::FrameDelay);
  std::printf("start_to_first_picture_ms %.1f\n", Ms(first - start));
  std::printf("cpu_percent %.2f over %.1f s\n", 100.0 * cpu / wall, wall);
  std::printf("frames %zu interval_ms median %.2f p99 %.2f\n", intervals.size(), Percentile(intervals, 0.5),
              Percentile(intervals, 0.99));
  // Linux reports ru_maxrss in kilobytes. The value was read before MeasureParts, whose bitmaps
  // and window could raise the peak.
  std::printf("peak_rss_mb %.1f\n", static_cast<double>(u.ru_maxrss) / 1024.0);
  MeasureParts(qt);
  std::filesystem::remove_all(dir);
  return 0;
}
