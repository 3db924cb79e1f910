/*
 * Describes each utensil as a list of pieces, each a material, a test for whether a point is
 * inside and a function giving its brightness there. Spoon, spatula, shaker and knife are laid out
 * in their own axes and get a Placement fitted to the sprite's box; mixer and rolling pin are laid
 * out directly in sprite pixels. Render turns pieces and placement into Art, and DrawUtensils
 * gathers the results in a fixed order. Where pieces overlap, the lists run from what lies
 * underneath to what lies on top.
 */
#include "utensils.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace spritegen {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double Degrees(double d) { return d * kPi / 180; }

// ---- Shape and shading helpers -------------------------------------------------------------

bool InEllipse(Vec p, Vec c, double a, double b) {
  double x = (p.x - c.x) / a, y = (p.y - c.y) / b;
  return x * x + y * y < 1;
}

// Signed distance to the edge, negative inside. The half sizes are shrunk by r and r is subtracted
// at the end, which rounds the corners, so r must not exceed half the shorter side.
double RoundedRectDistance(Vec p, double x0, double y0, double x1, double y1, double r) {
  double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  double hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
  double qx = std::abs(p.x - cx) - hx, qy = std::abs(p.y - cy) - hy;
  double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - r;
}
bool InRoundedRect(Vec p, double x0, double y0, double x1, double y1, double r) {
  return RoundedRectDistance(p, x0, y0, x1, y1, r) < 0;
}

double SegmentDistance(Vec p, Vec a, Vec b) {
  Vec ab = b - a;
  // t is the place of the nearest point along the segment; clamping makes points beyond an end
  // measure to that end, which gives capsules their round caps. The ends must differ, or this
  // divides zero by zero.
  double t = std::clamp(Dot(p - a, ab) / Dot(ab, ab), 0.0, 1.0);
  return Length(p - (a + ab * t));
}
bool InCapsule(Vec p, Vec a, Vec b, double r) { return SegmentDistance(p, a, b) < r; }

// A normal given in the utensil's own axes (along, across, towards the viewer), in sprite axes.
Vec3 FromLocal(const Placement& pl, double along, double across, double z) {
  // The result is scaled to length 1, so callers may pass components that are only roughly a unit
  // vector, but not all three zero.
  Vec a = pl.AlongDir(), c = pl.AcrossDir();
  Vec3 n{a.x * along + c.x * across, a.y * along + c.y * across, z};
  double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  return {n.x / len, n.y / len, n.z / len};
}

// Darkening along wood grain: broken streaks that follow the length with a slow wander.
double Grain(double along, double across, double spacing, int seed) {
  // The whole part of w numbers the streak and the fraction is the place within it. Noise that
  // varies slowly along the length bends the streaks, and the second, weaker one roughens them.
  double w = across / spacing + 0.9 * Noise(along * 0.035, 0.3, seed) +
             0.25 * Noise(along * 0.12, across * 0.2, seed + 1);
  double f = w - std::floor(w);
  double line = std::floor(w);
  // Each streak reads its own row of noise, so the gaps in neighbouring streaks don't line up.
  bool shown = Noise(along * 0.05, line * 3.1, seed + 2) > -0.2;
  // The first 0.3 of each step is dark: with a spacing of 2.6 that is a line about 0.8 units wide.
  // Callers subtract the result from their brightness.
  return (f < 0.3 && shown) ? 0.16 : 0.0;
}

