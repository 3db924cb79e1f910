/*
 * Turns the announced monitor layout into one canvas at the largest output scale and maps
 * rectangles, points and pixels between that canvas, captured pictures and the buffers of the
 * outputs. LayOutCanvas builds on LogicalPlaces; an OutputView then pairs a canvas rectangle with
 * a buffer size, and CanvasSpotOf, BufferRectOf and PaintBuffer work from it. BufferRectOf must
 * cover every buffer pixel that PaintBuffer would draw from a changed canvas pixel, so their
 * rounding belongs together. The tick arithmetic and ActivationWatch at the end stand apart from
 * this.
 */
#include "platform/wayland/pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace tolvane::platform::wl {

namespace {

// The top byte is dropped: 0x00112233 becomes 0x00332211.
Pixel SwapRedBlue(std::uint32_t p) { return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu); }

// Floor and ceiling of a * b / c for c > 0, a of either sign.
long long FloorDiv(long long n, long long d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }
// Rounding up is rounding down mirrored: for 7 / 2, FloorDiv(-7, 2) is -4, so the result is 4.
long long CeilDiv(long long n, long long d) { return -FloorDiv(-n, d); }

// The canvas column (or row) that buffer pixel i shows: its centre mapped back.
int SourceOf(int i, int start, int canvasExtent, int bufferExtent) {
  // Working in half pixels keeps this in integers. Four canvas columns on two buffer pixels give
  // columns 1 and 3; two columns on four pixels give 0, 0, 1, 1; equal extents give i itself.
  return start + static_cast<int>(FloorDiv((2LL * i + 1) * canvasExtent, 2LL * bufferExtent));
}

// An announced size equal to the mode despite a scale above 1 shows that the scale was not divided
// out, as with 3840x2160 at scale 2. The swapped comparison catches a monitor turned by 90
// degrees.
bool InDevicePixels(const OutputPlace& o) {
  const int w = o.announced.Width(), h = o.announced.Height();
  return o.scale > 1 && ((w == o.modeWidth && h == o.modeHeight) || (w == o.modeHeight && h == o.modeWidth));
}

// One output along one axis, device pixels.
struct Span {
  int start, end, scale;
  int LogicalLength() const { return (end - start) / std::max(1, scale); }
};

// Where each span starts in logical pixels: just after the spans wholly before it; one with
// none before keeps its distance from the first start, over its scale.
std::vector<int> LogicalStarts(const std::vector<Span>& spans) {
  std::vector<std::size_t> order(spans.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Spans are placed in order of their start, so that those ending before a span already have
  // their logical start when it needs them.
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return spans[a].start < spans[b].start; });
  std::vector<int> starts(spans.size());
  const int first = spans.empty() ? 0 : spans[order.front()].start;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const Span& s = spans[order[k]];
    // For a span that overlaps all earlier ones: starting 1000 pixels after the first at scale 2,
    // it lands 500 after it.
    int at = first + (s.start - first) / std::max(1, s.scale);
    bool after = false;
    for (std::size_t j = 0; j < k; ++j) {
      const Span& before = spans[order[j]];
      if (before.end > s.start) continue;
      const int end = starts[order[j]] + before.LogicalLength();
      // The first neighbour replaces the fallback even when it is smaller, and further ones can
      // only push outwards. After a span 0 to 3840 at scale 2, one starting at 3840 at scale 1
      // goes to 1920, not 3840.
      at = after ? std::max(at, end) : end;
      after = true;
    }
    starts[order[k]] = at;
  }
  return starts;
}

}  // namespace

// A single output in device pixels is taken to mean that the whole layout is, and every place is
// then converted, each axis on its own. The result keeps the order of `outputs`.
std::vector<Rect> LogicalPlaces(const std::vector<OutputPlace>& outputs) {
  std::vector<Rect> places;
  for (const OutputPlace& o : outputs) places.push_back(o.announced);
  if (std::none_of(outputs.begin(), outputs.end(), InDevicePixels)) return places;
  std::vector<Span> across, down;
  for (std::size_t i = 0; i < places.size(); ++i) {
    const Rect& r = places[i];
    across.push_back({r.left, r.right, outputs[i].scale});
    down.push_back({r.top, r.bottom, outputs[i].scale});
  }
  const std::vector<int> lefts = LogicalStarts(across), tops = LogicalStarts(down);
  for (std::size_t i = 0; i < places.size(); ++i)
    places[i] = {lefts[i], tops[i], lefts[i] + across[i].LogicalLength(), tops[i] + down[i].LogicalLength()};
  return places;
}

// Subtracting the layout's corner first allows for outputs at negative positions: with
// logical.left -1920 and scale 2, an output at 0 starts at canvas column 3840.
Rect CanvasLayout::InCanvas(const Rect& o) const {
  return {(o.left - logical.left) * scale, (o.top - logical.top) * scale, (o.right - logical.left) * scale,
          (o.bottom - logical.top) * scale};
}

