/*
 * Paints a made-up desktop into a bitmap from code alone: wallpaper, five icons, three overlapping
 * windows and a task bar. Painter turns layout units into pixels and clips, and the drawing
 * functions call it back to front; later layers blend with or cover earlier ones, so their order
 * decides what is seen. Shading that computes pixels independently is split among threads inside
 * one Painter call, which joins them before it returns, so two layers are never drawn at the same
 * time. The text and table bars take their lengths from one seeded sequence handed from window to
 * window, so repeated runs draw the same bars.
 */
#include "platform/media/sample_desktop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <thread>
#include <vector>

namespace tolvane::media {

namespace {

struct Rgb {
  int r, g, b;
};

// A plain cast would wrap, turning 256 into 0, so the channels are held to 0..255 here; Rgb and
// Mix work in ints and do not clamp.
Pixel ToPixel(Rgb c) {
  auto clamp = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
  return MakePixel(clamp(c.r), clamp(c.g), clamp(c.b));
}

// Moves each channel from a towards b: t = 0 gives a, 1 gives b, and 28 to 70 at 0.5 gives 49. A t
// outside 0..1 runs past the ends, so callers whose weight can leave that range clamp it first.
Rgb Mix(Rgb a, Rgb b, double t) {
  return {static_cast<int>(std::lround(a.r + (b.r - a.r) * t)),
          static_cast<int>(std::lround(a.g + (b.g - a.g) * t)),
          static_cast<int>(std::lround(a.b + (b.b - a.b) * t))};
}


// Drawing in layout units: the layout is made for 1280 x 720 and scaled to the bitmap, so every
// size shows the same desktop. All drawing clips to the bitmap.
class Painter {
 public:
  // The smaller ratio is taken so that the layout fits both ways: 2560 x 1080 gives min(2, 1.5) =
  // 1.5. The floor of 0.25 keeps steps such as a word's width above zero; on a smaller bitmap the
  // layout is cut off rather than shrunk further.
  explicit Painter(Bitmap& b)
      : b_(b), unit_(std::max(0.25, std::min(b.Width() / 1280.0, b.Height() / 720.0))) {}

  // Rounds to the nearest pixel, so thin things can vanish: at a unit of 0.25, U(2) is 1 but U(1)
  // is 0. Strokes that must stay visible therefore take max(1, ...). Rounded parts need not add up
  // either: there U(5) + U(5) is 2 while U(10) is 3.
  int U(double v) const { return static_cast<int>(std::lround(v * unit_)); }
  int W() const { return b_.Width(); }
  int H() const { return b_.Height(); }

