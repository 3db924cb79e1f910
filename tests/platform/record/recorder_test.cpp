/*
 * Tests the recorder from its command line down to the bytes it writes. The main check runs the
 * saver a second time on the simulated platform, without the recorder, and compares what that run
 * showed at a given millisecond with the frames read back from the PNG directory or the WebP file.
 * Other tests call RecordSaver directly with small utensils and a sink in memory, or feed bad
 * options, pictures and output paths and then list the test's directory for leftovers. The two
 * runs agree only if seed, desktop, settings and cursor are the same for both.
 */
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/settings.h"
#include "engine/travel.h"
#include "host/program.h"
#include "platform/linux/ini_store.h"
#include "platform/common/memory_store.h"
#include "platform/media/image_io.h"
#include "platform/record/options.h"
#include "platform/record/output.h"
#include "platform/media/png_frames.h"
#include "platform/record/record_command.h"
#include "platform/record/recorder.h"
#include "platform/media/sample_desktop.h"
#include "platform/media/webp_anim.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/fake_utensils.h"
#include "tests/support/sim_env.h"
#include "utensils/utensils.h"

namespace tolvane::record {
namespace {

namespace fs = std::filesystem;
using platform::MemorySettingsStore;
using platform::sim::SimPlatform;

// The same size as the "160x120" in the command lines; the direct runs draw their desktop with
// these, so the two have to change together.
constexpr int W = 160, H = 120;

// A file that cannot be opened gives an empty vector, not an error, so two missing files would
// compare equal.
std::vector<std::uint8_t> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read on the next line.
void WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// What the screen showed, millisecond by millisecond: the canvas at the last refresh of each
// tick, from a run of the saver on the simulated platform without the recorder.
struct ShownFrame {
  // Milliseconds since the run began. The image stays on the screen until the start of the next
  // entry.
  int start = 0;
  std::unique_ptr<Bitmap> image;
};

// Runs the saver with "/s" for untilMs simulated milliseconds and returns its frames in order of
// start. The settings store is the caller's: the tests pass a new one, so the run starts from the
// defaults, as the recorder's does with the fixture's empty store.
std::vector<ShownFrame> DirectRun(std::uint32_t seed, const Bitmap& desktop, int untilMs,
                                  platform::SettingsStore& settings) {
  SimPlatform sim(desktop.Width(), desktop.Height());
  sim.SetDesktop(testing::Copy(desktop));
  // The recordings compared with this run are made without --cursor, so this position has to agree
  // with the one the recorder picks by itself.
  sim.SetCursorPos({desktop.Width() / 2, desktop.Height() / 2});
  sim.SetRandomSeed(seed);
  sim.UseSettingsStore(settings);
  sim.SetCommandLine("/s");
  const std::uint32_t start = sim.Now();
  std::vector<ShownFrame> shown;
  sim.onRefresh = [&](Hwnd hwnd, const Bitmap& image, const Rect&) {
    // Looked up at each refresh, because the window does not exist yet when the callback is set;
    // refreshes of other windows are not frames.
    if (hwnd != sim.FindWindow("Tolvane Screen Saver")) return;
    const int tick = static_cast<int>(sim.Now() - start);
    // A later refresh in the same tick replaces the earlier one: refreshes at 0, 0 and 28 leave
    // two entries, at 0 and 28. The first entry is put at 0 whatever its tick, so that At finds a
    // frame for every time from 0 on.
    if (!shown.empty() && shown.back().start == tick) shown.pop_back();
    shown.push_back({shown.empty() ? 0 : tick, testing::Copy(image)});
  };
  sim.SetTimeLimit(start + static_cast<std::uint32_t>(untilMs));
  host::RunProgram(sim.platform(), Utensils());
  return shown;
}

// The frame shown at `ms`.
const Bitmap& At(const std::vector<ShownFrame>& frames, int ms) {
  // Finds the first frame that starts after `ms` and steps back one. With starts 0, 28 and 56,
  // both 28 and 30 give the frame of 28. The list must not be empty and `ms` must not be before
  // the first start, or there is nothing to step back to.
  auto it = std::upper_bound(frames.begin(), frames.end(), ms,
                             [](int t, const ShownFrame& f) { return t < f.start; });
  return *std::prev(it)->image;
}

// One entry of frames.txt: a file name within the recording's directory, then its start and
// duration in milliseconds.
struct FrameLine {
  std::string file;
  int start = 0, duration = 0;
};

// Skips blank lines and those that start with '#'. A missing frames.txt gives an empty list, which
// callers notice by comparing the number of lines.
std::vector<FrameLine> ReadFrameTimes(const fs::path& dir) {
  std::ifstream in(dir / "frames.txt");
  std::vector<FrameLine> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    FrameLine f;
    fields >> f.file >> f.start >> f.duration;
    lines.push_back(f);
  }
  return lines;
}

// Gives a test its own directory, an empty settings store and the recorder's two output streams.
// The directory's name holds the process number and the test's name, so tests running side by side
// do not meet; it is cleared first in case an earlier process had the same number.
class Recorder : public ::testing::Test {
 protected:
  Recorder() {
    dir_ = fs::temp_directory_path() /
           ("tolvane-recorder-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~Recorder() override { fs::remove_all(dir_); }

  fs::path Path(const std::string& name) const { return dir_ / name; }

  // Runs `tolvane --record ...` with the given settings store; keeps what it printed.
  int Record(std::vector<std::string> args, platform::SettingsStore* settings = nullptr) {
    // Both streams are emptied first, so out_ and err_ hold the output of the latest run alone.
    out_.str({});
    err_.str({});
    // The clock is fixed at 99, so that the seed of a run without --seed is known. The interrupt
    // flag is handed over just when a test has set it beforehand; other runs get a null pointer.
    CommandContext context{settings ? *settings : store, out_, err_, false, [] { return 99u; },
                           interrupted ? &interrupted : nullptr, {}};
    return RecordCommand(args, context);
  }

  // Files in the test directory, so leftovers show.
  std::vector<std::string> Entries() const {
    // Directory iteration has no fixed order, so the names are sorted before tests compare them
    // with a list.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  void SetSpeed(const std::string& speed) { store.SaveSetting(SettingsApp, SettingsSection, SpeedKey, speed); }

  fs::path dir_;
  MemorySettingsStore store;
  std::ostringstream out_, err_;
  // Has the type that a signal handler may write to, as the command takes a pointer to such a
  // flag. Tests set it by hand and send no signal.
  volatile std::sig_atomic_t interrupted = 0;
};

// --- what is recorded ---

TEST_F(Recorder, EveryPngFrameIsTheCanvasAtThatMomentOfADirectRun) {
  ASSERT_EQ(Record({"--record", Path("frames").string(), "--size", "160x120", "--seed", "7",
                    "--frames", "60"}),
            0)
      << err_.str();
  const auto lines = ReadFrameTimes(Path("frames"));
  ASSERT_EQ(lines.size(), 60u);
  const int end = lines.back().start + lines.back().duration;
  MemorySettingsStore direct;
  // One millisecond past the recording's end, so that the direct run still reaches the refresh
  // that ends the last recorded frame.
  const auto expected = DirectRun(7, *media::DrawSampleDesktop(W, H), end + 1, direct);
  int next = 0;
  for (const FrameLine& f : lines) {
    // The frames have to join without gap or overlap: a frame that starts at 28 and lasts 28 is
    // followed by one at 56.
    EXPECT_EQ(f.start, next) << f.file;
    next = f.start + f.duration;
    const auto image = media::LoadImage(Path("frames") / f.file);
    EXPECT_TRUE(testing::SamePixels(*image, At(expected, f.start))) << f.file;
  }
  // For 60 recorded frames the direct run has 61, and the extra one starts exactly where the
  // recording stops.
  EXPECT_EQ(lines.size(), expected.size() - 1) << "the run's next frame ends the last one";
  EXPECT_EQ(end, expected.back().start);
}

TEST_F(Recorder, TheWebPShowsWhatTheDirectRunShowsAtEveryMillisecond) {
  ASSERT_EQ(Record({"--record", Path("a.webp").string(), "--size=160x120", "--seed=11",
                    "--seconds=1.5"}),
            0)
      << err_.str();
  const auto frames = media::ReadWebPAnimation(ReadBytes(Path("a.webp")));
  MemorySettingsStore direct;
  const auto expected = DirectRun(11, *media::DrawSampleDesktop(W, H), 1500, direct);
  // The file stores durations, not starts, so the start of a frame is the sum of the durations
  // before it. The sum has to come to the 1500 ms asked for, which means the last frame is cut at
  // the limit.
  int t = 0;
  for (const media::DecodedFrame& f : frames) {
    ASSERT_GT(f.durationMs, 0);
    // The same picture for the whole time the file shows it.
    for (int ms = t; ms < t + f.durationMs; ms += 1)
      ASSERT_TRUE(testing::SamePixels(*f.image, At(expected, ms))) << "at " << ms << " ms";
    t += f.durationMs;
  }
  EXPECT_EQ(t, 1500);
}

// The container is written directly; libwebp's own mux, given the file, assembles it again to
// the same bytes. One frame makes a still image, as through the mux.
TEST_F(Recorder, TheWebPFileIsLaidOutAsLibwebpsMuxLaysItOut) {
  for (const char* frames : {"1", "2", "40"}) {
    ASSERT_EQ(Record({"--record", Path("m.webp").string(), "--size", "160x120", "--frames", frames, "--seed", "4"}), 0)
        << err_.str();
    const auto bytes = ReadBytes(Path("m.webp"));
    const WebPData data{bytes.data(), bytes.size()};
    // The 0 asks the mux not to copy the data, so `bytes` has to outlive it.
    WebPMux* mux = WebPMuxCreate(&data, 0);
    ASSERT_NE(mux, nullptr) << frames;
    // WebPMuxAssemble allocates the memory behind this, which WebPDataClear gives back below.
    WebPData again;
    WebPDataInit(&again);
    ASSERT_EQ(WebPMuxAssemble(mux, &again), WEBP_MUX_OK);
    EXPECT_EQ(std::vector<std::uint8_t>(again.bytes, again.bytes + again.size), bytes) << frames << " frames";
    int count = 0;
    // ANMF chunks are the frames of an animation; a still image has none.
    WebPMuxNumChunks(mux, WEBP_CHUNK_ANMF, &count);
    // Frames that change nothing lengthen the one before.
    if (std::string(frames) == "1") EXPECT_EQ(count, 0);
    else EXPECT_GE(count, 2) << frames;
    WebPDataClear(&again);
    WebPMuxDelete(mux);
  }
}

TEST_F(Recorder, TheSameSeedGivesTheSameBytesAndAnotherSeedOthers) {
  // Checks with EXPECT because ASSERT returns without a value, which does not compile in a lambda
  // that returns the bytes.
  const auto record = [this](const std::string& name, const std::string& seed) {
    EXPECT_EQ(Record({"--record", Path(name).string(), "--size", "160x120", "--frames", "40",
                      "--seed", seed}),
              0)
        << err_.str();
    return ReadBytes(Path(name));
  };
  const auto a = record("a.webp", "5"), b = record("b.webp", "5"), c = record("c.webp", "6");
  // Without this, recordings that are all missing would pass as equal.
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST_F(Recorder, FramesLastTheFrameDelayOfTheStoredSpeed) {
  // The slowest and the fastest setting, with the frame delay in milliseconds that the saver makes
  // of them.
  for (const auto& [speed, delay] : std::map<std::string, int>{{"9", 4}, {"1", 84}}) {
    // The same file store the saver reads.
    const fs::path config = Path("config-" + speed);
    fs::create_directories(config);
    WriteBytes(config / "Quindle.ini", "[Tolvane]\nSpeed=" + speed + "\nFreqs=5555555\n");
    platform::IniFileStore settings(config);
    const fs::path out = Path("speed-" + speed);
    ASSERT_EQ(Record({"--record", out.string(), "--size", "160x120", "--frames", "30"}, &settings), 0)
        << err_.str();
    const auto lines = ReadFrameTimes(out);
    ASSERT_EQ(lines.size(), 30u);
    // Counts how often each duration occurs. The commonest has to be the frame delay and cover at
    // least 27 of the 30 frames, which leaves room for three that last longer or shorter.
    std::map<int, int> counts;
    for (const FrameLine& f : lines) ++counts[f.duration];
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](auto& x, auto& y) { return x.second < y.second; });
    EXPECT_EQ(most->first, delay) << "speed " << speed;
    EXPECT_GE(most->second, 27) << "speed " << speed << ": travel frames wait one frame delay each";
  }
}

// Keeps every frame handed to it.
struct Collected final : FrameSink {
  void Add(const Bitmap& frame, const Rect&, int startMs) override {
    frames.push_back({startMs, testing::Copy(frame)});
  }
  std::vector<ShownFrame> frames;
};

TEST_F(Recorder, APreviewIsOneThirdOfTheScreenAndStartsWithTheWholeDesktopShrunk) {
  ASSERT_EQ(Record({"--record", Path("p").string(), "--size", "192x144", "--preview", "--frames", "3"}), 0)
      << err_.str();
  const auto lines = ReadFrameTimes(Path("p"));
  ASSERT_EQ(lines.size(), 3u);
  const auto first = media::LoadImage(Path("p") / lines[0].file);
  EXPECT_EQ(first->Width(), 64);
  EXPECT_EQ(first->Height(), 48);

  // Utensils that draw nothing leave the capture alone on the canvas.
  const auto desktop = media::DrawSampleDesktop(192, 144);
  // With nothing drawn after the capture there is a single frame, and it has to last the full 100
  // ms.
  Recording r;
  r.desktop = desktop.get();
  r.preview = true;
  r.milliseconds = 100;
  r.settings = &store;
  r.utensils = &testing::IdleUtensils();
  Collected sink;
  const RecordResult result = RecordSaver(r, sink);
  ASSERT_EQ(sink.frames.size(), 1u);
  EXPECT_EQ(result.durationMs, 100);
  // The expected picture is made with the same StretchBlt from 192x144 to a third, 64x48, so the
  // comparison can be exact.
  Bitmap shrunk(64, 48);
  Surface from, to;
  from.Select(desktop.get());
  to.Select(&shrunk);
  StretchBlt(to, 0, 0, 64, 48, from, 0, 0, 192, 144, SRCCOPY);
  EXPECT_TRUE(testing::SamePixels(*sink.frames[0].image, shrunk));
}

// Paints the top-left pixel red and refreshes, then blue and refreshes, then waits one frame.
void RedThenBlue(UtensilCall& call) {
  // SetPixel takes its colour as 0x00BBGGRR, so 0x0000FF is red and 0xFF0000 is blue, while
  // MakePixel takes red, green, blue.
  SetPixel(call.canvas.hdc(), 0, 0, 0x0000FF);
  call.canvas.Refresh();
  SetPixel(call.canvas.hdc(), 0, 0, 0xFF0000);
  call.canvas.Refresh();
  // Lets the clock move on by a frame delay. The two refreshes above come before it, so they fall
  // into the same millisecond.
  WaitFrame(call.run, call.canvas.hwnd(), call.run.GetTickCount(), 0);
}

TEST_F(Recorder, RefreshesInTheSameMillisecondAreOneFrameTheLastOne) {
  SetSpeed("5");
  UtensilTable table;
  // The same function in every slot, so it does not matter which utensil the saver picks.
  table.fill(&RedThenBlue);
  const auto desktop = media::DrawSampleDesktop(W, H);
  Recording r;
  r.desktop = desktop.get();
  r.frames = 3;
  r.settings = &store;
  r.utensils = &table;
  Collected sink;
  const RecordResult result = RecordSaver(r, sink);
  ASSERT_EQ(sink.frames.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // At speed 5 the frame delay is 28 ms, so the frames start at 0, 28 and 56. The last one also
    // counts in full, which makes 84 ms in all.
    EXPECT_EQ(sink.frames[i].start, static_cast<int>(i) * 28);
    EXPECT_EQ(sink.frames[i].image->At(0, 0), MakePixel(0, 0, 255)) << "frame " << i;
  }
  EXPECT_EQ(result.durationMs, 3 * 28);
}

// Marks the pixel under the mouse cursor, then waits one frame.
void MarkCursor(UtensilCall& call) {
  // Asks the platform as a utensil would, so the mark shows the position the saver itself is
  // given.
  const platform::Point p = call.run.platform.input.GetCursorPos();
  SetPixel(call.canvas.hdc(), p.x, p.y, 0x00FF00);
  call.canvas.Refresh();
  WaitFrame(call.run, call.canvas.hwnd(), call.run.GetTickCount(), 0);
}

TEST_F(Recorder, TheSaverSeesTheGivenCursor) {
  UtensilTable table;
  table.fill(&MarkCursor);
  const auto desktop = media::DrawSampleDesktop(W, H);
  Recording r;
  r.desktop = desktop.get();
  // Off the centre and with different coordinates, so neither a default position nor swapped axes
  // could pass.
  r.cursor = {17, 93};
  r.frames = 1;
  r.settings = &store;
  r.utensils = &table;
  Collected sink;
  RecordSaver(r, sink);
  ASSERT_EQ(sink.frames.size(), 1u);
  EXPECT_EQ(sink.frames[0].image->At(17, 93), MakePixel(0, 255, 0));
}

TEST_F(Recorder, AGivenPictureIsTheDesktopAtItsOwnSizeOrCoversTheGivenOne) {
  const auto picture = testing::PatternBitmap(200, 100);
  media::WritePng(*picture, Path("desk.png"));
  ASSERT_EQ(Record({"--record", Path("own").string(), "--desktop", Path("desk.png").string(), "--frames", "1"}), 0)
      << err_.str();
  // The first frame is the picture with at most the first sprite over it.
  const auto own = media::LoadImage(Path("own") / "frame-000000.png");
  ASSERT_EQ(own->Width(), 200);
  ASSERT_EQ(own->Height(), 100);
  // The smallest rectangle around the pixels that differ. Its size is bounded because the sprite
  // depends on the seed; less than half of the 20000 pixels may be touched.
  const Rect changed = testing::DiffBounds(*own, *picture);
  EXPECT_LE(changed.Width(), 65);
  EXPECT_LE(changed.Height(), 100);
  EXPECT_LT(changed.Width() * changed.Height(), 200 * 100 / 2);

  // A 200x100 picture covers 100x100 at full height with half its width cut off. Just the
  // resulting size is checked here.
  ASSERT_EQ(Record({"--record", Path("cover").string(), "--desktop", Path("desk.png").string(),
                    "--size", "100x100", "--frames", "1"}),
            0)
      << err_.str();
  const auto covered = media::LoadImage(Path("cover") / "frame-000000.png");
  EXPECT_EQ(covered->Width(), 100);
  EXPECT_EQ(covered->Height(), 100);
}

TEST_F(Recorder, TheSummarySaysFramesDurationFileAndSize) {
  ASSERT_EQ(Record({"--record", Path("s.webp").string(), "--size", "160x120", "--seconds", "0.5", "--seed", "3"}), 0);
  const std::string line = out_.str();
  // One line break means one summary line, with no progress output mixed in.
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  EXPECT_NE(line.find(" frames, 0.500 s at 160x120, seed 3, to " + Path("s.webp").string() + " ("), std::string::npos) << line;
  EXPECT_TRUE(err_.str().empty()) << "no progress bar when standard error is not a terminal";
}

TEST_F(Recorder, WithoutASeedTheClockGivesOne) {
  ASSERT_EQ(Record({"--record", Path("s.webp").string(), "--size", "160x120", "--frames", "2"}), 0);
  EXPECT_NE(out_.str().find("seed 99,"), std::string::npos) << out_.str();
}

// --- failures leave nothing behind ---

struct BadCase {
  const char* what;
  std::vector<std::string> args;  // OUT is added when the case has none
};

TEST_F(Recorder, BadOptionsFailWithOneLineAndWriteNothing) {
  // Many values lie one step outside what is allowed: 15 and 8193 for sizes of 16 to 8192,
  // 4294967296 for a seed of 32 bits, and column 160 on a screen whose columns run from 0 to 159.
  const std::vector<BadCase> cases = {
      {"no output", {"--size", "160x120"}},
      {"output without a value", {"--record"}},
      {"empty output", {"--record="}},
      {"unknown option", {"--colour", "red"}},
      {"stray argument", {"/s"}},
      {"size too small", {"--size", "15x120"}},
      {"size too large", {"--size", "8193x120"}},
      {"size not a size", {"--size", "big"}},
      {"size half given", {"--size", "160x"}},
      {"size with a sign", {"--size", "+160x120"}},
      {"no seconds", {"--seconds", "0"}},
      {"negative seconds", {"--seconds", "-1"}},
      {"too many seconds", {"--seconds", "3601"}},
      {"seconds not a number", {"--seconds", "ten"}},
      {"seconds in exponent form", {"--seconds", "1e9"}},
      {"no frames", {"--frames", "0"}},
      {"fractional frames", {"--frames", "1.5"}},
      {"too many frames", {"--frames", "1000001"}},
      {"seconds and frames", {"--seconds", "1", "--frames", "3"}},
      {"negative seed", {"--seed", "-1"}},
      {"seed beyond 32 bits", {"--seed", "4294967296"}},
      {"cursor half given", {"--cursor", "10"}},
      {"cursor off the screen", {"--size", "160x120", "--cursor", "160,10"}},
      {"preview with a value", {"--preview=yes"}},
      {"no magnification", {"--magnify", "0"}},
      {"magnification too large", {"--magnify", "9"}},
      {"fractional magnification", {"--magnify", "1.5"}},
      {"value missing at the end", {"--seed"}},
  };
  for (const BadCase& c : cases) {
    std::vector<std::string> args = c.args;
    // rfind at position 0 tests for a prefix, so "--record" and "--record=" both count as an
    // output given.
    const bool hasOut = std::find_if(args.begin(), args.end(), [](const std::string& a) {
                          return a.rfind("--record", 0) == 0;
                        }) != args.end();
    if (!hasOut && std::string(c.what) != "no output") {
      // The path goes in first and the option in front of it, which gives "--record", path. Both
      // go to the front so that an option meant to lack its value, like "--seed", stays last.
      args.insert(args.begin(), Path("out.webp").string());
      args.insert(args.begin(), "--record");
    }
    EXPECT_EQ(Record(args), 2) << c.what;
    const std::string err = err_.str();
    EXPECT_EQ(err.rfind("tolvane: ", 0), 0u) << c.what << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
    // Checked after each case, so a leftover is reported with the options that caused it.
    EXPECT_TRUE(Entries().empty()) << c.what;
  }
}

// Returns the first n bytes, or all of them when there are fewer, as the string that WriteBytes
// takes.
std::string Truncated(const std::vector<std::uint8_t>& bytes, std::size_t n) {
  return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes.size())));
}

