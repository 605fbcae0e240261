// The pictures drawn twice as fine for scaled screens: every picture of the main window, every
// editor, catalog and designer picture and the catalog grid's icons come with their "@2x"
// version, twice as large and the same drawing (taken down to the plain size, it matches the
// plain picture).
#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <span>
#include <string>

#include "catalog/CatalogUnit.h"
#include "core/Module.h"
#include "platform/ResourceStore.h"
#include "shell/OptionPages.h"
#include "streams/pictures/ImageList.h"

void qb_resources_qb_editor_RCDATA();
void qb_resources_qb_designbase_RCDATA();

namespace qb::shell {
namespace fine_pictures_test {

QImage ResourceImage(const std::string& Name) {
  std::span<const unsigned char> data;
  QImage image;
  if (platform::ResourceStore::Instance().Find(HInstance(), platform::RT_RCDATA, Name, data))
    image.loadFromData(data.data(), static_cast<int>(data.size()), "PNG");
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The mean difference per channel between Plain and Fine taken down by averaging 2 x 2 pixels.
double MeanDifference(const QImage& Plain, const QImage& Fine) {
  int64_t sum = 0;
  for (int y = 0; y < Plain.height(); ++y)
    for (int x = 0; x < Plain.width(); ++x) {
      const QRgb p = Plain.pixel(x, y);
      const QRgb f[4] = {Fine.pixel(2 * x, 2 * y), Fine.pixel(2 * x + 1, 2 * y), Fine.pixel(2 * x, 2 * y + 1),
                         Fine.pixel(2 * x + 1, 2 * y + 1)};
      for (int shift : {0, 8, 16, 24}) {
        int average = 0;
        for (QRgb c : f) average += int((c >> shift) & 0xFF);
        sum += std::abs(int((p >> shift) & 0xFF) - (average + 2) / 4);
      }
    }
  return double(sum) / (4.0 * Plain.width() * Plain.height());
}

TEST(FinePictures, EachPictureOfTheWindowTheEditorTheCatalogAndTheDesignerComesTwiceAsLargeWithTheSameDrawing) {
  RegisterShellPictures();
  qb_resources_qb_editor_RCDATA();
  RegisterCatalogResources();
  qb_resources_qb_designbase_RCDATA();
  const char* names[] = {
      // the main window's
      "bgleft", "bgrepeat", "bglogoright", "bgappcompany", "bgapptitlegerman", "bgapptitleintl", "bgmenutop",
      "bgmenurepeat", "KelvGlassEXCHANGE", "KelvGlassTOOLS", "KelvGlassQUESTIONMARK", "KelvGlassINFOGREEN",
      "menuimage1", "menuimage2", "menuimage3", "menuimage4", "menuimage5",
      // the editor's
      "PAGE", "FOLDER", "FOLDERPICTURE", "FOLDERPLUS", "DISC", "SAVEAS", "PLUS", "TRASHBIN", "SPEAKERBLUE", "MUSIC",
      "TOOLS", "123", "EVENTLIST", "ARROWUPWARDS", "ARROWDOWN", "EXCHANGE", "BOOKOPEN", "EYE",
      // the catalog's (object classes, features, search, the player's catalog window)
      "TPictureSlideShowObjectGlyph", "TExtPicSlideShowObjectGlyph", "TExtPicSlideShowObjectComponentGlyph",
      "TPicSlideShowObjectGlyph", "TPicTextSoundCompositeSlideShowObjectGlyph", "TMergeSlideShowObjectGlyph",
      "TTextSlideShowObjectGlyph", "TSoundSlideShowObjectGlyph", "TBackgroundMusicSlideShowObjectGlyph",
      "TSimpleVideoSlideShowObjectGlyph", "TParticleSlideShowObjectGlyph", "TParallelSlideShowObjectGlyph",
      "TDummySlideShowObjectGlyph", "TIMELINEVIDEO", "TRANSITION", "TEXTFX", "TEXT", "SOUND", "ANIMATEDALPHA",
      "BITMAPFX", "FXBRUSH", "PATH", "CAMERA", "VT_CHECKIMAGE", "PAGESTWO", "CHECKGREEN", "PLAYAT", "MAIL",
      "ARROWTOPRIGHT", "SCREEN", "BINOCULARS",
      // the catalog grid's icons
      "CatalogDisabled", "TreeButtonExpand", "TreeButtonCollapse",
      // the designer's (key points, grips, menu, the preview view's toolbar and mode)
      "Smooth", "SmoothSelected", "SmoothFocused", "Edge", "EdgeSelected", "EdgeFocused", "Hermite", "HermiteSelected",
      "HermiteFocused", "RotationGrip", "MoveRectEditorLock", "PATHMINUS", "PATHPLUS", "DOTCURVE", "DOTEDGE", "LOCK",
      "SELECTIONRECT", "EXPANDHORZ", "XY", "ALLMARKS", "FLIPHORIZONTAL", "FLIPVERTICAL", "ROTATE90P", "ROTATE90M",
      "ROTATE180", "ROTATEFREE", "ZOOMINLIGHT", "ZOOMOUTLIGHT", "ZOOMIDENTLIGHT", "RASTER", "MENU", "PREVIEWPAUSE",
      "PREVIEWSTOP", "PREVIEWBACK", "PREVIEWBACKDOUBLE", "PREVIEWNEXT", "PREVIEWNEXTDOUBLE", "EditorModePanning",
      "EditorModeMoving"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const QImage plain = ResourceImage(name), fine = ResourceImage(std::string(name) + FinePictureSuffix);
    ASSERT_FALSE(plain.isNull());
    ASSERT_FALSE(fine.isNull()) << "no picture twice as fine";
    EXPECT_EQ(fine.size(), plain.size() * 2);
    if (fine.size() != plain.size() * 2) continue;
    // Edges drawn at twice the resolution differ by a little: the drawing itself must not.
    EXPECT_LT(MeanDifference(plain, fine), 4.0);
  }
}

}  // namespace fine_pictures_test
}  // namespace qb::shell