// The casts keep only the low 8 bits, so the arguments must lie in 0 to 255.
Rgb C(int r, int g, int b) {
  return {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
}

// ---- Materials ---------------------------------------------------------------------------

Material Beech() {
  // In the materials the shades run from darkest to lightest, followed by the outline colour.
  // Pieces that need a variation change their own copy.
  return {{C(112, 62, 28), C(150, 94, 46), C(188, 132, 74), C(218, 170, 110), C(240, 206, 152)},
          C(54, 28, 12)};
}
Material Walnut() {
  return {{C(70, 38, 20), C(100, 58, 30), C(134, 82, 46), C(170, 112, 68)}, C(36, 18, 8)};
}
Material Steel() {
  return {{C(72, 80, 92), C(114, 122, 134), C(158, 166, 178), C(200, 206, 216), C(238, 242, 248)},
          C(26, 30, 38)};
}
Material Chrome() {
  return {{C(62, 68, 80), C(110, 118, 130), C(168, 176, 188), C(214, 220, 228), C(250, 252, 255)},
          C(24, 28, 36)};
}
Material Plastic() {
  return {{C(150, 148, 140), C(196, 194, 184), C(228, 226, 216), C(248, 246, 238)}, C(44, 44, 50)};
}
Material Teal() {
  return {{C(22, 96, 106), C(36, 136, 146), C(70, 178, 186), C(130, 214, 218)}, C(12, 48, 54)};
}
Material Bakelite() {
  return {{C(84, 22, 22), C(126, 38, 34), C(168, 60, 50), C(206, 100, 84)}, C(40, 10, 10)};
}
Material Ebony() {
  return {{C(40, 30, 28), C(66, 50, 42), C(98, 74, 58), C(138, 106, 84)}, C(16, 12, 10)};
}
Material Glass() {
  return {{C(104, 138, 150), C(150, 186, 198), C(196, 222, 230), C(232, 246, 250)}, C(30, 52, 62)};
}
Material Salt() {
  return {{C(196, 196, 190), C(222, 222, 216), C(244, 244, 240)}, C(30, 52, 62)};
}
// Its single shade equals its outline colour, so the brightness its pieces return, 0.0, makes no
// difference.
Material Hole() { return {{C(30, 32, 38)}, C(30, 32, 38), false, -1, true}; }

// For art laid out in sprite pixels, where a utensil's own coordinates are already those of the
// sprite.
Placement Identity() { return {{0, 0}, 0, 1}; }

// ---- Wooden spoon ------------------------------------------------------------------------
// Along: from the bowl's tip (0) to the handle's end; across: positive to the spoon's left.

namespace spoon {
// The bowl spans 0 to 35, so it overlaps the handle's start at 30 and the two join without a gap.
constexpr double kBowlCentre = 17.5, kBowlA = 17.5, kBowlB = 12.5, kRim = 2.6;
constexpr double kHandleStart = 30, kHandleEnd = 113;

double HandleHalfWidth(double u) {
  // InHandle also asks for points a little before the start; without this limit the exponential
  // would grow there and flare the handle.
  u = std::max(u, kHandleStart);
  double t = (u - kHandleStart) / (kHandleEnd - kHandleStart);
  // A slow widening towards the end plus a flare that dies away within a few units of the bowl:
  // 5.3 at the start, about 4.2 at the end.
  return 2.5 + 1.7 * t + 2.8 * std::exp(-(u - kHandleStart) / 3.5);
}

bool InHandle(Vec p) {
  if (p.x < kHandleStart - 3 || p.x > kHandleEnd) return false;
  double endRadius = HandleHalfWidth(kHandleEnd);
  // The last stretch is a half disc whose radius equals the half width there, so the sides run
  // into it almost without a step.
  if (p.x > kHandleEnd - endRadius) return Length(p - Vec{kHandleEnd - endRadius, 0}) < endRadius;
  return std::abs(p.y) < HandleHalfWidth(p.x);
}
bool InBowl(Vec p) { return InEllipse(p, {kBowlCentre, 0}, kBowlA, kBowlB); }
bool InHollow(Vec p) { return InEllipse(p, {kBowlCentre, 0}, kBowlA - kRim, kBowlB - kRim); }

double ShadeHandle(const ShadeContext& c) {
  // t runs from -1 to 1 across the handle. The 0.8 below limits how far the normal leans at the
  // sides, and 0.64 is its square, which keeps the length at 1.
  double t = c.local.y / HandleHalfWidth(c.local.x);
  Vec3 n = FromLocal(*c.placement, 0, t * 0.8, std::sqrt(std::max(0.0, 1 - t * t * 0.64)));
  return 0.1 + 0.85 * Diffuse(n) + 0.3 * Specular(n, 24) - Grain(c.local.x, c.local.y, 2.6, 11);
}

double ShadeRim(const ShadeContext& c) {
  double du = c.local.x - kBowlCentre, dv = c.local.y;
  double outer = std::hypot(du / kBowlA, dv / kBowlB);
  double inner = std::hypot(du / (kBowlA - kRim), dv / (kBowlB - kRim));
  // `inner` is 1 on the hollow's edge and `outer` is 1 on the bowl's edge, so t goes from 0 to 1
  // across the lip. The small floor keeps the division defined at the centre, where both are 0.
  double t = std::clamp((inner - 1) / std::max(1e-6, inner - outer), 0.0, 1.0);
  // The gradient of the ellipse, which points straight out from its edge; scaled to length 1 in
  // the next step.
  Vec out{du / (kBowlA * kBowlA), dv / (kBowlB * kBowlB)};
  out = out * (1 / std::max(1e-9, Length(out)));
  // From -0.72 radians, leaning into the bowl, to 0.88, leaning outwards, so the lip looks
  // rounded.
  double tilt = (t - 0.45) * 1.6;
  Vec3 n = FromLocal(*c.placement, out.x * std::sin(tilt), out.y * std::sin(tilt), std::cos(tilt));
  // Same spacing and seed as the handle's grain, so the streaks run on from one into the other.
  return 0.12 + 0.85 * Diffuse(n) + 0.3 * Specular(n, 20) -
         0.7 * Grain(c.local.x, c.local.y, 2.6, 11);
}

double ShadeHollow(const ShadeContext& c) {
  // The minus signs turn the normal towards the centre, as in a hollow; without them the bowl
  // would look like a bulge.
  double nu = -(c.local.x - kBowlCentre) / (kBowlA - kRim);
  double nv = -c.local.y / (kBowlB - kRim);
  // Below 1 so the normal still faces the viewer partly at the hollow's edge, where z is sqrt(1 -
  // 0.7225), about 0.53.
  double s = 0.85;
  Vec3 n = FromLocal(*c.placement, nu * s, nv * s,
                     std::sqrt(std::max(0.0, 1 - s * s * (nu * nu + nv * nv))));
  // Growth rings show as ovals where the bowl was carved out.
  double ring = std::hypot((c.local.x - kBowlCentre - 4) / 1.7, c.local.y) / 2.8 +
                0.3 * Noise(c.local.x * 0.2, c.local.y * 0.2, 5);
  // The first quarter of each ring is darkened, and the noise above keeps the ovals from being
  // perfectly regular.
  double rings = (ring - std::floor(ring) < 0.25) ? 0.1 : 0.0;
  return 0.02 + 0.82 * Diffuse(n) + 0.35 * Specular(n, 14) - rings;
}

std::vector<Piece> Pieces() {
  Material handle = Beech();
  handle.seam = false;  // handle and bowl are one piece of wood
  Material rim = Beech();
  rim.seamShade = 1;  // the lip shows as a soft line, not an outline
  // The bowl's test also accepts the hollow, so the hollow has to follow the rim in the list.
  return {{handle, InHandle, ShadeHandle}, {rim, InBowl, ShadeRim}, {Beech(), InHollow, ShadeHollow}};
}
}  // namespace spoon

// ---- Hand mixer --------------------------------------------------------------------------
// Drawn straight in sprite pixels. The beater hangs under the front of the body; its four
// flat wings stand at `turn` radians, so two frames at different turns show it spinning.

namespace mixer {
constexpr double kAxis = 15.5;  // the beater's axis: columns 7 to 23 around it
constexpr double kWingTop = 59, kWingBottom = 88, kWingRadius = 8.45;

// One wing as seen from the front: a centre line in sprite pixels with a constant half width
// around it.
struct Wing {
  std::vector<Vec> path;
  double halfWidth;
  double facing;  // 1 when the wing's broad face looks at the viewer
};

double WingRadius(double y) {
  double t = (y - kWingTop) / (kWingBottom - kWingTop);
  // s is 0 at the widest point, 0.52 of the way down, and 1 at the bottom, where the wings meet
  // the axis. Near the top s drops below -1, so the floor of 0 is needed under the root.
  double s = (t - 0.52) / 0.48;
  return kWingRadius * std::sqrt(std::max(0.0, 1 - s * s));
}

std::vector<Wing> Wings(double turn) {
  std::vector<Wing> wings;
  for (int k = 0; k < 4; ++k) {
    double a = turn + k * kPi / 2;
    // The margin keeps wings seen edge-on, whose cosine may come out a hair below 0. A turn of 0
    // thus leaves three wings, and a turn of an eighth leaves two.
    if (std::cos(a) < -1e-9) continue;  // behind the front wings, hidden by them
    Wing w;
    w.facing = std::abs(std::cos(a));
    // A wing seen edge-on is 0.95 to each side of its line, one seen face-on 2.1.
    w.halfWidth = 0.95 + 1.15 * w.facing;
    for (double y = kWingTop + 0.5; y <= kWingBottom; y += 0.25) {
      // The sine is the sideways part of the wing's reach: at turn 0 the front wing is a straight
      // line on the axis and the side wings bulge by up to 8.45 pixels.
      w.path.push_back({kAxis + WingRadius(y) * std::sin(a), y});
    }
    wings.push_back(std::move(w));
  }
  return wings;
}

// Returns the distance to the nearest segment and sets `across` to -1 left of that segment's
// middle, or 1 otherwise. A path of fewer than two points gives 1e9 and leaves `across` unchanged.
double PathDistance(const std::vector<Vec>& path, Vec p, double* across) {
  double best = 1e9;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    double d = SegmentDistance(p, path[i], path[i + 1]);
    if (d < best) {
      best = d;
      Vec mid = (path[i] + path[i + 1]) * 0.5;
      *across = p.x < mid.x ? -1 : 1;
    }
  }
  return best;
}

bool InHousing(Vec p) {
  // To the right of x = 34 the underside rises by 0.14 per pixel, so the body is over 5 pixels
  // shallower at its far end.
  bool body = InRoundedRect(p, 0.3, 16.5, 72.7, 49.5, 11) && p.y < 49.5 - std::max(0.0, p.x - 34) * 0.14;
  bool handle = InRoundedRect(p, 10, 0.3, 69, 11, 5.3) || InRoundedRect(p, 10, 4, 26, 22, 4) ||
                InRoundedRect(p, 52, 4, 69, 22, 4);
  bool hole = InRoundedRect(p, 25, 10.6, 53, 17.6, 3);
  // The hole is taken out last because the handle's bar and the body both reach into it.
  return (body || handle) && !hole;
}

double ShadeHousing(const ShadeContext& c) {
  Vec3 n = PillowNormal(c, 6.5);
  return 0.16 + 0.72 * Diffuse(n) + 0.45 * Specular(n, 18);
}

// Built on the housing's own test, so the band can't stick out past the body's edge.
bool InTrim(Vec p) { return InHousing(p) && p.y > 37.5 && p.y < 42.5 && p.x > 2.5 && p.x < 71; }

bool InVent(Vec p) {
  for (int i = 0; i < 3; ++i) {
    if (InCapsule(p, {52.5 + 4.2 * i, 24.5}, {48.5 + 4.2 * i, 33.5}, 1.05)) return true;
  }
  return false;
}

bool InSwitch(Vec p) { return InRoundedRect(p, 15, 3.2, 23, 7.3, 2); }

bool InSocket(Vec p) { return InRoundedRect(p, kAxis - 5, 45.5, kAxis + 5, 53.5, 2.5); }

// A thin rod with a wider collar at its foot, from which the wings spread.
bool InShaft(Vec p) {
  return (p.x > kAxis - 1.6 && p.x < kAxis + 1.6 && p.y > 50 && p.y < 62) ||
         InRoundedRect(p, kAxis - 3.2, 57.5, kAxis + 3.2, 62, 1.2);
}

std::vector<Piece> Pieces(double turn) {
  // Shared by the two functions below, which live on in the returned list after this call ends, so
  // the wings are computed once per turn.
  auto wings = std::make_shared<std::vector<Wing>>(Wings(turn));
  Material wingSteel = Steel();
  wingSteel.outline = C(44, 50, 62);
  auto inWings = [wings](Vec p) {
    double across = 0;
    for (const Wing& w : *wings) {
      if (PathDistance(w.path, p, &across) < w.halfWidth) return true;
    }
    return false;
  };
  auto shadeWings = [wings](const ShadeContext& c) {
    double best = 1e9, t = 0, facing = 0;
    for (const Wing& w : *wings) {
      double side = 0;
      double d = PathDistance(w.path, c.local, &side);
      // Distances are compared as a share of each wing's half width, so where wings overlap near
      // the axis the point takes the one whose middle it is relatively closest to, whatever their
      // widths.
      if (d < w.halfWidth && d / w.halfWidth < best) {
        best = d / w.halfWidth;
        t = side * best;
        facing = w.facing;
      }
    }
    Vec3 n = BarNormal(t, {1, 0}, 0.9);
    return 0.1 + 0.55 * Diffuse(n) + 0.6 * Specular(n, 16) + 0.15 * facing;
  };
  auto shadeBar = [](const ShadeContext& c) {
    // Scaled to the collar's half width; the rod, half as wide, shows only the middle part of the
    // same roundness.
    Vec3 n = BarNormal((c.local.x - kAxis) / 3.2, {1, 0});
    return 0.1 + 0.6 * Diffuse(n) + 0.6 * Specular(n, 16);
  };
  Material socket = Plastic();
  socket.shades = {C(70, 72, 80), C(100, 102, 110), C(134, 136, 144)};
  Material vent = Hole();
  Material knob = Teal();
  knob.detail = true;
  // Shaft and wings come first so the housing covers them; the socket comes last and hides where
  // the shaft enters the body.
  return {
      {Steel(), InShaft, shadeBar},
      {wingSteel, inWings, shadeWings},
      {Plastic(), InHousing, ShadeHousing},
      {Teal(), InTrim, [](const ShadeContext& c) { return 0.2 + 0.8 * Diffuse(PillowNormal(c, 2.5)); }},
      {vent, InVent, [](const ShadeContext&) { return 0.0; }},
      {knob, InSwitch, [](const ShadeContext& c) { return 0.25 + 0.9 * Diffuse(PillowNormal(c, 2)); }},
      {socket, InSocket, [](const ShadeContext& c) { return 0.1 + 0.9 * Diffuse(PillowNormal(c, 3)); }},
  };
}
}  // namespace mixer

