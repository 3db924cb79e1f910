// Frame pacing and CPU of the real animation on the Windows platform: runs the saver's animation
// full screen for a while, times every canvas refresh, and prints the spread of the intervals
// and the process's CPU share from the first picture on, as qtbench measures it.
// Usage: tolvane_win32_bench [seconds]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/driver.h"
#include "engine/shared.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/bench/process_cpu.h"
#include "platform/win32/win32_platform.h"
#include "utensils/utensils.h"

namespace {

using namespace tolvane;
using platform::win32::ProcessCpuSeconds;

double Seconds() {
  LARGE_INTEGER now, freq;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&freq);
  return static_cast<double>(now.QuadPart) / static_cast<double>(freq.QuadPart);
}

// The form as canvas, with every refresh timed; unloads the form when the time is up. The first
// refresh (the captured picture, after a run's set-up) starts the span the CPU is measured over.
class TimedCanvas final : public platform::Canvas {
 public:
  TimedCanvas(platform::Form& form, double seconds) : form_(form), end_(Seconds() + seconds) {}
  Surface& hdc() override { return form_.hdc(); }
  platform::Hwnd hwnd() const override { return form_.hwnd(); }
  float Width() const override { return form_.Width(); }
  float Height() const override { return form_.Height(); }
  void Refresh() override {
    form_.Refresh();
    const double now = Seconds();
    if (times.empty()) cpuAtFirst = ProcessCpuSeconds();
    times.push_back(now);
    if (now >= end_) form_.RequestUnload();
  }
  std::vector<double> times;
  double cpuAtFirst = 0;

 private:
  platform::Form& form_;
  double end_;
};

struct NoEvents : platform::FormEvents {};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  platform::win32::Win32Platform win;
  NoEvents events;
  auto form = win.CreateForm(platform::FormKind::FullScreen, events);
  form->Move(0, 0, win.Width(), win.Height());
  form->Show();
  win.DoEvents();
  TimedCanvas canvas(*form, seconds);
  RunAnimation(win.platform(), canvas, 1, Utensils());
  if (canvas.times.empty()) {
    std::printf("no frames\n");
    return 1;
  }
  const double cpu = ProcessCpuSeconds() - canvas.cpuAtFirst;
  const double wall = Seconds() - canvas.times.front();

  std::vector<double> gaps;
  for (std::size_t i = 1; i < canvas.times.size(); ++i)
    gaps.push_back((canvas.times[i] - canvas.times[i - 1]) * 1000.0);
  if (gaps.empty()) {
    std::printf("no frames\n");
    return 1;
  }
  std::sort(gaps.begin(), gaps.end());
  double sum = 0;
  for (double g : gaps) sum += g;
  const auto at = [&](double q) { return gaps[static_cast<std::size_t>(q * (gaps.size() - 1))]; };
  std::printf(
      "frames %zu in %.1f s, FrameDelay %d ms: interval mean %.2f ms, median %.2f, p95 %.2f, "
      "max %.2f; CPU %.2f %% of one core\n",
      gaps.size() + 1, wall, static_cast<int>(FrameDelay), sum / static_cast<double>(gaps.size()),
      at(0.5), at(0.95), gaps.back(), 100.0 * cpu / wall);
  return 0;
}
