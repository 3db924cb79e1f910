/*
 * Watches a spoon pass from inside the canvas's Refresh, which calls Record for each frame. Record
 * finds the sprite by its marker pixels, puts the saved background back under it in a private copy
 * of the picture, and notes what changed since the frame before. When a test supplies a stroke
 * anchor, MatchStrokes replays the candidate strokes on the earlier picture and keeps those that
 * give the same result. The work and save buffers must be the ones the observed routine uses,
 * since Record reads both.
 */
#include "tests/support/spoon_probe.h"

#include <map>
#include <utility>

#include "engine/numbers.h"
#include "tests/support/sim_env.h"

namespace tolvane::testing {

namespace {

// A canvas over a plain surface, for running a stroke on a piece of a picture.
class SurfaceCanvas final : public platform::Canvas {
 public:
  // Only the surface is real here; the window handle and both sizes are zero, so a stroke run on
  // it cannot rely on them.
  explicit SurfaceCanvas(Surface& s) : s_(s) {}
  Surface& hdc() override { return s_; }
  Hwnd hwnd() const override { return 0; }
  float Width() const override { return 0; }
  float Height() const override { return 0; }
  void Refresh() override {}

 private:
  Surface& s_;
};

std::unique_ptr<Bitmap> Crop(const Bitmap& from, const Rect& r) {
  auto out = std::make_unique<Bitmap>(r.Width(), r.Height());
  for (int y = 0; y < r.Height(); ++y)
    for (int x = 0; x < r.Width(); ++x) out->Row(y)[x] = from.At(r.left + x, r.top + y);
  return out;
}

// An empty rectangle counts as inside, so a frame that changed nothing still goes on to be
// matched.
bool Inside(const Rect& inner, const Rect& outer) {
  return inner.Empty() || inner.Intersected(outer) == inner;
}

}  // namespace

Marker::Marker(int w_, int h_, int tag_, int S)
    : w(w_), h(h_), tag(tag_), maskBits(std::make_unique<Bitmap>(w_, h_)),
      imageBits(std::make_unique<Bitmap>(w_, h_)), drawnColumn(w_, -1), drawnRow(h_, -1) {
  maskBits->Fill(0);
  // Column and row each get one colour byte, so neither side may exceed 256. With tag 0x10,
  // artwork pixel (64, 99) is 0x406310.
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      imageBits->Row(j)[i] = (static_cast<Pixel>(i) << 16) | (static_cast<Pixel>(j) << 8) |
                             static_cast<Pixel>(tag);
  mask.Select(maskBits.get());
  image.Select(imageBits.get());
  // Learn which artwork pixel each drawn pixel shows at this scale.
  const int sw = Round(static_cast<double>(w) / S), sh = Round(static_cast<double>(h) / S);
  Bitmap drawn(sw, sh);
  Surface dc;
  dc.Select(&drawn);
  StretchBlt(dc, 0, 0, sw, sh, image, 0, 0, w, h, SRCCOPY);
  dc.Select(nullptr);
  // Reads the shrunken marker back to see which artwork pixels survived. At S = 3 a width of 65
  // becomes 22 drawn columns, and the columns that were dropped keep -1.
  for (int v = 0; v < sh; ++v)
    for (int u = 0; u < sw; ++u) {
      const Pixel p = drawn.At(u, v);
      drawnColumn[RedOf(p)] = u;
      drawnRow[GreenOf(p)] = v;
    }
}

Marker::~Marker() {
  mask.Select(nullptr);
  image.Select(nullptr);
}

ProbeCanvas::ProbeCanvas(platform::sim::SimPlatform& sim, int W, int H, int margin)
    : hwnd_(sim.CreateForeignWindow("probe canvas")),
      width_(static_cast<float>(W) * sim.TwipsPerPixelX()),
      height_(static_cast<float>(H) * sim.TwipsPerPixelY()),
      bitmap_(PatternBitmap(W + margin, H + margin)) {
  dc_.Select(bitmap_.get());
  // Discards the dirty area left by filling the pattern, so the first recorded frame covers only
  // its own drawing.
  bitmap_->TakeDirty();
}

ProbeCanvas::~ProbeCanvas() { dc_.Select(nullptr); }

void ProbeCanvas::Refresh() {
  ++refreshes;
  if (onRefresh) onRefresh();
}

SpoonProbe::SpoonProbe(platform::sim::SimPlatform& sim, int W, int H, int S_, Surface& WorkBuffer,
                       Surface& SaveBuffer, int margin)
    : canvas(sim, W, H, margin), upright(65, 100, kUpright, S_), tilted(94, 63, kTilted, S_),
      S(S_), work_(WorkBuffer), save_(SaveBuffer),
      previous_(Copy(canvas.image())), picture_(Copy(canvas.image())) {
  canvas.onRefresh = [this] { Record(); };
}

// Each marker pixel votes for the top-left corner it implies: at S = 1, a pixel naming (10, 20)
// found at (110, 70) votes for (100, 50). The corner with most votes wins, so a partly hidden
// sprite can still be placed; no votes give no position.
std::optional<platform::Point> SpoonProbe::Locate(const Marker& m, const Rect& r) {
  const Bitmap& img = canvas.image();
  std::map<std::pair<int, int>, int> votes;
  for (int Y = r.top; Y < r.bottom; ++Y)
    for (int X = r.left; X < r.right; ++X) {
      const Pixel p = img.At(X, Y);
      // The range checks also guard the two lookups below, which are indexed by these colour
      // bytes.
      if (BlueOf(p) != m.tag || RedOf(p) >= m.w || GreenOf(p) >= m.h) continue;
      const int u = m.drawnColumn[RedOf(p)], v = m.drawnRow[GreenOf(p)];
      if (u >= 0 && v >= 0) ++votes[{X - u, Y - v}];
    }
  std::optional<platform::Point> best;
  int most = 0;
  // On a tie the first corner in map order stays, the one with the smallest x and then the
  // smallest y.
  for (const auto& [at, n] : votes)
    if (n > most) most = n, best = platform::Point{at.first, at.second};
  return best;
}

void SpoonProbe::Record() {
  ProbeFrame f;
  // The blue byte of the work buffer's first pixel tells which marker was drawn; any other value
  // leaves the frame without a position.
  f.tag = BlueOf(work_.Selected()->At(0, 0));
  const Marker* m = f.tag == kUpright ? &upright : f.tag == kTilted ? &tilted : nullptr;
  Bitmap& img = canvas.image();
  // Only the rectangle drawn since the last refresh can have changed.
  const Rect region = img.TakeDirty().Intersected({0, 0, img.Width(), img.Height()});
  if (m) f.at = Locate(*m, region);

  for (int y = region.top; y < region.bottom; ++y)
    for (int x = region.left; x < region.right; ++x) picture_->Row(y)[x] = img.At(x, y);
  if (m && f.at) {  // under the sprite, the picture is what DrawSprite saved
    Surface dc;
    dc.Select(picture_.get());
    BitBlt(dc, f.at->x, f.at->y, Round(static_cast<double>(m->w) / S),
           Round(static_cast<double>(m->h) / S), save_, 0, 0, SRCCOPY);
    dc.Select(nullptr);
  }
  for (int y = region.top; y < region.bottom; ++y)
    for (int x = region.left; x < region.right; ++x)
      if (RgbOf(previous_->At(x, y)) != RgbOf(picture_->At(x, y)))
        f.changed = f.changed.United({x, y, x + 1, y + 1});
  // Stored before the anchor is asked for, so the callback sees this frame as the last one and the
  // matches go into the stored copy.
  frames.push_back(f);
  if (strokeAnchor)
    if (const auto anchor = strokeAnchor(frames)) MatchStrokes(frames.back(), *anchor);
  // Must come after MatchStrokes, which still needs the picture as it was before this frame.
  for (int y = region.top; y < region.bottom; ++y)
    for (int x = region.left; x < region.right; ++x) previous_->Row(y)[x] = picture_->At(x, y);
  if (onFrame) onFrame(frames);
}

void SpoonProbe::MatchStrokes(ProbeFrame& f, platform::Point anchor) {
  // An even origin keeps every rounding of the stroke the same on the piece as on the canvas.
  const int ox = (anchor.x - 8) & ~1, oy = (anchor.y - 12) & ~1;
  // The anchor lands 8 or 9 pixels from the left and 12 or 13 from the top: x = 101 gives ox = 92
  // and an offset of 9.
  const Rect crop{ox, oy, ox + 48, oy + 26};
  if (!Inside(crop, {0, 0, picture_->Width(), picture_->Height()})) return;
  f.checked = true;
  // A change beyond the stroke's reach leaves the frame checked but with no strokes, unlike an
  // anchor too near the edge, which leaves it unchecked.
  if (!Inside(f.changed, crop)) return;
  const auto want = Crop(*picture_, crop);
  Bitmap workBits(122, 122);
  Surface work;
  work.Select(&workBits);
  for (const StrokeTry& t : tries) {
    // Every try starts from a fresh piece of the earlier picture, so one stroke cannot affect the
    // next; several may match, and all are kept.
    auto piece = Crop(*previous_, crop);
    Surface dc;
    dc.Select(piece.get());
    SurfaceCanvas pieceCanvas(dc);
    SmearStroke(pieceCanvas, work, S, anchor.x - ox, anchor.y - oy, t.sigma, t.variant, t.R);
    dc.Select(nullptr);
    if (SamePixels(*piece, *want)) f.strokes.push_back(t);
  }
  work.Select(nullptr);
}

}  // namespace tolvane::testing