  void Fill(int x, int y, int w, int h, Rgb c) {
    const Pixel p = ToPixel(c);
    ForEach(x, y, w, h, [p](Pixel& px, int, int) { px = p; });
  }
  // Blends c over the rectangle with weight a (0..1): shadows and highlights.
  // Each channel's result depends on its own old value alone: a table of the 256 answers.
  void Blend(int x, int y, int w, int h, Rgb c, double a) {
    // Black at weight 0.12 turns 200 into 176, for example. Filling the tables takes 256 Mix calls
    // whatever the area, and the threads started below only read them.
    std::array<std::uint8_t, 256> r{}, g{}, b{};
    for (int v = 0; v < 256; ++v) {
      const Pixel mixed = ToPixel(Mix(Rgb{v, v, v}, c, a));
      r[static_cast<std::size_t>(v)] = RedOf(mixed);
      g[static_cast<std::size_t>(v)] = GreenOf(mixed);
      b[static_cast<std::size_t>(v)] = BlueOf(mixed);
    }
    ForEachParallel(x, y, w, h, [&](Pixel& px, int, int) { px = MakePixel(r[RedOf(px)], g[GreenOf(px)], b[BlueOf(px)]); });
  }
  // The weight is counted from y, not from the first visible row, so a rectangle partly off the
  // bitmap keeps its colours in place. The last row is exactly `bottom`; a height of 1 takes `top`
  // and avoids a division by zero.
  void VerticalGradient(int x, int y, int w, int h, Rgb top, Rgb bottom) {
    ForEachParallel(x, y, w, h, [&](Pixel& px, int, int py) {
      px = ToPixel(Mix(top, bottom, h > 1 ? static_cast<double>(py - y) / (h - 1) : 0));
    });
  }
  // One pixel thick at any scale and inside the rectangle, so it covers the outermost pixels of
  // what was drawn there.
  void Frame(int x, int y, int w, int h, Rgb c) {
    Fill(x, y, w, 1, c);
    Fill(x, y + h - 1, w, 1, c);
    Fill(x, y, 1, h, c);
    Fill(x + w - 1, y, 1, h, c);
  }
  void Disc(int cx, int cy, int radius, Rgb c) {
    // The box is 2 * radius + 1 wide to give the centre a pixel of its own: radius 0 still paints
    // that pixel, radius 1 a plus of five.
    ForEach(cx - radius, cy - radius, 2 * radius + 1, 2 * radius + 1, [&](Pixel& px, int x, int y) {
      const int dx = x - cx, dy = y - cy;
      if (dx * dx + dy * dy <= radius * radius) px = ToPixel(c);
    });
  }
  // Text in a 5 x 7 pixel font, each font pixel `size` pixels wide; returns the width drawn.
  int Text(int x, int y, std::string_view text, int size, Rgb c);

  // As ForEach, the rows shared among threads: for shading that computes every pixel on its own.
  template <class F>
  void ForEachParallel(int x, int y, int w, int h, F f) {
    const int y0 = std::max(y, 0), y1 = std::min(y + h, H());
    const int rows = y1 - y0;
    const int threads = static_cast<int>(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 16));
    // A band has at least 32 rows: 1080 rows on 8 threads make 8 bands of 135, while 60 rows make
    // one and start no thread. hardware_concurrency may return 0, hence the lower bound of 1
    // above.
    const int bands = std::clamp(rows / 32, 1, threads);
    if (bands == 1) return ForEach(x, y, w, h, f);
    std::vector<std::thread> workers;
    for (int i = 1; i < bands; ++i) {
      // Both ends use the same formula, so a band starts where the one before it ended and no row
      // is missed or shaded twice: 100 rows in 3 bands split at 33 and 66.
      const int a = y0 + rows * i / bands, b = y0 + rows * (i + 1) / bands;
      // Each worker copies f, but what f captured by reference is shared, so f may write nothing
      // but the pixel it is given.
      workers.emplace_back([=, this] { ForEach(x, a, w, b - a, f); });
    }
    // The calling thread shades the first band itself, then waits: the workers use this Painter
    // and, through f, the caller's locals, which must outlive them.
    ForEach(x, y0, w, rows / bands, f);
    for (std::thread& t : workers) t.join();
  }

  // Calls f(pixel, x, y) in bitmap coordinates for the visible part of the rectangle. The x passed
  // is never below the given x and never reaches x + w, so callers may index a table of w entries
  // by the difference. A zero or negative size calls nothing.
  template <class F>
  void ForEach(int x, int y, int w, int h, F f) {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, W()), y1 = std::min(y + h, H());
    for (int py = y0; py < y1; ++py) {
      Pixel* row = b_.Row(py);
      for (int px = x0; px < x1; ++px) f(row[px], px, py);
    }
  }

 private:
  Bitmap& b_;
  double unit_;
};

