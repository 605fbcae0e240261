// The main window's pictures: the header's background at the left ("bgleft", 120 x 110), the
// strip tiled to its right ("bgrepeat", 8 x 110) and the ornament at its right edge
// ("bglogoright", 160 x 110, three overlapping rings fading to transparent), the company's and
// the program's word marks drawn in a small stroke font on transparent pictures ("bgappcompany";
// "bgapptitlegerman" and "bgapptitleintl" with the German and the English subtitle), the top of
// the button column ("bgmenutop", 110 x 64) and the strip tiled below it ("bgmenurepeat",
// 110 x 8), the five 32 x 32 pictures of the page buttons ("menuimage1" compose: a photograph
// with a plus; "menuimage2" settings: three sliders; "menuimage3" destination: a screen and a
// globe; "menuimage4" build: a parcel with a star; "menuimage5" organise: a stack of screens),
// and the four
// 16 x 16 pictures of the window's image list ("KelvGlass" + EXCHANGE, TOOLS, QUESTIONMARK,
// INFOGREEN) with the list that names them ("KelvGlassImageList": source path, tab, name per line).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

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

// The stroke font of the word marks: each letter is polylines on a grid 4 units wide and 6 high
// (y down), with its advance in units.
struct StrokeLetter {
  char C;
  double Advance;
  std::vector<std::vector<std::pair<double, double>>> Strokes;
};

const std::vector<StrokeLetter>& StrokeFont() {
  static const std::vector<StrokeLetter> font = {
      {'A', 5, {{{0, 6}, {2, 0}, {4, 6}}, {{0.7, 4}, {3.3, 4}}}},
      {'B', 5, {{{0, 0}, {0, 6}, {3, 6}, {4, 5}, {4, 4}, {3, 3}, {0, 3}}, {{0, 0}, {3, 0}, {4, 1}, {4, 2}, {3, 3}}}},
      {'C', 5, {{{4, 1}, {3, 0}, {1, 0}, {0, 1}, {0, 5}, {1, 6}, {3, 6}, {4, 5}}}},
      {'D', 5, {{{0, 0}, {0, 6}, {3, 6}, {4, 5}, {4, 1}, {3, 0}, {0, 0}}}},
      {'E', 5, {{{4, 0}, {0, 0}, {0, 6}, {4, 6}}, {{0, 3}, {3, 3}}}},
      {'H', 5, {{{0, 0}, {0, 6}}, {{4, 0}, {4, 6}}, {{0, 3}, {4, 3}}}},
      {'I', 1.6, {{{0, 0}, {0, 6}}}},
      {'K', 5, {{{0, 0}, {0, 6}}, {{4, 0}, {0, 4}}, {{1.4, 2.6}, {4, 6}}}},
      {'L', 4.6, {{{0, 0}, {0, 6}, {3.6, 6}}}},
      {'M', 5.6, {{{0, 6}, {0, 0}, {2.3, 3.6}, {4.6, 0}, {4.6, 6}}}},
      {'N', 5, {{{0, 6}, {0, 0}, {4, 6}, {4, 0}}}},
      {'O', 5, {{{1, 0}, {3, 0}, {4, 1}, {4, 5}, {3, 6}, {1, 6}, {0, 5}, {0, 1}, {1, 0}}}},
      {'Q', 5, {{{1, 0}, {3, 0}, {4, 1}, {4, 5}, {3, 6}, {1, 6}, {0, 5}, {0, 1}, {1, 0}}, {{2.6, 4.6}, {4.2, 6.4}}}},
      {'R', 5, {{{0, 6}, {0, 0}, {3, 0}, {4, 1}, {4, 2}, {3, 3}, {0, 3}}, {{2, 3}, {4, 6}}}},
      {'S', 5,
       {{{4, 0.8}, {3, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 3}, {3, 3}, {4, 4}, {4, 5}, {3, 6}, {1, 6}, {0, 5.2}}}},
      {'U', 5, {{{0, 0}, {0, 5}, {1, 6}, {3, 6}, {4, 5}, {4, 0}}}},
      {'V', 5, {{{0, 0}, {2, 6}, {4, 0}}}},
      {'4', 5, {{{3, 6}, {3, 0}, {0, 4}, {4, 4}}}},
      {' ', 2.4, {}},
  };
  return font;
}

const StrokeLetter* FindLetter(char C) {
  for (const StrokeLetter& l : StrokeFont())
    if (l.C == C) return &l;
  return nullptr;
}

double TextUnits(const std::string& Text) {
  double w = 0;
  for (char c : Text)
    if (const StrokeLetter* l = FindLetter(c)) w += l->Advance;
  return w;
}