// ---- Rolling pin -------------------------------------------------------------------------
// Drawn upright in sprite pixels: handles at both ends of a long barrel.

namespace rolling_pin {
// Half the width and the full height of the 13 by 122 sprite that Draw asks for; the three must
// change together.
constexpr double kCentre = 6.5, kLength = 122;

// Distance from the nearer end, so both ends are the same.
double FromEnd(double y) { return std::min(y, kLength - y); }

bool InHandle(Vec p) {
  double y = FromEnd(p.y);
  // Tests against the upper end only, since y is already mirrored. The knob reaches to 14.75, and
  // the neck runs on to 20, past the barrel's start at 18.6, so nothing comes apart.
  bool knob = InCapsule({p.x, y}, {kCentre, 3.6}, {kCentre, 11.4}, 3.35);
  bool neck = y > 10 && y < 20 && std::abs(p.x - kCentre) < 1.6;
  return knob || neck;
}
bool InBarrel(Vec p) { return InRoundedRect(p, 0, 18.6, 13, kLength - 18.6, 2.2); }

double ShadeHandle(const ShadeContext& c) {
  double y = FromEnd(c.local.y);
  // Must follow the widths in InHandle, so that the brightness reaches its side values at the real
  // edge of knob and neck.
  double half = y < 12.5 ? 3.35 : 1.6;
  Vec3 n = BarNormal((c.local.x - kCentre) / half, {1, 0});
  double ring = (y > 12.2 && y < 13.2) ? 0.3 : 0.0;  // turned groove at the knob's neck
  return 0.1 + 0.8 * Diffuse(n) + 0.4 * Specular(n, 20) - ring;
}

double ShadeBarrel(const ShadeContext& c) {
  Vec3 n = BarNormal((c.local.x - kCentre) / 6.5, {1, 0});
  // Darkens the first two pixels of the barrel at each end, which makes the ends look turned away.
  double endShade = FromEnd(c.local.y) < 20.6 ? 0.12 : 0.0;
  // Grain takes the lengthwise coordinate first, which is y here because the pin stands upright.
  return 0.08 + 0.82 * Diffuse(n) + 0.35 * Specular(n, 18) - endShade -
         Grain(c.local.y, c.local.x - kCentre, 2.9, 23);
}

Art Draw() {
  Material handle = Walnut();
  handle.seam = false;
  std::vector<Piece> pieces{{handle, InHandle, ShadeHandle}, {Beech(), InBarrel, ShadeBarrel}};
  return Render(13, 122, pieces, Identity());
}
}  // namespace rolling_pin

