// The editor's named pictures, 16 x 16, drawn with integer coverage so that every run gives the
// same pixels: the song list's toolbar (PAGE, FOLDERPICTURE, DISC, PLUS, TRASHBIN, SPEAKERBLUE,
// MUSIC, TOOLS, 123, EVENTLIST, ARROWUPWARDS, ARROWDOWN), the options dialog's drop-down
// (ARROWDOWN), the metadata view's reload (EXCHANGE) and the composing pages' buttons (BOOKOPEN,
// EYE, FOLDER, FOLDERPLUS, SAVEAS).
#include "ArtEditorIcons.h"
#include "ArtShapes.h"

#include <cmath>

namespace {

using namespace art_shapes;

// Draws the editor's icons as layered flat shapes. EditorIconArt pairs each picture's name with a
// lambda that paints on the picture Icon hands it, using helpers such as Page, Folder and Arrow
// for motifs that are reused. Shapes are Cover predicates that say whether a point is inside, and
// Fill lays one down in a single colour. The order of the Fill calls matters, because a later
// shape hides what it overlaps. Coordinates run from 0 to 16, with Y downwards.
constexpr uint8_t kDark[3] = {40, 56, 80};
constexpr uint8_t kWhite[3] = {255, 255, 255};
constexpr uint8_t kPaper[3] = {245, 245, 240};
constexpr uint8_t kGrey[3] = {150, 155, 165};
constexpr uint8_t kBlue[3] = {40, 110, 200};
constexpr uint8_t kLightBlue[3] = {120, 180, 240};
constexpr uint8_t kGreen[3] = {40, 160, 70};
constexpr uint8_t kRed[3] = {210, 50, 40};
constexpr uint8_t kYellow[3] = {240, 200, 60};
constexpr uint8_t kFolder[3] = {230, 180, 70};

// Compares squared distances, so no root is needed. Inner must not exceed Outer, or no point
// passes both tests.
Cover Ring(double Cx, double Cy, double Outer, double Inner) {
  return [=](double X, double Y) {
    const double d = (X - Cx) * (X - Cx) + (Y - Cy) * (Y - Cy);
    return d <= Outer * Outer && d >= Inner * Inner;
  };
}
// Everything covered by A but not by B.
Cover Minus(Cover A, Cover B) {
  // The lambda holds its own copies of A and B, so the result stays usable after the arguments are
  // gone.
  return [=](double X, double Y) { return A(X, Y) && !B(X, Y); };
}

void Page(ArtPicture& P) {
  Fill(P, Rect(3, 1, 13, 15), kDark);
  // Inset by 1 on each side, which leaves a frame of the dark colour one unit wide.
  Fill(P, Rect(4, 2, 12, 14), kPaper);
  Fill(P, Triangle(9, 1, 13, 1, 13, 5), kDark);
}

void Folder(ArtPicture& P) {
  Fill(P, Rect(1, 4, 7, 6), kFolder);
  // The body starts at 5 and covers the lower half of the tab, so the tab shows between 4 and 5.
  Fill(P, Rect(1, 5, 15, 14), kDark);
  Fill(P, Rect(2, 6, 14, 13), kFolder);
}

// X and Y are the centre of the note's head. The stem rises 9 units from there, and its right edge
// lies 0.2 beyond the head's radius.
void Note(ArtPicture& P, double X, double Y, const uint8_t (&C)[3]) {
  Fill(P, Circle(X, Y, 2.2), C);
  Fill(P, Rect(X + 1.2, Y - 9, X + 2.4, Y), C);
}

void Arrow(ArtPicture& P, bool Up) {
  // The head's base is at height 8 in both directions and just the tip moves. Pointing up, the
  // head takes 2 to 8 and the shaft 8 to 14; pointing down, the shaft takes 3 to 8.5 and runs half
  // a unit into the head.
  const double tip = Up ? 2 : 14, base = Up ? 8 : 8;
  Fill(P, Triangle(8, tip, 2, base, 14, base), kBlue);
  Fill(P, Rect(6, Up ? 8 : 3, 10, Up ? 14 : 8.5), kBlue);
}

// A seven-segment digit in a 4 x 7 cell at (X, Y).
void Digit(ArtPicture& P, int D, double X, double Y) {
  // Indexed by the digit, so D must be 0 to 9. The letters are the lit segments; their order is
  // free, since they share one colour. A 1 is "bc", the right-hand column alone.
  static const char* seg[10] = {"abcdef", "bc", "abged", "abgcd", "fgbc", "afgcd", "afgedc", "abc", "abcdefg", "abcdfg"};
  for (const char* s = seg[D]; *s; ++s) {
    switch (*s) {
      case 'a': Fill(P, Rect(X, Y, X + 4, Y + 1), kDark); break;
      // The upper and lower side segments overlap in the middle row, Y + 3 to Y + 4, so a column
      // has no gap even in a digit without the middle bar.
      case 'b': Fill(P, Rect(X + 3, Y, X + 4, Y + 4), kDark); break;
      case 'c': Fill(P, Rect(X + 3, Y + 3, X + 4, Y + 7), kDark); break;
      case 'd': Fill(P, Rect(X, Y + 6, X + 4, Y + 7), kDark); break;
      case 'e': Fill(P, Rect(X, Y + 3, X + 1, Y + 7), kDark); break;
      case 'f': Fill(P, Rect(X, Y, X + 1, Y + 4), kDark); break;
      case 'g': Fill(P, Rect(X, Y + 3, X + 4, Y + 4), kDark); break;
    }
  }
}

}  // namespace

