#include "engine/raster/raster.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <vector>

namespace tolvane {

namespace {
std::atomic<int> g_liveBitmaps{0};
std::atomic<int> g_liveSurfaces{0};

inline Pixel Combine(Pixel d, Pixel s, RasterOp op) {
  switch (op) {
    case RasterOp::SrcAnd: return d & s;
    case RasterOp::SrcPaint: return d | s;
    case RasterOp::SrcCopy: break;
  }
  return s;
}

// One row of a combining transfer, with the operation chosen once for the row rather than for
// every pixel; rows that do not overlap are combined several pixels at a time.
// (GCC vectorizes a loop of unknown length only at -O3 or with this; clang does at -O2.)
#if defined(__GNUC__) && !defined(__clang__)
#define TOLVANE_VECTORIZE __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#else
#define TOLVANE_VECTORIZE
#endif
template <RasterOp Op>
TOLVANE_VECTORIZE void CombineApart(Pixel* __restrict out, const Pixel* __restrict in, int n) {
  for (int i = 0; i < n; ++i) out[i] = Combine(out[i], in[i], Op);
}

void CombineRow(Pixel* out, const Pixel* in, int n, RasterOp op) {
  if (op == RasterOp::SrcCopy) {
    std::memmove(out, in, sizeof(Pixel) * static_cast<std::size_t>(n));
  } else if (out + n <= in || in + n <= out) {
    if (op == RasterOp::SrcAnd) CombineApart<RasterOp::SrcAnd>(out, in, n);
    else CombineApart<RasterOp::SrcPaint>(out, in, n);
  } else {
    for (int i = 0; i < n; ++i) out[i] = Combine(out[i], in[i], op);  // in place, pixel by pixel
  }
}

// Index range [first, last) of a run of `count` pixels starting at `origin` and stepping by
// `step` (+1 or -1) whose coordinates fall inside [0, limit).
struct Span {
  int first, last;
};
Span ClipRun(long long origin, long long count, int step, long long limit) {
  long long first, last;
  if (step > 0) {
    first = std::max(0LL, -origin);
    last = std::min(count, limit - origin);
  } else {
    first = std::max(0LL, origin - limit + 1);
    last = std::min(count, origin + 1);
  }
  if (first >= last) return {0, 0};
  return {static_cast<int>(first), static_cast<int>(last)};
}

inline int SourceIndex(int i, int srcCount, int destCount) {
  return static_cast<int>((2LL * i + 1) * srcCount / (2LL * destCount));
}

template <RasterOp Op>
void StretchRowAs(Pixel* out, int step, const Pixel* in, const int* from, int first, int last) {
  for (int j = first; j < last; ++j) {
    Pixel& o = out[static_cast<std::ptrdiff_t>(j) * step];
    o = Combine(o, in[from[j]], Op);
  }
}

// Destination pixels [first, last) of one stretched row, `step` apart, each from the source
// column `from` gives it.
void StretchRow(Pixel* out, int step, const Pixel* in, const int* from, int first, int last, RasterOp op) {
  switch (op) {
    case RasterOp::SrcAnd: return StretchRowAs<RasterOp::SrcAnd>(out, step, in, from, first, last);
    case RasterOp::SrcPaint: return StretchRowAs<RasterOp::SrcPaint>(out, step, in, from, first, last);
    case RasterOp::SrcCopy: break;
  }
  StretchRowAs<RasterOp::SrcCopy>(out, step, in, from, first, last);
}


}  // namespace

Rect Rect::United(const Rect& o) const {
  if (Empty()) return o;
  if (o.Empty()) return *this;
  return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
          std::max(bottom, o.bottom)};
}

Rect Rect::Intersected(const Rect& o) const {
  Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
         std::min(bottom, o.bottom)};
  return r.Empty() ? Rect{} : r;
}

Bitmap::Bitmap(int width, int height)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      owned_(new Pixel[static_cast<std::size_t>(width_) * height_]()),
      pixels_(owned_.get()) {
  ++g_liveBitmaps;
}