// Rows of a 5 x 7 glyph, top first, bit 4 the leftmost column.
std::array<std::uint8_t, 7> Glyph(char ch) {
  switch (ch) {
    case 'A': return {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11};
    case 'B': return {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E};
    case 'C': return {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E};
    case 'D': return {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E};
    case 'E': return {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F};
    case 'F': return {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10};
    case 'G': return {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F};
    case 'H': return {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11};
    case 'I': return {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E};
    case 'K': return {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11};
    case 'L': return {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F};
    case 'M': return {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11};
    case 'N': return {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11};
    case 'O': return {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E};
    case 'P': return {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10};
    case 'R': return {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11};
    case 'S': return {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E};
    case 'T': return {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04};
    case 'U': return {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E};
    case 'V': return {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04};
    case 'W': return {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A};
    case 'Y': return {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04};
    case '0': return {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E};
    case '1': return {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E};
    case '2': return {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F};
    case '3': return {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E};
    case '4': return {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02};
    case '5': return {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E};
    case '6': return {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E};
    case '7': return {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08};
    case '8': return {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E};
    case '9': return {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C};
    case ':': return {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00};
    case '.': return {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C};
    case '-': return {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00};
    // A space ends up here, as do lower case and J, Q, X and Z, which have no case: nothing is
    // drawn, but Text still advances a full cell. Labels and titles must keep to the characters
    // above.
    default: return {};
  }
}

// Each set bit becomes a square of `size` pixels, drawn with Fill and so clipped at the edges. A
// character takes 6 * size: five columns and an empty one.
int Painter::Text(int x, int y, std::string_view text, int size, Rgb c) {
  size = std::max(size, 1);
  int cx = x;
  for (char ch : text) {
    const auto rows = Glyph(ch);
    for (int r = 0; r < 7; ++r)
      for (int col = 0; col < 5; ++col)
        if (rows[static_cast<std::size_t>(r)] & (0x10 >> col)) Fill(cx + col * size, y + r * size, size, size, c);
    cx += 6 * size;
  }
  // Includes the empty column after the last character: "12:45" at size 2 returns 5 * 6 * 2 = 60.
  return cx - x;
}

// A fixed sequence for line lengths, so the desktop never changes between runs.
class Lengths {
 public:
  // A linear congruential step; unsigned overflow wraps by definition and is part of it. The
  // result uses bits 16 to 30, since the low bits of such a generator repeat quickly, and lies in
  // 0 up to but not including 1.
  double Next() {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<double>((state_ >> 16) & 0x7FFF) / 32768.0;
  }

 private:
  std::uint32_t state_ = 20240611u;
};

// Beyond this squared distance the sun's glow moves no channel by half a level (its weight is
// below 0.0009, and a channel spans at most 255), so Mix returns the colour unchanged.
constexpr double SunReach = 0.08;

// Works in fractions of the width and height, so the scene stretches with the bitmap instead of
// following the layout unit.
void DrawWallpaper(Painter& p) {
  const Rgb sky{28, 52, 110}, dusk{70, 128, 170}, hill{36, 96, 92}, far{58, 120, 120};
  const double w = p.W(), h = p.H();
  // The hill lines depend on the column alone: computed once per column.
  std::vector<double> farLine(static_cast<std::size_t>(p.W())), nearLine(farLine.size());
  for (int x = 0; x < p.W(); ++x) {
    const double fx = x / w;
    farLine[static_cast<std::size_t>(x)] = 0.62 + 0.05 * std::sin(fx * 7.0 + 1.0) + 0.03 * std::sin(fx * 17.0);
    nearLine[static_cast<std::size_t>(x)] = 0.74 + 0.06 * std::sin(fx * 4.0 + 2.5) + 0.02 * std::sin(fx * 23.0);
  }
  p.ForEachParallel(0, 0, p.W(), p.H(), [&](Pixel& px, int x, int y) {
    const double fx = x / w, fy = y / h;
    // The sum reaches almost 1.1 in the bottom right corner, hence the clamp.
    Rgb c = Mix(sky, dusk, std::clamp(fy * 0.9 + fx * 0.2, 0.0, 1.0));
    // A sun low on the right and two rows of hills.
    const double sx = fx - 0.78, sy = (fy - 0.42) * h / w;
    if (sx * sx + sy * sy < SunReach) {
      // The factor 1.2 with the cap at 1 gives a flat bright core where the exponential exceeds 1
      // / 1.2, about 0.045 of the width or 86 pixels at 1920; beyond it the glow fades. SunReach
      // depends on the 90 and the 1.2 and must be worked out again if either changes.
      const double sun = std::exp(-(sx * sx + sy * sy) * 90);
      c = Mix(c, Rgb{250, 214, 150}, std::min(1.0, sun * 1.2));
    }
    // The far hills keep a quarter of the sky behind them, as haze. The near hills come second
    // because the two lines can cross, and the nearer must win.
    if (fy > farLine[static_cast<std::size_t>(x)]) c = Mix(far, c, 0.25);
    if (fy > nearLine[static_cast<std::size_t>(x)]) c = Mix(hill, Rgb{20, 60, 58}, std::clamp((fy - 0.74) * 3, 0.0, 1.0));
    px = ToPixel(c);
  });
}