TEST_F(Recorder, AnUnreadablePictureFailsAndKeepsTheOldOutput) {
  media::WritePng(*testing::PatternBitmap(64, 64), Path("good.png"));
  const auto png = ReadBytes(Path("good.png"));
  WriteBytes(Path("text.png"), "this is not a picture\n");
  WriteBytes(Path("cut.png"), Truncated(png, png.size() / 2));
  WriteBytes(Path("cut.jpg"), std::string("\xFF\xD8\xFF\xE0", 4) + "garbage that ends early");
  WriteBytes(Path("tiny.png"), "");
  // A proper PNG, but without --size it would make a screen of 10x10, below the smallest allowed,
  // 16x16.
  media::WritePng(*testing::PatternBitmap(10, 10), Path("small.png"));
  fs::create_directories(Path("folder.png"));
  // Stands for an earlier recording under the same name. It has to survive, so the picture must be
  // read and refused before the output is replaced.
  WriteBytes(Path("out.webp"), "the old recording");
  for (const char* picture : {"missing.png", "text.png", "cut.png", "cut.jpg", "tiny.png",
                              "small.png", "folder.png"}) {
    EXPECT_EQ(Record({"--record", Path("out.webp").string(), "--desktop", Path(picture).string()}), 2)
        << picture;
    const std::string err = err_.str();
    EXPECT_NE(err.find(picture), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    const auto kept = ReadBytes(Path("out.webp"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the old recording") << picture;
  }
  // The listing holds just what the test wrote, so no partial output remains beside the old one.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"cut.jpg", "cut.png", "folder.png", "good.png",
                                                 "out.webp", "small.png", "text.png", "tiny.png"}));
}

