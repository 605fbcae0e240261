// The pictures of the object trees and the search, 16 x 16 each, drawn with integer coverage:
//   <class>Glyph      one icon per slideshow object class: a coloured tile with the kind's sign
//   feature icons     TIMELINEVIDEO, TRANSITION, TEXTFX, TEXT, SOUND, ANIMATEDALPHA, BITMAPFX,
//                     FXBRUSH, PATH, CAMERA
//   VT_CHECKIMAGE     a green tick on white (its bottom-left pixel is the white made transparent)
//   PAGE, PAGESTWO    a sheet of paper (the editor's) and two sheets; CHECKGREEN a green tick
//   PLAYAT, EYE, MAIL, ARROWTOPRIGHT, SCREEN, BINOCULARS, EXCHANGE   the player catalog window's
//                     commands (play from here, preview, e-mail, open in application, wallpaper,
//                     search, and the exchange arrows); PAGE, EYE and EXCHANGE are the editor's
//                     pictures of those names
#include <string>

#include "ArtShapes.h"
#include "ArtCatalog.h"
#include "ArtEditorIcons.h"

namespace {

using namespace art_shapes;

void Tile(ArtPicture& P, uint8_t R, uint8_t G, uint8_t B) {
  Fill(P, Rect(1, 1, 15, 15), 60, 60, 60);
  Fill(P, Rect(2, 2, 14, 14), R, G, B);
}
void Tick(ArtPicture& P, uint8_t R, uint8_t G, uint8_t B) {
  Fill(P, Line(3, 8.5, 6.5, 12, 1.4), R, G, B);
  Fill(P, Line(6.5, 12, 13, 4, 1.4), R, G, B);
}
void Note(ArtPicture& P) {
  Fill(P, Circle(6, 11.5, 2.2), 20, 20, 20);
  Fill(P, Rect(7.4, 3, 8.6, 11.5), 20, 20, 20);
  Fill(P, Line(8, 3.5, 11.5, 5.5, 0.9), 20, 20, 20);
}
void LetterT(ArtPicture& P, uint8_t R, uint8_t G, uint8_t B) {
  Fill(P, Rect(4, 3.5, 12, 5.5), R, G, B);
  Fill(P, Rect(7, 3.5, 9, 13), R, G, B);
}
void Film(ArtPicture& P) {
  Fill(P, Rect(2, 3, 14, 13), 30, 30, 30);
  for (int i = 0; i < 4; ++i) {
    Fill(P, Rect(3 + i * 3, 3.7, 4.5 + i * 3, 4.9), 230, 230, 230);
    Fill(P, Rect(3 + i * 3, 11.1, 4.5 + i * 3, 12.3), 230, 230, 230);
  }
  Fill(P, Rect(4, 6, 12, 10), 120, 170, 230);
}
void Mountains(ArtPicture& P) {
  Fill(P, Rect(2, 3, 14, 13), 150, 200, 240);
  Fill(P, Circle(11, 6, 1.6), 250, 210, 40);
  Fill(P, Triangle(2, 13, 7, 6, 12, 13), 60, 140, 60);
  Fill(P, Triangle(7, 13, 11, 8, 14, 13), 40, 110, 45);
}
void Sheet(ArtPicture& P, double Dx, double Dy) {
  Fill(P, Rect(3 + Dx, 1 + Dy, 11 + Dx, 13 + Dy), 90, 90, 90);
  Fill(P, Rect(4 + Dx, 2 + Dy, 10 + Dx, 12 + Dy), 255, 255, 255);
  for (int i = 0; i < 3; ++i) Fill(P, Rect(5 + Dx, 4 + i * 2.5 + Dy, 9 + Dx, 4.8 + i * 2.5 + Dy), 120, 140, 190);
}

}  // namespace