// ---- Spatula (slotted turner) --------------------------------------------------------------
// Along: from the blade's front edge to the handle's end; across is foreshortened by `squash`
// because the turner lies on the picture and is seen at a slant.

namespace spatula {
constexpr double kBladeHalf = 13, kBladeEnd = 40, kNeckEnd = 50, kFerruleEnd = 56;

// `squash` scales widths only, so two views can share one outline with handles of different
// length.
struct Shape {
  double squash;
  double handleLength;
  double HandleEnd() const { return kFerruleEnd + handleLength; }
};

// Straight to 26, then a taper from 13 to 5 at 40, then a curve down to 2.3 at 50. The parts meet
// at equal widths, so a changed number needs its neighbour changed too.
double BladeHalfWidth(double u) {
  if (u < 26) return kBladeHalf;
  if (u < kBladeEnd) return kBladeHalf - (kBladeHalf - 5) * (u - 26) / (kBladeEnd - 26);
  double s = (u - kBladeEnd) / (kNeckEnd - kBladeEnd);
  return 2.3 + 2.7 * (1 - s) * (1 - s);
}

bool InSlot(Vec q) {
  for (double v : {-7.5, -2.5, 2.5, 7.5}) {
    if (InCapsule(q, {8, v}, {25, v}, 1.15)) return true;
  }
  return false;
}

bool InBlade(Vec q) {
  if (q.x < 0 || q.x > kNeckEnd + 0.5) return false;
  // Rounds only the two front corners. The slots begin at 6.85, well behind them, so this branch
  // needs no slot test.
  if (q.x < 3 && std::abs(q.y) > kBladeHalf - 3) {
    return Length(q - Vec{3, std::copysign(kBladeHalf - 3, q.y)}) < 3;
  }
  return std::abs(q.y) < BladeHalfWidth(q.x) && !InSlot(q);
}

// Reaches half a unit back into the neck, as the handle does into the ferrule, so no gap opens
// between the parts.
bool InFerrule(Vec q) { return q.x > kNeckEnd - 0.5 && q.x < kFerruleEnd && std::abs(q.y) < 3.1; }

double HandleHalfWidth(const Shape& s, double u) {
  double t = std::clamp((u - kFerruleEnd) / s.handleLength, 0.0, 1.0);
  return 3.2 + 1.1 * t;
}

bool InHandle(const Shape& s, Vec q) {
  double end = s.HandleEnd(), r = HandleHalfWidth(s, end);
  if (q.x < kFerruleEnd - 0.5 || q.x > end) return false;
  // Has to come before the round end: the hole spans 6.7 to 3.7 units from the end and so crosses
  // the line where that test takes over.
  if (Length(q - Vec{end - 5.2, 0}) < 1.5) return false;  // hanging hole
  if (q.x > end - r) return Length(q - Vec{end - r, 0}) < r;
  return std::abs(q.y) < HandleHalfWidth(s, q.x);
}

std::vector<Piece> Pieces(Shape s) {
  // The shape tests work on the true widths, so points are stretched back first: with a squash of
  // 0.62, the blade's half width of 13 is drawn as about 8. The shape is copied because the pieces
  // outlive this call.
  auto unsquash = [s](Vec p) { return Vec{p.x, p.y / s.squash}; };
  Material blade = Steel();
  Material ferrule = Steel();
  ferrule.shades = {C(90, 96, 108), C(140, 146, 158), C(200, 206, 216)};
  Material handle = Bakelite();
  return {
      {blade, [=](Vec p) { return InBlade(unsquash(p)); },
       [=](const ShadeContext& c) {
         Vec q = unsquash(c.local);
         Vec3 n = PillowNormal(c, 2.5);
         // A slow diagonal wave across the blade, which gives flat metal broad light and dark
         // bands.
         double sheen = 0.16 * std::sin(q.x * 0.11 - q.y * 0.12 + 0.6);
         return 0.14 + 0.62 * Diffuse(n) + 0.3 * Specular(n, 10) + sheen;
       }},
      {ferrule, [=](Vec p) { return InFerrule(unsquash(p)); },
       [=](const ShadeContext& c) {
         double t = unsquash(c.local).y / 3.1;
         // The limit of 1 keeps the root from going negative for points a little outside the
         // ferrule's half width of 3.1.
         return 0.15 + 0.8 * Diffuse(FromLocal(*c.placement, 0, t * s.squash, std::sqrt(1 - std::min(1.0, t * t))));
       }},
      {handle, [=](Vec p) { return InHandle(s, unsquash(p)); },
       [=](const ShadeContext& c) {
         Vec q = unsquash(c.local);
         double t = q.y / HandleHalfWidth(s, q.x);
         Vec3 n = FromLocal(*c.placement, 0, t * 0.9, std::sqrt(std::max(0.0, 1 - t * t * 0.81)));
         return 0.08 + 0.8 * Diffuse(n) + 0.45 * Specular(n, 20);
       }},
  };
}
}  // namespace spatula