// The shadow goes first, so that the icon covers all but its offset edge. `kind` picks the shape;
// a value other than 0, 1 or 2 draws the bin.
void DrawIcon(Painter& p, int x, int y, int kind, std::string_view label) {
  const int s = p.U(44);
  p.Blend(x + p.U(3), y + p.U(3), s, s, Rgb{0, 0, 0}, 0.3);
  switch (kind) {
    case 0:  // folder
      p.Fill(x, y + p.U(6), p.U(18), p.U(6), Rgb{226, 170, 40});
      p.VerticalGradient(x, y + p.U(10), s, s - p.U(10), Rgb{250, 206, 90}, Rgb{222, 160, 40});
      break;
    case 1:  // document
      p.Fill(x + p.U(6), y, s - p.U(12), s, Rgb{250, 250, 246});
      for (int i = 0; i < 6; ++i) p.Fill(x + p.U(11), y + p.U(8 + i * 5), s - p.U(24) - (i % 3) * p.U(4), std::max(1, p.U(2)), Rgb{120, 130, 150});
      break;
    case 2:  // computer
      p.Fill(x, y + p.U(2), s, p.U(30), Rgb{60, 64, 72});
      p.VerticalGradient(x + p.U(3), y + p.U(5), s - p.U(6), p.U(24), Rgb{60, 150, 220}, Rgb{30, 90, 170});
      p.Fill(x + p.U(16), y + p.U(32), p.U(12), p.U(6), Rgb{90, 94, 100});
      p.Fill(x + p.U(8), y + p.U(38), s - p.U(16), p.U(4), Rgb{120, 124, 130});
      break;
    default:  // bin
      p.VerticalGradient(x + p.U(8), y + p.U(8), s - p.U(16), s - p.U(8), Rgb{200, 206, 214}, Rgb{140, 148, 160});
      p.Fill(x + p.U(4), y + p.U(3), s - p.U(8), p.U(5), Rgb{170, 176, 186});
      for (int i = 0; i < 3; ++i) p.Fill(x + p.U(15 + i * 6), y + p.U(14), std::max(1, p.U(2)), p.U(24), Rgb{110, 116, 128});
      break;
  }
  const int size = std::max(1, p.U(2));
  const int tw = static_cast<int>(label.size()) * 6 * size;
  // Centres the label under the icon. At 1280 x 720 "COMPUTER" is 8 * 12 = 96 wide and starts at
  // 28 + 22 - 48 = 2; a ninth letter would start it at -4 and be clipped.
  const int tx = x + s / 2 - tw / 2, ty = y + s + p.U(6);
  // A black copy one pixel down and right keeps the white label readable on light wallpaper.
  p.Text(tx + 1, ty + 1, label, size, Rgb{0, 0, 0});
  p.Text(tx, ty, label, size, Rgb{255, 255, 255});
}

struct WindowDesc {
  int x, y, w, h;  // layout units
  std::string_view title;
  bool active;
  int content;  // 0 text, 1 picture, 2 table
};

