// The grey masks of the mask transitions, drawn from the table below and written as
// single-channel baseline JPEG files (libjpeg-turbo, fixed quality, no optimised tables), one per
// transition class, named "<CLASS NAME IN UPPER CASE>.bin". Dark means early: every picture is
// spread over 0..255 after drawing. All shapes are distance fields and seeded value noise of
// this file, so a run gives the same bytes every time.
#include "ArtMasks.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Computes a grey picture for each row of kMasks and compresses it in memory. MaskFiles walks the
// table: Draw calls Value for each pixel to get a raw number, stretches the numbers to 0..255, and
// EncodeGreyJpeg turns the result into bytes. Value builds its motifs from the noise and distance
// functions, where a lower number means a darker pixel. Nothing is kept between masks; the seed
// alone varies the noise, and it follows a row's place in the table.
constexpr double kPi = 3.14159265358979323846;

// ---- seeded value noise ----

uint32_t Hash(int32_t X, int32_t Y, uint32_t Seed) {
  // The products wrap modulo 2^32, which is well defined for unsigned numbers, and negative
  // coordinates convert the same way everywhere. Changing a constant changes every picture that
  // uses noise.
  uint32_t h = Seed * 0x9E3779B9u ^ uint32_t(X) * 0x85EBCA6Bu ^ uint32_t(Y) * 0xC2B2AE35u;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}
// Uses the low 24 bits divided by 2^24, so the result can be 0 but stays below 1.
double Rand01(int32_t X, int32_t Y, uint32_t Seed) { return double(Hash(X, Y, Seed) & 0xFFFFFF) / double(0x1000000); }

// Maps 0..1 onto itself with a slope of zero at both ends, which hides the cell borders in the
// noise. For example, 0.25 becomes 0.0625 * 2.5 = 0.156.
double Smooth(double T) { return T * T * (3 - 2 * T); }