// ---- Salt shaker -------------------------------------------------------------------------
// Along: from the perforated cap (0) to the glass's base; it is held upside down.

namespace shaker {
// Positions along the shaker where dome, cap, collar and glass end, in that order.
constexpr double kDome = 5.5, kCapEnd = 10.5, kCollarEnd = 13.5, kBaseEnd = 45.5;
constexpr double kCapHalf = 10.6, kBodyHalf = 10.2, kSaltLevel = 29;

double CapHalfWidth(double u) {
  if (u >= kDome) return kCapHalf;
  // The dome is half an ellipse: s is 1 at the tip, where the width is 0, and 0 where the straight
  // side of the cap begins.
  double s = (kDome - u) / kDome;
  return kCapHalf * std::sqrt(std::max(0.0, 1 - s * s));
}

bool InCap(Vec p) { return p.x > 0 && p.x < kCapEnd + 0.3 && std::abs(p.y) < CapHalfWidth(p.x); }
bool InCollar(Vec p) { return p.x > kCapEnd && p.x < kCollarEnd && std::abs(p.y) < kCapHalf + 0.5; }
bool InBody(Vec p) {
  // The rounded box starts behind the collar at 9.5 with a corner radius of 3 and is cut at 12.5,
  // just where its corners end, so the glass leaves the collar with straight sides.
  return p.x > kCollarEnd - 1 && InRoundedRect(p, kCollarEnd - 4, -kBodyHalf, kBaseEnd, kBodyHalf, 3);
}
// The glass less its wall, 1.7 at the sides and 3 at the base; the salt is confined to this.
bool InInterior(Vec p) { return InRoundedRect(p, kCollarEnd - 1, -kBodyHalf + 1.7, kBaseEnd - 3, kBodyHalf - 1.7, 2); }

bool InHole(Vec p) {
  struct Row {
    double u;
    std::vector<double> v;
  };
  // Built once and reused, as the test runs for many points. Four holes near the tip and six
  // further back follow the widening dome.
  static const std::vector<Row> rows{{1.9, {-4.6, -1.5, 1.5, 4.6}}, {4.6, {-7.6, -4.6, -1.5, 1.5, 4.6, 7.6}}};
  for (const Row& r : rows) {
    for (double v : r.v) {
      if (Length(p - Vec{r.u, v}) < 0.95) return true;
    }
  }
  return false;
}

std::vector<Piece> Pieces(std::shared_ptr<const Placement> placement) {
  // Upside down, the salt has run towards the cap; its surface stays level on the screen.
  auto inSalt = [placement](Vec p) {
    if (!InInterior(p)) return false;
    if (placement->scale == 0) return true;
    // The height on the sprite of a fixed point on the shaker's axis. Sprite y grows downwards, so
    // a larger y lies below the surface and is salt, however far the shaker leans.
    double level = placement->ToSprite({kSaltLevel, 0}).y;
    return placement->ToSprite(p).y > level;
  };
  auto shadeRound = [](double gloss, double base) {
    // The inner function copies both numbers, because it is called long after this one has
    // returned.
    return [gloss, base](const ShadeContext& c) {
      double t = c.local.y / kBodyHalf;
      Vec3 n = FromLocal(*c.placement, 0, t * 0.95, std::sqrt(std::max(0.0, 1 - t * t * 0.9)));
      return base + 0.6 * Diffuse(n) + gloss * Specular(n, 22);
    };
  };
  Material salt = Salt();
  salt.seam = false;
  Material glass = Glass();
  glass.seamShade = 0;
  return {
      {glass, InBody,
       [](const ShadeContext& c) {
         double t = c.local.y / kBodyHalf;
         Vec3 n = FromLocal(*c.placement, 0, t, std::sqrt(std::max(0.0, 1 - t * t)));
         // The cube keeps the middle clear: halfway out it takes off about 0.06, at the side the
         // full 0.45.
         double edge = std::pow(std::abs(t), 3) * 0.45;  // glass darkens towards its sides
         return 0.42 + 0.35 * Diffuse(n) + 0.8 * Specular(n, 40) - edge;
       }},
      {salt, inSalt, shadeRound(0.5, 0.25)},
      {Chrome(), InCollar,
       [](const ShadeContext& c) {
         double t = c.local.y / (kCapHalf + 0.5);
         Vec3 n = FromLocal(*c.placement, 0, t, std::sqrt(std::max(0.0, 1 - t * t)));
         return 0.05 + 0.45 * Diffuse(n) + 0.5 * Specular(n, 12);
       }},
      {Chrome(), InCap,
       [](const ShadeContext& c) {
         double t = c.local.y / kCapHalf;
         // From -1 at the tip to 0 where the dome ends, which leans the normal towards the tip and
         // makes the cap look domed lengthwise as well as across.
         double d = c.local.x < kDome ? -(kDome - c.local.x) / kDome : 0.0;
         Vec3 n = FromLocal(*c.placement, d * 0.9, t * 0.95, std::sqrt(std::max(0.05, 1 - t * t * 0.9 - d * d * 0.8)));
         return 0.08 + 0.5 * Diffuse(n) + 0.85 * Specular(n, 10);
       }},
      {Hole(), InHole, [](const ShadeContext&) { return 0.0; }},
  };
}
}  // namespace shaker

