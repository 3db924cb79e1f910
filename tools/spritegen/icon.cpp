/*
 * Works out every icon pixel from formulas in unit coordinates, with y growing downwards, so one
 * description serves every size. DrawIcon averages many sample points per pixel; for each, IconAt
 * lays the framed picture, the shadow and the spoon over one another. Shapes are distances that
 * are negative inside, and outlines are bands of that distance measured in pixels, which keeps
 * them visible in small icons.
 */
#include "icon.h"

#include <algorithm>
#include <cmath>

namespace spritegen {

namespace {

struct Colour {
  double r = 0, g = 0, b = 0, a = 0;
};
Colour Mix(Colour x, Colour y, double t) {
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
          x.a + (y.a - x.a) * t};
}
Colour Opaque(double r, double g, double b) { return {r, g, b, 1}; }
// `top` painted over `bottom`.
Colour Over(Colour top, Colour bottom) {
  // Colours carry plain, not premultiplied, alpha, so the weighted sum is divided by the combined
  // alpha; the early return avoids 0/0 when both are clear.
  double a = top.a + bottom.a * (1 - top.a);
  if (a <= 0) return {};
  auto ch = [&](double t, double b) { return (t * top.a + b * bottom.a * (1 - top.a)) / a; };
  return {ch(top.r, bottom.r), ch(top.g, bottom.g), ch(top.b, bottom.b), a};
}

// Signed distance to the edge, negative inside. The square is shrunk by r and r is taken off at
// the end, which rounds the corners: for 0 to 1 with r = 0.14, the centre gives -0.36 - 0.14 =
// -0.5.
double RoundedSquareDistance(Vec p, double lo, double hi, double r) {
  double c = (lo + hi) / 2, h = (hi - lo) / 2 - r;
  double qx = std::abs(p.x - c) - h, qy = std::abs(p.y - c) - h;
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
}

double CapsuleDistance(Vec p, Vec a, Vec b, double r) {
  Vec ab = b - a;
  double t = std::clamp(Dot(p - a, ab) / Dot(ab, ab), 0.0, 1.0);
  return Length(p - (a + ab * t)) - r;
}

// The untouched picture: sky, sun and a green hill, in unit coordinates.
Colour Landscape(Vec p) {
  if (std::hypot(p.x - 0.74, p.y - 0.26) < 0.11) return Opaque(250, 214, 80);
  double hill = 0.62 + 0.07 * std::sin(p.x * 7.0 + 0.6);
  if (p.y > hill) return Mix(Opaque(96, 170, 70), Opaque(40, 112, 52), (p.y - hill) / 0.35);
  return Mix(Opaque(70, 130, 215), Opaque(176, 212, 242), std::clamp(p.y / hill, 0.0, 1.0));
}

// The picture with its middle stirred round: the further in, the more it is turned.
Colour Picture(Vec p) {
  const Vec centre{0.44, 0.6};
  const double radius = 0.34;
  Vec d = p - centre;
  double r = Length(d);
  if (r >= radius) return Landscape(p);
  double k = 1 - r / radius;
  // The turn fades to 0 at the radius, so the swirl joins the still picture without a break.
  // Halfway out, k = 0.5 gives 0.8 radians.
  double turn = 3.2 * k * k;
  Vec q{d.x * std::cos(turn) - d.y * std::sin(turn), d.x * std::sin(turn) + d.y * std::cos(turn)};
  return Landscape(centre + q);
}

struct SpoonGeometry {
  Vec bowl{0.34, 0.34};
  Vec axis{std::sqrt(0.5), std::sqrt(0.5)};
  double bowlLong = 0.17, bowlWide = 0.12;
  Vec handleEnd{0.93, 0.93};
  // Has no default; IconAt must set it before any distance is asked for.
  double handleRadius;
};

double BowlDistance(const SpoonGeometry& s, Vec p) {
  Vec d = p - s.bowl;
  double u = Dot(d, s.axis), v = d.x * -s.axis.y + d.y * s.axis.x;
  // Zero on the bowl's edge but a true distance only across it; along the axis it grows 0.12/0.17
  // as fast, so the outline is thicker at the tips.
  return (std::hypot(u / s.bowlLong, v / s.bowlWide) - 1) * s.bowlWide;
}

double SpoonDistance(const SpoonGeometry& s, Vec p) {
  // Starts inside the bowl so that the two shapes join without a gap.
  Vec start = s.bowl + s.axis * (s.bowlLong * 0.8);
  return std::min(BowlDistance(s, p), CapsuleDistance(p, start, s.handleEnd, s.handleRadius));
}

Colour Spoon(const SpoonGeometry& s, Vec p, double pixel) {
  const Colour outline = Opaque(60, 30, 12);
  double d = SpoonDistance(s, p);
  if (d > 0) return {};
  if (d > -pixel * 1.1) return outline;
  double bowl = BowlDistance(s, p);
  if (bowl < 0) {
    // The bowl's hollow: the inner wall towards the light lies in shadow.
    Vec c = p - s.bowl;
    double lit = Dot(c, Vec{0.6, 0.8}) / s.bowlLong;
    // Only bowls wide enough get a lip: 0.12 > 5/size holds at 48 pixels but not at 32.
    if (bowl > -pixel * 2.0 && s.bowlWide > pixel * 5) return Opaque(228, 180, 116);  // the lip
    return Mix(Opaque(150, 94, 46), Opaque(236, 198, 140), std::clamp(0.5 + 0.6 * lit, 0.0, 1.0));
  }
  Vec d2 = p - s.bowl;
  double across = (d2.x * -s.axis.y + d2.y * s.axis.x) / s.handleRadius;
  return Mix(Opaque(226, 176, 112), Opaque(164, 106, 54), std::clamp(0.5 + 0.5 * across, 0.0, 1.0));
}

Colour IconAt(Vec p, int size) {
  const double pixel = 1.0 / size;
  const double lo = pixel, hi = 1 - pixel, corner = 0.14;
  Colour c{};
  double frame = RoundedSquareDistance(p, lo, hi, corner);
  if (frame < 0) {
    c = frame > -pixel ? Opaque(44, 44, 52) : Picture(p);
  }
  SpoonGeometry spoon;
  // Keeps the handle at least 2.5 pixels thick; the pixel term wins below 28 pixels.
  spoon.handleRadius = std::max(0.045, 1.25 * pixel);
  if (size <= 16) {
    spoon.bowlLong = 0.2;
    spoon.bowlWide = 0.15;
  }
  // A soft shadow under the spoon, cast down and to the right.
  if (c.a > 0 && SpoonDistance(spoon, p - Vec{0.035, 0.045}) < 0) {
    // Only painted points are darkened, so no shadow falls outside the frame.
    c = Mix(c, Opaque(20, 20, 30), 0.35);
  }
  return Over(Spoon(spoon, p, pixel), c);
}

RgbaImage DrawIcon(int size) {
  constexpr int kSub = 6;
  RgbaImage img{size, size, std::vector<Rgba>(static_cast<std::size_t>(size) * size)};
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          Vec p{(x + (sx + 0.5) / kSub) / size, (y + (sy + 0.5) / kSub) / size};
          Colour c = IconAt(p, size);
          // Weighting by alpha keeps clear samples, which are black, from darkening the edges.
          // With 18 of 36 samples covered, the colour stays pure and alpha becomes 128.
          r += c.r * c.a;
          g += c.g * c.a;
          b += c.b * c.a;
          a += c.a;
        }
      }
      Rgba& out = img.At(x, y);
      if (a > 0) {
        out.r = static_cast<std::uint8_t>(std::lround(r / a));
        out.g = static_cast<std::uint8_t>(std::lround(g / a));
        out.b = static_cast<std::uint8_t>(std::lround(b / a));
      }
      out.a = static_cast<std::uint8_t>(std::lround(255 * a / (kSub * kSub)));
    }
  }
  return img;
}

}  // namespace

std::vector<RgbaImage> DrawIcons(const std::vector<int>& sizes) {
  std::vector<RgbaImage> out;
  for (int s : sizes) out.push_back(DrawIcon(s));
  return out;
}

}  // namespace spritegen