double ValueNoise(double X, double Y, uint32_t Seed) {
  // Rounds down rather than towards zero, so negative coordinates work too: -0.3 lies in cell -1
  // with a fraction of 0.7. A plain cast would fold two cells together at zero.
  const double fx = std::floor(X), fy = std::floor(Y);
  const int32_t ix = int32_t(fx), iy = int32_t(fy);
  const double tx = Smooth(X - fx), ty = Smooth(Y - fy);
  // Neighbouring cells hash the same shared corners, so the noise is continuous across their
  // border.
  const double a = Rand01(ix, iy, Seed), b = Rand01(ix + 1, iy, Seed);
  const double c = Rand01(ix, iy + 1, Seed), d = Rand01(ix + 1, iy + 1, Seed);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Fractal sum of Octaves octaves, about 0..1.
double Fbm(double X, double Y, int Octaves, uint32_t Seed) {
  // Each octave has half the weight of the one before. Dividing by the sum of weights, 0.5 + 0.25
  // + 0.125 = 0.875 for three octaves, keeps the result in 0..1. Octaves must be at least 1, or
  // this would divide zero by zero.
  double sum = 0, amp = 0.5, norm = 0;
  for (int o = 0; o < Octaves; ++o) {
    // Each octave gets a seed of its own, so the layers are not scaled copies of one another.
    sum += amp * ValueNoise(X, Y, Seed + uint32_t(o) * 101u);
    norm += amp;
    X *= 2.03;
    Y *= 2.03;
    amp *= 0.5;
  }
  return sum / norm;
}

// ---- distance fields (negative inside) ----

double Circle(double X, double Y, double R) { return std::sqrt(X * X + Y * Y) - R; }

// Exact on the outline but an approximation elsewhere, scaled by the smaller half axis. With A =
// 0.2 and B = 0.1 the point (0.4, 0) gives 0.1, though it is 0.2 away. A and B must not be zero.
double Ellipse(double X, double Y, double A, double B) {
  return (std::sqrt((X / A) * (X / A) + (Y / B) * (Y / B)) - 1.0) * std::min(A, B);
}

// W and H are half sizes. Outside, the result is the distance to the nearest edge or corner: for a
// 0.3 box the point (0.6, 0.7) gives 0.5. Inside, it is the negative distance to the nearest side.
double Box(double X, double Y, double W, double H) {
  const double dx = std::abs(X) - W, dy = std::abs(Y) - H;
  return std::sqrt(std::max(dx, 0.0) * std::max(dx, 0.0) + std::max(dy, 0.0) * std::max(dy, 0.0)) +
         std::min(std::max(dx, dy), 0.0);
}

// A star of N points: the radius swings between Inner and Outer with the angle.
double Star(double X, double Y, int N, double Outer, double Inner) {
  // The first point lies at angle 0, to the right. The added 100.5 keeps the argument of fmod
  // positive for the negative angles of atan2 and puts t = 0 on that point. With five points, 36
  // degrees gives 101.0, so t = 1, midway between two points.
  const double a = std::atan2(Y, X);
  const double t = std::abs(std::fmod(a * N / (2 * kPi) + 100.5, 1.0) - 0.5) * 2;  // 0 at a point, 1 between
  return std::sqrt(X * X + Y * Y) - (Outer + (Inner - Outer) * t);
}

double Heart(double X, double Y) {
  // Two circles and a turned square, Y downwards.
  const double l = Circle(X + 0.13, Y + 0.08, 0.17), r = Circle(X - 0.13, Y + 0.08, 0.17);
  // Turns the square by 45 degrees so that its corner forms the tip, about 0.3 below the centre.
  // The minimum of distances joins the shapes, here and in the shapes below.
  const double c = std::cos(kPi / 4), s = std::sin(kPi / 4);
  const double bx = (X * c - (Y - 0.02) * s), by = (X * s + (Y - 0.02) * c);
  return std::min(std::min(l, r), Box(bx, by, 0.2, 0.2));
}

// ---- the motifs ----

enum Kind {
  kLinear,     // A: angle in degrees; B: amount of noise
  kRadial,     // distance from the centre; B: noise
  kDrops,      // A: count; B: fade (1: soft)
  kStar,       // A: points; B: wildness (noise)
  kHeart,
  kSwirl,      // A: turns; B: softness
  kPlasma,     // A: scale; B: octaves
  kMarble,
  kWood,
  kGras,
  kCells,      // A: count; B: 0 edges dark, 1 centres dark
  kTwist,      // A: columns; B: rows; tiles that turn in (negative A: slanted)
  kStripes,    // A: count
  kCurtain,
  kRising,     // columns rising from the bottom at random speed
  kTiles,      // A: shape (0 star, 1 paw, 2 snowflake, 3 card, 4 note, 5 puzzle, 6 football), B: tiles across
  kSilhouette, // A: shape (0 dolphin, 1 dino, 2 buddha, 3 lightbulb, 4 arrow, 5 box)
  kCross,      // a cross pattern
  kCorner,     // from the bottom-left corner
  kRects,      // wild rectangles
  kSphere,     // rings of spheres
};

// One row of the table. What A and B mean depends on the Kind, as noted there; Value casts them to
// int where they are counts or shape numbers.
struct Mask {
  // Passed on unchanged by MaskFiles and MaskNames.
  const char* Name;
  int W, H;
  Kind K;
  double A, B;
};

// One mask per transition class, and the unused 16 x 16 one.
const Mask kMasks[] = {
    {"TBOX16X16TRANSITIONPLUGIN", 16, 16, kRadial, 0, 0},
    {"TBOXDROPSTRANSITIONPLUGIN", 320, 240, kDrops, 14, 0},
    {"TBOXDROPSFADETRANSITIONPLUGIN", 320, 240, kDrops, 14, 1},
    {"TBOXDOWNEFFECT1TRANSITIONPLUGIN", 320, 240, kLinear, 90, 0.05},
    {"TBOXDOWNEFFECT2TRANSITIONPLUGIN", 320, 240, kLinear, 90, 0.2},
    {"TBOXDOWNEFFECT3TRANSITIONPLUGIN", 320, 240, kLinear, 80, 0.35},
    {"TBOXDOWNEFFECT4TRANSITIONPLUGIN", 320, 240, kLinear, 100, 0.5},
    {"TALPHABLENDINGDOWNEFFECT", 320, 240, kLinear, 90, 0.1},
    {"TBOXDOWNEFFECT5TRANSITIONPLUGIN", 320, 240, kLinear, 90, 0.0},
    {"TBOXDOWNEFFECT6TRANSITIONPLUGIN", 320, 240, kLinear, 70, 0.25},
    {"TBOXDOWNEFFECT7TRANSITIONPLUGIN", 320, 240, kLinear, 110, 0.25},
    {"TBOXDOWNEFFECTKORBTRANSITIONPLUGIN", 320, 240, kCross, 1, 0},
    {"TBOXDOWNHAIRWAVYTRANSITIONPLUGIN", 320, 240, kGras, 1, 0},
    {"TBOXDOWNHAIRSMOOTHTRANSITIONPLUGIN", 320, 240, kGras, 0, 0},
    {"TBOXHEARTTRANSITIONPLUGIN", 320, 240, kHeart, 0, 0},
    {"TBOXMARBLETRANSITIONPLUGIN", 320, 240, kMarble, 0, 0},
    {"TBOXDROPRADARTRANSITIONPLUGIN", 320, 240, kSwirl, 0, 1},
    {"TBOXSMALLCIRCLESWILDTRANSITIONPLUGIN", 320, 240, kDrops, 40, 0},
    {"TBOXSPIDERNETTRANSITIONPLUGIN", 320, 240, kStar, 12, 0.6},
    {"TBOXSTAR4EDGESTRANSITIONPLUGIN", 320, 240, kStar, 4, 0},
    {"TALPHABLENDINGSTAR", 320, 240, kStar, 5, 0},
    {"TBOXSTAR8EDGESTRANSITIONPLUGIN", 320, 240, kStar, 8, 0},
    {"TBOXSTAR14EDGESTRANSITIONPLUGIN", 320, 240, kStar, 14, 0},
    {"TBOXSTAR8EDGESWILDTRANSITIONPLUGIN", 320, 240, kStar, 8, 0.3},
    {"TBOXSWIRLSHARPTRANSITIONPLUGIN", 320, 240, kSwirl, 2, 0},
    {"TBOXSWIRLSMOOTHTRANSITIONPLUGIN", 320, 240, kSwirl, 2, 1},
    {"TBOXWOODTRANSITIONPLUGIN", 320, 240, kWood, 0, 0},
    {"TBOXDOLPHINTRANSITIONPLUGIN", 320, 240, kSilhouette, 0, 0},
    {"TBOXGRASTRANSITIONPLUGIN", 320, 240, kGras, 2, 0},
    {"TBOXPLASMATHICKTRANSITIONPLUGIN", 320, 240, kPlasma, 3, 3},
    {"TALPHABLENDINGPLASMA", 320, 240, kPlasma, 3, 2},
    {"TBOXPLASMATHINTRANSITIONPLUGIN", 320, 240, kPlasma, 8, 5},
    {"TBOXPUZZLETRANSITIONPLUGIN", 320, 240, kCross, 0, 0},
    {"TBOXEINDREHEN1X1TRANSITIONPLUGIN", 320, 240, kTwist, 1, 1},
    {"TBOXEINDREHEN2X2TRANSITIONPLUGIN", 320, 240, kTwist, 2, 2},
    {"TBOXEINDREHEN2X2SQARETRANSITIONPLUGIN", 256, 256, kTwist, 2, 2},
    {"TBOXEINDREHEN4X3TRANSITIONPLUGIN", 320, 240, kTwist, 4, 3},
    {"TBOXEINDREHEN5X5TRANSITIONPLUGIN", 256, 256, kTwist, 5, 5},
    {"TBOXEINDREHEN2X3SCHREAGTRANSITIONPLUGIN", 320, 240, kTwist, -2, 3},
    {"TBOXEINDREHEN4X3SCHREAGTRANSITIONPLUGIN", 320, 240, kTwist, -4, 3},
    {"TBOXRECHECKEWILDTRANSITIONPLUGIN", 320, 240, kRects, 0, 0},
    {"TBOXSTARSTRANSITIONPLUGIN", 320, 240, kTiles, 0, 3},
    {"TBOXSTROHBLUMENSCHREAGTRANSITIONPLUGIN", 320, 240, kTiles, 2, 4},
    {"TBOXSTRUDELTRANSITIONPLUGIN", 341, 256, kSwirl, 4, 0},
    {"TBOXPAWSTRANSITIONPLUGIN", 320, 240, kTiles, 1, 3},
    {"TBOXVERTSTRIPESTRANSITIONPLUGIN", 320, 240, kStripes, 6, 0},
    {"TBOXVERTSTRIPESTHINTRANSITIONPLUGIN", 320, 240, kStripes, 20, 0},
    {"TBOXCIRCLESTHINTRANSITIONPLUGIN", 320, 240, kRadial, 0, 0.02},
    {"TBOXCURTAINTRANSITIONPLUGIN", 320, 240, kCurtain, 0, 0},
    {"TBOXASCIITRANSITIONPLUGIN", 320, 240, kRising, 0, 0},
    {"TBOXBUBBLESTRANSITIONPLUGIN", 320, 240, kCells, 24, 1},
    {"TBOXBUDDHATRANSITIONPLUGIN", 300, 240, kSilhouette, 2, 0},
    {"TBOXSPHEREROOMTRANSITIONPLUGIN", 320, 240, kSphere, 0, 0},
    {"TBOXPLASMAWARP1TRANSITIONPLUGIN", 320, 240, kPlasma, 6, 4},
    {"TBOXPLASMAWARP2TRANSITIONPLUGIN", 320, 240, kPlasma, 10, 4},
    {"TBOXFADEDOWNLEFTTRANSITIONPLUGIN", 320, 240, kCorner, 0, 0},
    {"TBOXDRIEDRIVERTRANSITIONPLUGIN", 320, 240, kCells, 40, 0},
    {"TBOXBOXTRANSITIONPLUGIN", 320, 240, kSilhouette, 5, 0},
    {"TBOXDINOTRANSITIONPLUGIN", 320, 200, kSilhouette, 1, 0},
    {"TBOXFOOTBALLTRANSITIONPLUGIN", 320, 240, kTiles, 6, 2},
    {"TBOXLIGHTBULBTRANSITIONPLUGIN", 320, 240, kSilhouette, 3, 0},
    {"TBOXNOTETRANSITIONPLUGIN", 320, 240, kTiles, 4, 3},
    {"TBOXARROWTRANSITIONPLUGIN", 320, 240, kSilhouette, 4, 0},
    {"TBOXCARDSTRANSITIONPLUGIN", 320, 240, kTiles, 3, 4},
    {"TBOXPAWS2TRANSITIONPLUGIN", 320, 240, kTiles, 1, 5},
    {"TBOXSNOWFLAKESTRANSITIONPLUGIN", 320, 240, kTiles, 2, 3},
    {"TBOXPUZZLE2TRANSITIONPLUGIN", 320, 240, kTiles, 5, 5},
};

// A small shape of a tile (tile coordinates -0.5..0.5): distance, negative inside.
double TileShape(int Shape, double X, double Y) {
  switch (Shape) {
    case 0: return Star(X, Y, 5, 0.4, 0.17);
    case 1: {  // paw: a pad and four toes
      double d = Ellipse(X, Y - 0.1, 0.2, 0.16);
      const double toes[4][2] = {{-0.25, -0.12}, {-0.09, -0.28}, {0.09, -0.28}, {0.25, -0.12}};
      for (const auto& t : toes) d = std::min(d, Ellipse(X - t[0], Y - t[1], 0.07, 0.09));
      return d;
    }
    case 2: return Star(X, Y, 6, 0.42, 0.08);
    // Subtracting 0.04 moves the outline outwards by that much and rounds the corners, so the card
    // measures 0.58 by 0.8 of a tile.
    case 3: return Box(X, Y, 0.25, 0.36) - 0.04;
    case 4: return std::min(Ellipse(X + 0.1, Y - 0.22, 0.13, 0.09), Box(X - 0.02, Y + 0.05, 0.025, 0.28));
    case 5: {  // puzzle piece: a square with two knobs
      // The knobs sit on the right and bottom sides. Their centres lie 0.05 outside the square, so
      // they reach out to 0.45 and stay within the tile.
      return std::min(std::min(Box(X, Y, 0.3, 0.3), Circle(X - 0.35, Y, 0.1)), Circle(X, Y - 0.35, 0.1));
    }
    default: return Circle(X, Y, 0.4);
  }
}

double SilhouetteShape(int Shape, double X, double Y) {
  switch (Shape) {
    case 0: {  // dolphin: body, head, fin, tail
      double d = Ellipse(X, Y, 0.36, 0.12);
      d = std::min(d, Ellipse(X - 0.38, Y + 0.02, 0.1, 0.04));
      d = std::min(d, Ellipse(X + 0.02, Y + 0.14, 0.06, 0.1));
      d = std::min(d, Ellipse(X + 0.42, Y - 0.06, 0.05, 0.13));
      return d;
    }
    case 1: {  // dinosaur: body, neck, head, tail, legs
      double d = Ellipse(X, Y, 0.22, 0.13);
      d = std::min(d, Ellipse(X + 0.22, Y - 0.16, 0.05, 0.17));
      d = std::min(d, Ellipse(X + 0.27, Y - 0.32, 0.09, 0.05));
      d = std::min(d, Ellipse(X - 0.3, Y + 0.05, 0.2, 0.04));
      d = std::min(d, Box(X - 0.1, Y + 0.18, 0.03, 0.1));
      d = std::min(d, Box(X + 0.1, Y + 0.18, 0.03, 0.1));
      return d;
    }
    case 2: {  // seated figure: head, body, crossed legs
      double d = Circle(X, Y + 0.25, 0.09);
      d = std::min(d, Ellipse(X, Y, 0.17, 0.2));
      d = std::min(d, Ellipse(X, Y - 0.22, 0.33, 0.09));
      return d;
    }
    case 3: {  // light bulb: globe and socket
      return std::min(Circle(X, Y + 0.08, 0.25), Box(X, Y - 0.27, 0.1, 0.1));
    }
    case 4: {  // arrow to the right: shaft and head
      // The maximum intersects two regions: right of X = 0.05, and between two slopes that meet at
      // the tip, X = 0.35. At its back the head is 0.3 / 1.2 = 0.25 high to each side. The shaft
      // ends at 0.1 and so overlaps it.
      const double head = std::max(std::abs(Y) * 1.2 + (X - 0.35), -(X - 0.05));
      return std::min(Box(X + 0.15, Y, 0.25, 0.08), head);
    }
    default: return Box(X, Y, 0.3, 0.3);  // a box
  }
}

// The raw value of a motif at (U, V) in 0..1 (V downwards); any range, spread afterwards.
double Value(const Mask& M, double U, double V, uint32_t Seed) {
  // Scaling U by the aspect ratio keeps circles round. At 320 x 240, x runs from about -0.67 to
  // 0.67 while y runs from -0.5 to 0.5.
  const double aspect = double(M.W) / double(M.H);
  const double x = (U - 0.5) * aspect, y = V - 0.5;  // centred, square units
  switch (M.K) {
    case kLinear: {
      const double a = M.A * kPi / 180;
      // At 90 degrees the value grows with V, so the picture darkens towards the top; at 0 degrees
      // it would grow from left to right. The noise is centred on zero, so it roughens the front
      // without shifting it.
      return (U - 0.5) * std::cos(a) + (V - 0.5) * std::sin(a) + M.B * (Fbm(U * 6, V * 6, 4, Seed) - 0.5);
    }
    case kRadial: {
      const double r = std::sqrt(x * x + y * y);
      // The sine adds fine rings about 2 * pi / 120 = 0.052 apart.
      return r + (M.B > 0 ? M.B * std::sin(r * 120) : 0);
    }
    case kDrops: {
      double best = 1e9;
      for (int i = 0; i < int(M.A); ++i) {
        // The index and a fixed channel number select the random values, so each pixel sees the
        // same drops. Other motifs use other channel numbers.
        const double cx = (Rand01(i, 1, Seed) - 0.5) * aspect, cy = Rand01(i, 2, Seed) - 0.5;
        const double r = 0.03 + 0.12 * Rand01(i, 3, Seed);
        // A hard drop gets a random delay of up to 0.3, so drops begin at different times. Soft
        // drops have none; below, their insides are all clamped to 0 and the square root rises
        // steeply from the rim.
        best = std::min(best, Circle(x - cx, y - cy, r) + (M.B > 0 ? 0.0 : 0.3 * Rand01(i, 4, Seed)));
      }
      return M.B > 0 ? std::sqrt(std::max(best, 0.0)) : best;
    }
    case kStar: return Star(x, y, int(M.A), 0.5, 0.2) + M.B * (Fbm(U * 5, V * 5, 3, Seed) - 0.5);
    case kHeart: return Heart(x * 0.8, y * 0.8);
    case kSwirl: {
      const double r = std::sqrt(x * x + y * y), a = std::atan2(y, x) / (2 * kPi) + 0.5;
      if (M.A == 0) return std::fmod(a + r * 0.5, 1.0) + r * 0.3;  // a radar of drops
      // Adding the radius times the number of turns bends the angle into a spiral. The angle jumps
      // by a whole turn on the left side, which the remainder cancels.
      const double v = std::fmod(a + r * M.A + 10, 1.0);
      // The sine has the same value at v = 0 and v = 1, so the soft form has no hard edge. The
      // sharp form keeps the step where v falls back to 0.
      return M.B > 0 ? 0.5 + 0.5 * std::sin(2 * kPi * v) + r : v + r * 0.2;
    }
    // Dividing by the aspect ratio makes the noise cells square: with a scale of 3 at 320 x 240
    // they are about 107 pixels each way.
    case kPlasma: return Fbm(U * M.A, V * M.A / aspect, int(M.B), Seed) + 0.3 * std::sin(U * M.A + V * 3);
    // Without noise this would be four even vertical bands; the noise shifts them sideways into
    // veins.
    case kMarble: return std::sin((U * 8 + 5 * Fbm(U * 4, V * 4, 5, Seed)) * kPi);
    // Weighting y doubles its effect, so the rings are ellipses twice as wide as they are high.
    // The remainder makes each ring a ramp with a sharp edge.
    case kWood: return std::fmod(std::sqrt(x * x + y * y * 4) * 12 + 3 * Fbm(U * 3, V * 3, 4, Seed), 1.0);
    case kGras: {
      const double wave = M.A == 1 ? 0.05 * std::sin(V * 20 + U * 8) : 0;
      // The noise is sampled far more densely across than down, which stretches it into thin
      // upright strands. A = 2 makes them longer still, and the V term lets the top come first.
      return V * 0.6 + 0.5 * Fbm((U + wave) * 60, V * (M.A == 2 ? 2 : 4), 3, Seed);
    }
    case kCells: {
      double d1 = 1e9, d2 = 1e9;
      for (int i = 0; i < int(M.A); ++i) {
        const double cx = (Rand01(i, 5, Seed) - 0.5) * aspect, cy = Rand01(i, 6, Seed) - 0.5;
        const double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
        // The old nearest distance has to move to d2 before d1 is overwritten. Distances 0.5, 0.2,
        // 0.3 in turn leave d1 = 0.2 and d2 = 0.3.
        if (d < d1) {
          d2 = d1;
          d1 = d;
        } else if (d < d2) {
          d2 = d;
        }
      }
      return M.B > 0 ? d1 : -(d2 - d1);
    }
    case kTwist: {
      const bool slant = M.A < 0;
      const int cols = int(std::abs(M.A)), rows = int(M.B);
      double u = U, v = V;
      if (slant) u += 0.3 * v;
      // Position within the tile, measured from its centre. With two columns U = 0.75 gives the
      // remainder of 11.5, less 0.5, which is 0: the middle of the second column.
      const double tu = std::fmod(u * cols + 10, 1.0) - 0.5, tv = std::fmod(v * rows + 10, 1.0) - 0.5;
      // The angle about the tile's centre sets the order, like a clock hand sweeping round. The
      // small radius term bends the hand.
      return std::atan2(tv, tu) / (2 * kPi) + 0.5 + 0.15 * std::sqrt(tu * tu + tv * tv);
    }
    // Each stripe ramps from left to right and restarts at the next one; the V term delays the
    // lower part a little.
    case kStripes: return std::fmod(U * M.A, 1.0) + 0.2 * V;
    // Lowest at the left and right edges, so the dark closes in from both sides. The folds fade
    // out towards the bottom, where 1 - V reaches 0.
    case kCurtain: return -std::abs(U - 0.5) + 0.1 * std::sin(V * 12 + U * 30) * (1 - V);
    case kRising: {
      // Draw samples at pixel centres, so U stays below 1 and the column number runs from 0 to 39.
      const int col = int(U * 40);
      return -(V + 0.8 * Rand01(col, 7, Seed)) + 0.05 * Rand01(col, int(V * 30), Seed);
    }
    case kTiles: {
      const int across = int(M.B);
      // The tile height is scaled so that tiles are square in the picture. Three across at 320 x
      // 240 gives a height of 0.444, so 2.25 rows fit and the last is cut off.
      const double tw = 1.0 / across, th = tw * aspect;
      const double ty = V / th, tx = U / tw;
      double fx = std::fmod(tx, 1.0) - 0.5, fy = std::fmod(ty, 1.0) - 0.5;
      const int ix = int(tx), iy = int(ty);
      // Each tile turned a little and starting at its own time.
      const double a = (Rand01(ix, iy, Seed) - 0.5) * 1.2;
      const double rx = fx * std::cos(a) - fy * std::sin(a), ry = fx * std::sin(a) + fy * std::cos(a);
      const double shape = TileShape(int(M.A), rx, ry);
      // The clamp stops far corners and deep insides from using up the grey range. Adding 50 to
      // the row draws a start time independent of the tile's turn.
      return std::clamp(shape, -0.2, 0.3) + 0.4 * Rand01(ix, iy + 50, Seed);
    }
    case kSilhouette: return SilhouetteShape(int(M.A), x, y);
    case kCross: {
      const double p = M.A == 1 ? 12 : 8;
      // Both are 0 on the centre line of a cell and 0.5 at its border, so their minimum is lowest
      // along a cross through each cell.
      const double cx = std::abs(std::fmod(U * p, 1.0) - 0.5), cy = std::abs(std::fmod(V * p / aspect, 1.0) - 0.5);
      return std::min(cx, cy) + (M.A == 1 ? 0.5 * V : 0.2 * Rand01(int(U * p), int(V * p / aspect), Seed));
    }
    // Without noise the value is 0 in the bottom left corner and 2 in the top right.
    case kCorner: return U + (1 - V) + 0.1 * Fbm(U * 4, V * 4, 3, Seed);
    case kRects: {
      double v = 1.0;
      for (int i = 0; i < 30; ++i) {
        const double l = Rand01(i, 8, Seed), t = Rand01(i, 9, Seed);
        const double r = l + 0.05 + 0.3 * Rand01(i, 10, Seed), b = t + 0.05 + 0.3 * Rand01(i, 11, Seed);
        // Where rectangles overlap, the lowest index wins. Uncovered points keep 1.0 and so come
        // last. A rectangle may run past the right or bottom edge, where it is simply cut off.
        if (U >= l && U < r && V >= t && V < b) v = std::min(v, double(i) / 30.0);
      }
      return v;
    }
    case kSphere: {
      const double r = std::sqrt(x * x + y * y);
      // Splits the plane into rings 1/6 wide and each ring into 12 cells by angle. The value grows
      // with the distance from a cell's centre, and the added r lets inner rings come first.
      const double ring = std::fmod(r * 6, 1.0), a = std::atan2(y, x) * 6 / kPi;
      const double cell = std::fmod(a + 12, 1.0) - 0.5;
      return r + 0.3 * std::sqrt((ring - 0.5) * (ring - 0.5) + cell * cell * 0.2);
    }
  }
  // Reached if a Kind has no case above. Every pixel is then equal, and Draw yields an all-zero
  // picture.
  return 0;
}

std::vector<uint8_t> Draw(const Mask& M, uint32_t Seed) {
  std::vector<double> v(size_t(M.W) * size_t(M.H));
  for (int y = 0; y < M.H; ++y)
    for (int x = 0; x < M.W; ++x)
      v[size_t(y) * M.W + x] = Value(M, (x + 0.5) / M.W, (y + 0.5) / M.H, Seed);
  // The range can be known only when all values exist, so drawing takes two passes.
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  const double low = *lo, range = *hi - *lo;
  std::vector<uint8_t> grey(v.size());
  // With values from -0.5 to 0.5, a raw -0.25 gives 63.75 and is stored as 64. A flat picture has
  // a range of 0 and becomes all zero instead of dividing by it.
  for (size_t i = 0; i < v.size(); ++i)
    grey[i] = uint8_t(range > 0 ? std::lround((v[i] - low) / range * 255.0) : 0);
  return grey;
}

std::vector<uint8_t> EncodeGreyJpeg(const std::vector<uint8_t>& Grey, int W, int H) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The standard handler ends the process on a fatal libjpeg error, so no error return needs
  // checking here. err must live as long as c, which points to it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Starting from a null pointer and size 0, libjpeg allocates the buffer itself and enlarges it
  // as needed.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(W);
  c.image_height = JDIMENSION(H);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  // Needs the colour space set above, and resets the other parameters, so quality and coding
  // options must follow it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 92, TRUE);
  c.optimize_coding = FALSE;
  c.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // The API takes a non-const row although compression just reads it. Each written row advances
    // next_scanline, which ends the loop.
    JSAMPROW row = const_cast<JSAMPROW>(&Grey[size_t(c.next_scanline) * size_t(W)]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  // out and size are final only after jpeg_finish_compress. Destroying the compressor does not
  // release this buffer, so it is copied first and then freed by hand.
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

}  // namespace

std::vector<ArtFile> MaskFiles() {
  std::vector<ArtFile> files;
  uint32_t seed = 1;
  // Seeds count up from 1 in table order. Inserting, removing or moving a row changes the noise of
  // the masks after it, so new rows belong at the end.
  for (const Mask& m : kMasks) files.push_back({m.Name, EncodeGreyJpeg(Draw(m, seed++), m.W, m.H)});
  return files;
}

// Lists the names in the same order as MaskFiles, without drawing anything.
std::vector<std::string> MaskNames() {
  std::vector<std::string> names;
  for (const Mask& m : kMasks) names.push_back(m.Name);
  return names;
}
