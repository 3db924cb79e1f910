// Follows a spoon frame by frame: marker sprites whose every pixel names its own place in the
// artwork, a canvas whose image reaches past the right and bottom edges, and, at each refresh,
// where the sprite is and which smear stroke (if any) explains the frame's change of the picture.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/sim_platform.h"
#include "utensils/smear_stroke.h"

namespace tolvane::testing {

// A solid sprite: black mask, image pixel (i, j) = i << 16 | j << 8 | tag. The tag is even, so
// no pattern pixel (every byte odd) can pass for one.
struct Marker {
  Marker(int w, int h, int tag, int S);
  ~Marker();
  int w, h, tag;
  std::unique_ptr<Bitmap> maskBits, imageBits;
  Surface mask, image;
  std::vector<int> drawnColumn, drawnRow;  // artwork column / row -> drawn offset at S, or -1
};

// A canvas of W x H pixels whose image is `margin` pixels wider and taller.
class ProbeCanvas final : public platform::Canvas {
 public:
  ProbeCanvas(platform::sim::SimPlatform& sim, int W, int H, int margin);
  ~ProbeCanvas() override;
  Surface& hdc() override { return dc_; }
  Hwnd hwnd() const override { return hwnd_; }
  float Width() const override { return width_; }
  float Height() const override { return height_; }
  void Refresh() override;
  Bitmap& image() { return *bitmap_; }
  std::function<void()> onRefresh;
  int refreshes = 0;

 private:
  Hwnd hwnd_;
  float width_, height_;
  std::unique_ptr<Bitmap> bitmap_;
  Surface dc_;
};

struct StrokeTry {
  float sigma;
  SmearVariant variant;
  int R;
};

struct ProbeFrame {
  int tag = 0;                        // the marker drawn in this frame
  std::optional<platform::Point> at;  // its top-left, when any of it lies on the image
  Rect changed;                       // where the picture under the sprite changed
  bool checked = false;               // a stroke anchor was given and its reach is on the image
  std::vector<StrokeTry> strokes;     // the tries that explain the change exactly
};

// The pass under observation: markers for the upright (65 x 100) and tilted (94 x 63) spoon.
class SpoonProbe {
 public:
  static constexpr int kUpright = 0x10, kTilted = 0x20;
  SpoonProbe(platform::sim::SimPlatform& sim, int W, int H, int S, Surface& WorkBuffer,
             Surface& SaveBuffer, int margin = 130);

  ProbeCanvas canvas;
  Marker upright, tilted;
  std::vector<ProbeFrame> frames;
  // Anchor of the stroke to look for in the newest frame, from the frames so far.
  std::function<std::optional<platform::Point>(const std::vector<ProbeFrame>&)> strokeAnchor;
  std::vector<StrokeTry> tries;
  // Called after each frame is recorded.
  std::function<void(const std::vector<ProbeFrame>&)> onFrame;
  int S;

 private:
  void Record();
  std::optional<platform::Point> Locate(const Marker& m, const Rect& r);
  void MatchStrokes(ProbeFrame& f, platform::Point anchor);
  Surface& work_;
  Surface& save_;
  // The picture without the sprite: as the last frame left it, and as this one leaves it.
  std::unique_ptr<Bitmap> previous_, picture_;
};

}  // namespace tolvane::testing
