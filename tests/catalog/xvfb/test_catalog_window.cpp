// The catalog of a small show of real-size photographs in a real window (run under xvfb-run):
// twelve-megapixel JPEGs stored turned with EXIF orientations, a PNG with alpha, a text and a
// chapter holding two more photographs. Each thumbnail must stand upright in its cell; the
// window's picture is saved below $QB_TEST_TMP/catalog-grid-window/ to be looked at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <filesystem>
#include <memory>

#include "app/ProgramUnits.h"
#include "catalog/SlideShowCatalog.h"
#include "common/AppEnvironment.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "document/DocumentIntf.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SlideShow.h"
#include "document/SlideShowThumbnail.h"
#include "media/formats/ThumbnailProperties.h"
#include "objects/TextSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "realuse/Material.h"

namespace qb::test {
namespace {

namespace fs = std::filesystem;

// R is in the window picture's own pixels, as the grab of the whole catalog yields them.
QImage CellPicture(const QImage& Window, const TRect& R) {
  return Window.copy(QRect(R.Left, R.Top, R.Width(), R.Height()));
}

TEST(CatalogWindow, PhotographsStandUprightInTheirCells) {
  AppEnvironment env;
  TProgramUnitScope program;
  GetAfterInitialization()->RunList(true);

  const fs::path dir = TestTempRoot() / "catalog-grid-window";
  fs::create_directories(dir);
  // Shown as 4000 x 3000 (or 3000 x 4000), stored turned by the orientation.
  const TPictureSpec specs[] = {
      {"upright.jpg", 4000, 3000, 1, false, false, {250, 250, 250}},
      {"turned-cw.jpg", 4000, 3000, 6, false, false, {20, 20, 20}},
      {"upside-down.jpg", 3000, 4000, 3, false, false, {240, 120, 200}},
      {"turned-ccw.jpg", 3000, 4000, 8, false, false, {120, 240, 240}},
      {"alpha.png", 1600, 1200, 0, true, true, {255, 255, 255}},
      {"chapter-a.jpg", 4000, 3000, 6, false, false, {250, 250, 250}},
      {"chapter-b.jpg", 4000, 3000, 1, false, false, {20, 20, 20}},
  };
  // The files must all exist before the objects below name them and make thumbnails from them.
  for (const TPictureSpec& s : specs) ASSERT_TRUE(WritePicture(s, (dir / s.Name).string())) << s.Name;

  Owned<TSlideShow> show(New<TSlideShow>());
  Ref<TSlideShowThumbnailInfo> info(New<TSlideShowThumbnailInfo>());
  auto* settings = New<TThumbnailProperties>();
  info->ThumbnailProperties = Ref<IInterface>(settings->AsIInterface());
  settings->SetActAsInterface(true);
  // Only the name is set; the test writes no show to this path.
  info->OwnerSlideShowFilename = (dir / "show.kfd").string();
  std::vector<std::pair<TPicSlideShowObject*, const TPictureSpec*>> pictures;
  // Puts a picture object into the given list, makes its thumbnail at once and notes it with its
  // spec. The loop at the end checks exactly the objects noted here; the stored pointers stay good
  // because specs outlives them.
  auto picture = [&](TSlideShowObjectList* list, const TPictureSpec& s) {
    auto* p = New<TPicSlideShowObject>();
    p->SetFilename((dir / s.Name).string());
    list->Add(p);
    EXPECT_TRUE(p->CreateThumbnail(info.get())) << s.Name;
    pictures.emplace_back(p, &s);
  };
  // The first five specs go to the top level; the last two are kept for the chapter.
  for (int i = 0; i < 5; ++i) picture(show->Objects(), specs[i]);
  // A photograph whose thumbnail is not made yet shows "lade ...".
  auto* pending = New<TPicSlideShowObject>();
  // Uses the file of upright.jpg again but bypasses the lambda: no thumbnail is made, and the
  // final loop, which expects finished pictures, does not see it.
  pending->SetFilename((dir / specs[0].Name).string());
  show->Objects()->Add(pending);
  auto* text = New<TTextSlideShowObject>();
  text->SetText("Ende gut, alles gut");
  show->Objects()->Add(text);
  auto* chapter = New<TParallelSlideShowObject>();
  show->Objects()->Add(chapter);
  TSlideShowObjectList* inChapter = Query<ICollection>(chapter->AsIInterface())->CreateCollection();
  picture(inChapter, specs[5]);
  picture(inChapter, specs[6]);
  // The last pair noted is chapter-b.jpg. Being disabled does not exempt it: it must still be
  // painted upright.
  pictures.back().first->SetEnabled(false);  // marked at the cell's corner

  {
    // The inner block ends the catalog's life before the after-run list runs and while the show's
    // objects still exist.
    TSlideShowCatalog catalog;
    catalog.setWindowTitle("Storyboard");
    catalog.Border = 15;
    catalog.Buffer()->Font().Height = -13;
    catalog.SetThumbnailSize(115, 86);
    catalog.resize(760, 460);
    catalog.show();
    QElapsedTimer wait;
    // Waits in slices of up to 20 ms and gives up after five seconds, so a window that never
    // appears cannot hang the run.
    wait.start();
    while (!catalog.isVisible() && wait.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    catalog.Resize();
    catalog.LoadObjects(show->Objects());
    TSlideShowCatalogNode* chapterNode = catalog.FindNode(Query<ISlideShowObject>(chapter->AsIInterface()).get());
    ASSERT_NE(chapterNode, nullptr);
    // The chapter's two photographs are checked like the others, so they need painted cells of
    // their own; hence it is opened before the grab.
    catalog.SetExpanded(chapterNode, true);
    // The selection goes to the text, whose cell is not compared with a picture.
    catalog.DoSelection(catalog.FindNode(Query<ISlideShowObject>(text->AsIInterface()).get()), cmNode, controls::ssLeft);
    catalog.setFocus();
    catalog.InvalidateBuffer();
    // PaintedState and PaintedPictureRect are read below as painting left them, so the events are
    // worked off first, in ten rounds of at most 20 ms each.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QImage window = catalog.grab().toImage();
    // Saved ahead of the checks, so the picture is there to look at when one of them fails.
    ASSERT_TRUE(window.save(QString::fromStdString((dir / "catalog-window.png").string())));

    // State 1 is the cell still waiting for its thumbnail; the finished ones below must report 0.
    EXPECT_EQ(catalog.FindNode(Query<ISlideShowObject>(pending->AsIInterface()).get())->PaintedState, 1);
    for (const auto& [object, spec] : pictures) {
      TSlideShowCatalogNode* n = catalog.FindNode(Query<ISlideShowObject>(object->AsIInterface()).get());
      ASSERT_NE(n, nullptr) << spec->Name;
      EXPECT_EQ(n->PaintedState, 0) << spec->Name;
      std::string why;
      const QImage cell = CellPicture(window, n->PaintedPictureRect);
      // Also written before its check, under the full file name, for example cell-upright.jpg.png.
      cell.save(QString::fromStdString((dir / ("cell-" + spec->Name + ".png")).string()));
      // Leaves out alpha.png, the one spec with transparency; for it only the node and its state
      // are checked.
      if (!spec->Alpha) {
        EXPECT_TRUE(ShowsPictureUpright(cell, *spec, why)) << spec->Name << ": " << why;
      }
    }
    // Empties the catalog while the objects its nodes were found by are still alive.
    catalog.Clear();
  }
  GetAfterRun()->RunList(true);
}

}  // namespace
}  // namespace qb::test

// Google Test takes its own flags out of argv first and Qt gets the rest. The QApplication has to
// exist before the test creates a widget and lasts until all tests have run.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
