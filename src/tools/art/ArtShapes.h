#pragma once
// Shapes for the art generator's small pictures, drawn with integer coverage (4 x 4 sub-samples a
// pixel) so that every run gives the same pixels.
#include <cstdint>
#include <functional>

#include "ArtPanel.h"

namespace art_shapes {

using Cover = std::function<bool(double X, double Y)>;  // a point in design units (pixels at scale 1)

// The pixels per design unit of the pictures Blank makes: 1, or 2 for the pictures of screens
// scaled by two (the same drawing, twice as fine). Set for a scope by TScaleScope.
inline int& CurrentScale() {
  static int scale = 1;
  return scale;
}

class TScaleScope {
 public:
  explicit TScaleScope(int Scale) : FBefore(CurrentScale()) { CurrentScale() = Scale; }
  ~TScaleScope() { CurrentScale() = FBefore; }
  TScaleScope(const TScaleScope&) = delete;
  TScaleScope& operator=(const TScaleScope&) = delete;

 private:
  int FBefore;
};

// A transparent picture of W x H design units at the current scale.
inline ArtPicture Blank(int W, int H) {
  const int s = CurrentScale();
  return ArtPicture{W * s, H * s, std::vector<uint8_t>(static_cast<size_t>(W) * s * H * s * 4, 0), s};
}

// The picture's size in design units.
inline int DesignW(const ArtPicture& P) { return P.W / P.Scale; }
inline int DesignH(const ArtPicture& P) { return P.H / P.Scale; }

// Lays an opaque colour over the picture where In covers it (source over, by coverage).
inline void Fill(ArtPicture& P, const Cover& In, const uint8_t (&C)[3]) {
  const double scale = P.Scale;
  for (int y = 0; y < P.H; ++y)
    for (int x = 0; x < P.W; ++x) {
      int c = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
          if (In((x + (sx + 0.5) / 4.0) / scale, (y + (sy + 0.5) / 4.0) / scale)) ++c;
      if (c == 0) continue;
      uint8_t* d = &P.Rgba[(static_cast<size_t>(y) * P.W + x) * 4];
      const uint32_t sa = static_cast<uint32_t>(c) * 255 / 16, da = d[3];
      const uint32_t oa = sa + da * (255 - sa) / 255;
      for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((C[k] * sa + d[k] * da * (255 - sa) / 255 + oa / 2) / oa);
      d[3] = static_cast<uint8_t>(oa);
    }
}
inline void Fill(ArtPicture& P, const Cover& In, uint8_t R, uint8_t G, uint8_t B) {
  const uint8_t c[3] = {R, G, B};
  Fill(P, In, c);
}

inline Cover Rect(double L, double T, double R, double B) {
  return [=](double X, double Y) { return X >= L && X < R && Y >= T && Y < B; };
}
inline Cover Circle(double Cx, double Cy, double Rad) {
  return [=](double X, double Y) { return (X - Cx) * (X - Cx) + (Y - Cy) * (Y - Cy) <= Rad * Rad; };
}
inline Cover Triangle(double Ax, double Ay, double Bx, double By, double Cx, double Cy) {
  return [=](double X, double Y) {
    auto cross = [&](double Px, double Py, double Qx, double Qy) { return (Qx - Px) * (Y - Py) - (Qy - Py) * (X - Px); };
    const double a = cross(Ax, Ay, Bx, By), b = cross(Bx, By, Cx, Cy), c = cross(Cx, Cy, Ax, Ay);
    return (a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0);
  };
}
// A segment from A to B with round ends, Half pixels to each side.
inline Cover Line(double Ax, double Ay, double Bx, double By, double Half) {
  return [=](double X, double Y) {
    const double vx = Bx - Ax, vy = By - Ay, len2 = vx * vx + vy * vy;
    double t = ((X - Ax) * vx + (Y - Ay) * vy) / len2;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double dx = X - (Ax + t * vx), dy = Y - (Ay + t * vy);
    return dx * dx + dy * dy <= Half * Half;
  };
}

// A 16 x 16 icon drawn by Draw on a transparent picture.
inline ArtPicture Icon(const std::function<void(ArtPicture&)>& Draw) {
  ArtPicture p = Blank(16, 16);
  Draw(p);
  return p;
}

}  // namespace art_shapes