std::vector<NamedArtPicture> EditorIconArt() {
  std::vector<NamedArtPicture> art;
  art.push_back({"PAGE", Icon([](ArtPicture& P) { Page(P); })});
  art.push_back({"FOLDER", Icon([](ArtPicture& P) { Folder(P); })});
  art.push_back({"FOLDERPICTURE", Icon([](ArtPicture& P) {
                   Folder(P);
                   // Stays within the folder's inner area, 2 to 14 by 6 to 13, so the dark frame
                   // remains whole.
                   Fill(P, Rect(6, 7, 13, 12), kLightBlue);
                   Fill(P, Triangle(6, 12, 9, 8.5, 12, 12), kGreen);
                 })});
  art.push_back({"FOLDERPLUS", Icon([](ArtPicture& P) {
                   Folder(P);
                   Fill(P, Rect(7, 8.5, 13, 10.5), kGreen);
                   Fill(P, Rect(9, 6.5, 11, 12.5), kGreen);
                 })});
  // Saving: a diskette, its corner cut off, with the label at the top and the metal shutter below
  // (SAVEAS is the same diskette, smaller, with a pencil).
  art.push_back({"DISC", Icon([](ArtPicture& P) {
                   // The triangle's slanted side runs along X - Y = 12, so it cuts the square from
                   // (13, 1) to (15, 3). Its other corners lie outside the square, which leaves no
                   // sliver at the edge.
                   Fill(P, Minus(Rect(1, 1, 15, 15), Triangle(12, 0, 16, 0, 16, 4)), kBlue);
                   Fill(P, Rect(4, 1, 12, 7), kWhite);
                   Fill(P, Rect(5, 3, 11, 4), kLightBlue);
                   Fill(P, Rect(4, 9, 12, 15), kGrey);
                   Fill(P, Rect(9, 10, 11, 14), kDark);
                 })});
  art.push_back({"SAVEAS", Icon([](ArtPicture& P) {
                   Fill(P, Rect(1, 1, 13, 13), kBlue);
                   Fill(P, Rect(3, 1, 11, 6), kWhite);
                   Fill(P, Rect(4, 8, 10, 13), kDark);
                   // Comes last because the pencil crosses the diskette's bottom right corner: its
                   // axis X + Y = 24 passes through (12, 12).
                   Fill(P, Line(9, 15, 15, 9, 0.9), kYellow);
                 })});
  art.push_back({"PLUS", Icon([](ArtPicture& P) {
                   Fill(P, Rect(2, 6.5, 14, 9.5), kGreen);
                   Fill(P, Rect(6.5, 2, 9.5, 14), kGreen);
                 })});
  art.push_back({"TRASHBIN", Icon([](ArtPicture& P) {
                   Fill(P, Rect(2, 3, 14, 5), kDark);
                   Fill(P, Rect(6, 1, 10, 3), kDark);
                   // This triangle and the next share the diagonal from (3, 5) to (12, 15).
                   // Together they form the bin's body, 10 wide at the top and 8 at the bottom.
                   Fill(P, Triangle(3, 5, 13, 5, 12, 15), kGrey);
                   Fill(P, Triangle(3, 5, 12, 15, 4, 15), kGrey);
                   for (double x : {5.5, 8.0, 10.5}) Fill(P, Rect(x - 0.5, 7, x + 0.5, 13), kDark);
                 })});
  art.push_back({"SPEAKERBLUE", Icon([](ArtPicture& P) {
                   Fill(P, Rect(1, 6, 5, 10), kBlue);
                   Fill(P, Triangle(4, 8, 9, 2, 9, 14), kBlue);
                   // Subtracting the full-height rectangle leaves the part of the ring to the
                   // right of 10.5, a sound wave. The outer wave reaches 9 + 6.8 = 15.8, just
                   // inside the icon.
                   Fill(P, Minus(Ring(9, 8, 4.5, 3.5), Rect(0, 0, 10.5, 16)), kDark);
                   Fill(P, Minus(Ring(9, 8, 6.8, 5.8), Rect(0, 0, 11.5, 16)), kDark);
                 })});
  art.push_back({"MUSIC", Icon([](ArtPicture& P) {
                   Note(P, 4.5, 12.5, kBlue);
                   Note(P, 11, 11, kBlue);
                   Fill(P, Line(6, 3.5, 12.4, 2, 1), kBlue);
                 })});
  art.push_back({"TOOLS", Icon([](ArtPicture& P) {
                   Fill(P, Line(3, 13, 10, 6, 1.3), kGrey);
                   // Taking a smaller disc out of the upper right of the larger one leaves an open
                   // jaw at the end of the grey handle.
                   Fill(P, Minus(Circle(11, 5, 4), Circle(12.5, 3.5, 2)), kDark);
                   Fill(P, Line(3, 3, 13, 13, 0.9), kRed);
                 })});
  art.push_back({"123", Icon([](ArtPicture& P) {
                   // Digits are 4 wide and start 5 apart, at 1, 6 and 11, which leaves gaps of one
                   // unit and ends the row at 15.
                   Digit(P, 1, 1, 4);
                   Digit(P, 2, 6, 4);
                   Digit(P, 3, 11, 4);
                 })});
  art.push_back({"EVENTLIST", Icon([](ArtPicture& P) {
                   for (double y : {2.0, 6.5, 11.0}) {
                     Fill(P, Rect(1, y, 4, y + 3), kBlue);
                     Fill(P, Rect(6, y + 1, 15, y + 2), kDark);
                   }
                 })});
  art.push_back({"ARROWUPWARDS", Icon([](ArtPicture& P) { Arrow(P, true); })});
  art.push_back({"ARROWDOWN", Icon([](ArtPicture& P) { Arrow(P, false); })});
  art.push_back({"EXCHANGE", Icon([](ArtPicture& P) {
                   Fill(P, Rect(2, 4, 11, 6), kBlue);
                   Fill(P, Triangle(10, 1.5, 14.5, 5, 10, 8.5), kBlue);
                   // The green arrow is the blue one turned by 180 degrees about (8, 8): the tip
                   // (14.5, 5) becomes (1.5, 11). Change both together to keep the symmetry.
                   Fill(P, Rect(5, 10, 14, 12), kGreen);
                   Fill(P, Triangle(6, 7.5, 1.5, 11, 6, 14.5), kGreen);
                 })});
  art.push_back({"BOOKOPEN", Icon([](ArtPicture& P) {
                   // Each page is a four-sided shape split into two triangles, and the right page
                   // mirrors the left about X = 8. The spine is drawn afterwards so that it covers
                   // the seam.
                   Fill(P, Triangle(1, 3, 8, 5, 8, 14), kPaper);
                   Fill(P, Triangle(1, 3, 8, 14, 1, 12), kPaper);
                   Fill(P, Triangle(15, 3, 8, 5, 8, 14), kPaper);
                   Fill(P, Triangle(15, 3, 8, 14, 15, 12), kPaper);
                   Fill(P, Rect(7.5, 5, 8.5, 14), kDark);
                   // The text lines sink by 0.8 towards the spine, following the slope of the
                   // pages. The comma keeps both Fill calls inside the loop.
                   for (double y : {6.0, 8.5})
                     Fill(P, Line(3, y, 6, y + 0.8, 0.4), kGrey), Fill(P, Line(10, y + 0.8, 13, y, 0.4), kGrey);
                 })});
  art.push_back({"EYE", Icon([](ArtPicture& P) {
                   // Two parabolas that meet at (0.5, 8) and (15.5, 8) and stand 4.5 above and
                   // below the centre. Further out the right side is negative, so nothing is
                   // covered.
                   const Cover lens = [](double X, double Y) {
                     const double dx = (X - 8) / 7.5, dy = (Y - 8) / 4.5;
                     return std::fabs(dy) <= 1 - dx * dx;
                   };
                   Fill(P, lens, kDark);
                   // Moving the point outwards before the test shrinks the shape: half the width
                   // falls from 7.5 to 7.5 / 1.12, about 6.7, and half the height from 4.5 to
                   // about 3.3. The dark lens shows round it as a rim.
                   Fill(P, [lens](double X, double Y) { return lens(X + (X - 8) * 0.12, Y + (Y - 8) * 0.35); }, kWhite);
                   Fill(P, Circle(8, 8, 2.8), kBlue);
                   Fill(P, Circle(8, 8, 1.2), kDark);
                 })});
  return art;
}
