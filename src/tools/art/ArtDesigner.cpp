// The pictures of the layout designer, drawn with integer coverage (4 x 4 sub-samples a pixel),
// so that every run gives the same pixels:
//   Smooth, Edge, Hermite     13 x 13  a key point of a path: a disc, a square, a diamond; grey
//                                      when plain, with "Selected" yellow, with "Focused" red.
//   RotationGrip              13 x 13  a green disc with a white turning arrow.
//   MoveRectEditorLock        11 x 13  a padlock (the key takes its size from another key).
//   PATHMINUS ... ROTATEFREE  16 x 16  the popup menu's pictures, in the menu's image order.
//   ZOOMINLIGHT ... PREVIEWNEXTDOUBLE
//                             24 x 24  the preview view's toolbar pictures that no other part
//                                      draws: zoom in, out and to the window (a magnifier with a
//                                      light glass), the raster, the menu of further commands, and
//                                      pause, stop, previous/next frame, previous/next object.
//   EditorModePanning, EditorModeMoving
//                             24 x 24  the view's mode hint: a camera between two arrows, and a
//                                      picture moving along a path; light colours, as they show on
//                                      the grey hint panel.
#include "ArtDesigner.h"
#include "ArtShapes.h"

#include <cmath>
#include <functional>

namespace {

using namespace art_shapes;

Cover Diamond(double Cx, double Cy, double Rad) {
  return [=](double X, double Y) { return std::fabs(X - Cx) + std::fabs(Y - Cy) <= Rad; };
}
// An arc of a ring from angle A0 to A1 (degrees, clockwise from the top).
Cover Arc(double Cx, double Cy, double Outer, double Inner, double A0, double A1) {
  return [=](double X, double Y) {
    const double d = (X - Cx) * (X - Cx) + (Y - Cy) * (Y - Cy);
    if (d > Outer * Outer || d < Inner * Inner) return false;
    double a = std::atan2(X - Cx, Cy - Y) * 180 / 3.14159265358979323846;
    if (a < 0) a += 360;
    return A0 <= A1 ? (a >= A0 && a <= A1) : (a >= A0 || a <= A1);
  };
}

constexpr uint8_t kBlack[3] = {0, 0, 0};
constexpr uint8_t kWhite[3] = {255, 255, 255};
constexpr uint8_t kGrey[3] = {200, 200, 200};
constexpr uint8_t kYellow[3] = {255, 214, 40};
constexpr uint8_t kRed[3] = {230, 50, 40};
constexpr uint8_t kGreen[3] = {40, 170, 70};
constexpr uint8_t kDark[3] = {40, 56, 80};
constexpr uint8_t kBlue[3] = {40, 110, 200};

// A key point of shape Shape(radius) on a ring of black.
ArtPicture Point(const std::function<Cover(double)>& Shape, const uint8_t (&Colour)[3]) {
  ArtPicture p = Blank(13, 13);
  Fill(p, Shape(6.2), kBlack);
  Fill(p, Shape(4.8), Colour);
  return p;
}

// An arrow head at (X, Y) pointing in direction (Dx, Dy).
Cover Head(double X, double Y, double Dx, double Dy, double Size) {
  const double l = std::sqrt(Dx * Dx + Dy * Dy), ux = Dx / l, uy = Dy / l;
  return Triangle(X + ux * Size, Y + uy * Size, X - uy * Size * 0.8, Y + ux * Size * 0.8, X + uy * Size * 0.8,
                  Y - ux * Size * 0.8);
}

// A small path of three dots joined by a line.
void Path(ArtPicture& P) {
  Fill(P, Line(2.5, 12.5, 8, 5, 0.7), kDark);
  Fill(P, Line(8, 5, 12, 9, 0.7), kDark);
  for (auto [x, y] : {std::pair{2.5, 12.5}, {8.0, 5.0}}) Fill(P, Circle(x, y, 2), kBlue);
}

// A turning arrow from A0 to A1 (degrees clockwise from the top) about the icon's centre.
void Turn(ArtPicture& P, double A0, double A1, bool Clockwise) {
  Fill(P, Arc(8, 8, 6.2, 4.6, A0, A1), kBlue);
  const double end = (Clockwise ? A1 : A0) * 3.14159265358979323846 / 180;
  const double x = 8 + 5.4 * std::sin(end), y = 8 - 5.4 * std::cos(end);
  const double dx = std::cos(end) * (Clockwise ? 1 : -1), dy = std::sin(end) * (Clockwise ? 1 : -1);
  Fill(P, Head(x, y, dx, dy, 3.2), kBlue);
}

// A 24 x 24 picture drawn by Draw on a transparent picture.
ArtPicture Icon24(const std::function<void(ArtPicture&)>& Draw) {
  ArtPicture p = Blank(24, 24);
  Draw(p);
  return p;
}

constexpr uint8_t kGlass[3] = {225, 238, 250};
constexpr uint8_t kLightGrey[3] = {150, 160, 175};

// A magnifier: a dark rim round a light glass centred at (10, 10), the handle to the bottom right.
void Magnifier(ArtPicture& P) {
  Fill(P, Line(15, 15, 21, 21, 2.0), kDark);
  Fill(P, Circle(10, 10, 8), kDark);
  Fill(P, Circle(10, 10, 6.2), kGlass);
}

// A play-style triangle with its point at Tip and its back at Back (both at height 12).
Cover Arrow24(double Back, double Tip) { return Triangle(Back, 5, Back, 19, Tip, 12); }

}  // namespace