TEST_F(Recorder, AnUnwritableOutputFailsBeforeRecordingAndLeavesNothing) {
  WriteBytes(Path("file"), "x");
  fs::create_directories(Path("taken.webp"));
  fs::create_directories(Path("full"));
  WriteBytes(Path("full") / "old.png", "x");
  // In order: the parent directory is missing, the parent is a file, the .webp name is taken by a
  // directory, the directory is not empty, the name is an existing plain file, and the extension
  // is not a supported one.
  for (const std::string& out : std::vector<std::string>{Path("missing/out.webp").string(), Path("file/out.webp").string(),
                                Path("taken.webp").string(), Path("full").string(),
                                Path("file").string(), Path("out.gif").string()}) {
    EXPECT_EQ(Record({"--record", out, "--size", "160x120", "--frames", "2"}), 2) << out;
    const std::string err = err_.str();
    EXPECT_NE(err.find("cannot write " + out), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"file", "full", "taken.webp"}));
  EXPECT_TRUE(fs::is_empty(Path("taken.webp")));
}

TEST_F(Recorder, AnInterruptedRecordingWritesNothing) {
  // Set before the start, so the run stops at its first look at the flag. 130 is the shell's code
  // for an interrupt, 128 + SIGINT (2). Both kinds of output are tried.
  interrupted = 1;
  EXPECT_EQ(Record({"--record", Path("i.webp").string(), "--size", "160x120"}), 130);
  EXPECT_EQ(Record({"--record", Path("i").string(), "--size", "160x120"}), 130);
  EXPECT_TRUE(Entries().empty());
}

