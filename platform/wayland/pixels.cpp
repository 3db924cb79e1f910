#include "platform/wayland/pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tolvane::platform::wl {

namespace {

Pixel SwapRedBlue(std::uint32_t p) { return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu); }

// Floor and ceiling of a * b / c for c > 0, a of either sign.
long long FloorDiv(long long n, long long d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }
long long CeilDiv(long long n, long long d) { return -FloorDiv(-n, d); }

// The canvas column (or row) that buffer pixel i shows: its centre mapped back.
int SourceOf(int i, int start, int canvasExtent, int bufferExtent) {
  return start + static_cast<int>(FloorDiv((2LL * i + 1) * canvasExtent, 2LL * bufferExtent));
}

}  // namespace

void CopyCapture(const Frame& f, Bitmap& out, int left, int top) {
  const Rect to = Rect{left, top, left + f.width, top + f.height}.Intersected({0, 0, out.Width(), out.Height()});
  if (to.Empty()) return;
  for (int y = to.top; y < to.bottom; ++y) {
    const int row = y - top;
    const int from = f.yInvert ? f.height - 1 - row : row;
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
  const int k = std::max(1, scale);
  return {inCanvas, std::max(0, logicalWidth) * k, std::max(0, logicalHeight) * k};
}

CanvasSpot CanvasSpotOf(const OutputView& v, int scale, double x, double y) {
  const Rect& c = v.inCanvas;
  if (v.bufferWidth <= 0 || v.bufferHeight <= 0) return {c.left, c.top};
  const double k = std::max(1, scale);
  auto along = [k](double at, int start, int extent, int buffer) {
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
  const Rect r{lo(hit.left, c.left, c.Width(), v.bufferWidth), lo(hit.top, c.top, c.Height(), v.bufferHeight),
               hi(hit.right, c.left, c.Width(), v.bufferWidth), hi(hit.bottom, c.top, c.Height(), v.bufferHeight)};
  return r.Intersected({0, 0, v.bufferWidth, v.bufferHeight});
}

void PaintBuffer(const OutputView& v, const Bitmap& canvas, const Rect& area, std::uint8_t* rows, int stride) {
  const Rect& c = v.inCanvas;
  const Rect a = area.Intersected({0, 0, v.bufferWidth, v.bufferHeight});
  if (a.Empty() || c.Empty()) return;
  const bool sameSize = c.Width() == v.bufferWidth && c.Height() == v.bufferHeight;
  for (int y = a.top; y < a.bottom; ++y) {
    auto* dst = reinterpret_cast<std::uint32_t*>(rows + static_cast<std::size_t>(y) * stride);
    const int sy = SourceOf(y, c.top, c.Height(), v.bufferHeight);
    if (sy < 0 || sy >= canvas.Height()) {
      std::fill(dst + a.left, dst + a.right, 0u);
      continue;
    }
    const Pixel* src = canvas.Row(sy);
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

}  // namespace tolvane::platform::wl