std::vector<NamedArtPicture> DesignerArt() {
  std::vector<NamedArtPicture> art;
  const std::pair<const char*, std::function<Cover(double)>> shapes[] = {
      {"Smooth", [](double R) { return Circle(6.5, 6.5, R); }},
      {"Edge", [](double R) { return Rect(6.5 - R * 0.85, 6.5 - R * 0.85, 6.5 + R * 0.85, 6.5 + R * 0.85); }},
      {"Hermite", [](double R) { return Diamond(6.5, 6.5, R * 1.1); }},
  };
  for (const auto& [name, shape] : shapes) {
    art.push_back({name, Point(shape, kGrey)});
    art.push_back({std::string(name) + "Selected", Point(shape, kYellow)});
    art.push_back({std::string(name) + "Focused", Point(shape, kRed)});
  }
  ArtPicture rotation = Blank(13, 13);
  Fill(rotation, Circle(6.5, 6.5, 6.3), kBlack);
  Fill(rotation, Circle(6.5, 6.5, 5.3), kGreen);
  Fill(rotation, Arc(6.5, 6.5, 4.0, 2.6, 300, 200), kWhite);
  Fill(rotation, Head(3.4, 4.4, 0.5, -1, 2.2), kWhite);
  art.push_back({"RotationGrip", rotation});
  ArtPicture lock = Blank(11, 13);
  Fill(lock, Arc(5.5, 5, 4.2, 2.6, 270, 90), kBlack);
  Fill(lock, Rect(0.5, 5, 10.5, 12.5), kBlack);
  Fill(lock, Rect(1.5, 6, 9.5, 11.5), kYellow);
  Fill(lock, Rect(5, 7.5, 6, 10), kBlack);
  art.push_back({"MoveRectEditorLock", lock});

  art.push_back({"PATHMINUS", Icon([](ArtPicture& P) {
                   Path(P);
                   Fill(P, Rect(9, 11.5, 15.5, 14), kRed);
                 })});
  art.push_back({"PATHPLUS", Icon([](ArtPicture& P) {
                   Path(P);
                   Fill(P, Rect(9, 11.5, 15.5, 14), kGreen);
                   Fill(P, Rect(11, 9.5, 13.5, 16), kGreen);
                 })});
  art.push_back({"DOTCURVE", Icon([](ArtPicture& P) {
                   Fill(P, Arc(8, 14, 9, 7.6, 300, 60), kDark);
                   Fill(P, Circle(8, 5.7, 2.5), kBlue);
                 })});
  art.push_back({"DOTEDGE", Icon([](ArtPicture& P) {
                   Fill(P, Line(1.5, 14, 8, 4, 0.7), kDark);
                   Fill(P, Line(8, 4, 14.5, 14, 0.7), kDark);
                   Fill(P, Rect(6, 2, 10, 6), kBlue);
                 })});
  art.push_back({"LOCK", Icon([](ArtPicture& P) {
                   Fill(P, Arc(8, 6.5, 4.5, 3, 270, 90), kDark);
                   Fill(P, Rect(2.5, 6.5, 13.5, 15), kDark);
                   Fill(P, Rect(3.5, 7.5, 12.5, 14), kYellow);
                 })});
  art.push_back({"SELECTIONRECT", Icon([](ArtPicture& P) {
                   for (int i = 0; i < 4; ++i) {
                     const double a = 1 + i * 3.5;
                     Fill(P, Rect(a, 1, a + 2, 2), kDark);
                     Fill(P, Rect(a, 14, a + 2, 15), kDark);
                     Fill(P, Rect(1, a, 2, a + 2), kDark);
                     Fill(P, Rect(14, a, 15, a + 2), kDark);
                   }
                 })});
  art.push_back({"EXPANDHORZ", Icon([](ArtPicture& P) {
                   Fill(P, Rect(4, 7, 12, 9), kDark);
                   Fill(P, Head(3, 8, -1, 0, 3.5), kDark);
                   Fill(P, Head(13, 8, 1, 0, 3.5), kDark);
                 })});
  art.push_back({"XY", Icon([](ArtPicture& P) {
                   Fill(P, Line(1.5, 2, 6.5, 9, 0.8), kDark);
                   Fill(P, Line(6.5, 2, 1.5, 9, 0.8), kDark);
                   Fill(P, Line(9.5, 7, 12, 10.5, 0.8), kBlue);
                   Fill(P, Line(14.5, 7, 10.5, 15, 0.8), kBlue);
                 })});
  art.push_back({"ALLMARKS", Icon([](ArtPicture& P) {
                   Fill(P, Line(2.5, 12, 8, 4, 0.6), kDark);
                   Fill(P, Line(8, 4, 13.5, 12, 0.6), kDark);
                   for (auto [x, y] : {std::pair{2.5, 12.0}, {8.0, 4.0}, {13.5, 12.0}}) Fill(P, Circle(x, y, 2.2), kYellow);
                 })});
  art.push_back({"FLIPHORIZONTAL", Icon([](ArtPicture& P) {
                   Fill(P, Rect(7.5, 1, 8.5, 15), kDark);
                   Fill(P, Triangle(6.5, 3, 6.5, 13, 1, 13), kBlue);
                   Fill(P, Triangle(9.5, 3, 9.5, 13, 15, 13), kGrey);
                 })});
  art.push_back({"FLIPVERTICAL", Icon([](ArtPicture& P) {
                   Fill(P, Rect(1, 7.5, 15, 8.5), kDark);
                   Fill(P, Triangle(3, 6.5, 13, 6.5, 13, 1), kBlue);
                   Fill(P, Triangle(3, 9.5, 13, 9.5, 13, 15), kGrey);
                 })});
  art.push_back({"ROTATE90P", Icon([](ArtPicture& P) { Turn(P, 0, 90, true); })});
  art.push_back({"ROTATE90M", Icon([](ArtPicture& P) { Turn(P, 270, 360, false); })});
  art.push_back({"ROTATE180", Icon([](ArtPicture& P) { Turn(P, 0, 180, true); })});
  art.push_back({"ROTATEFREE", Icon([](ArtPicture& P) {
                   Turn(P, 0, 130, true);
                   Fill(P, Circle(8, 8, 1.6), kRed);
                 })});

  // ---- the preview view's toolbar
  art.push_back({"ZOOMINLIGHT", Icon24([](ArtPicture& P) {
                   Magnifier(P);
                   Fill(P, Rect(6, 9, 14, 11), kBlue);
                   Fill(P, Rect(9, 6, 11, 14), kBlue);
                 })});
  art.push_back({"ZOOMOUTLIGHT", Icon24([](ArtPicture& P) {
                   Magnifier(P);
                   Fill(P, Rect(6, 9, 14, 11), kBlue);
                 })});
  art.push_back({"ZOOMIDENTLIGHT", Icon24([](ArtPicture& P) {
                   Magnifier(P);
                   // A window frame inside the glass: fit to the window.
                   Fill(P, Rect(6, 7, 14, 13), kBlue);
                   Fill(P, Rect(7, 8, 13, 12), kGlass);
                 })});
  art.push_back({"RASTER", Icon24([](ArtPicture& P) {
                   Fill(P, Rect(2, 2, 22, 22), kWhite);
                   for (double a : {2.0, 7.0, 17.0, 21.0}) {
                     Fill(P, Rect(a, 2, a + 1, 22), kLightGrey);
                     Fill(P, Rect(2, a, 22, a + 1), kLightGrey);
                   }
                   // The centre lines stand out, as the raster draws them.
                   Fill(P, Rect(11.5, 2, 12.5, 22), kDark);
                   Fill(P, Rect(2, 11.5, 22, 12.5), kDark);
                 })});
  art.push_back({"MENU", Icon24([](ArtPicture& P) {
                   for (double y : {5.0, 10.5, 16.0}) Fill(P, Rect(3, y, 15, y + 2.5), kDark);
                   Fill(P, Triangle(16.5, 10, 22.5, 10, 19.5, 14), kDark);
                 })});
  art.push_back({"PREVIEWPAUSE", Icon24([](ArtPicture& P) {
                   Fill(P, Rect(6, 5, 10, 19), kBlue);
                   Fill(P, Rect(14, 5, 18, 19), kBlue);
                 })});
  art.push_back({"PREVIEWSTOP", Icon24([](ArtPicture& P) { Fill(P, Rect(6, 6, 18, 18), kBlue); })});
  art.push_back({"PREVIEWBACK", Icon24([](ArtPicture& P) {
                   Fill(P, Rect(5, 5, 8, 19), kBlue);
                   Fill(P, Arrow24(19, 8.5), kBlue);
                 })});
  art.push_back({"PREVIEWBACKDOUBLE", Icon24([](ArtPicture& P) {
                   Fill(P, Arrow24(12.5, 3), kBlue);
                   Fill(P, Arrow24(21.5, 12), kBlue);
                 })});
  art.push_back({"PREVIEWNEXT", Icon24([](ArtPicture& P) {
                   Fill(P, Arrow24(5, 15.5), kBlue);
                   Fill(P, Rect(16, 5, 19, 19), kBlue);
                 })});
  art.push_back({"PREVIEWNEXTDOUBLE", Icon24([](ArtPicture& P) {
                   Fill(P, Arrow24(2.5, 12), kBlue);
                   Fill(P, Arrow24(11.5, 21), kBlue);
                 })});

  // ---- the mode hint
  art.push_back({"EditorModePanning", Icon24([](ArtPicture& P) {
                   Fill(P, Rect(5.5, 6, 18.5, 19), kWhite);
                   Fill(P, Rect(8.5, 3, 14.5, 6), kWhite);
                   Fill(P, Circle(12, 12.5, 4.5), kDark);
                   Fill(P, Circle(12, 12.5, 2.4), kGlass);
                   Fill(P, Triangle(0, 12.5, 4.8, 6.5, 4.8, 18.5), kYellow);
                   Fill(P, Triangle(24, 12.5, 19.2, 6.5, 19.2, 18.5), kYellow);
                 })});
  art.push_back({"EditorModeMoving", Icon24([](ArtPicture& P) {
                   Fill(P, Line(8, 15, 11, 8, 1.1), kYellow);
                   Fill(P, Line(11, 8, 16, 12, 1.1), kYellow);
                   Fill(P, Line(16, 12, 20, 4.5, 1.1), kYellow);
                   Fill(P, Head(20, 4.5, 0.5, -0.85, 4), kYellow);
                   for (auto [x, y] : {std::pair{11.0, 8.0}, {16.0, 12.0}}) Fill(P, Circle(x, y, 2.2), kWhite);
                   Fill(P, Rect(0.5, 13, 12, 23), kWhite);
                   Fill(P, Rect(2, 14.5, 10.5, 21.5), kBlue);
                 })});
  return art;
}