// Writes Text with its top-left corner at (X, Y), Unit pixels a grid unit, strokes Half pixels to
// each side; one fill for the whole text, so that crossing strokes do not darken.
void WriteText(ArtPicture& P, const std::string& Text, double X, double Y, double Unit, double Half,
               const uint8_t (&C)[3]) {
  std::vector<Cover> segments;
  double x = X;
  for (char c : Text) {
    const StrokeLetter* l = FindLetter(c);
    if (!l) continue;
    for (const auto& stroke : l->Strokes)
      for (size_t i = 1; i < stroke.size(); ++i)
        segments.push_back(Line(x + stroke[i - 1].first * Unit, Y + stroke[i - 1].second * Unit,
                                x + stroke[i].first * Unit, Y + stroke[i].second * Unit, Half));
    x += l->Advance * Unit;
  }
  Fill(P, [&](double Px, double Py) {
    for (const Cover& s : segments)
      if (s(Px, Py)) return true;
    return false;
  }, C);
}

// The company's word mark: "KELVARON" in light blue, 14 pixels high, with a thin rule below.
ArtPicture Company() {
  const double unit = 14.0 / 6;
  const int w = static_cast<int>(std::ceil(TextUnits("KELVARON") * unit)) + 12;
  ArtPicture p = Blank(w, 26);
  const uint8_t blue[3] = {0x7F, 0xB8, 0xE8};
  WriteText(p, "KELVARON", 4, 4, unit, 1.1, blue);
  Fill(p, Rect(4, 22, w - 10, 23), 0x3A, 0x8E, 0xD0);
  return p;
}

// The program's word mark: "QUILLBORNE 4" in white, 26 pixels high, the subtitle below it.
ArtPicture Title(const std::string& Subtitle) {
  const double big = 26.0 / 6, small = 9.0 / 6;
  const double width = std::max(TextUnits("QUILLBORNE 4") * big, TextUnits(Subtitle) * small * 1.25);
  ArtPicture p = Blank(static_cast<int>(std::ceil(width)) + 12, 50);
  const uint8_t white[3] = {255, 255, 255}, grey[3] = {0xB0, 0xC4, 0xD8};
  WriteText(p, "QUILLBORNE 4", 4, 3, big, 1.9, white);
  // The subtitle spaced out a little: each letter at 1.25 times its advance.
  double x = 5;
  for (char c : Subtitle) {
    WriteText(p, std::string(1, c), x, 37, small, 0.7, grey);
    if (const StrokeLetter* l = FindLetter(c)) x += l->Advance * small * 1.25;
  }
  return p;
}

// The column's colour (0x2A2E36) as RGBA rows.
ArtPicture ColumnStrip(int W, int H) {
  ArtPicture p = Blank(W, H);
  Fill(p, Rect(0, 0, W, H), 0x2A, 0x2E, 0x36);
  return p;
}

