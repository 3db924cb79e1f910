// The headless recorder: the real full-screen saver (or the system preview) on the simulated
// platform with virtual time, every frame it shows handed to a sink with its start time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "engine/driver.h"
#include "engine/raster/raster.h"
#include "platform/platform.h"

namespace tolvane::record {

// Takes frames in the order they are shown.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // `frame` is shown from `startMs` (since the recording began) until the next frame's start;
  // `changed` covers every pixel that differs from the frame before.
  virtual void Add(const Bitmap& frame, const Rect& changed, int startMs) = 0;
};

struct Recording {
  const Bitmap* desktop = nullptr;  // the screen's picture; its size is the screen's
  platform::Point cursor{};
  std::uint32_t seed = 0;
  bool preview = false;              // the system preview window of one third of the screen
  int magnify = 1;                   // the screen's whole-number magnification
  int milliseconds = 20000;          // how long to record, unless `frames` is set
  std::optional<int> frames;         // record exactly this many frames
  platform::SettingsStore* settings = nullptr;
  const UtensilTable* utensils = nullptr;  // the real table when null
  // Called after every frame with the frames and virtual milliseconds so far; false stops.
  std::function<bool(int frames, int ms)> progress;
};

struct RecordResult {
  int frames = 0;
  int durationMs = 0;  // when the last frame stops being shown
  int width = 0, height = 0;
  bool stopped = false;  // the progress callback asked to stop
};

// The preview's client size for a screen of that size: one third, rounded.
int PreviewSide(int screenSide);

// Runs the saver and feeds `sink`. Frames refreshed at the same virtual millisecond are one
// frame: only the last of them is ever on screen. Throws std::runtime_error when the program
// reports an error instead of running.
RecordResult RecordSaver(const Recording& recording, FrameSink& sink);
// The same with the screen's picture handed over (recording.desktop is not read), so that the
// run holds no copy of it.
RecordResult RecordSaver(const Recording& recording, FrameSink& sink, std::unique_ptr<Bitmap> desktop);

}  // namespace tolvane::record