// Frame counts near the top of the documented range once overflowed the run's time guard.
TEST_F(Recorder, ALargeFrameCountRecordsUntilStopped) {
  const auto desktop = media::DrawSampleDesktop(16, 16);
  for (int frames : {214748, 429497, MaxFrames}) {
    struct Count final : FrameSink {
      int added = 0;
      // Counts frames and keeps no pictures; the total must match what the recorder reports.
      void Add(const Bitmap&, const Rect&, int) override { ++added; }
    } sink;
    Recording r;
    r.desktop = desktop.get();
    r.frames = frames;
    // Returning false stops the recording. The first false comes when 5 frames have been shown, so
    // the run ends there however many were asked for.
    r.progress = [](int shown, int) { return shown < 5; };
    const RecordResult result = RecordSaver(r, sink);
    EXPECT_TRUE(result.stopped) << frames;
    EXPECT_EQ(result.frames, 5) << frames;
    EXPECT_EQ(sink.added, 5) << frames;
  }
}

// Frames whose compressed tiles are partly reused decode to exactly the frames given, with
// changes across tile edges, at the last column and on the first and last rows.
TEST_F(Recorder, PngFramesDecodeToTheFramesWhateverTheyReuse) {
  // Two full tiles and a narrower third one of 37 columns.
  constexpr int w = media::PngFrameEncoder::TileColumns * 2 + 37, h = 9;
  Bitmap frame(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) frame.Row(y)[x] = MakePixel(static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 31), static_cast<std::uint8_t>(x ^ y));
  // One encoder for all frames, since it reuses tiles from the frames before; a new one for each
  // would have nothing to reuse.
  media::PngFrameEncoder encoder(w, h);
  const int edge = media::PngFrameEncoder::TileColumns;
  // Right and bottom are exclusive. The first entry covers the whole frame, as there is nothing to
  // reuse yet; {edge - 1, 2, edge, 3} is one pixel in the first tile's last column, the one around
  // `edge` touches two tiles, and the last is empty, so the same frame is encoded again.
  const std::vector<Rect> changes{{0, 0, w, h}, {edge - 1, 2, edge, 3}, {w - 1, h - 1, w, h},
                                  {0, 0, 1, 1}, {edge - 3, 0, edge + 3, h}, {5, 4, w - 5, 6}, {}};
  int n = 0;
  for (const Rect& r : changes) {
    // The colour depends on n, so a tile wrongly kept from an earlier round would show. The
    // encoder learns of the change through `r` alone, so nothing outside it may be painted.
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) frame.Row(y)[x] = MakePixel(static_cast<std::uint8_t>(200 + n), 10, static_cast<std::uint8_t>(x + y));
    const auto& bytes = encoder.Encode(frame, r);
    const fs::path file = Path("f" + std::to_string(n++) + ".png");
    WriteBytes(file, std::string(bytes.begin(), bytes.end()));
    EXPECT_TRUE(testing::SamePixels(*media::LoadImage(file), frame)) << "after the change " << n;
  }
}

