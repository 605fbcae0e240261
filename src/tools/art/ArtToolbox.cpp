// The sample picture of the effect toolbox presets, drawn with integer coverage (16 sub-samples
// a pixel, lengths in sixteenths of a pixel), so that every run gives the same pixels:
//   BITMAPFXTOOLBOXPRESET_OBJECT  120 x 90  an opaque little landscape: a sky running from deep
//                                           to pale blue, a yellow sun, two green hills and a
//                                           house with a red roof (every pixel opaque).
#include <cstdint>
#include <functional>

#include "ArtPanel.h"

namespace {

using Shape = std::function<bool(int64_t X, int64_t Y)>;  // a point in sixteenths of a pixel
constexpr int64_t S = 16;

// Mixes Rgb over the opaque picture by the shape's coverage of each pixel.
void Paint(ArtPicture& P, const Shape& In, uint8_t R, uint8_t G, uint8_t B) {
  for (int y = 0; y < P.H; ++y)
    for (int x = 0; x < P.W; ++x) {
      int c = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
          if (In(x * S + sx * 4 + 2, y * S + sy * 4 + 2)) ++c;
      if (c == 0) continue;
      uint8_t* d = &P.Rgba[(static_cast<size_t>(y) * P.W + x) * 4];
      const uint8_t src[3] = {R, G, B};
      for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((src[k] * c + d[k] * (16 - c) + 8) / 16);
    }
}

}  // namespace

std::vector<NamedArtPicture> ToolboxArt() {
  ArtPicture p{120, 90, std::vector<uint8_t>(120u * 90u * 4u, 255)};
  // Sky: deep blue at the top to pale blue at the horizon.
  for (int y = 0; y < p.H; ++y)
    for (int x = 0; x < p.W; ++x) {
      uint8_t* d = &p.Rgba[(static_cast<size_t>(y) * p.W + x) * 4];
      d[0] = static_cast<uint8_t>(40 + y * 150 / 89);
      d[1] = static_cast<uint8_t>(90 + y * 130 / 89);
      d[2] = static_cast<uint8_t>(200 + y * 50 / 89);
    }
  auto disc = [](int64_t Cx, int64_t Cy, int64_t R) {
    return [=](int64_t X, int64_t Y) { return (X - Cx) * (X - Cx) + (Y - Cy) * (Y - Cy) <= R * R; };
  };
  Paint(p, disc(92 * S, 20 * S, 11 * S), 255, 214, 40);                    // the sun
  Paint(p, disc(25 * S, 130 * S, 72 * S), 70, 150, 60);                   // the far hill
  Paint(p, disc(105 * S, 150 * S, 80 * S), 40, 120, 45);                  // the near hill
  Paint(p, [](int64_t X, int64_t Y) { return X >= 38 * S && X < 62 * S && Y >= 52 * S && Y < 74 * S; }, 235, 225,
        200);  // the walls
  Paint(p,
        [](int64_t X, int64_t Y) {  // the roof: a triangle over the walls
          const int64_t top = 36 * S, base = 53 * S, cx = 50 * S, half = 15 * S;
          if (Y < top || Y >= base) return false;
          const int64_t w = half * (Y - top) / (base - top);
          return X >= cx - w && X <= cx + w;
        },
        190, 40, 35);
  Paint(p, [](int64_t X, int64_t Y) { return X >= 47 * S && X < 53 * S && Y >= 63 * S && Y < 74 * S; }, 110, 70,
        40);  // the door
  return {NamedArtPicture{"BitmapFXToolBoxPreset_Object", std::move(p)}};
}
