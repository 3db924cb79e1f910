// Work of the Wayland backend that needs no connection: the canvas over the outputs' layout,
// a screencopy frame into a bitmap (channel order, rows bottom-up or not), the saver's canvas
// onto one output's buffer, which may have another scale than the canvas (nearest pixel, as the
// engine stretches), and the rule for the focus of a saver in toplevels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/raster/raster.h"

namespace tolvane::platform::wl {

// One output as the compositor announces it: its place in the layout (xdg-output), its current
// mode in device pixels and its scale. wlroots gives places in logical pixels; mutter, by
// default, in device pixels, so there a scale-2 output of 1600 x 1200 has that size in the
// layout, not 800 x 600.
struct OutputPlace {
  Rect announced;
  int modeWidth = 0, modeHeight = 0;
  int scale = 1;
};

// Each output's place in logical pixels (surface units), in the order given. A layout in device
// pixels (an output above scale 1 as large as its mode, either way round) is converted: each
// output's size over its scale, placed after the outputs wholly before it on either axis, so
// outputs that touched still touch and none overlaps.
std::vector<Rect> LogicalPlaces(const std::vector<OutputPlace>& outputs);

// The canvas over every output: the logical layout's bounding box at the largest output scale,
// so that each output at a scale dividing it (1 beside 2, the usual mixed desk) shows its
// desktop pixel for pixel, and an output covers as many canvas pixels whichever coordinates the
// compositor lays them out in. The memory grows with the square of that scale: a 1280 x 800
// output beside a scale-2 one takes 2560 x 1600 canvas pixels.
struct CanvasLayout {
  Rect logical;   // bounding box of every output, logical pixels
  int scale = 1;  // canvas pixels per logical pixel
  Rect canvas;    // (0, 0) to the bounding box in canvas pixels
  // The canvas rectangle of an output at `logicalPlace`.
  Rect InCanvas(const Rect& logicalPlace) const;
};
CanvasLayout LayOutCanvas(const std::vector<OutputPlace>& outputs);

// A picture of the whole layout (the desktop portal's screenshot): the announced places'
// bounding box, and the size to take it at, the box's own where that is in device pixels (the
// picture as taken), else the canvas's.
struct LayoutPicture {
  Rect box;
  int width = 0, height = 0;
};
LayoutPicture PictureOfLayout(const std::vector<OutputPlace>& outputs, const CanvasLayout& layout);

// The part of a width x height picture of the whole layout that shows the output announced at
// `place`, the announced places' bounding box being `box`.
Rect PartOfPicture(const Rect& box, const Rect& place, int width, int height);

// The bytes of a width x height canvas copy's shm pool, and where in it a view of `area` starts.
// The compositor takes a view's stride x height bytes from its offset, though its last row ends
// sooner: the pool has one row more, so a view of any part of the canvas lies inside it.
std::size_t CanvasPoolBytes(int width, int height);
std::size_t CanvasViewOffset(int width, const Rect& area);

// 32-bit little-endian words: red in bits 16-23 (XRGB8888, ARGB8888) or in bits 0-7 (XBGR8888,
// ABGR8888). The top byte is never taken.
enum class ChannelOrder { Xrgb, Xbgr };

// A width x height frame into `out` with its top-left corner at (left, top), clipped to `out`;
// rows are `stride` bytes apart, the last first when `yInvert`.
struct Frame {
  const std::uint8_t* rows;
  int stride, width, height;
  ChannelOrder order;
  bool yInvert;
};
void CopyCapture(const Frame& frame, Bitmap& out, int left, int top);

// Where an output's buffer (bufferWidth x bufferHeight) shows the canvas: the canvas rectangle
// `inCanvas`, which may lie partly or wholly outside the canvas (shown black there).
struct OutputView {
  Rect inCanvas;
  int bufferWidth = 0, bufferHeight = 0;
};

// An output's surface of logicalWidth x logicalHeight, as the compositor configured it, at
// `scale` device pixels per logical pixel: its buffer in device pixels, showing `inCanvas`.
// A scale or size that changed during the run gives new buffers, painted whole.
OutputView ViewAtScale(const Rect& inCanvas, int logicalWidth, int logicalHeight, int scale);

// The canvas pixel under the surface point (x, y), logical pixels, of a view at `scale`.
struct CanvasSpot {
  int x, y;
};
CanvasSpot CanvasSpotOf(const OutputView& view, int scale, double x, double y);

// The buffer pixels that show any canvas pixel of `changed`; empty when none does.
Rect BufferRectOf(const OutputView& view, const Rect& changed);

// Paints `area` of the buffer (rows of 32-bit pixels, `stride` bytes apart) from the canvas;
// `upsideDown` puts the last row first, for a surface whose buffer transform flips it back.
void PaintBuffer(const OutputView& view, const Bitmap& canvas, const Rect& area, std::uint8_t* rows, int stride,
                 bool upsideDown = false);

// `r` of a buffer `height` rows high, upside down.
Rect UpsideDown(const Rect& r, int height);

// Milliseconds from `tick` to `now`, across the tick count's wrap.
int Elapsed(std::int32_t tick, std::int32_t now);

// Whether a saver shown in toplevels has the focus: the compositor activates one of them soon
// after they show, unless it keeps the focus elsewhere (GNOME's Activities overview shows them
// as thumbnails only); activation gone from all of them for a moment means the focus went.
// Ticks are milliseconds, as GetTickCount gives them.
class ActivationWatch {
 public:
  static constexpr int kGraceMs = 1000;  // from the first configure that shows them
  static constexpr int kLostMs = 150;    // the activation moving between our own toplevels
  enum class Verdict { Undecided, NeverActivated, Lost };

  // After each batch of events: whether any toplevel is configured, and any activated.
  void Update(bool shown, bool activated, std::int32_t now);
  // The verdict at `now`; once one is given, Undecided ever after.
  Verdict Decide(std::int32_t now);
  // Milliseconds until Decide may give one with no new Update; -1 for never.
  int Until(std::int32_t now) const;

 private:
  std::optional<std::int32_t> shownAt_, lostAt_;
  bool everActivated_ = false;
  bool decided_ = false;
};

}  // namespace tolvane::platform::wl
