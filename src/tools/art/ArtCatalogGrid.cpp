// The catalog grid's pictures: a group of cells is outlined by a thin line with rounded outer corners
// (the pieces draw the line, their masks say where the group's tint goes), a thumbnail casts a
// soft shadow 2 pixels to the left and top and 4 to the right and bottom, a disabled object is
// marked by a red sign, and the tree buttons are a plus and a minus in a rounded box.
#include "ArtCatalogGrid.h"

#include <cmath>
#include <functional>

#include "ArtShapes.h"

namespace {

using art_shapes::Blank;

constexpr uint8_t kLine[4] = {70, 70, 90, 170};  // the outline: dark grey, partly transparent

void Put(ArtPicture& P, int X, int Y, const uint8_t (&C)[4]) {
  uint8_t* d = &P.Rgba[(static_cast<size_t>(Y) * P.W + X) * 4];
  for (int k = 0; k < 4; ++k) d[k] = C[k];
}

// A 9 x 9 piece and its mask from a rule: Inside(x, y) says whether the pixel centre lies in the
// group, OnLine whether it lies on the outline.
void Piece(std::vector<NamedArtPicture>& Out, const char* Name, const std::function<bool(double, double)>& Inside,
           const std::function<bool(double, double)>& OnLine) {
  ArtPicture piece = Blank(9, 9), mask = Blank(9, 9);
  const uint8_t opaque[4] = {255, 255, 255, 255};
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      if (Inside(cx, cy)) Put(mask, x, y, opaque);
      if (OnLine(cx, cy)) Put(piece, x, y, kLine);
    }
  Out.push_back({Name, piece});
  Out.push_back({std::string(Name) + "Mask", mask});
}

// A shadow strip: black whose alpha comes from the pixel's column and row.
void Shadow(std::vector<NamedArtPicture>& Out, const char* Name, int W, int H, const std::function<int(int, int)>& Alpha) {
  ArtPicture p = Blank(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint8_t c[4] = {0, 0, 0, static_cast<uint8_t>(Alpha(x, y))};
      Put(p, x, y, c);
    }
  Out.push_back({Name, p});
}

}  // namespace

std::vector<NamedArtPicture> CatalogGridArt() {
  std::vector<NamedArtPicture> out;
  // Convex corners: the group is the disc of radius 8.5 around the inner corner of the piece.
  auto corner = [&](const char* name, double cx, double cy) {
    auto d = [=](double x, double y) { return std::hypot(x - cx, y - cy); };
    Piece(out, name, [=](double x, double y) { return d(x, y) <= 8.5; },
          [=](double x, double y) { return d(x, y) <= 8.5 && d(x, y) > 7.3; });
  };
  corner("CatalogTopLeft_Inner", 9, 9);
  corner("CatalogTopRight_Inner", 0, 9);
  auto all = [](double, double) { return true; };
  Piece(out, "CatalogTop_Inner", all, [](double, double y) { return y < 1; });
  corner("CatalogBottomLeft_Inner", 9, 0);
  corner("CatalogBottomRight_Inner", 0, 0);
  Piece(out, "CatalogBottom_Inner", all, [](double, double y) { return y > 8; });
  Piece(out, "CatalogLeft_Inner", all, [](double x, double) { return x < 1; });
  Piece(out, "CatalogRight_Inner", all, [](double x, double) { return x > 8; });
  // Concave corners: the group fills the piece except the corner pixel, where the outlines of
  // the two neighbouring cells meet.
  auto bend = [&](const char* name, int px, int py) {
    Piece(out, name, all, [=](double x, double y) { return static_cast<int>(x) == px && static_cast<int>(y) == py; });
  };
  bend("CatalogTopLeft_Outer", 0, 0);
  bend("CatalogTopRight_Outer", 8, 0);
  bend("CatalogBottomLeft_Outer", 0, 8);
  bend("CatalogBottomRight_Outer", 8, 8);

  // Shadows: darker next to the picture, fading outwards; the corners fade in along the edge.
  const int nearSide[2] = {30, 60};              // left and top: outermost first
  const int farSide[4] = {100, 70, 40, 15};      // right and bottom: next to the picture first
  Shadow(out, "CatalogShadow_TopLeft", 5, 2, [&](int x, int y) { return nearSide[y] * (x + 1) / 6; });
  Shadow(out, "CatalogShadow_LeftTop", 2, 4, [&](int x, int y) { return nearSide[x] * (y + 1) / 5; });
  Shadow(out, "CatalogShadow_Top", 1, 2, [&](int, int y) { return nearSide[y]; });
  Shadow(out, "CatalogShadow_Left", 2, 1, [&](int x, int) { return nearSide[x]; });
  Shadow(out, "CatalogShadow_TopRight", 5, 2, [&](int x, int y) { return nearSide[y] * (5 - x) / 6; });
  Shadow(out, "CatalogShadow_RightTop", 4, 4, [&](int x, int y) { return farSide[x] * (y + 1) / 5; });
  Shadow(out, "CatalogShadow_Right", 4, 1, [&](int x, int) { return farSide[x]; });
  Shadow(out, "CatalogShadow_RightBottom", 4, 2, [&](int x, int) { return farSide[x]; });
  Shadow(out, "CatalogShadow_BottomRight", 6, 4, [&](int x, int y) { return farSide[y] * (6 - x) / 6; });
  Shadow(out, "CatalogShadow_Bottom", 1, 4, [&](int, int y) { return farSide[y]; });
  Shadow(out, "CatalogShadow_LeftBottom", 2, 2, [&](int x, int) { return nearSide[x]; });
  Shadow(out, "CatalogShadow_BottomLeft", 6, 4, [&](int x, int y) { return farSide[y] * (x + 1) / 7; });

  for (NamedArtPicture& icon : CatalogGridIconArt()) out.push_back(std::move(icon));
  return out;
}

std::vector<NamedArtPicture> CatalogGridIconArt() {
  using namespace art_shapes;
  std::vector<NamedArtPicture> out;
  out.push_back({"CatalogDisabled", Icon([](ArtPicture& p) {
                   Fill(p, Circle(8, 8, 7.5), 200, 30, 30);
                   Fill(p, Rect(3.5, 6.5, 12.5, 9.5), 255, 255, 255);
                 })});
  auto box = [](ArtPicture& p) {
    Fill(p, Rect(1.5, 1.5, 14.5, 14.5), 90, 90, 110);
    Fill(p, Rect(2.5, 2.5, 13.5, 13.5), 250, 250, 250);
    Fill(p, Rect(4.5, 7, 11.5, 9), 40, 40, 60);
  };
  out.push_back({"TreeButtonExpand", Icon([&](ArtPicture& p) {
                   box(p);
                   Fill(p, Rect(7, 4.5, 9, 11.5), 40, 40, 60);
                 })});
  out.push_back({"TreeButtonCollapse", Icon(box)});
  return out;
}