// ---- Kitchen knife -----------------------------------------------------------------------
// Along: from the tip (0) to the handle's end; across: the spine on the negative side, the
// cutting edge on the positive side.

namespace knife {
constexpr double kBladeEnd = 60, kBolsterEnd = 64.5, kHandleEnd = 101;

double Spine(double u) {
  double s = std::max(0.0, 1 - u / 13);
  // Level at -5 from 13 onwards, dropping to -2.4 at the tip.
  return -5 + 2.6 * s * s;
}
double Edge(double u) {
  double s = std::max(0.0, 1 - u / 32);
  // Reaches its full 9 at 32. At the tip it is 9 - 11.4 = -2.4, the same as the spine, so the
  // blade ends in a point; change one and the other must follow.
  return 9 - 11.4 * std::pow(s, 2.1);
}

bool InBlade(Vec p) { return p.x > 0 && p.x < kBladeEnd + 0.5 && p.y > Spine(p.x) && p.y < Edge(p.x); }
bool InBolster(Vec p) { return InRoundedRect(p, kBladeEnd, -5.6, kBolsterEnd, 9.4, 1.6); }

double HandleBottom(double u) {
  double t = std::clamp((u - kBolsterEnd) / (kHandleEnd - kBolsterEnd), 0.0, 1.0);
  return 4.6 + 1.8 * t * t;
}
bool InHandle(Vec p) {
  if (p.x < kBolsterEnd - 0.5 || p.x > kHandleEnd) return false;
  double top = -5.0, bottom = HandleBottom(p.x);
  double r = 3.2;
  if (p.x > kHandleEnd - r) {
    // Holding the centre between the two corner centres gives a straight end with rounded corners.
    // At the handle's end the range is -1.8 to 3.2.
    double cy = std::clamp(p.y, top + r, bottom - r);
    return Length(p - Vec{kHandleEnd - r, cy}) < r;
  }
  return p.y > top && p.y < bottom;
}
bool InRivet(Vec p) {
  for (double u : {72.0, 82.5, 93.0}) {
    if (Length(p - Vec{u, -0.2}) < 1.25) return true;
  }
  return false;
}

std::vector<Piece> Pieces() {
  Material rivet = Chrome();
  rivet.shades = {C(170, 176, 188), C(236, 240, 246)};
  rivet.detail = true;
  Material bolster = Steel();
  bolster.shades = {C(86, 92, 104), C(132, 140, 152), C(184, 190, 200), C(226, 230, 238)};
  return {
      {Steel(), InBlade,
       [](const ShadeContext& c) {
         double u = c.local.x, v = c.local.y;
         // Distances from both borders, taken across the blade, so the bright bevel and dark back
         // keep their widths along its curves.
         double toEdge = Edge(u) - v, toSpine = v - Spine(u);
         double sheen = 0.18 * std::sin(u * 0.085 + v * 0.22 - 0.4);
         double bevel = toEdge < 2.6 ? 0.3 : 0.0;   // the honed edge catches the light
         double back = toSpine < 1.6 ? -0.12 : 0.0;  // the spine's flat faces away
         return 0.48 + sheen + bevel + back;
       }},
      {bolster, InBolster,
       [](const ShadeContext& c) { return 0.2 + 0.8 * Diffuse(PillowNormal(c, 2)); }},
      {Ebony(), InHandle,
       [](const ShadeContext& c) {
         double mid = (HandleBottom(c.local.x) - 5.0) / 2;
         double t = (c.local.y - (-5.0 + mid)) / mid;
         Vec3 n = FromLocal(*c.placement, 0, t * 0.85, std::sqrt(std::max(0.0, 1 - t * t * 0.72)));
         return 0.1 + 0.75 * Diffuse(n) + 0.4 * Specular(n, 22) - Grain(c.local.x, c.local.y, 2.4, 41);
       }},
      {rivet, InRivet,
       [](const ShadeContext& c) { return 0.3 + 0.7 * Diffuse(PillowNormal(c, 1.5)); }},
  };
}
}  // namespace knife

