// The pictures of the GPU player's navigation panel, drawn with integer coverage (16 sub-samples
// a pixel, lengths in sixteenths of a pixel), so that every run gives the same pixels:
//   NAVIGATIONPANEL     640 x 104  a dark, translucent rounded bar with a light rim; columns
//                                  70..419 are the same in every column (the stretchable middle),
//                                  columns 0..69 and 420..639 hold the rounded ends.
//   VOLUMESLIDER        640 x 396  the wedge of the volume track, thin at the left, full height
//                                  at the right, light blue to white.
//   VOLUMESLIDERBUTTON  125 x 396  the slider's knob, a light rounded bar with a dark rim.
//   PREV, PLAY, NEXT, PAUSE, SPEAKER, CATALOGGREEN, ABORT, INFOGREEN, SPEAKERDISABLED
//                       32 x 32    the panel's button icons; also drawn twice as fine (64 x 64) for
//                                  scaled screens (PanelIconArt under art_shapes::TScaleScope(2)).
#include "ArtPanel.h"
#include "ArtShapes.h"

#include <algorithm>
#include <functional>

namespace {

using Shape = std::function<bool(int64_t X, int64_t Y)>;  // a point in sixteenths of a pixel

constexpr int64_t S = 16;

// A transparent picture of W x H design pixels at the art tool's current scale (1, or 2 for the
// pictures twice as fine).
ArtPicture Blank(int W, int H) {
  const int s = art_shapes::CurrentScale();
  return ArtPicture{W * s, H * s, std::vector<uint8_t>(static_cast<size_t>(W) * s * H * s * 4, 0), s};
}

// Lays Colour (RGB, alpha A) over the picture where the shape covers it (source over). The shape
// is asked in sixteenths of a design pixel: at scale 2 a pixel is eight of them, and its 4 x 4
// samples still fall on whole sixteenths.
void Fill(ArtPicture& P, const Shape& In, const std::function<void(int X, int Y, uint8_t Rgba[4])>& Colour) {
  const int64_t scale = P.Scale;
  for (int y = 0; y < P.H; ++y)
    for (int x = 0; x < P.W; ++x) {
      int c = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
          if (In((x * S + sx * 4 + 2) / scale, (y * S + sy * 4 + 2) / scale)) ++c;
      if (c == 0) continue;
      uint8_t src[4];
      Colour(x, y, src);
      const uint32_t sa = (static_cast<uint32_t>(src[3]) * static_cast<uint32_t>(c) * 255 + 16 * 255 / 2) / (16 * 255);
      uint8_t* d = &P.Rgba[(static_cast<size_t>(y) * P.W + x) * 4];
      const uint32_t da = d[3];
      const uint32_t oa = sa + da * (255 - sa) / 255;  // resulting alpha
      if (oa == 0) continue;
      for (int k = 0; k < 3; ++k)
        d[k] = static_cast<uint8_t>((src[k] * sa + d[k] * da * (255 - sa) / 255 + oa / 2) / oa);
      d[3] = static_cast<uint8_t>(oa);
    }
}

std::function<void(int, int, uint8_t*)> Solid(uint8_t R, uint8_t G, uint8_t B, uint8_t A = 255) {
  return [=](int, int, uint8_t* c) {
    c[0] = R;
    c[1] = G;
    c[2] = B;
    c[3] = A;
  };
}

bool InRect(int64_t X, int64_t Y, int64_t L, int64_t T, int64_t R, int64_t B) {
  return X >= L * S && X < R * S && Y >= T * S && Y < B * S;
}

bool InCircle(int64_t X, int64_t Y, int64_t Cx, int64_t Cy, int64_t R) {
  const int64_t dx = X - Cx * S, dy = Y - Cy * S;
  return dx * dx + dy * dy <= R * R * S * S;
}

bool InRoundRect(int64_t X, int64_t Y, int64_t L, int64_t T, int64_t R, int64_t B, int64_t Radius) {
  if (!InRect(X, Y, L, T, R, B)) return false;
  const int64_t cx = std::clamp<int64_t>(X, (L + Radius) * S, (R - Radius) * S);
  const int64_t cy = std::clamp<int64_t>(Y, (T + Radius) * S, (B - Radius) * S);
  const int64_t dx = X - cx, dy = Y - cy;
  return dx * dx + dy * dy <= Radius * Radius * S * S;
}

// Corners in whole pixels.
bool InTriangle(int64_t X, int64_t Y, int64_t Ax, int64_t Ay, int64_t Bx, int64_t By, int64_t Cx, int64_t Cy) {
  auto cross = [&](int64_t Px, int64_t Py, int64_t Qx, int64_t Qy) {
    return (Qx * S - Px * S) * (Y - Py * S) - (Qy * S - Py * S) * (X - Px * S);
  };
  const int64_t a = cross(Ax, Ay, Bx, By), b = cross(Bx, By, Cx, Cy), c = cross(Cx, Cy, Ax, Ay);
  return (a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0);
}

// Within HalfWidth sixteenths of the segment from A to B (whole pixels).
bool NearSegment(int64_t X, int64_t Y, int64_t Ax, int64_t Ay, int64_t Bx, int64_t By, int64_t HalfWidth) {
  const int64_t ax = Ax * S, ay = Ay * S, dx = (Bx - Ax) * S, dy = (By - Ay) * S;
  const int64_t len2 = dx * dx + dy * dy;
  int64_t t = (X - ax) * dx + (Y - ay) * dy;
  t = std::clamp<int64_t>(t, 0, len2);
  const int64_t px = ax + (len2 ? dx * t / len2 : 0), py = ay + (len2 ? dy * t / len2 : 0);
  return (X - px) * (X - px) + (Y - py) * (Y - py) <= HalfWidth * HalfWidth;
}

ArtPicture PanelBackground() {
  ArtPicture p = Blank(640, 104);
  auto outer = [](int64_t x, int64_t y) { return InRoundRect(x, y, 2, 2, 638, 102, 40); };
  auto inner = [](int64_t x, int64_t y) { return InRoundRect(x, y, 4, 4, 636, 100, 38); };
  Fill(p, [&](int64_t x, int64_t y) { return outer(x, y) && !inner(x, y); }, Solid(196, 208, 228, 200));
  // A vertical gradient only, so every middle column is the same.
  Fill(p, inner, [](int, int y, uint8_t* c) {
    c[0] = static_cast<uint8_t>(64 - y * 40 / 104);
    c[1] = static_cast<uint8_t>(74 - y * 46 / 104);
    c[2] = static_cast<uint8_t>(96 - y * 58 / 104);
    c[3] = static_cast<uint8_t>(208 + y * 24 / 104);
  });
  return p;
}

ArtPicture VolumeTrack() {
  ArtPicture p = Blank(640, 396);
  auto wedge = [](int64_t x, int64_t y) {
    return InTriangle(x, y, 0, 372, 640, 0, 640, 396) || InTriangle(x, y, 0, 372, 640, 396, 0, 396);
  };
  Fill(p, wedge, [](int x, int, uint8_t* c) {
    c[0] = static_cast<uint8_t>(110 + x * 145 / 640);
    c[1] = static_cast<uint8_t>(180 + x * 75 / 640);
    c[2] = 255;
    c[3] = 255;
  });
  return p;
}

ArtPicture SliderKnob() {
  ArtPicture p = Blank(125, 396);
  Fill(p, [](int64_t x, int64_t y) { return InRoundRect(x, y, 4, 4, 121, 392, 36); }, Solid(84, 96, 120));
  Fill(p, [](int64_t x, int64_t y) { return InRoundRect(x, y, 16, 16, 109, 380, 26); }, Solid(232, 234, 240));
  return p;
}

// A white glyph with a soft shadow one pixel down and right.
ArtPicture WhiteGlyph(const Shape& In) {
  ArtPicture p = Blank(32, 32);
  Fill(p, [&](int64_t x, int64_t y) { return In(x - S, y - S); }, Solid(0, 0, 0, 150));
  Fill(p, In, Solid(255, 255, 255));
  return p;
}

bool Speaker(int64_t x, int64_t y) {
  return InRect(x, y, 4, 12, 11, 20) || InTriangle(x, y, 10, 12, 19, 5, 19, 27) || InTriangle(x, y, 10, 12, 19, 27, 10, 20);
}

bool Ring(int64_t x, int64_t y, int64_t Cx, int64_t Cy, int64_t R1, int64_t R2) {
  return InCircle(x, y, Cx, Cy, R2) && !InCircle(x, y, Cx, Cy, R1);
}

ArtPicture DiscIcon(uint8_t R, uint8_t G, uint8_t B, const Shape& Glyph) {
  ArtPicture p = Blank(32, 32);
  Fill(p, [](int64_t x, int64_t y) { return InCircle(x, y, 16, 16, 14); }, Solid(20, 20, 20, 160));
  Fill(p, [](int64_t x, int64_t y) { return InCircle(x, y, 16, 16, 13); }, Solid(R, G, B));
  Fill(p, Glyph, Solid(255, 255, 255));
  return p;
}

}  // namespace

