// The main window's pictures: the header's background at the left ("bgleft", 120 x 110), the
// strip tiled to its right ("bgrepeat", 8 x 110) and the ornament at its right edge
// ("bglogoright", 160 x 110, three overlapping rings fading to transparent), and the four
// 16 x 16 pictures of the window's image list ("KelvGlass" + EXCHANGE, TOOLS, QUESTIONMARK,
// INFOGREEN) with the list that names them ("KelvGlassImageList": source path, tab, name per line).
#include <cmath>
#include <cstdint>

#include "ArtShapes.h"
#include "ArtShell.h"

namespace {

using namespace art_shapes;

// The header's vertical gradient from a dark slate at the top to almost black at the bottom.
void HeaderGradient(ArtPicture& P) {
  for (int y = 0; y < P.H; ++y) {
    const int t = y * 255 / (P.H - 1);
    const uint8_t r = static_cast<uint8_t>(0x30 - (0x30 - 0x10) * t / 255);
    const uint8_t g = static_cast<uint8_t>(0x34 - (0x34 - 0x12) * t / 255);
    const uint8_t b = static_cast<uint8_t>(0x3C - (0x3C - 0x16) * t / 255);
    for (int x = 0; x < P.W; ++x) {
      uint8_t* px = &P.Rgba[(static_cast<size_t>(y) * P.W + x) * 4];
      px[0] = r;
      px[1] = g;
      px[2] = b;
      px[3] = 255;
    }
  }
}

ArtPicture Solid(int W, int H) {
  ArtPicture p = Blank(W, H);
  HeaderGradient(p);
  return p;
}

// The left part: the gradient with a bright quill-like sweep.
ArtPicture Left() {
  ArtPicture p = Solid(120, 110);
  Fill(p, Line(18, 92, 70, 18, 3.0), 0x3A, 0x8E, 0xD0);
  Fill(p, Line(30, 92, 82, 18, 1.5), 0x7F, 0xB8, 0xE8);
  Fill(p, Circle(18, 92, 5), 0x3A, 0x8E, 0xD0);
  return p;
}

// Three rings (outer minus inner circle) in blue tones on a transparent picture.
ArtPicture Ornament() {
  ArtPicture p = Blank(160, 110);
  const struct {
    double X, Y, R;
    uint8_t C[3];
  } rings[] = {{100, 55, 44, {0x24, 0x5A, 0x8C}}, {128, 40, 30, {0x3A, 0x8E, 0xD0}}, {70, 78, 22, {0x7F, 0xB8, 0xE8}}};
  for (const auto& r : rings) {
    const Cover outer = Circle(r.X, r.Y, r.R), inner = Circle(r.X, r.Y, r.R - 4);
    Fill(p, [&](double X, double Y) { return outer(X, Y) && !inner(X, Y); }, r.C);
  }
  return p;
}

ArtPicture Exchange() {
  return Icon([](ArtPicture& p) {
    Fill(p, Rect(2, 4, 11, 6), 0x2E, 0x7D, 0x32);
    Fill(p, Triangle(11, 1.5, 15, 5, 11, 8.5), 0x2E, 0x7D, 0x32);
    Fill(p, Rect(5, 10, 14, 12), 0x15, 0x65, 0xC0);
    Fill(p, Triangle(5, 7.5, 1, 11, 5, 14.5), 0x15, 0x65, 0xC0);
  });
}

ArtPicture Tools() {
  return Icon([](ArtPicture& p) {
    Fill(p, Line(3, 13, 11, 5, 1.4), 0x60, 0x60, 0x60);
    Fill(p, Circle(11.5, 4.5, 3.2), 0x90, 0x90, 0x90);
    Fill(p, Circle(12.5, 3.5, 1.3), 0, 0, 0);
  });
}

ArtPicture QuestionMark() {
  return Icon([](ArtPicture& p) {
    Fill(p, Circle(8, 8, 7.5), 0x15, 0x65, 0xC0);
    const Cover arc = Circle(8, 6, 3.2), hole = Circle(8, 6, 1.6);
    Fill(p, [&](double X, double Y) { return arc(X, Y) && !hole(X, Y) && !(X < 8 && Y > 6); }, 255, 255, 255);
    Fill(p, Rect(7.2, 8.5, 8.8, 10.5), 255, 255, 255);
    Fill(p, Circle(8, 12.5, 1.1), 255, 255, 255);
  });
}

ArtPicture InfoGreen() {
  return Icon([](ArtPicture& p) {
    Fill(p, Circle(8, 8, 7.5), 0x2E, 0x7D, 0x32);
    Fill(p, Circle(8, 4.5, 1.3), 255, 255, 255);
    Fill(p, Rect(7, 7, 9, 12.5), 255, 255, 255);
  });
}

}  // namespace

std::vector<NamedArtPicture> ShellArt() {
  return {{"bgleft", Left()},
          {"bgrepeat", Solid(8, 110)},
          {"bglogoright", Ornament()},
          {"KelvGlassEXCHANGE", Exchange()},
          {"KelvGlassTOOLS", Tools()},
          {"KelvGlassQUESTIONMARK", QuestionMark()},
          {"KelvGlassINFOGREEN", InfoGreen()}};
}

std::string ShellImageList() {
  std::string list;
  for (const char* name : {"EXCHANGE", "TOOLS", "QUESTIONMARK", "INFOGREEN"})
    list += std::string("shell/") + name + ".png\t" + name + "\r\n";
  return list;
}
