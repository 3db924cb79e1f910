// Pixel artwork under construction: a grid of cells, each empty or belonging to one piece of a
// utensil with the colour it got. Pieces are drawn from shapes in the utensil's own coordinates,
// shaded from a light at the upper left, quantised to a few shades and outlined in a dark colour.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace spritegen {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Vec {
  double x = 0, y = 0;
};
inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
inline Vec operator*(Vec a, double s) { return {a.x * s, a.y * s}; }
inline double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
inline double Length(Vec a) { return std::sqrt(Dot(a, a)); }

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

// A piece's colours: shades from darkest to lightest, and the outline drawn around it.
struct Material {
  std::vector<Rgb> shades;
  Rgb outline;
  // Draw a dark seam on this piece where a piece drawn later lies against it: in the outline
  // colour, or in shade `seamShade` when that is not negative.
  bool seam = true;
  int seamShade = -1;
  // Small marks (holes, rivets) that must survive the removal of lone shade pixels.
  bool detail = false;
  // Outline only against the empty background, not at the sprite's border.
  bool openAtBorder = false;
};

inline constexpr int kEmpty = -1;

struct Cell {
  int piece = kEmpty;
  Rgb colour;
};

class Art {
 public:
  Art(int width, int height) : width_(width), height_(height), cells_(width * height) {}

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  Cell& At(int x, int y) { return cells_[y * width_ + x]; }
  const Cell& At(int x, int y) const { return cells_[y * width_ + x]; }
  bool Filled(int x, int y) const { return Inside(x, y) && At(x, y).piece != kEmpty; }
  int PieceAt(int x, int y) const { return Inside(x, y) ? At(x, y).piece : kEmpty; }

 private:
  int width_;
  int height_;
  std::vector<Cell> cells_;
};

// Where a utensil drawn in its own coordinates (u along its length, v across) lands in the sprite:
// scaled, turned by `angle` (radians, y down, so positive turns clockwise) and moved to `origin`.
struct Placement {
  Vec origin;
  double angle = 0;
  double scale = 1;

  Vec AlongDir() const { return {std::cos(angle), std::sin(angle)}; }
  Vec AcrossDir() const { return {-std::sin(angle), std::cos(angle)}; }
  Vec ToSprite(Vec local) const;
  Vec ToLocal(Vec sprite) const;
};

// What a shader knows about the pixel it colours.
struct ShadeContext {
  Vec pixel;        // pixel centre in sprite coordinates
  Vec local;        // the same point in the utensil's coordinates
  double edge;      // distance in pixels to the nearest pixel outside this piece (capped)
  Vec outward;      // unit direction from the pixel towards that nearest outside pixel
  const Placement* placement;
};

struct Piece {
  Material material;
  std::function<bool(Vec local)> contains;
  // Brightness 0..1, picked from the material's shades.
  std::function<double(const ShadeContext&)> shade;
};

// Light from the upper left, a little in front.
Vec3 LightDirection();
double Diffuse(Vec3 normal);
double Specular(Vec3 normal, double power);

// Normal of a round bar whose axis runs across `acrossDir`: t from -1 to 1 across the bar.
Vec3 BarNormal(double t, Vec acrossDir, double roundness = 1.0);
// Normal of a flat piece whose edges are rounded over `radius` pixels.
Vec3 PillowNormal(const ShadeContext& c, double radius);

// Draws the pieces (later ones in front) into a fresh sprite-sized artwork and finishes it.
Art Render(int width, int height, const std::vector<Piece>& pieces, const Placement& placement);

// Chooses the turn (within [minAngle, maxAngle]) and scale at which the utensil fills a
// width x height box exactly: its extreme points lie on the centres of the border pixels.
Placement FitToBox(const std::vector<Piece>& pieces, Vec localMin, Vec localMax, int width,
                   int height, double minAngle, double maxAngle);

Rgb PickShade(const Material& m, double brightness);

// A quarter turn: clockwise maps (x, y) to (h - 1 - y, x).
Art TurnClockwise(const Art& art);
Art TurnCounterClockwise(const Art& art);

// Smooth value noise in [-1, 1], the same for the same arguments.
double Noise(double x, double y, int seed);

}  // namespace spritegen
