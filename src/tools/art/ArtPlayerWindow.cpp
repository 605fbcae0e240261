// The pictures of the software player window, drawn with integer coverage (4 x 4 sub-samples a
// pixel), so that every run gives the same pixels:
//   PREV, PAUSE, PLAY, NEXT, CATALOG, MUSIC, SPEAKERBLUE, ABORT, INFOBLUE
//                       16 x 16    the toolbar's icons, in the toolbar's image order (MUSIC and
//                                  SPEAKERBLUE are the editor's pictures of those names).
//   GERMANPLAYERLOGOPNG, INTLPLAYERLOGOPNG
//                       88 x 24    the player logo at the toolbar's right end: a rounded badge
//                                  with a play mark and three bars (black-red-gold bars for the
//                                  German one, blue for the international one).
#include "ArtEditorIcons.h"
#include "ArtPanel.h"
#include "ArtShapes.h"

#include <functional>

namespace {

using namespace art_shapes;

constexpr uint8_t kDark[3] = {40, 56, 80};
constexpr uint8_t kBlue[3] = {40, 110, 200};

ArtPicture Logo(bool German) {
  ArtPicture p = Blank(88, 24);
  Fill(p, [](double X, double Y) {
    const double cx = X < 12 ? 12 : (X > 76 ? 76 : X);
    return (X - cx) * (X - cx) + (Y - 12) * (Y - 12) <= 11.5 * 11.5;
  }, 30, 38, 52);
  Fill(p, Triangle(7, 6, 7, 18, 18, 12), 240, 240, 240);
  const uint8_t german[3][3] = {{20, 20, 20}, {210, 30, 30}, {250, 200, 30}};
  for (int i = 0; i < 3; ++i) {
    const uint8_t* c = German ? german[i] : kBlue;
    Fill(p, Rect(26, 5 + i * 5.5, 74 - i * 10, 8.5 + i * 5.5), c[0], c[1], c[2]);
  }
  return p;
}

}  // namespace

std::vector<NamedArtPicture> PlayerWindowArt() {
  std::vector<NamedArtPicture> out;
  out.push_back({"PREV", Icon([](ArtPicture& p) {
                   Fill(p, Rect(2, 3, 4.5, 13), kDark[0], kDark[1], kDark[2]);
                   Fill(p, Triangle(14, 3, 14, 13, 5, 8), kDark[0], kDark[1], kDark[2]);
                 })});
  out.push_back({"PAUSE", Icon([](ArtPicture& p) {
                   Fill(p, Rect(4, 3, 7, 13), kDark[0], kDark[1], kDark[2]);
                   Fill(p, Rect(9, 3, 12, 13), kDark[0], kDark[1], kDark[2]);
                 })});
  out.push_back({"PLAY", Icon([](ArtPicture& p) { Fill(p, Triangle(4, 2, 4, 14, 13, 8), 30, 140, 60); })});
  out.push_back({"NEXT", Icon([](ArtPicture& p) {
                   Fill(p, Triangle(2, 3, 2, 13, 11, 8), kDark[0], kDark[1], kDark[2]);
                   Fill(p, Rect(11.5, 3, 14, 13), kDark[0], kDark[1], kDark[2]);
                 })});
  out.push_back({"CATALOG", Icon([](ArtPicture& p) {
                   for (int r = 0; r < 3; ++r)
                     for (int c = 0; c < 3; ++c) Fill(p, Rect(1.5 + c * 4.5, 1.5 + r * 4.5, 5 + c * 4.5, 5 + r * 4.5), 60, 150, 80);
                 })});
  // MUSIC and SPEAKERBLUE are the editor's pictures of those names: the program keeps one
  // picture under a name, whichever library registers it last.
  for (NamedArtPicture& shared : EditorIconArt())
    if (shared.Name == "MUSIC" || shared.Name == "SPEAKERBLUE") out.push_back(std::move(shared));
  out.push_back({"ABORT", Icon([](ArtPicture& p) {
                   Fill(p, Circle(8, 8, 7), 200, 40, 40);
                   Fill(p, Line(5, 5, 11, 11, 1.1), 255, 255, 255);
                   Fill(p, Line(11, 5, 5, 11, 1.1), 255, 255, 255);
                 })});
  out.push_back({"INFOBLUE", Icon([](ArtPicture& p) {
                   Fill(p, Circle(8, 8, 7), kBlue[0], kBlue[1], kBlue[2]);
                   Fill(p, Circle(8, 4.5, 1.2), 255, 255, 255);
                   Fill(p, Rect(7, 6.8, 9, 12.5), 255, 255, 255);
                 })});
  out.push_back({"GERMANPLAYERLOGOPNG", Logo(true)});
  out.push_back({"INTLPLAYERLOGOPNG", Logo(false)});
  return out;
}
