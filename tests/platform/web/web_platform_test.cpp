// The browser backend's frame and clock rules on the native build, against a fake page: whatever
// the drawing costs and whatever arrives during the waits, the page shows the recorder's frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/settings_override.h"
#include "host/program.h"
#include "platform/common/memory_store.h"
#include "platform/record/recorder.h"
#include "platform/media/sample_desktop.h"
#include "platform/web/web_platform.h"
#include "tests/platform/web/fake_page.h"
#include "utensils/utensils.h"

namespace tolvane::platform::web {
namespace {

constexpr int W = 320, H = 180, Frames = 150;
constexpr std::uint32_t Seed = 856;

std::vector<std::uint8_t> Rgba(const Bitmap& b) {
  std::vector<std::uint8_t> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const Pixel p = b.At(x, y);
      out.insert(out.end(), {RedOf(p), GreenOf(p), BlueOf(p), 0xFF});
    }
  return out;
}

struct Recorded : record::FrameSink {
  void Add(const Bitmap& frame, const Rect&, int startMs) override {
    last = Rgba(frame);
    starts.push_back(startMs);
  }
  std::vector<std::uint8_t> last;
  std::vector<int> starts;
};

Recorded Record() {
  MemorySettingsStore store;
  auto desktop = media::DrawSampleDesktop(W, H);
  record::Recording r;
  r.desktop = desktop.get();
  r.cursor = {W / 2, H / 2};
  r.seed = Seed;
  r.frames = Frames;
  r.settings = &store;
  Recorded sink;
  record::RecordSaver(r, sink);
  return sink;
}

RunEnd RunPage() {
  WebPlatform web;
  OverriddenSettingsStore settings(web.store(), {});
  Platform p = web.MakePlatform(settings);
  RunSetup s;
  s.width = W, s.height = H;
  s.seed = Seed;
  s.frames = Frames;
  s.cursor = {W / 2, H / 2};
  s.desktop = media::DrawSampleDesktop(W, H);
  web.BeginRun(std::move(s), &p);
  host::RunProgram(p, Utensils());
  return web.EndRun();
}

struct Pace {
  const char* name;
  double drawMs;          // page time each frame's drawing takes
  double eventEveryMs;    // a frequency control "changed" to its own value this often; 0: none
};

class WebPlatformPaceTest : public ::testing::TestWithParam<Pace> {};

TEST_P(WebPlatformPaceTest, ShowsTheRecordersFramesAtTheRecordersPace) {
  const Pace pace = GetParam();
  const Recorded recorded = Record();
  page::fake::Reset();
  auto& fake = page::fake::Current();
  fake.drawMs = pace.drawMs;
  for (double t = pace.eventEveryMs; pace.eventEveryMs > 0 && t < 60000; t += pace.eventEveryMs)
    fake.scripted.push_back({fake.now + t, {page::Frequency, 2, 5}});

  EXPECT_EQ(RunPage(), RunEnd::FrameLimit);
  ASSERT_EQ(fake.frames, Frames);
  EXPECT_TRUE(fake.canvas == recorded.last) << "frame " << Frames << " differs from the recorder's";
  // A frame lasts its wait, the drawing counted in it, the timer's lateness not carried on to
  // the next; drawing slower than that is followed by the next frame at once, with no catching up.
  for (int i = 1; i < Frames - 1; ++i) {
    const double shown = fake.presentedAt[static_cast<std::size_t>(i + 1)] - fake.presentedAt[static_cast<std::size_t>(i)];
    const int recordedMs = recorded.starts[static_cast<std::size_t>(i + 1)] - recorded.starts[static_cast<std::size_t>(i)];
    if (pace.drawMs <= 28) {
      EXPECT_EQ(shown, recordedMs) << "frame " << i;
    } else {
      EXPECT_GE(shown, std::max<double>(pace.drawMs, recordedMs)) << "frame " << i;
    }
  }
  if (pace.eventEveryMs > 0) {
    EXPECT_EQ(fake.storage["Freqs"], "5555555");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paces, WebPlatformPaceTest,
    ::testing::Values(Pace{"instant", 0, 0}, Pace{"drawing within the delay", 10, 0},
                      Pace{"drawing slower than every delay", 90, 0},
                      Pace{"controls changed during the waits", 0, 7}),
    [](const auto& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

TEST(WebPlatformTest, AStoreTheBrowserRefusesIsSaidOnThePageAndTheRunGoesOn) {
  page::fake::Reset();
  auto& fake = page::fake::Current();
  fake.storageWorks = false;
  fake.scripted.push_back({fake.now + 50, {page::Frequency, 3, 0}});
  EXPECT_EQ(RunPage(), RunEnd::FrameLimit);
  EXPECT_EQ(fake.frames, Frames);
  ASSERT_FALSE(fake.lines.empty());
  EXPECT_NE(fake.lines.front().find("keeps no settings"), std::string::npos) << fake.lines.front();
}

}  // namespace
}  // namespace tolvane::platform::web