Art RenderFitted(const std::vector<Piece>& pieces, Vec localMin, Vec localMax, int width,
                 int height, double minDegrees, double maxDegrees) {
  // Turns the allowed range of angles from degrees into radians and lets FitToBox choose the
  // placement for the box.
  Placement p = FitToBox(pieces, localMin, localMax, width, height, Degrees(minDegrees),
                         Degrees(maxDegrees));
  return Render(width, height, pieces, p);
}

Art DrawShaker() {
  // The salt follows the screen's "down", so its pieces see the placement once it is known.
  auto placement = std::make_shared<Placement>();
  placement->scale = 0;  // not yet placed: the salt fills the glass for the fit
  // The pieces hold the pointer, not a copy, so storing the fitted placement through it reaches
  // the salt test. That must happen before Render; otherwise the scale stays 0 and salt fills the
  // whole glass.
  auto pieces = shaker::Pieces(placement);
  Placement fitted =
      FitToBox(pieces, {-1, -12}, {47, 12}, 48, 50, Degrees(-80), Degrees(-40));
  *placement = fitted;
  return Render(48, 50, pieces, fitted);
}

}  // namespace

// The order matters to the caller in main.cpp, which numbers the bitmaps by position, two per
// sprite: an entry added in the middle shifts the numbers of those after it.
std::vector<SpriteArt> DrawUtensils() {
  std::vector<SpriteArt> out;
  auto spoonPieces = spoon::Pieces();
  // The two corners enclose the spoon in its own axes with a little room: it ends at 113 and is
  // 12.5 wide to each side.
  out.push_back({"spoon-upright", RenderFitted(spoonPieces, {-1, -14}, {115, 14}, 65, 100, 45, 80)});
  out.push_back({"spoon-tilted", RenderFitted(spoonPieces, {-1, -14}, {115, 14}, 94, 63, 15, 50)});
  out.push_back({"mixer-a", Render(73, 88, mixer::Pieces(0), Identity())});
  // Four wings look the same again after a quarter turn, so an eighth is the halfway frame and the
  // two can alternate evenly.
  out.push_back({"mixer-b", Render(73, 88, mixer::Pieces(kPi / 4), Identity())});
  Art pin = rolling_pin::Draw();
  out.push_back({"rolling-pin-upright", pin});
  // Turned from the finished upright art, not drawn anew, so both views share the same pixels and
  // shading.
  out.push_back({"rolling-pin-lying", TurnClockwise(pin)});
  // The handle ends at 56 + 62 = 118, within the limit of 120, and the tilted one at 90, within
  // 92; a longer handle needs a larger limit.
  out.push_back({"spatula-flat", RenderFitted(spatula::Pieces({0.62, 62}), {-1, -14}, {120, 14},
                                               119, 34, -22, -2)});
  out.push_back({"spatula-tilted", RenderFitted(spatula::Pieces({0.8, 34}), {-1, -14}, {92, 14},
                                                 75, 57, -60, -20)});
  out.push_back({"shaker", DrawShaker()});
  Art knifeUpright = RenderFitted(knife::Pieces(), {-1, -8}, {102, 10}, 62, 83, 35, 75);
  out.push_back({"knife-upright", knifeUpright});
  out.push_back({"knife-lying", TurnCounterClockwise(knifeUpright)});
  return out;
}

}  // namespace spritegen