// Lines run in groups of six: a dark first line, three long ones, a short one of 25 to 60 percent,
// and a blank that takes no number from the sequence. A line is drawn only if its whole thickness
// fits above the bottom margin.
void DrawTextLines(Painter& p, int x, int y, int w, int h, Lengths& lengths) {
  const int line = std::max(2, p.U(14)), thick = std::max(1, p.U(5));
  int ly = y + p.U(12);
  for (int i = 0; ly + thick <= y + h - p.U(8); ++i, ly += line) {
    if (i % 6 == 5) continue;  // a blank line between paragraphs
    const bool last = (i % 6 == 4);
    const double len = last ? 0.25 + 0.35 * lengths.Next() : 0.75 + 0.25 * lengths.Next();
    int wx = x + p.U(14);
    const int end = x + p.U(14) + static_cast<int>((w - p.U(28)) * len);
    // Words: short bars with gaps.
    while (wx < end) {
      const int word = p.U(14 + 40 * lengths.Next());
      p.Fill(wx, ly, std::min(word, end - wx), thick, i % 6 == 0 ? Rgb{40, 44, 60} : Rgb{92, 98, 112});
      // A word is at least U(14), which is 4 pixels at the smallest unit, so this loop always
      // advances. The last word is cut at `end`.
      wx += word + p.U(6);
    }
  }
}

void DrawPicture(Painter& p, int x, int y, int w, int h) {
  // One height per column, computed before the threads start and only read by them; the index
  // stays in range because ForEach never passes an x outside the rectangle.
  std::vector<double> shore(static_cast<std::size_t>(std::max(0, w)));
  for (int i = 0; i < w; ++i) shore[static_cast<std::size_t>(i)] = 0.7 + 0.1 * std::sin(static_cast<double>(i) / std::max(1, w) * 9);
  p.ForEachParallel(x, y, w, h, [&](Pixel& px, int px_, int py) {
    const double fx = static_cast<double>(px_ - x) / std::max(1, w), fy = static_cast<double>(py - y) / std::max(1, h);
    Rgb c = Mix(Rgb{255, 140, 60}, Rgb{120, 40, 120}, fy);
    const double dx = fx - 0.3, dy = fy - 0.55;
    // The distances are fractions of each side, so the disc is an ellipse in a picture that is not
    // square: half-axes of about 60 and 36 pixels in one of 428 x 252.
    if (dx * dx + dy * dy < 0.02) c = Rgb{255, 236, 150};
    if (fy > shore[static_cast<std::size_t>(px_ - x)]) c = Mix(Rgb{30, 30, 60}, Rgb{10, 10, 30}, fy);
    px = ToPixel(c);
  });
}

void DrawTable(Painter& p, int x, int y, int w, int h, Lengths& lengths) {
  // The loops below step by these, so they must stay above zero.
  const int rowH = std::max(3, p.U(22)), colW = std::max(4, p.U(90));
  p.Fill(x, y, w, rowH, Rgb{226, 232, 240});
  for (int ry = y; ry < y + h; ry += rowH) p.Fill(x, ry, w, 1, Rgb{200, 206, 216});
  for (int cx = x; cx < x + w; cx += colW) p.Fill(cx, y, 1, h, Rgb{200, 206, 216});
  const int bar = std::max(1, p.U(5));
  // Bars go only into whole cells, while the rules above also run through the cut-off ones. At
  // 1280 x 720 an area of 558 x 275 holds 6 columns and 12 rows of bars, so it takes 72 numbers
  // from the sequence.
  for (int ry = y; ry + rowH <= y + h; ry += rowH)
    for (int cx = x; cx + colW <= x + w; cx += colW)
      p.Fill(cx + p.U(8), ry + rowH / 2 - bar / 2, static_cast<int>((colW - p.U(16)) * (0.3 + 0.6 * lengths.Next())), bar,
             ry == y ? Rgb{40, 44, 60} : Rgb{70, 110, 160});
}