TEST_F(Recorder, AnOutputAbandonedHalfwayLeavesNoFile) {
  // The trailing slash asks for a directory of PNG frames, the other name for a WebP file.
  for (const char* name : {"half.webp", "half/"}) {
    auto output = OpenOutput(Path(name).string());
    output->Add(*media::DrawSampleDesktop(W, H), {0, 0, W, H}, 0);
    // Destroys the output after one frame, without finishing it; the destructor has to take away
    // what was begun.
    output.reset();
  }
  EXPECT_TRUE(Entries().empty());
}

TEST_F(Recorder, AnEmptyDirectoryIsFilledWithFramesAndTimes) {
  fs::create_directories(Path("empty"));
  ASSERT_EQ(Record({"--record", Path("empty").string(), "--size", "160x120", "--frames", "3"}), 0) << err_.str();
  EXPECT_EQ(ReadFrameTimes(Path("empty")).size(), 3u);
  // The recording goes into the directory that was there, with nothing left beside it.
  EXPECT_EQ(Entries(), std::vector<std::string>{"empty"});
}

// --- pictures ---

void WriteJpeg(const Bitmap& b, const fs::path& file) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  // The error handler has to be in place before jpeg_create_compress, which already reports
  // through it. The standard one ends the process on an error.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  std::FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = static_cast<JDIMENSION>(b.Width());
  cinfo.image_height = static_cast<JDIMENSION>(b.Height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // The highest quality keeps the loss small enough for the narrow tolerance of the test below.
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(b.Width()) * 3);
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      row[x * 3] = RedOf(b.At(x, y));
      row[x * 3 + 1] = GreenOf(b.At(x, y));
      row[x * 3 + 2] = BlueOf(b.At(x, y));
    }
    // libjpeg takes an array of row pointers; here it holds one row, which is filled again for
    // each line.
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  // Writes out what is still buffered, so it has to come before the file is closed.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(f);
}