// The top of the button column: the header's dark slate fading into the column's colour, with
// three small rings like the header's ornament.
ArtPicture MenuTop() {
  ArtPicture p = Blank(110, 64);
  for (int y = 0; y < DesignH(p); ++y) {
    const int t = y * 255 / (DesignH(p) - 1);
    const uint8_t c[3] = {static_cast<uint8_t>(0x10 + (0x2A - 0x10) * t / 255),
                          static_cast<uint8_t>(0x12 + (0x2E - 0x12) * t / 255),
                          static_cast<uint8_t>(0x16 + (0x36 - 0x16) * t / 255)};
    Fill(p, Rect(0, y, DesignW(p), y + 1), c);
  }
  const struct {
    double X, Y, R;
    uint8_t C[3];
  } rings[] = {{46, 34, 15, {0x24, 0x5A, 0x8C}}, {63, 25, 10, {0x3A, 0x8E, 0xD0}}, {66, 43, 7, {0x7F, 0xB8, 0xE8}}};
  for (const auto& r : rings) {
    const Cover outer = Circle(r.X, r.Y, r.R), inner = Circle(r.X, r.Y, r.R - 2.5);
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

// ---- the page buttons' pictures (32 x 32, light shapes for the dark column)

constexpr uint8_t kMenuLight[3] = {0xE8, 0xEC, 0xF2};
constexpr uint8_t kMenuBlue[3] = {0x3A, 0x8E, 0xD0};
constexpr uint8_t kMenuPale[3] = {0x7F, 0xB8, 0xE8};
constexpr uint8_t kMenuGreen[3] = {0x4C, 0xAF, 0x50};
constexpr uint8_t kMenuAmber[3] = {0xF0, 0xB0, 0x30};

// An outline: the outer rectangle less the inner one.
Cover MenuFrame(double L, double T, double R, double B, double Width) {
  const Cover outer = Rect(L, T, R, B), inner = Rect(L + Width, T + Width, R - Width, B - Width);
  return [=](double X, double Y) { return outer(X, Y) && !inner(X, Y); };
}

ArtPicture MenuCompose() {
  ArtPicture p = Blank(32, 32);
  Fill(p, Rect(3, 6, 25, 24), kMenuLight);
  Fill(p, Rect(5, 8, 23, 22), kMenuBlue);
  Fill(p, Triangle(5, 22, 12, 13, 18, 22), kMenuPale);
  Fill(p, Triangle(12, 22, 18, 16, 23, 22), kMenuLight);
  Fill(p, Circle(19, 11.5, 2), kMenuAmber);
  Fill(p, Circle(25, 24, 6.5), kMenuGreen);
  Fill(p, Rect(24, 20, 26, 28), kMenuLight);
  Fill(p, Rect(21, 23, 29, 25), kMenuLight);
  return p;
}

ArtPicture MenuSettings() {
  ArtPicture p = Blank(32, 32);
  const double knobs[3] = {10, 21, 14};
  for (int i = 0; i < 3; ++i) {
    const double y = 8 + i * 8;
    Fill(p, Rect(4, y - 1, 28, y + 1), kMenuLight);
    Fill(p, Circle(knobs[i], y, 3.5), i == 1 ? kMenuAmber : kMenuBlue);
  }
  return p;
}

ArtPicture MenuDestination() {
  ArtPicture p = Blank(32, 32);
  Fill(p, MenuFrame(2, 5, 22, 19, 2), kMenuLight);
  Fill(p, Rect(4, 7, 20, 17), kMenuBlue);
  Fill(p, Rect(10, 19, 14, 23), kMenuLight);
  Fill(p, Rect(6, 23, 18, 25), kMenuLight);
  const Cover globe = Circle(23, 21, 8), land = Circle(20, 18, 3.5), land2 = Circle(26, 25, 3);
  Fill(p, globe, kMenuPale);
  Fill(p, [&](double X, double Y) { return globe(X, Y) && (land(X, Y) || land2(X, Y)); }, kMenuGreen);
  return p;
}

ArtPicture MenuBuild() {
  ArtPicture p = Blank(32, 32);
  Fill(p, Rect(4, 12, 24, 28), kMenuAmber);
  Fill(p, Triangle(4, 12, 8, 6, 28, 6), kMenuLight);
  Fill(p, Triangle(4, 12, 24, 12, 28, 6), kMenuLight);
  Fill(p, Triangle(24, 12, 28, 6, 28, 22), kMenuBlue);
  Fill(p, Triangle(24, 12, 24, 28, 28, 22), kMenuBlue);
  Fill(p, Rect(12, 12, 16, 28), kMenuLight);
  // A sparkle: two crossing thin diamonds.
  Fill(p, Triangle(25, 0.5, 23.5, 4, 26.5, 4), kMenuLight);
  Fill(p, Triangle(25, 7.5, 23.5, 4, 26.5, 4), kMenuLight);
  Fill(p, Triangle(21.5, 4, 25, 2.5, 25, 5.5), kMenuLight);
  Fill(p, Triangle(28.5, 4, 25, 2.5, 25, 5.5), kMenuLight);
  return p;
}

ArtPicture MenuOrganise() {
  ArtPicture p = Blank(32, 32);
  for (int i = 2; i >= 0; --i) {
    const double o = i * 4;
    Fill(p, Rect(3 + o, 3 + o, 21 + o, 17 + o), kMenuLight);
    Fill(p, Rect(5 + o, 5 + o, 19 + o, 15 + o), i == 0 ? kMenuBlue : kMenuPale);
  }
  return p;
}

}  // namespace

std::vector<NamedArtPicture> ShellArt() {
  return {{"bgleft", Left()},
          {"bgrepeat", Solid(8, 110)},
          {"bglogoright", Ornament()},
          {"bgappcompany", Company()},
          {"bgapptitlegerman", Title("BILDSCHIRMSCHONER")},
          {"bgapptitleintl", Title("SCREEN SAVER")},
          {"bgmenutop", MenuTop()},
          {"bgmenurepeat", ColumnStrip(110, 8)},
          {"KelvGlassEXCHANGE", Exchange()},
          {"KelvGlassTOOLS", Tools()},
          {"KelvGlassQUESTIONMARK", QuestionMark()},
          {"KelvGlassINFOGREEN", InfoGreen()},
          {"menuimage1", MenuCompose()},
          {"menuimage2", MenuSettings()},
          {"menuimage3", MenuDestination()},
          {"menuimage4", MenuBuild()},
          {"menuimage5", MenuOrganise()}};
}

std::string ShellImageList() {
  std::string list;
  for (const char* name : {"EXCHANGE", "TOOLS", "QUESTIONMARK", "INFOGREEN"})
    list += std::string("shell/") + name + ".png\t" + name + "\r\n";
  return list;
}