Bitmap::Bitmap(int width, int height, Pixel* pixels, std::function<void()> release)
    : width_(std::max(0, width)), height_(std::max(0, height)), pixels_(pixels), release_(std::move(release)) {
  ++g_liveBitmaps;
}

Bitmap::~Bitmap() {
  if (release_) release_();
  --g_liveBitmaps;
}

int Bitmap::LiveCount() { return g_liveBitmaps.load(); }

void Bitmap::Put(int x, int y, Pixel p) {
  if (!Contains(x, y)) return;
  Row(y)[x] = p;
  MarkDirty({x, y, x + 1, y + 1});
}

void Bitmap::Fill(Pixel p) {
  std::fill_n(pixels_, static_cast<std::size_t>(width_) * height_, p);
  MarkDirty({0, 0, width_, height_});
}

void Bitmap::MarkDirty(const Rect& r) { dirty_ = dirty_.United(r); }

Rect Bitmap::TakeDirty() {
  Rect r = dirty_;
  dirty_ = {};
  return r;
}

Surface::Surface() { ++g_liveSurfaces; }
Surface::~Surface() { --g_liveSurfaces; }
int Surface::LiveCount() { return g_liveSurfaces.load(); }

Bitmap* Surface::Select(Bitmap* bitmap) {
  Bitmap* old = bitmap_;
  bitmap_ = bitmap;
  return old;
}

std::unique_ptr<Surface> CreateCompatibleDC(const Surface*) { return std::make_unique<Surface>(); }

std::unique_ptr<Bitmap> CreateCompatibleBitmap(const Surface*, int width, int height) {
  return std::make_unique<Bitmap>(width, height);
}

Bitmap* SelectObject(Surface& surface, Bitmap* bitmap) { return surface.Select(bitmap); }

namespace {

// Source pixels outside the source surface read as its nearest edge pixel, so a strip grabbed
// across a canvas edge continues the picture instead of carrying stale buffer contents.
inline int ClampIndex(long long v, int size) {
  return static_cast<int>(std::clamp<long long>(v, 0, size - 1));
}

}  // namespace

void BitBlt(Surface& dest, int xd, int yd, int w, int h, const Surface& src, int xs, int ys,
            RasterOp op) {
  Bitmap* d = dest.Selected();
  const Bitmap* s = src.Selected();
  if (!d || !s || w <= 0 || h <= 0 || s->Width() <= 0 || s->Height() <= 0) return;
  // Offsets into the w x h block that land inside the destination (64-bit: no overflow).
  using L = long long;
  const L c0l = std::max(L{0}, -L{xd}), c1l = std::min(L{w}, L{d->Width()} - xd);
  const L r0l = std::max(L{0}, -L{yd}), r1l = std::min(L{h}, L{d->Height()} - yd);
  if (c0l >= c1l || r0l >= r1l) return;
  const int c0 = static_cast<int>(c0l), c1 = static_cast<int>(c1l);
  const int r0 = static_cast<int>(r0l), r1 = static_cast<int>(r1l);
  const bool sourceInside = xs + c0l >= 0 && xs + c1l <= s->Width() && ys + r0l >= 0 &&
                            ys + r1l <= s->Height();
  // A copy of a bitmap onto itself in place changes nothing.
  if (d == s && xd == xs && yd == ys && op == RasterOp::SrcCopy && sourceInside) {
    d->MarkDirty({xd + c0, yd + r0, xd + c1, yd + r1});
    return;
  }
  // A copy within one bitmap that reads edge pixels reads them from a snapshot.
  std::unique_ptr<Bitmap> snapshot;
  if (d == s && !sourceInside) {
    snapshot = std::make_unique<Bitmap>(s->Width(), s->Height());
    std::memcpy(snapshot->Row(0), s->Row(0), sizeof(Pixel) * s->Width() * s->Height());
    s = snapshot.get();
  }
  // Columns [inA, inB) of the block read inside the source; the rest read an edge column.
  const int inA = static_cast<int>(std::clamp<L>(-L{xs}, c0, c1));
  const int inB = static_cast<int>(std::clamp<L>(L{s->Width()} - xs, inA, c1));
  const bool sameRows = (d == s) && (yd > ys);  // copy bottom-up so an overlap reads old rows
  for (int k = 0; k < r1 - r0; ++k) {
    const int r = sameRows ? r1 - 1 - k : r0 + k;
    Pixel* out = d->Row(yd + r) + xd;
    const Pixel* in = s->Row(ClampIndex(L{ys} + r, s->Height()));
    for (int c = c0; c < inA; ++c) out[c] = Combine(out[c], in[0], op);
    if (inB > inA) CombineRow(out + inA, in + xs + inA, inB - inA, op);
    for (int c = std::max(inB, inA); c < c1; ++c)
      out[c] = Combine(out[c], in[s->Width() - 1], op);
  }
  d->MarkDirty({xd + c0, yd + r0, xd + c1, yd + r1});
}

