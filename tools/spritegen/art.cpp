/*
 * Turns a utensil, given as a list of overlapping pieces, into a small finished pixel sprite.
 * Render sends one grid through fixed passes: first each cell gets a piece, then stray cells are
 * tidied, then colours are picked, cleaned and finally overdrawn with seams and outlines. Cells
 * name their piece by its index in the list, and that index is also the drawing order, so the
 * passes must all see the same list. FitToBox finds the placement that Render needs, while the
 * light, normal and noise functions serve the pieces' own shade callbacks.
 */
#include "art.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>

namespace spritegen {

namespace {

constexpr std::array<std::array<int, 2>, 4> kSides{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
constexpr std::array<std::array<int, 2>, 8> kAround{
    {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}}};

// A zero vector has no direction, so it becomes the normal that faces the viewer instead of a
// division by zero.
Vec3 Normalised(Vec3 v) {
  double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return n > 0 ? Vec3{v.x / n, v.y / n, v.z / n} : Vec3{0, 0, 1};
}

// Samples each pixel at its centre and tries the pieces from last to first, so the one drawn
// latest wins. Cells that no piece contains keep kEmpty from the fresh grid.
void AssignPieces(Art& art, const std::vector<Piece>& pieces, const Placement& placement) {
  for (int y = 0; y < art.Height(); ++y) {
    for (int x = 0; x < art.Width(); ++x) {
      Vec local = placement.ToLocal({x + 0.5, y + 0.5});
      for (int i = static_cast<int>(pieces.size()) - 1; i >= 0; --i) {
        if (pieces[i].contains(local)) {
          art.At(x, y).piece = i;
          break;
        }
      }
    }
  }
}

// Lone pixels and pinholes in the silhouette are sampling accidents, not drawing.
void TidySilhouette(Art& art) {
  // Cells change in place and one change can expose another, so the passes repeat until one leaves
  // the grid alone.
  for (bool changed = true; changed;) {
    changed = false;
    for (int y = 0; y < art.Height(); ++y) {
      for (int x = 0; x < art.Width(); ++x) {
        int filledAround = 0;
        for (auto [dx, dy] : kAround) filledAround += art.Filled(x + dx, y + dy);
        int filledSides = 0;
        std::map<int, int> sidePieces;
        for (auto [dx, dy] : kSides) {
          if (art.Filled(x + dx, y + dy)) {
            ++filledSides;
            ++sidePieces[art.At(x + dx, y + dy).piece];
          }
        }
        Cell& c = art.At(x, y);
        if (c.piece != kEmpty && filledAround == 0) {
          c.piece = kEmpty;
          changed = true;
        } else if (c.piece == kEmpty && filledSides == 4) {
          // The map is ordered and max_element returns the first maximum, so a tie goes to the
          // lowest index: sides of pieces 2, 2, 5, 5 give 2. A cell on the sprite's border can't
          // get here, as outside neighbours don't count as filled.
          c.piece = std::max_element(sidePieces.begin(), sidePieces.end(),
                                     [](auto& a, auto& b) { return a.second < b.second; })
                        ->first;
          changed = true;
        }
      }
    }
  }
}

// A single pixel of one piece inside another is noise unless the piece is a detail mark.
void AbsorbLonePiecePixels(Art& art, const std::vector<Piece>& pieces) {
  for (int y = 0; y < art.Height(); ++y) {
    for (int x = 0; x < art.Width(); ++x) {
      Cell& c = art.At(x, y);
      if (c.piece == kEmpty || pieces[c.piece].material.detail) continue;
      std::map<int, int> around;
      bool alone = true;
      for (auto [dx, dy] : kAround) {
        int p = art.PieceAt(x + dx, y + dy);
        if (p == c.piece) alone = false;
        if (p != kEmpty) ++around[p];
      }
      if (alone && !around.empty()) {
        // Only the piece changes here. Because this runs before shading, the pixel then gets its
        // colour from the piece that took it over.
        c.piece = std::max_element(around.begin(), around.end(),
                                   [](auto& a, auto& b) { return a.second < b.second; })
                      ->first;
      }
    }
  }
}

struct EdgeInfo {
  double distance;
  Vec outward;
};

// Nearest pixel that is not of the same piece (the sprite border counts as outside).
EdgeInfo EdgeOf(const Art& art, int x, int y) {
  // Looks at a 17 x 17 square. If nothing nearer than 9 turns up, the distance stays at 8.5 and
  // the direction points up.
  constexpr int kReach = 8;
  int piece = art.At(x, y).piece;
  double best = kReach + 1;
  Vec dir{0, -1};
  for (int dy = -kReach; dy <= kReach; ++dy) {
    for (int dx = -kReach; dx <= kReach; ++dx) {
      if (art.PieceAt(x + dx, y + dy) == piece) continue;
      double d = std::sqrt(double(dx * dx + dy * dy));
      if (d < best) {
        best = d;
        // d can't be zero: the pixel itself belongs to the piece and was skipped above.
        dir = {dx / d, dy / d};
      }
    }
  }
  // Distances run between pixel centres, so half a pixel is taken off to reach the edge: a pixel
  // with an outside neighbour at its side gets 0.5.
  return {best - 0.5, dir};
}

void ShadePieces(Art& art, const std::vector<Piece>& pieces, const Placement& placement) {
  for (int y = 0; y < art.Height(); ++y) {
    for (int x = 0; x < art.Width(); ++x) {
      Cell& c = art.At(x, y);
      if (c.piece == kEmpty) continue;
      EdgeInfo e = EdgeOf(art, x, y);
      Vec pixel{x + 0.5, y + 0.5};
      ShadeContext ctx{pixel, placement.ToLocal(pixel), e.distance, e.outward, &placement};
      const Piece& p = pieces[c.piece];
      c.colour = PickShade(p.material, p.shade(ctx));
    }
  }
}

// A shade pixel with no like-coloured neighbour in its piece reads as dirt: take the common one.
void RemoveLoneShades(Art& art, const std::vector<Piece>& pieces) {
  // Decisions read this copy, so a pixel already recoloured doesn't influence its neighbours.
  Art before = art;
  for (int y = 0; y < art.Height(); ++y) {
    for (int x = 0; x < art.Width(); ++x) {
      const Cell& c = before.At(x, y);
      if (c.piece == kEmpty || pieces[c.piece].material.detail) continue;
      std::vector<std::pair<Rgb, int>> counts;
      bool alone = true;
      int same = 0;
      for (auto [dx, dy] : kAround) {
        if (before.PieceAt(x + dx, y + dy) != c.piece) continue;
        ++same;
        const Rgb& n = before.At(x + dx, y + dy).colour;
        if (n == c.colour) alone = false;
        auto it = std::find_if(counts.begin(), counts.end(), [&](auto& e) { return e.first == n; });
        if (it == counts.end()) {
          counts.push_back({n, 1});
        } else {
          ++it->second;
        }
      }
      // With fewer than three neighbours in the piece, as at the tips of thin parts, there is no
      // clear common shade and the pixel keeps its own. Otherwise five neighbours split 3 to 2
      // give the shade that occurs three times.
      if (alone && same >= 3) {
        art.At(x, y).colour =
            std::max_element(counts.begin(), counts.end(),
                             [](auto& a, auto& b) { return a.second < b.second; })
                ->first;
      }
    }
  }
}

void DrawSeamsAndOutline(Art& art, const std::vector<Piece>& pieces) {
  Art before = art;
  for (int y = 0; y < art.Height(); ++y) {
    for (int x = 0; x < art.Width(); ++x) {
      int piece = before.At(x, y).piece;
      if (piece == kEmpty) continue;
      const Material& m = pieces[piece].material;
      bool outline = false, seam = false;
      for (auto [dx, dy] : kSides) {
        int nx = x + dx, ny = y + dy;
        if (!before.Inside(nx, ny)) {
          outline = outline || !m.openAtBorder;
          continue;
        }
        int other = before.At(nx, ny).piece;
        if (other == kEmpty) {
          // Only the piece with the lower index gets the seam, which keeps the line one pixel
          // wide: where piece 0 meets piece 2, the pixel of 0 darkens and that of 2 stays.
          outline = true;
        } else if (other > piece && m.seam && !pieces[other].material.detail) {
          seam = true;
        }
      }
      if (outline) {
        art.At(x, y).colour = m.outline;
      } else if (seam) {
        art.At(x, y).colour = m.seamShade < 0 ? m.outline : m.shades[m.seamShade];
      }
    }
  }
}

}  // namespace

Vec Placement::ToSprite(Vec local) const {
  Vec a = AlongDir(), c = AcrossDir();
  return origin + a * (local.x * scale) + c * (local.y * scale);
}

// Undoes ToSprite: the two directions are perpendicular unit vectors, so each dot product recovers
// one coordinate. The scale must not be zero.
Vec Placement::ToLocal(Vec sprite) const {
  Vec d = sprite - origin;
  return {Dot(d, AlongDir()) / scale, Dot(d, AcrossDir()) / scale};
}

// y grows downwards and z points at the viewer, so the negative x and y place the light at the
// upper left.
Vec3 LightDirection() { return Normalised({-0.5, -0.65, 0.6}); }

double Diffuse(Vec3 n) {
  Vec3 l = LightDirection();
  return std::max(0.0, n.x * l.x + n.y * l.y + n.z * l.z);
}

double Specular(Vec3 n, double power) {
  // Half vector between the light and a viewer straight in front.
  Vec3 l = LightDirection();
  Vec3 h = Normalised({l.x, l.y, l.z + 1});
  return std::pow(std::max(0.0, n.x * h.x + n.y * h.y + n.z * h.z), power);
}

// A roundness below 1 flattens the bar: at the rim, t = 1, a value of 0.5 gives z = 0.87, a tilt
// of 30 degrees, where 1 would turn the normal fully sideways.
Vec3 BarNormal(double t, Vec acrossDir, double roundness) {
  t = std::clamp(t, -1.0, 1.0) * roundness;
  double z = std::sqrt(std::max(0.0, 1 - t * t));
  return Normalised({acrossDir.x * t, acrossDir.y * t, z});
}

Vec3 PillowNormal(const ShadeContext& c, double radius) {
  // k falls from 1 at the edge to 0 at `radius`, and squaring it keeps most of the tilt near the
  // edge: halfway in, k = 0.5 and the tilt is 0.3 of at most 1.2 radians. The radius must be
  // positive.
  double k = 1 - std::clamp(c.edge / radius, 0.0, 1.0);
  double tilt = k * k * 1.2;
  double s = std::sin(tilt);
  return Normalised({c.outward.x * s, c.outward.y * s, std::cos(tilt)});
}

Rgb PickShade(const Material& m, double brightness) {
  int n = static_cast<int>(m.shades.size());
  // Splits 0..1 into equal bands, one per shade. The cap of 0.9999 keeps full brightness in the
  // last band: with four shades 0.5 gives index 2 and 1.0 gives 3. The material needs at least one
  // shade.
  int i = static_cast<int>(std::floor(std::clamp(brightness, 0.0, 0.9999) * n));
  return m.shades[std::clamp(i, 0, n - 1)];
}

Art Render(int width, int height, const std::vector<Piece>& pieces, const Placement& placement) {
  Art art(width, height);
  AssignPieces(art, pieces, placement);
  TidySilhouette(art);
  AbsorbLonePiecePixels(art, pieces);
  ShadePieces(art, pieces, placement);
  RemoveLoneShades(art, pieces);
  // Has to come last: RemoveLoneShades would otherwise take outline and seam pixels for stray
  // shades.
  DrawSeamsAndOutline(art, pieces);
  return art;
}

Placement FitToBox(const std::vector<Piece>& pieces, Vec localMin, Vec localMax, int width,
                   int height, double minAngle, double maxAngle) {
  constexpr double kStep = 0.1;
  auto inside = [&](Vec p) {
    return std::any_of(pieces.begin(), pieces.end(), [&](const Piece& q) { return q.contains(p); });
  };
  // Only the silhouette's boundary decides the extent.
  std::vector<Vec> rim;
  for (double u = localMin.x; u <= localMax.x; u += kStep) {
    for (double v = localMin.y; v <= localMax.y; v += kStep) {
      Vec p{u, v};
      if (!inside(p)) continue;
      if (!inside({u + kStep, v}) || !inside({u - kStep, v}) || !inside({u, v + kStep}) ||
          !inside({u, v - kStep})) {
        rim.push_back(p);
      }
    }
  }
  if (rim.empty()) throw std::runtime_error("utensil has no shape to fit");

  // Extreme points sit 0.2 px inside the border so the border pixels' centres are covered.
  const double spanX = width - 0.4, spanY = height - 0.4;
  struct Box {
    double minX, minY, maxX, maxY;
  };
  // The bounding box at scale 1. Its proportions don't depend on the scale, so the angle can be
  // settled first and the scale worked out afterwards.
  auto boxAt = [&](double angle) {
    Placement p{{0, 0}, angle, 1};
    Box b{1e9, 1e9, -1e9, -1e9};
    for (Vec q : rim) {
      Vec s = p.ToSprite(q);
      b.minX = std::min(b.minX, s.x);
      b.maxX = std::max(b.maxX, s.x);
      b.minY = std::min(b.minY, s.y);
      b.maxY = std::max(b.maxY, s.y);
    }
    return b;
  };
  double bestAngle = minAngle, bestError = std::numeric_limits<double>::max();
  for (double a = minAngle; a <= maxAngle; a += 0.0005) {
    Box b = boxAt(a);
    double err = std::abs((b.maxX - b.minX) / (b.maxY - b.minY) - spanX / spanY);
    if (err < bestError) {
      bestError = err;
      bestAngle = a;
    }
  }
  Box b = boxAt(bestAngle);
  // The smaller ratio keeps both directions inside the box; what is left over in the other is
  // split evenly by the origin below.
  double scale = std::min(spanX / (b.maxX - b.minX), spanY / (b.maxY - b.minY));
  // For a width of 10, spanX is 9.6. A box from -2 to 2 at scale 2.4 fills it, giving x = 0.2 + 0
  // + 4.8 = 5, which puts the leftmost point at 0.2.
  Vec origin{0.2 + (spanX - (b.maxX - b.minX) * scale) / 2 - b.minX * scale,
             0.2 + (spanY - (b.maxY - b.minY) * scale) / 2 - b.minY * scale};
  return {origin, bestAngle, scale};
}

Art TurnClockwise(const Art& art) {
  Art out(art.Height(), art.Width());
  for (int y = 0; y < art.Height(); ++y) {
    for (int x = 0; x < art.Width(); ++x) out.At(art.Height() - 1 - y, x) = art.At(x, y);
  }
  return out;
}

Art TurnCounterClockwise(const Art& art) {
  Art out(art.Height(), art.Width());
  for (int y = 0; y < art.Height(); ++y) {
    for (int x = 0; x < art.Width(); ++x) out.At(y, art.Width() - 1 - x) = art.At(x, y);
  }
  return out;
}

namespace {
double Lattice(int x, int y, int seed) {
  // Unsigned arithmetic wraps by definition, so negative coordinates and large products are fine
  // here.
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u +
                    static_cast<std::uint32_t>(y) * 668265263u +
                    static_cast<std::uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  // Maps the low 24 bits to -1 up to just under 1: 0 gives -1 and 0x800000 gives 0.
  return (h & 0xFFFFFF) / double(0x800000) - 1.0;
}
// The slope is zero at 0 and 1, so neighbouring noise cells meet without a crease.
double SmoothStep(double t) { return t * t * (3 - 2 * t); }
}  // namespace

double Noise(double x, double y, int seed) {
  // floor, not a plain cast, keeps the cells even below zero: -0.3 lies in cell -1 at 0.7, whereas
  // a cast would put it in cell 0.
  int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
  double fx = SmoothStep(x - ix), fy = SmoothStep(y - iy);
  double a = Lattice(ix, iy, seed), b = Lattice(ix + 1, iy, seed);
  double c = Lattice(ix, iy + 1, seed), d = Lattice(ix + 1, iy + 1, seed);
  return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
}

}  // namespace spritegen