CanvasLayout LayOutCanvas(const std::vector<OutputPlace>& outputs) {
  CanvasLayout l;
  const std::vector<Rect> places = LogicalPlaces(outputs);
  // At the largest scale, every output shows its desktop pixel for pixel: one at a scale that
  // divides it takes every k-th canvas pixel each way.
  l.scale = 1;
  for (std::size_t i = 0; i < places.size(); ++i) {
    l.logical = l.logical.United(places[i]);
    l.scale = std::max(l.scale, outputs[i].scale);
  }
  // 3840x2160 at scale 2 beside 1920x1080 at scale 1 makes 3840x1080 logical pixels and a canvas
  // of 7680x2160.
  l.canvas = {0, 0, l.logical.Width() * l.scale, l.logical.Height() * l.scale};
  return l;
}

LayoutPicture PictureOfLayout(const std::vector<OutputPlace>& outputs, const CanvasLayout& layout) {
  LayoutPicture p;
  for (const OutputPlace& o : outputs) p.box = p.box.United(o.announced);
  // A layout in device pixels gives a picture the size of its announced box; otherwise the picture
  // has the size of the canvas.
  const bool asTaken = std::any_of(outputs.begin(), outputs.end(), InDevicePixels);
  p.width = asTaken ? p.box.Width() : layout.canvas.Width();
  p.height = asTaken ? p.box.Height() : layout.canvas.Height();
  return p;
}

Rect PartOfPicture(const Rect& box, const Rect& place, int width, int height) {
  if (box.Empty()) return {};
  // Each edge is mapped by itself, so places that share an edge in the layout share it in the
  // picture too. In a box 5760 wide and a picture 2880 wide, 3840 to 5760 becomes 1920 to 2880.
  auto along = [](int at, int start, int extent, int picture) {
    return static_cast<int>(static_cast<long long>(at - start) * picture / extent);
  };
  return {along(place.left, box.left, box.Width(), width), along(place.top, box.top, box.Height(), height),
          along(place.right, box.left, box.Width(), width), along(place.bottom, box.top, box.Height(), height)};
}

// The spare row is room for a view that starts at a column above 0 and steps by whole canvas rows.
// At 100x50, a full-height view from column 40 reaches pixel 40 + 50 * 100 = 5040, past the 5000
// of the canvas but within 5100.
std::size_t CanvasPoolBytes(int width, int height) {
  return static_cast<std::size_t>(width) * (static_cast<std::size_t>(height) + 1) * sizeof(Pixel);
}

// In bytes. The area's left and top must not be negative, as they would wrap when made unsigned.
std::size_t CanvasViewOffset(int width, const Rect& area) {
  return (static_cast<std::size_t>(area.top) * static_cast<std::size_t>(width) + static_cast<std::size_t>(area.left)) *
         sizeof(Pixel);
}

void CopyCapture(const Frame& f, Bitmap& out, int left, int top) {
  const Rect to = Rect{left, top, left + f.width, top + f.height}.Intersected({0, 0, out.Width(), out.Height()});
  if (to.Empty()) return;
  for (int y = to.top; y < to.bottom; ++y) {
    const int row = y - top;
    const int from = f.yInvert ? f.height - 1 - row : row;
    // Shifted back by `left` so that x can index source and target alike: with `left` 100,
    // src[100] is the frame's first column.
    const auto* src = reinterpret_cast<const std::uint32_t*>(f.rows + static_cast<std::size_t>(from) * f.stride) - left;
    Pixel* dst = out.Row(y);
    if (f.order == ChannelOrder::Xrgb) {
      for (int x = to.left; x < to.right; ++x) dst[x] = RgbOf(src[x]);
    } else {
      for (int x = to.left; x < to.right; ++x) dst[x] = SwapRedBlue(src[x]);
    }
  }
  out.MarkDirty(to);
}

OutputView ViewAtScale(const Rect& inCanvas, int logicalWidth, int logicalHeight, int scale) {
  // A scale below 1 counts as 1, and a negative size becomes an empty buffer, which the functions
  // below check for.
  const int k = std::max(1, scale);
  return {inCanvas, std::max(0, logicalWidth) * k, std::max(0, logicalHeight) * k};
}

CanvasSpot CanvasSpotOf(const OutputView& v, int scale, double x, double y) {
  const Rect& c = v.inCanvas;
  if (v.bufferWidth <= 0 || v.bufferHeight <= 0) return {c.left, c.top};
  const double k = std::max(1, scale);
  auto along = [k](double at, int start, int extent, int buffer) {
    // Floor, not truncation, so a point just left of the view falls on the column before it.
    // Nothing is clamped, so points outside the view give spots outside its rectangle.
    return start + static_cast<int>(std::floor(at * k * extent / buffer));
  };
  return {along(x, c.left, c.Width(), v.bufferWidth), along(y, c.top, c.Height(), v.bufferHeight)};
}

