// How fast the saver runs on the simulated platform, and how fast the recorder turns virtual
// time into files. Wall-clock numbers belong here, never in the tests.
//
//   tolvane_bench [--quick]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/settings.h"
#include "platform/common/memory_store.h"
#include "platform/record/record_command.h"
#include "platform/record/recorder.h"
#include "platform/media/sample_desktop.h"

namespace {

using namespace tolvane;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Counts frames and otherwise drops them: the cost of the saver and of following its refreshes.
struct NullSink final : record::FrameSink {
  void Add(const Bitmap&, const Rect&, int) override { ++frames; }
  int frames = 0;
};

struct Timing {
  double wall = 0;  // best of the repetitions
  int frames = 0;
  // Simulated time covered, in milliseconds: the recorder's own figure for simulated runs, the
  // requested length for recordings to files.
  int virtualMs = 0;
};

// Keeps the whole Timing of the fastest run, so the frame count and virtual time belong to the
// same run as the wall time. The first result is taken unconditionally, because the default wall
// time of 0 would otherwise beat every real one.
Timing Best(int repetitions, const std::function<Timing()>& once) {
  Timing best;
  for (int i = 0; i < repetitions; ++i) {
    const Timing t = once();
    if (i == 0 || t.wall < best.wall) best = t;
  }
  return best;
}

// The recording holds plain pointers to the desktop and the store, so both locals must outlive the
// RecordSaver call. The seed and the centred cursor are fixed, which gives repetitions the same
// input.
Timing SimulatedRun(int w, int h, int ms, const std::string& speed, int magnify = 1) {
  const auto desktop = media::DrawSampleDesktop(w, h);
  platform::MemorySettingsStore store;
  store.SaveSetting(SettingsApp, SettingsSection, SpeedKey, speed);
  record::Recording r;
  r.desktop = desktop.get();
  r.cursor = {w / 2, h / 2};
  r.seed = 1;
  r.milliseconds = ms;
  r.settings = &store;
  r.magnify = magnify;
  NullSink sink;
  // The clock starts only here, so drawing the desktop and filling the store are left out of the
  // wall time.
  const auto t0 = Clock::now();
  const record::RecordResult result = record::RecordSaver(r, sink);
  return {Seconds(Clock::now() - t0), result.frames, result.durationMs};
}

// Runs the record command in-process with its output captured in string streams; the frame count
// is then read back from that text.
Timing RecordFile(const std::string& out, const std::string& size, int seconds) {
  platform::MemorySettingsStore store;
  std::ostringstream said, err;
  record::CommandContext context{store, said, err, false, nullptr, nullptr, {}};
  const auto t0 = Clock::now();
  const int rc = record::RecordCommand(
      {"--record", out, "--size", size, "--seconds", std::to_string(seconds), "--seed", "1"}, context);
  Timing t{Seconds(Clock::now() - t0), 0, seconds * 1000};
  if (rc != 0) std::fprintf(stderr, "recording failed: %s", err.str().c_str());
  const std::string line = said.str();
  // "recorded " is 9 characters long, so p + 9 is where the number starts; stoi stops at the first
  // non-digit, so "recorded 150 frames" would give 150. Without the phrase the count stays 0.
  if (auto p = line.find("recorded "); p != std::string::npos) t.frames = std::stoi(line.substr(p + 9));
  return t;
}

// Takes a single file or a directory of frames. A directory is summed over its direct entries
// only, without descending, and a path that doesn't exist gives 0.
std::uintmax_t SizeOf(const std::filesystem::path& p) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(p, ec)) return std::filesystem::file_size(p, ec);
  std::uintmax_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(p, ec)) n += e.file_size(ec);
  return n;
}

// The last column is virtual time over wall time: 20 s simulated in 4 s prints x5.0.
void Report(const char* what, const Timing& t) {
  std::printf("%-44s %6d frames %7.2f s virtual %7.3f s wall  %8.0f frames/s  %7.1f us/frame  x%.1f real time\n",
              what, t.frames, t.virtualMs / 1000.0, t.wall, t.frames / t.wall, t.wall * 1e6 / t.frames,
              t.virtualMs / 1000.0 / t.wall);
}

}  // namespace

int main(int argc, char** argv) {
  // The flag counts only as the first argument.
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  const int reps = quick ? 1 : 3;
  const int seconds = quick ? 5 : 20;

  std::printf("Simulated full-screen runs (sample desktop, frames followed but not encoded):\n");
  Report("1920x1080, speed 5 (28 ms a frame)", Best(reps, [&] { return SimulatedRun(1920, 1080, seconds * 1000, "5"); }));
  Report("1920x1080, speed 9 (4 ms a frame)", Best(reps, [&] { return SimulatedRun(1920, 1080, seconds * 1000, "9"); }));
  Report("1280x720, speed 5", Best(reps, [&] { return SimulatedRun(1280, 720, seconds * 1000, "5"); }));
  // A HiDPI screen: the same passes with every utensil k times larger.
  Report("1920x1080, speed 5, magnified 2", Best(reps, [&] { return SimulatedRun(1920, 1080, seconds * 1000, "5", 2); }));
  Report("3840x2160, speed 5", Best(reps, [&] { return SimulatedRun(3840, 2160, seconds * 1000, "5"); }));
  Report("3840x2160, speed 5, magnified 2", Best(reps, [&] { return SimulatedRun(3840, 2160, seconds * 1000, "5", 2); }));

  // The process id in the name keeps benches running at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("tolvane-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::printf("\nRecordings to files (speed 5, seed 1, sample desktop):\n");
  struct Job {
    const char* what;
    std::string out, size;
  };
  const std::vector<Job> jobs = {
      {"1280x720 to animated WebP", (dir / "a.webp").string(), "1280x720"},
      {"1920x1080 to animated WebP", (dir / "b.webp").string(), "1920x1080"},
      {"1280x720 to PNG frames", (dir / "c").string(), "1280x720"},
  };
  for (const Job& job : jobs) {
    const Timing t = Best(reps, [&] {
      // Clears the previous repetition's output, so old frames can't add to the size measured
      // below. It runs before RecordFile starts its clock and so isn't timed.
      std::filesystem::remove_all(job.out);
      return RecordFile(job.out, job.size, seconds);
    });
    Report(job.what, t);
    // Measures what the last repetition left on disk, which need not be the fastest one reported
    // above. The empty label pads the size into line with the figures.
    std::printf("%-44s %.1f MiB\n", "", SizeOf(job.out) / (1024.0 * 1024.0));
  }
  std::filesystem::remove_all(dir);
  return 0;
}
