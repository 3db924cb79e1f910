#include "platform/record/recorder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/numbers.h"
#include "host/program.h"
#include "platform/sim/sim_platform.h"
#include "utensils/utensils.h"

namespace tolvane::record {

namespace {

using platform::sim::SimPlatform;
using platform::sim::SimWindow;

constexpr float TwipsPerPixel = 15.0f;

void CopyRect(const Bitmap& from, Bitmap& to, const Rect& r) {
  for (int y = r.top; y < r.bottom; ++y)
    std::memcpy(to.Row(y) + r.left, from.Row(y) + r.left, sizeof(Pixel) * static_cast<std::size_t>(r.Width()));
}

// Follows what the recorded window presents. The frame refreshed last is held back until time
// moves on, since a later refresh in the same millisecond replaces it before anyone sees it.
class FrameTracker {
 public:
  FrameTracker(FrameSink& sink, const Recording& recording, RecordResult& result)
      : sink_(sink), recording_(recording), result_(result) {}

  // Returns false once the recording has all it needs.
  bool Refreshed(const Bitmap& image, const Rect& dirty, int tick) {
    if (!shown_) {
      shown_ = std::make_unique<Bitmap>(image.Width(), image.Height());
      result_.width = image.Width();
      result_.height = image.Height();
      const Rect all{0, 0, image.Width(), image.Height()};
      CopyRect(image, *shown_, all);
      changed_ = all;
      start_ = 0;  // the window has shown the captured desktop since it appeared
      held_ = true;
      return true;
    }
    if (tick != start_) {
      Emit();
      if (recording_.frames && result_.frames >= *recording_.frames) {
        result_.durationMs = tick;
        return false;
      }
      if (recording_.progress && !recording_.progress(result_.frames, tick)) {
        result_.stopped = true;
        result_.durationMs = tick;
        return false;
      }
      start_ = tick;
      changed_ = {};
      held_ = true;
    }
    const Rect r = dirty.Intersected({0, 0, shown_->Width(), shown_->Height()});
    if (!r.Empty()) {
      CopyRect(image, *shown_, r);
      changed_ = changed_.Empty() ? r : changed_.United(r);
    }
    return true;
  }

  // The run is over at `tick`: the frame held back is shown until then.
  void Finish(int tick) {
    if (!held_) return;
    Emit();
    result_.durationMs = tick;
  }

 private:
  void Emit() {
    sink_.Add(*shown_, changed_, start_);
    ++result_.frames;
    held_ = false;
  }

  FrameSink& sink_;
  const Recording& recording_;
  RecordResult& result_;
  std::unique_ptr<Bitmap> shown_;
  Rect changed_;
  int start_ = 0;
  bool held_ = false;
};

bool IsRecordedWindow(SimPlatform& sim, platform::Hwnd hwnd, platform::Hwnd previewParent) {
  const SimWindow* w = sim.Find(hwnd);
  if (!w) return false;
  if (previewParent != 0) return w->parent == previewParent;
  return w->parent == 0 && w->title == "Tolvane Screen Saver";
}

}  // namespace

int PreviewSide(int screenSide) { return std::max(1, Round(screenSide / 3.0)); }

RecordResult RecordSaver(const Recording& recording, FrameSink& sink) {
  const Bitmap& desktop = *recording.desktop;
  auto picture = std::make_unique<Bitmap>(desktop.Width(), desktop.Height());
  CopyRect(desktop, *picture, {0, 0, desktop.Width(), desktop.Height()});
  return RecordSaver(recording, sink, std::move(picture));
}

RecordResult RecordSaver(const Recording& recording, FrameSink& sink, std::unique_ptr<Bitmap> desktop) {
  const int width = desktop->Width(), height = desktop->Height();
  SimPlatform sim(width, height, TwipsPerPixel);
  sim.SetDesktop(std::move(desktop));
  sim.SetCursorPos(recording.cursor);
  sim.SetRandomSeed(recording.seed);
  sim.SetMagnification(recording.magnify);
  if (recording.settings) sim.UseSettingsStore(*recording.settings);

  platform::Hwnd previewParent = 0;
  if (recording.preview) {
    previewParent = sim.CreateForeignWindow("Preview", PreviewSide(width), PreviewSide(height));
    sim.SetCommandLine("/p " + std::to_string(previewParent));
  } else {
    sim.SetCommandLine("/s");
  }

  RecordResult result;
  FrameTracker tracker(sink, recording, result);
  const std::uint32_t start = sim.Now();
  bool done = false;
  sim.onRefresh = [&](platform::Hwnd hwnd, const Bitmap& image, const Rect& dirty) {
    if (done || !IsRecordedWindow(sim, hwnd, previewParent)) return;
    const int tick = static_cast<int>(sim.Now() - start);
    if (!recording.frames && tick >= recording.milliseconds) return;
    if (!tracker.Refreshed(image, dirty, tick)) {
      done = true;
      sim.SetTimeLimit(sim.Now());  // every window goes at the next pump
    }
  };
  // With a frame count the run ends from the refresh hook; the limit only guards against a run
  // that stops refreshing.
  // Virtual time must stay below 2^31 ms, where tick differences change sign.
  constexpr std::uint64_t maxLimit = 1u << 30;
  const std::uint32_t limit = static_cast<std::uint32_t>(
      recording.frames ? std::min<std::uint64_t>((static_cast<std::uint64_t>(*recording.frames) + 1) * 10000u, maxLimit)
                       : static_cast<std::uint64_t>(recording.milliseconds));
  sim.SetTimeLimit(start + limit);

  host::RunProgram(sim.platform(), recording.utensils ? *recording.utensils : Utensils());
  if (!sim.Errors().empty()) throw std::runtime_error(sim.Errors().front());
  if (!done) tracker.Finish(static_cast<int>(sim.Now() - start));
  if (result.frames == 0) throw std::runtime_error("the saver showed nothing");
  return result;
}

}  // namespace tolvane::record