Rect BufferRectOf(const OutputView& v, const Rect& changed) {
  const Rect& c = v.inCanvas;
  if (c.Empty() || v.bufferWidth <= 0 || v.bufferHeight <= 0) return {};
  const Rect hit = changed.Intersected(c);
  if (hit.Empty()) return {};
  auto lo = [](int at, int start, int extent, int buffer) {
    return static_cast<int>(FloorDiv(static_cast<long long>(at - start) * buffer, extent));
  };
  auto hi = [](int at, int start, int extent, int buffer) {
    return static_cast<int>(CeilDiv(static_cast<long long>(at - start) * buffer, extent));
  };
  // Rounded outwards, so no affected pixel is missed. With 3 canvas columns on 2 buffer pixels, a
  // change in column 1 gives 0 to 2.
  const Rect r{lo(hit.left, c.left, c.Width(), v.bufferWidth), lo(hit.top, c.top, c.Height(), v.bufferHeight),
               hi(hit.right, c.left, c.Width(), v.bufferWidth), hi(hit.bottom, c.top, c.Height(), v.bufferHeight)};
  return r.Intersected({0, 0, v.bufferWidth, v.bufferHeight});
}

// For a buffer stored bottom row first: rows 10 to 30 of 100 become 70 to 90. Applying it twice
// gives the rectangle back.
Rect UpsideDown(const Rect& r, int height) { return {r.left, height - r.bottom, r.right, height - r.top}; }

void PaintBuffer(const OutputView& v, const Bitmap& canvas, const Rect& area, std::uint8_t* rows, int stride,
                 bool upsideDown) {
  const Rect& c = v.inCanvas;
  const Rect a = area.Intersected({0, 0, v.bufferWidth, v.bufferHeight});
  if (a.Empty() || c.Empty()) return;
  const bool sameSize = c.Width() == v.bufferWidth && c.Height() == v.bufferHeight;
  for (int y = a.top; y < a.bottom; ++y) {
    // Only the target row is flipped; `area` and the source row stay in upright coordinates.
    const int row = upsideDown ? v.bufferHeight - 1 - y : y;
    auto* dst = reinterpret_cast<std::uint32_t*>(rows + static_cast<std::size_t>(row) * stride);
    const int sy = SourceOf(y, c.top, c.Height(), v.bufferHeight);
    if (sy < 0 || sy >= canvas.Height()) {
      std::fill(dst + a.left, dst + a.right, 0u);
      continue;
    }
    const Pixel* src = canvas.Row(sy);
    // At equal size SourceOf is a plain shift, so a row can be copied whole, provided the run lies
    // inside the canvas. Otherwise the loop below writes 0 for columns outside it.
    if (sameSize && c.left + a.left >= 0 && c.left + a.right <= canvas.Width()) {
      std::memcpy(dst + a.left, src + c.left + a.left, static_cast<std::size_t>(a.Width()) * sizeof(Pixel));
      continue;
    }
    for (int x = a.left; x < a.right; ++x) {
      const int sx = SourceOf(x, c.left, c.Width(), v.bufferWidth);
      dst[x] = sx >= 0 && sx < canvas.Width() ? src[sx] : 0u;
    }
  }
}

int Elapsed(std::int32_t tick, std::int32_t now) {
  // Unsigned subtraction survives the wrap of the tick count: from 2147483647 to -2147483648 is 1
  // ms.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(tick));
}

void ActivationWatch::Update(bool shown, bool activated, std::int32_t now) {
  // Only the first showing counts, so repeated updates do not restart the grace period.
  if (shown && !shownAt_) shownAt_ = now;
  if (activated) {
    everActivated_ = true;
    lostAt_.reset();
  } else if (everActivated_ && !lostAt_) {
    // Set once per loss; being activated again clears it, and the next loss starts a new count.
    lostAt_ = now;
  }
}

ActivationWatch::Verdict ActivationWatch::Decide(std::int32_t now) {
  if (decided_ || !shownAt_) return Verdict::Undecided;
  Verdict v = Verdict::Undecided;
  if (!everActivated_) v = Elapsed(*shownAt_, now) >= kGraceMs ? Verdict::NeverActivated : Verdict::Undecided;
  else if (lostAt_ && Elapsed(*lostAt_, now) >= kLostMs) v = Verdict::Lost;
  // A verdict is returned once; after that the answer stays Undecided.
  decided_ = v != Verdict::Undecided;
  return v;
}

// Milliseconds until Decide could rule if nothing changes, 0 when it is due already. -1 means no
// time is running: not shown yet, decided, or active now.
int ActivationWatch::Until(std::int32_t now) const {
  if (decided_ || !shownAt_) return -1;
  if (!everActivated_) return std::max(0, kGraceMs - Elapsed(*shownAt_, now));
  return lostAt_ ? std::max(0, kLostMs - Elapsed(*lostAt_, now)) : -1;
}

}  // namespace tolvane::platform::wl