TEST_F(Recorder, PngAndJpegPicturesReadBack) {
  const auto pattern = testing::PatternBitmap(37, 23);
  media::WritePng(*pattern, Path("p.png"));
  EXPECT_TRUE(testing::SamePixels(*media::LoadImage(Path("p.png")), *pattern));

  Bitmap flat(40, 24);
  flat.Fill(MakePixel(200, 120, 40));
  WriteJpeg(flat, Path("p.jpg"));
  const auto jpeg = media::LoadImage(Path("p.jpg"));
  ASSERT_EQ(jpeg->Width(), 40);
  ASSERT_EQ(jpeg->Height(), 24);
  // Compares the three 8-bit channels one at a time: a difference of 1 in a high channel would be
  // 65536 in the whole pixel.
  for (int shift : {0, 8, 16})
    EXPECT_NEAR((jpeg->At(13, 7) >> shift) & 0xFF, (flat.At(13, 7) >> shift) & 0xFF, 3);
}

TEST_F(Recorder, TheSampleDesktopIsFixedPerSizeAndDrawsAtEveryAllowedSize) {
  EXPECT_TRUE(testing::SamePixels(*media::DrawSampleDesktop(320, 180), *media::DrawSampleDesktop(320, 180)));
  // The smallest square, the two extreme shapes at the limits of 16 and 8192, and an odd size in
  // between.
  for (const Size s : {Size{16, 16}, Size{17, 8192}, Size{8192, 16}, Size{333, 77}}) {
    const auto d = media::DrawSampleDesktop(s.width, s.height);
    EXPECT_EQ(d->Width(), s.width);
    EXPECT_EQ(d->Height(), s.height);
  }
}