void DrawWindow(Painter& p, const WindowDesc& desc, Lengths& lengths) {
  const int x = p.U(desc.x), y = p.U(desc.y), w = p.U(desc.w), h = p.U(desc.h);
  const int bar = p.U(30);
  // Four shadows, each further out, darken most beside the window and fade outwards: under all
  // four, 200 becomes 176, 155, 136, then 120. The body drawn next hides the rest.
  for (int i = 1; i <= 4; ++i) p.Blend(x + p.U(2 * i), y + p.U(2 * i), w, h, Rgb{0, 0, 0}, 0.12);
  p.Fill(x, y, w, h, Rgb{246, 247, 250});
  if (desc.active)
    p.VerticalGradient(x, y, w, bar, Rgb{70, 120, 200}, Rgb{40, 86, 170});
  else
    p.VerticalGradient(x, y, w, bar, Rgb{196, 200, 208}, Rgb{170, 176, 186});
  const int size = std::max(1, p.U(2));
  p.Text(x + p.U(12), y + bar / 2 - 7 * size / 2, desc.title, size,
         desc.active ? Rgb{255, 255, 255} : Rgb{60, 64, 72});
  // Minimise, maximise and close.
  const int b = p.U(18), by = y + (bar - b) / 2;
  const int closeX = x + w - p.U(8) - b;
  p.Fill(closeX, by, b, b, Rgb{214, 72, 64});
  p.Fill(closeX - p.U(24), by, b, b, desc.active ? Rgb{90, 140, 214} : Rgb{206, 210, 216});
  p.Frame(closeX - p.U(24) + p.U(5), by + p.U(5), b - p.U(10), b - p.U(10), Rgb{255, 255, 255});
  p.Fill(closeX - p.U(48), by, b, b, desc.active ? Rgb{90, 140, 214} : Rgb{206, 210, 216});
  p.Fill(closeX - p.U(48) + p.U(5), by + b - p.U(7), b - p.U(10), std::max(1, p.U(2)), Rgb{255, 255, 255});
  // Both strokes of the cross at once: one runs down to the right, the other mirrors it.
  for (int i = p.U(5); i < b - p.U(5); ++i) {
    p.Fill(closeX + i, by + i, std::max(1, p.U(2)), std::max(1, p.U(2)), Rgb{255, 255, 255});
    p.Fill(closeX + b - 1 - i, by + i, std::max(1, p.U(2)), std::max(1, p.U(2)), Rgb{255, 255, 255});
  }
  // A menu strip, then the content.
  const int menu = p.U(24);
  p.Fill(x, y + bar, w, menu, Rgb{234, 236, 240});
  for (int i = 0; i < 4; ++i) p.Fill(x + p.U(12 + i * 52), y + bar + menu / 2 - p.U(2), p.U(36), std::max(1, p.U(4)), Rgb{110, 116, 128});
  const int cy = y + bar + menu, ch = h - bar - menu;
  switch (desc.content) {
    case 1:
      p.Fill(x, cy, w, ch, Rgb{40, 42, 48});
      DrawPicture(p, x + p.U(16), cy + p.U(12), w - p.U(32), ch - p.U(24));
      break;
    case 2:
      DrawTable(p, x + p.U(1), cy, w - p.U(2), ch - p.U(1), lengths);
      break;
    default:
      DrawTextLines(p, x, cy, w, ch, lengths);
      break;
  }
  // The outline comes last because the title bar, menu strip and content reach the window's edges
  // and would paint over it.
  p.Frame(x, y, w, h, desc.active ? Rgb{30, 60, 120} : Rgb{120, 126, 136});
}

