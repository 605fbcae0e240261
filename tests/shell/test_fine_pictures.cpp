// The pictures drawn twice as fine for scaled screens: every picture of the main window, every
// editor, catalog and designer picture, the catalog grid's icons, the software player window's
// icons and logos and the GPU panel's icons come with their "@2x" version, twice as large and the
// same drawing (taken down to the plain size, it matches the plain picture). And a name two
// libraries embed is one picture: the program keeps one resource under a name.
#include <gtest/gtest.h>

#include <QImage>

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/CatalogUnit.h"
#include "core/Module.h"
#include "platform/ResourceStore.h"
#include "player/NavigationPanel.h"
#include "shell/OptionPages.h"
#include "streams/pictures/ImageList.h"

void qb_resources_qb_editor_RCDATA();
void qb_resources_qb_designbase_RCDATA();
void qb_resources_qb_player_ui_RCDATA();
void qb_resources_qb_player_PANEL();

namespace qb::shell {
namespace fine_pictures_test {

QImage ResourceImage(const std::string& Name, std::string_view Type = platform::RT_RCDATA) {
  std::span<const unsigned char> data;
  QImage image;
  if (platform::ResourceStore::Instance().Find(HInstance(), Type, Name, data))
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

// Plain and Fine: the fine one twice as large, and the same drawing.
void ExpectTwiceAsFine(const QImage& Plain, const QImage& Fine) {
  ASSERT_FALSE(Plain.isNull());
  ASSERT_FALSE(Fine.isNull()) << "no picture twice as fine";
  ASSERT_EQ(Fine.size(), Plain.size() * 2);
  // Edges drawn at twice the resolution differ by a little: the drawing itself must not.
  EXPECT_LT(MeanDifference(Plain, Fine), 4.0);
}

TEST(FinePictures, EachPictureOfTheWindowTheEditorTheCatalogAndTheDesignerComesTwiceAsLargeWithTheSameDrawing) {
  RegisterShellPictures();
  qb_resources_qb_editor_RCDATA();
  RegisterCatalogResources();
  qb_resources_qb_designbase_RCDATA();
  qb_resources_qb_player_ui_RCDATA();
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
      "EditorModeMoving",
      // the software player window's toolbar icons and logos
      "PREV", "PAUSE", "PLAY", "NEXT", "CATALOG", "MUSIC", "SPEAKERBLUE", "ABORT", "INFOBLUE",
      "GERMANPLAYERLOGOPNG", "INTLPLAYERLOGOPNG"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    ExpectTwiceAsFine(ResourceImage(name), ResourceImage(std::string(name) + FinePictureSuffix));
  }
  // the GPU player's navigation panel icons (resources of the panel's own)
  qb_resources_qb_player_PANEL();
  for (const char* name :
       {"PREV", "PLAY", "NEXT", "PAUSE", "SPEAKER", "CATALOGGREEN", "ABORT", "INFOGREEN", "SPEAKERDISABLED"}) {
    SCOPED_TRACE(std::string("panel ") + name);
    ExpectTwiceAsFine(ResourceImage(name, PanelResourceType),
                      ResourceImage(std::string(name) + FinePictureSuffix, PanelResourceType));
  }
}

// The art tool's groups embedded as the program's RCDATA resources (the GPU panel's pictures are
// a resource type of their own).
TEST(FinePictures, ANameThatTwoLibrariesEmbedIsOnePicture) {
  const char* groups[] = {"--masks", "--playerwindow", "--toolbox", "--shell", "--designer", "--catalog",
                          "--editoricons", "--catalog-grid"};
  char tmpl[] = "/tmp/qb_art_names_XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  const std::filesystem::path root = tmpl;
  std::map<std::string, std::vector<std::filesystem::path>> files;  // resource name -> files
  for (const char* group : groups) {
    const std::filesystem::path dir = root / (group + 2);
    std::filesystem::create_directories(dir);
    const pid_t pid = fork();
    if (pid == 0) {
      execl(QB_MAKE_ART, QB_MAKE_ART, group, dir.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << group;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::string name = entry.path().stem().string();
      for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));  // as the store compares
      files[name].push_back(entry.path());
    }
  }
  int shared = 0;
  for (const auto& [name, paths] : files) {
    if (paths.size() < 2) continue;
    ++shared;
    const QImage first = QImage(QString::fromStdString(paths[0].string()), "PNG").convertToFormat(QImage::Format_ARGB32);
    for (size_t i = 1; i < paths.size(); ++i) {
      const QImage other = QImage(QString::fromStdString(paths[i].string()), "PNG").convertToFormat(QImage::Format_ARGB32);
      EXPECT_FALSE(first.isNull()) << name;
      EXPECT_TRUE(first == other) << name << ": " << paths[0] << " and " << paths[i] << " are different pictures";
    }
  }
  EXPECT_GT(shared, 0);  // PAGE, EYE, EXCHANGE, MUSIC, SPEAKERBLUE and their finer versions
  std::filesystem::remove_all(root);
}

}  // namespace fine_pictures_test
}  // namespace qb::shell