TEST(RecorderHelp, ListsTheSaverSwitchesAndEveryOption) {
  const std::string help = HelpText();
  for (const char* item : {"/s", "/c", "/p ID", "/a ID", "--record OUT", "--desktop IMAGE",
                           "--size WxH", "--seconds S", "--frames N", "--seed N", "--cursor X,Y",
                           "--preview", "--magnify K", "--help"})
    EXPECT_NE(help.find(item), std::string::npos) << item;
}

TEST(RecorderOptions, ValuesComeInEitherFormAndTheLastOneCounts) {
  // Mixes "--name=value" with "--name value", and gives --size twice: 800x600 comes later and wins
  // over 640X480, whose capital X is accepted too. The seed is the largest that fits 32 bits.
  const auto parsed = ParseRecordOptions({"--record=a.webp", "--size", "640X480", "--seconds=2.5",
                                          "--cursor", "3,4", "--seed", "4294967295", "--preview",
                                          "--size=800x600", "--magnify=2"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  const RecordOptions& o = *parsed.options;
  EXPECT_EQ(o.out, "a.webp");
  EXPECT_EQ(o.size->width, 800);
  EXPECT_EQ(o.size->height, 600);
  EXPECT_EQ(o.milliseconds, 2500);
  EXPECT_EQ(o.cursor->x, 3);
  EXPECT_EQ(o.cursor->y, 4);
  EXPECT_EQ(o.seed, 4294967295u);
  EXPECT_TRUE(o.preview);
  EXPECT_EQ(o.magnify, 2);
  EXPECT_EQ(ParseRecordOptions({"--record=a.webp"}).options->magnify, 1);
}

}  // namespace
}  // namespace tolvane::record