std::vector<NamedArtPicture> CatalogArt() {
  std::vector<NamedArtPicture> r;
  auto add = [&r](const char* Name, const std::function<void(ArtPicture&)>& Draw) {
    r.push_back(NamedArtPicture{Name, Icon(Draw)});
  };
  // ---- class icons
  add("TPictureSlideShowObjectGlyph", [](ArtPicture& p) { Mountains(p); });
  add("TExtPicSlideShowObjectGlyph", [](ArtPicture& p) {
    Mountains(p);
    Fill(p, Rect(10, 10, 15, 15), 240, 120, 30);
  });
  add("TExtPicSlideShowObjectComponentGlyph", [](ArtPicture& p) {
    Mountains(p);
    Fill(p, Rect(10, 10, 15, 15), 120, 60, 200);
  });
  add("TPicSlideShowObjectGlyph", [](ArtPicture& p) { Mountains(p); });
  add("TPicTextSoundCompositeSlideShowObjectGlyph", [](ArtPicture& p) {
    Mountains(p);
    LetterT(p, 200, 30, 30);
  });
  add("TMergeSlideShowObjectGlyph", [](ArtPicture& p) {
    Tile(p, 210, 190, 240);
    Fill(p, Rect(3, 3, 9, 9), 90, 60, 170);
    Fill(p, Rect(7, 7, 13, 13), 200, 110, 220);
  });
  add("TTextSlideShowObjectGlyph", [](ArtPicture& p) {
    Tile(p, 255, 250, 220);
    LetterT(p, 30, 30, 120);
  });
  add("TSoundSlideShowObjectGlyph", [](ArtPicture& p) {
    Tile(p, 250, 230, 170);
    Note(p);
  });
  add("TBackgroundMusicSlideShowObjectGlyph", [](ArtPicture& p) {
    Tile(p, 200, 230, 250);
    Note(p);
  });
  add("TSimpleVideoSlideShowObjectGlyph", [](ArtPicture& p) { Film(p); });
  add("TParticleSlideShowObjectGlyph", [](ArtPicture& p) {
    Tile(p, 30, 30, 70);
    for (int i = 0; i < 6; ++i) Fill(p, Circle(4 + (i * 5) % 9, 4 + (i * 7) % 9, 1.2), 255, 230, 120);
  });
  add("TParallelSlideShowObjectGlyph", [](ArtPicture& p) {
    Fill(p, Rect(2, 2, 14, 14), 80, 80, 80);
    Fill(p, Rect(3, 3, 13, 13), 250, 220, 120);
    Fill(p, Rect(3, 3, 13, 5.5), 200, 150, 40);
  });
  add("TDummySlideShowObjectGlyph", [](ArtPicture& p) {
    Tile(p, 230, 230, 230);
    Fill(p, Line(4, 4, 12, 12, 1), 150, 150, 150);
    Fill(p, Line(12, 4, 4, 12, 1), 150, 150, 150);
  });
  // ---- feature icons
  add("TIMELINEVIDEO", [](ArtPicture& p) { Film(p); });
  add("TRANSITION", [](ArtPicture& p) {
    Fill(p, Rect(1, 3, 9, 13), 70, 120, 200);
    Fill(p, Rect(7, 3, 15, 13), 230, 140, 40);
    Fill(p, Triangle(6, 5, 10, 8, 6, 11), 255, 255, 255);
  });
  add("TEXTFX", [](ArtPicture& p) {
    LetterT(p, 200, 40, 160);
    Fill(p, Circle(13, 3, 1.3), 250, 200, 0);
    Fill(p, Circle(3, 12, 1.0), 250, 200, 0);
  });
  add("TEXT", [](ArtPicture& p) { LetterT(p, 30, 30, 120); });
  add("SOUND", [](ArtPicture& p) { Note(p); });
  add("ANIMATEDALPHA", [](ArtPicture& p) {
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        if ((x + y) % 2 == 0) Fill(p, Rect(2 + x * 3, 2 + y * 3, 5 + x * 3, 5 + y * 3), 170, 170, 170);
    Fill(p, Circle(8, 8, 4), 60, 140, 220);
  });
  add("BITMAPFX", [](ArtPicture& p) {
    Mountains(p);
    Fill(p, Line(9, 14, 14, 9, 1.1), 150, 60, 20);
    Fill(p, Circle(14, 9, 1.5), 255, 240, 90);
  });
  add("FXBRUSH", [](ArtPicture& p) {
    Fill(p, Line(3, 13, 10, 6, 1.2), 150, 100, 40);
    Fill(p, Triangle(9, 4, 13, 3, 12, 7), 220, 50, 50);
  });
  add("PATH", [](ArtPicture& p) {
    Fill(p, Line(2, 13, 6, 5, 0.8), 40, 90, 200);
    Fill(p, Line(6, 5, 11, 11, 0.8), 40, 90, 200);
    Fill(p, Line(11, 11, 14, 3, 0.8), 40, 90, 200);
    Fill(p, Circle(14, 3, 1.5), 200, 40, 40);
  });
  add("CAMERA", [](ArtPicture& p) {
    Fill(p, Rect(2, 5, 14, 13), 50, 50, 50);
    Fill(p, Rect(5, 3, 9, 5), 50, 50, 50);
    Fill(p, Circle(8, 9, 2.8), 200, 220, 240);
    Fill(p, Circle(8, 9, 1.4), 40, 60, 90);
  });
  // ---- the check image and the search results' tool bar
  add("VT_CHECKIMAGE", [](ArtPicture& p) {
    Fill(p, Rect(0, 0, 16, 16), 255, 255, 255);
    Tick(p, 30, 150, 40);
  });
  add("PAGESTWO", [](ArtPicture& p) {
    Sheet(p, -1, -1);
    Sheet(p, 3, 3);
  });
  add("CHECKGREEN", [](ArtPicture& p) { Tick(p, 30, 160, 40); });
  // ---- the player catalog window's commands
  add("PLAYAT", [](ArtPicture& p) {
    Fill(p, Rect(1.5, 3, 3.5, 13), 60, 60, 60);
    Fill(p, Triangle(5, 2.5, 14.5, 8, 5, 13.5), 40, 150, 60);
  });
  add("MAIL", [](ArtPicture& p) {
    Fill(p, Rect(1.5, 3.5, 14.5, 12.5), 90, 90, 90);
    Fill(p, Rect(2.5, 4.5, 13.5, 11.5), 250, 240, 210);
    Fill(p, Line(2.5, 4.5, 8, 9, 0.7), 90, 90, 90);
    Fill(p, Line(8, 9, 13.5, 4.5, 0.7), 90, 90, 90);
  });
  add("ARROWTOPRIGHT", [](ArtPicture& p) {
    Fill(p, Rect(1.5, 4.5, 11.5, 14.5), 120, 120, 120);
    Fill(p, Rect(2.5, 5.5, 10.5, 13.5), 255, 255, 255);
    Fill(p, Line(5, 11, 13, 3, 1.2), 40, 110, 200);
    Fill(p, Triangle(9, 2, 14.5, 1.5, 14, 7), 40, 110, 200);
  });
  add("SCREEN", [](ArtPicture& p) {
    Fill(p, Rect(1, 2, 15, 12), 60, 60, 60);
    Fill(p, Rect(2, 3, 14, 11), 110, 170, 230);
    Fill(p, Triangle(2, 11, 7, 6, 12, 11), 60, 140, 60);
    Fill(p, Rect(6, 12, 10, 13.5), 60, 60, 60);
    Fill(p, Rect(4, 13.5, 12, 14.5), 60, 60, 60);
  });
  add("BINOCULARS", [](ArtPicture& p) {
    Fill(p, Circle(4.5, 10.5, 3.5), 40, 40, 40);
    Fill(p, Circle(11.5, 10.5, 3.5), 40, 40, 40);
    Fill(p, Rect(3, 3, 6.5, 10), 40, 40, 40);
    Fill(p, Rect(9.5, 3, 13, 10), 40, 40, 40);
    Fill(p, Rect(6.5, 6, 9.5, 9), 90, 90, 90);
    Fill(p, Circle(4.5, 10.5, 2), 120, 180, 240);
    Fill(p, Circle(11.5, 10.5, 2), 120, 180, 240);
  });
  // The pictures the catalog shares by name with the editor ("PAGE", "EYE", "EXCHANGE"): the
  // program keeps one picture under a name (resources and the named image list alike), so they
  // are the editor's drawings, whichever of the two registers last.
  for (NamedArtPicture& shared : EditorIconArt())
    if (shared.Name == "PAGE" || shared.Name == "EYE" || shared.Name == "EXCHANGE") r.push_back(std::move(shared));
  return r;
}