std::vector<NamedArtPicture> PanelArt() {
  std::vector<NamedArtPicture> art;
  art.push_back({"NAVIGATIONPANEL", PanelBackground()});
  art.push_back({"VOLUMESLIDER", VolumeTrack()});
  art.push_back({"VOLUMESLIDERBUTTON", SliderKnob()});
  for (NamedArtPicture& icon : PanelIconArt()) art.push_back(std::move(icon));
  return art;
}

std::vector<NamedArtPicture> PanelIconArt() {
  std::vector<NamedArtPicture> art;
  art.push_back({"PREV", WhiteGlyph([](int64_t x, int64_t y) {
                   return InRect(x, y, 5, 7, 8, 25) || InTriangle(x, y, 8, 16, 18, 7, 18, 25) ||
                          InTriangle(x, y, 17, 16, 27, 7, 27, 25);
                 })});
  art.push_back({"PLAY", WhiteGlyph([](int64_t x, int64_t y) { return InTriangle(x, y, 9, 6, 26, 16, 9, 26); })});
  art.push_back({"NEXT", WhiteGlyph([](int64_t x, int64_t y) {
                   return InRect(x, y, 24, 7, 27, 25) || InTriangle(x, y, 24, 16, 14, 7, 14, 25) ||
                          InTriangle(x, y, 15, 16, 5, 7, 5, 25);
                 })});
  art.push_back({"PAUSE", WhiteGlyph([](int64_t x, int64_t y) {
                   return InRect(x, y, 8, 6, 14, 26) || InRect(x, y, 18, 6, 24, 26);
                 })});
  art.push_back({"SPEAKER", WhiteGlyph([](int64_t x, int64_t y) {
                   return Speaker(x, y) || (x > 21 * S && (Ring(x, y, 19, 16, 5, 7) || Ring(x, y, 19, 16, 9, 11)));
                 })});
  art.push_back({"CATALOGGREEN", [] {
                   ArtPicture p = Blank(32, 32);
                   const int cells[4][2] = {{5, 5}, {17, 5}, {5, 17}, {17, 17}};
                   for (const auto& c : cells) {
                     const int l = c[0], t = c[1];
                     Fill(p, [=](int64_t x, int64_t y) { return InRoundRect(x, y, l, t, l + 10, t + 10, 2); },
                          Solid(20, 60, 20, 180));
                     Fill(p, [=](int64_t x, int64_t y) { return InRoundRect(x, y, l + 1, t + 1, l + 9, t + 9, 2); },
                          Solid(72, 196, 72));
                   }
                   return p;
                 }()});
  art.push_back({"ABORT", DiscIcon(208, 48, 40, [](int64_t x, int64_t y) {
                   return NearSegment(x, y, 10, 10, 22, 22, 2 * S) || NearSegment(x, y, 22, 10, 10, 22, 2 * S);
                 })});
  art.push_back({"INFOGREEN", DiscIcon(56, 168, 64, [](int64_t x, int64_t y) {
                   return InCircle(x, y, 16, 9, 2) || InRect(x, y, 14, 13, 18, 25);
                 })});
  art.push_back({"SPEAKERDISABLED", [] {
                   ArtPicture p = WhiteGlyph(Speaker);
                   Fill(p, [](int64_t x, int64_t y) {
                     return NearSegment(x, y, 21, 11, 29, 21, S + S / 2) || NearSegment(x, y, 29, 11, 21, 21, S + S / 2);
                   }, Solid(220, 40, 40));
                   return p;
                 }()});
  return art;
}