void StretchBlt(Surface& dest, int xd, int yd, int wd, int hd, const Surface& src, int xs, int ys,
                int ws, int hs, RasterOp op) {
  Bitmap* d = dest.Selected();
  const Bitmap* s = src.Selected();
  constexpr int kMin = std::numeric_limits<int>::min();
  if (!d || !s || wd == 0 || hd == 0 || ws == 0 || hs == 0) return;
  if (s->Width() <= 0 || s->Height() <= 0) return;
  if (wd == kMin || hd == kMin || ws == kMin || hs == kMin) return;
  if (wd > 0 && hd > 0 && wd == ws && hd == hs) {
    BitBlt(dest, xd, yd, wd, hd, src, xs, ys, op);
    return;
  }
  const int dxStep = wd > 0 ? 1 : -1, dyStep = hd > 0 ? 1 : -1;
  const int sxStep = ws > 0 ? 1 : -1, syStep = hs > 0 ? 1 : -1;
  const int adw = wd * dxStep, adh = hd * dyStep, asw = ws * sxStep, ash = hs * syStep;
  const Span cols = ClipRun(xd, adw, dxStep, d->Width());
  const Span rows = ClipRun(yd, adh, dyStep, d->Height());
  if (cols.first >= cols.last || rows.first >= rows.last) return;

  // A transfer within one bitmap reads from a snapshot, so it never sees its own output.
  std::unique_ptr<Bitmap> snapshot;
  if (d == s) {
    snapshot = std::make_unique<Bitmap>(s->Width(), s->Height());
    std::memcpy(snapshot->Row(0), s->Row(0), sizeof(Pixel) * s->Width() * s->Height());
    s = snapshot.get();
  }

  // The source column of each destination column, worked out once for all rows.
  thread_local std::vector<int> sourceColumns;
  sourceColumns.resize(static_cast<std::size_t>(cols.last));
  for (int j = cols.first; j < cols.last; ++j)
    sourceColumns[static_cast<std::size_t>(j)] =
        ClampIndex(xs + static_cast<long long>(SourceIndex(j, asw, adw)) * sxStep, s->Width());
  for (int i = rows.first; i < rows.last; ++i) {
    const long long sy = ys + static_cast<long long>(SourceIndex(i, ash, adh)) * syStep;
    const Pixel* in = s->Row(ClampIndex(sy, s->Height()));
    Pixel* out = d->Row(yd + i * dyStep) + xd;
    StretchRow(out, dxStep, in, sourceColumns.data(), cols.first, cols.last, op);
  }
  const int xa = xd + cols.first * dxStep, xb = xd + (cols.last - 1) * dxStep;
  const int ya = yd + rows.first * dyStep, yb = yd + (rows.last - 1) * dyStep;
  d->MarkDirty({std::min(xa, xb), std::min(ya, yb), std::max(xa, xb) + 1, std::max(ya, yb) + 1});
}

void SetPixel(Surface& dest, int x, int y, ColorRef colour) {
  if (Bitmap* d = dest.Selected()) d->Put(x, y, PixelFromColorRef(colour));
}

}  // namespace tolvane