void DrawTaskBar(Painter& p, const std::array<WindowDesc, 3>& windows) {
  const int h = std::max(4, p.U(44)), y = p.H() - h;
  p.VerticalGradient(0, y, p.W(), h, Rgb{44, 48, 60}, Rgb{24, 26, 34});
  p.Fill(0, y, p.W(), 1, Rgb{100, 108, 126});
  // The start button: our own mark, a spoon across an orange ring.
  const int r = p.U(12), mx = p.U(14) + r, my = y + h / 2;
  p.Disc(mx, my, r, Rgb{236, 138, 52});
  // A smaller disc in a dark colour turns the orange one into a ring.
  p.Disc(mx, my, std::max(0, r - std::max(1, p.U(3))), Rgb{36, 38, 48});
  const int stroke = std::max(1, p.U(2));
  // The handle is drawn before the bowl, which covers its upper end.
  for (int i = 0; i <= p.U(9); ++i) p.Fill(mx - p.U(1) + i, my + p.U(1) + i - stroke / 2, stroke, stroke, Rgb{232, 232, 226});
  p.Disc(mx - p.U(3), my - p.U(3), std::max(1, p.U(5)), Rgb{232, 232, 226});
  p.Disc(mx - p.U(4), my - p.U(4), std::max(0, p.U(2)), Rgb{255, 255, 255});
  const int size = std::max(1, p.U(2));
  int bx = p.U(60);
  for (const WindowDesc& w : windows) {
    const int bw = p.U(170);
    p.Fill(bx, y + p.U(6), bw, h - p.U(12), w.active ? Rgb{70, 90, 130} : Rgb{54, 60, 76});
    if (w.active) p.Fill(bx, y + h - p.U(8), bw, std::max(1, p.U(2)), Rgb{120, 180, 255});
    p.Text(bx + p.U(12), y + h / 2 - 7 * size / 2, w.title, size, Rgb{230, 234, 240});
    bx += bw + p.U(8);
  }
  // Tray: three small icons and a clock.
  const int clockW = 5 * 6 * size;
  // Clock and tray are placed from the right edge, the window buttons from the left, so a wider
  // bitmap only widens the gap between them.
  const int cx = p.W() - p.U(16) - clockW;
  p.Text(cx, y + h / 2 - 7 * size / 2, "12:45", size, Rgb{230, 234, 240});
  for (int i = 0; i < 3; ++i) {
    const int ix = cx - p.U(30) * (i + 1);
    p.Disc(ix + p.U(8), y + h / 2, p.U(6), i == 0 ? Rgb{120, 200, 120} : Rgb{170, 176, 190});
  }
}

}  // namespace

std::unique_ptr<Bitmap> DrawSampleDesktop(int width, int height) {
  auto bitmap = std::make_unique<Bitmap>(width, height);
  DrawSampleDesktopInto(*bitmap);
  return bitmap;
}

// Overwrites the whole bitmap, so one already drawn on can be passed again. The wallpaper must
// come first: the shadows of icons and windows blend with what is already there.
void DrawSampleDesktopInto(Bitmap& bitmap) {
  for (int y = 0; y < bitmap.Height(); ++y) std::fill_n(bitmap.Row(y), bitmap.Width(), Pixel{0});
  Painter p(bitmap);
  DrawWallpaper(p);
  const std::array<std::string_view, 5> labels{"HOME", "NOTES", "COMPUTER", "RECIPES", "BIN"};
  const std::array<int, 5> kinds{0, 1, 2, 0, 3};
  for (int i = 0; i < 5; ++i) DrawIcon(p, p.U(28), p.U(24 + i * 96), kinds[static_cast<std::size_t>(i)], labels[static_cast<std::size_t>(i)]);
  // Back to front; the last one is the active window.
  const std::array<WindowDesc, 3> windows{{
      {760, 60, 460, 330, "PHOTOS", false, 1},
      {470, 300, 560, 330, "BUDGET", false, 2},
      {170, 90, 520, 420, "RECIPES - NOTES", true, 0},
  }};
  // Shared by the windows in drawing order: a change to how many numbers the table takes also
  // changes the text lines of the window after it.
  Lengths lengths;
  for (const WindowDesc& w : windows) DrawWindow(p, w, lengths);
  DrawTaskBar(p, windows);
}

}  // namespace tolvane::media
