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
// On x86-64 Linux each such loop is also built for AVX2, chosen once at load where the CPU has
// it: eight pixels a step instead of four, the same bits.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define TOLVANE_VECTORIZE \
  __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic"), target_clones("avx2", "default")))
#elif defined(__GNUC__) && !defined(__clang__)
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

// One clamped run of a transfer: every pixel combined with the same edge pixel, the operation
// chosen once.
void CombineWithOne(Pixel* out, int n, Pixel edge, RasterOp op) {
  switch (op) {
    case RasterOp::SrcAnd:
      for (int i = 0; i < n; ++i) out[i] &= edge;
      return;
    case RasterOp::SrcPaint:
      for (int i = 0; i < n; ++i) out[i] |= edge;
      return;
    case RasterOp::SrcCopy: break;
  }
  std::fill_n(out, n, edge);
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

void Bitmap::Owe(const Bitmap& from, const Rect& r) {
  Settle();
  const Rect owed = r.Intersected({0, 0, width_, height_});
  if (owed.Empty() || &from == this || from.width_ != width_ || from.height_ != height_) return;
  owedFrom_ = &from;
  owed_ = owed;
}

namespace {

// 1 to 8 pixels in two moves of a fixed size, which may overlap: the runs a sprite's step leaves
// are a few pixels a row, and a call to memcpy would cost more than they do.
inline void CopyShortRun(Pixel* to, const Pixel* from, int n) {
  if (n >= 4) {
    std::memcpy(to, from, 4 * sizeof(Pixel));
    std::memcpy(to + n - 4, from + n - 4, 4 * sizeof(Pixel));
  } else if (n >= 2) {
    std::memcpy(to, from, 2 * sizeof(Pixel));
    std::memcpy(to + n - 2, from + n - 2, 2 * sizeof(Pixel));
  } else {
    to[0] = from[0];
  }
}

// The rectangle `r` of `from` onto `to`, both `stride` pixels a row.
void CopyBlock(Pixel* to, const Pixel* from, std::size_t stride, const Rect& r) {
  if (r.Empty()) return;
  const std::size_t first = stride * static_cast<std::size_t>(r.top) + static_cast<std::size_t>(r.left);
  to += first, from += first;
  const int n = r.Width();
  for (int y = r.top; y < r.bottom; ++y, to += stride, from += stride) {
    if (n > 8) std::memcpy(to, from, sizeof(Pixel) * static_cast<std::size_t>(n));
    else CopyShortRun(to, from, n);
  }
}

}  // namespace

// What is owed outside `overwritten`: the bands above and below it, then the parts of its rows
// left and right of it.
void Bitmap::SettleOwed(const Rect& overwritten) const {
  const auto stride = static_cast<std::size_t>(width_);
  const Pixel* from = owedFrom_->pixels_;
  const Rect o = overwritten.Intersected(owed_);
  if (o.Empty()) {
    CopyBlock(pixels_, from, stride, owed_);
  } else {
    CopyBlock(pixels_, from, stride, {owed_.left, owed_.top, owed_.right, o.top});
    CopyBlock(pixels_, from, stride, {owed_.left, o.top, o.left, o.bottom});
    CopyBlock(pixels_, from, stride, {o.right, o.top, owed_.right, o.bottom});
    CopyBlock(pixels_, from, stride, {owed_.left, o.bottom, owed_.right, owed_.bottom});
  }
  owedFrom_ = nullptr;
  owed_ = {};
}

void Bitmap::Put(int x, int y, Pixel p) {
  if (!Contains(x, y)) return;
  Settle();
  Row(y)[x] = p;
  MarkDirty({x, y, x + 1, y + 1});
}

void Bitmap::Fill(Pixel p) {
  owedFrom_ = nullptr, owed_ = {};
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
  // The source whole first: it may be the destination, or what the destination owes comes from it.
  s->Settle();
  d->Settle(op == RasterOp::SrcCopy ? Rect{xd + c0, yd + r0, xd + c1, yd + r1} : Rect{});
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
    if (inA > c0) CombineWithOne(out + c0, inA - c0, in[0], op);
    if (inB > inA) CombineRow(out + inA, in + xs + inA, inB - inA, op);
    const int right = std::max(inB, inA);
    if (c1 > right) CombineWithOne(out + right, c1 - right, in[s->Width() - 1], op);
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
  const int xa = xd + cols.first * dxStep, xb = xd + (cols.last - 1) * dxStep;
  const int ya = yd + rows.first * dyStep, yb = yd + (rows.last - 1) * dyStep;
  const Rect written{std::min(xa, xb), std::min(ya, yb), std::max(xa, xb) + 1, std::max(ya, yb) + 1};
  s->Settle();
  d->Settle(op == RasterOp::SrcCopy ? written : Rect{});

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
  d->MarkDirty(written);
}

namespace {

// One row's run of a masked block whose canvas pixels lie inside the canvas: each is saved, put
// into the composite, and (when `WriteBack`) replaced by it. `mask` and `image` step by -1 when
// `Mirrored`.
template <bool Mirrored, bool WriteBack>
TOLVANE_VECTORIZE void MaskRun(Pixel* __restrict canvas, Pixel* __restrict save, Pixel* __restrict work,
                               const Pixel* __restrict mask, const Pixel* __restrict image, int n) {
  for (int i = 0; i < n; ++i) {
    const Pixel v = canvas[i];
    const Pixel p = (v & mask[Mirrored ? -i : i]) | image[Mirrored ? -i : i];
    save[i] = v;
    work[i] = p;
    if constexpr (WriteBack) canvas[i] = p;
  }
}

// The columns of a masked block that read one edge pixel of the canvas (they lie outside it).
template <bool Mirrored>
TOLVANE_VECTORIZE void MaskEdgeRun(Pixel edge, Pixel* __restrict save, Pixel* __restrict work,
                                   const Pixel* __restrict mask, const Pixel* __restrict image, int n) {
  for (int i = 0; i < n; ++i) {
    save[i] = edge;
    work[i] = (edge & mask[Mirrored ? -i : i]) | image[Mirrored ? -i : i];
  }
}

template <bool Mirrored>
void MaskEdge(Pixel edge, Pixel* save, Pixel* work, const Pixel* mask, const Pixel* image, int n) {
  if (n > 0) MaskEdgeRun<Mirrored>(edge, save, work, mask, image, n);
}

template <bool Mirrored>
void MaskInsideRun(Pixel* canvas, bool writeBack, Pixel* save, Pixel* work, const Pixel* mask, const Pixel* image,
                   int n) {
  if (writeBack) MaskRun<Mirrored, true>(canvas, save, work, mask, image, n);
  else MaskRun<Mirrored, false>(canvas, save, work, mask, image, n);
}

}  // namespace

bool DrawMaskedBlock(Surface& canvas, int x, int y, int w, int h, const Surface& mask, const Surface& image,
                     int sx, int sy, bool mirrored, Surface& work, Surface& save) {
  Bitmap* c = canvas.Selected();
  Bitmap* wk = work.Selected();
  Bitmap* sv = save.Selected();
  const Bitmap* m = mask.Selected();
  const Bitmap* im = image.Selected();
  if (!c || !wk || !sv || !m || !im || w <= 0 || h <= 0) return false;
  const int W = c->Width(), H = c->Height();
  // Taller than the canvas, rows would read both edges; shared bitmaps would read what was written.
  if (W <= 0 || H <= 0 || h > H) return false;
  if (w > wk->Width() || h > wk->Height() || w > sv->Width() || h > sv->Height()) return false;
  if (c == wk || c == sv || wk == sv) return false;
  for (const Bitmap* art : {m, im}) {
    if (art == c || art == wk || art == sv) return false;
    const bool columnsInside = mirrored ? sx - (w - 1) >= 0 && sx < art->Width() : sx >= 0 && sx + w <= art->Width();
    if (!columnsInside || sy < 0 || sy + h > art->Height()) return false;
  }
  for (const Bitmap* b : std::initializer_list<const Bitmap*>{c, m, im, wk, sv}) b->Settle();
  using L = long long;
  // Columns [0, cl) read the canvas's left edge pixel, [cl, cr) their own, [cr, w) the right edge.
  const int cl = static_cast<int>(std::clamp<L>(-L{x}, 0, w));
  const int cr = static_cast<int>(std::clamp<L>(L{W} - x, cl, w));
  // Rows below the canvas read its last row: they go first, before that row is drawn on.
  const bool upwards = L{y} + h > H;
  for (int k = 0; k < h; ++k) {
    const int r = upwards ? h - 1 - k : k;
    const L cy = L{y} + r;
    const bool rowInside = cy >= 0 && cy < H;
    Pixel* in = c->Row(ClampIndex(cy, H));
    const Pixel left = in[0], right = in[W - 1];
    Pixel* saveRow = sv->Row(r);
    Pixel* workRow = wk->Row(r);
    const Pixel* maskRow = m->Row(sy + r) + sx;
    const Pixel* imageRow = im->Row(sy + r) + sx;
    if (mirrored) MaskEdge<true>(left, saveRow, workRow, maskRow, imageRow, cl);
    else MaskEdge<false>(left, saveRow, workRow, maskRow, imageRow, cl);
    if (cr > cl) {
      Pixel* from = in + (L{x} + cl);
      if (mirrored)
        MaskInsideRun<true>(from, rowInside, saveRow + cl, workRow + cl, maskRow - cl, imageRow - cl, cr - cl);
      else
        MaskInsideRun<false>(from, rowInside, saveRow + cl, workRow + cl, maskRow + cl, imageRow + cl, cr - cl);
    }
    if (mirrored) MaskEdge<true>(right, saveRow + cr, workRow + cr, maskRow - cr, imageRow - cr, w - cr);
    else MaskEdge<false>(right, saveRow + cr, workRow + cr, maskRow + cr, imageRow + cr, w - cr);
  }
  sv->MarkDirty({0, 0, w, h});
  wk->MarkDirty({0, 0, w, h});
  const Rect drawn = Rect{x, y, x + w, y + h}.Intersected({0, 0, W, H});
  if (!drawn.Empty()) c->MarkDirty(drawn);
  return true;
}

void SetPixel(Surface& dest, int x, int y, ColorRef colour) {
  if (Bitmap* d = dest.Selected()) d->Put(x, y, PixelFromColorRef(colour));
}

}  // namespace tolvane
