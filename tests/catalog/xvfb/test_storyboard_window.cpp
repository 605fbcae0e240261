// The "Storyboard" docked in a main window of the test over a document of real-size photographs
// (twelve-megapixel JPEGs, one stored turned with EXIF orientation 6, a PNG with alpha), a text and
// a chapter of two more photographs, on an X server (run under xvfb-run). The test opens the
// chapter, zooms with Ctrl and the wheel, selects the text and saves the window's picture below
// $QB_TEST_TMP/storyboard-window/ to be looked at; each photograph must stand upright in its cell.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QSlider>

#include <filesystem>

#include "app/ProgramUnits.h"
#include "catalog/CatalogView.h"
#include "catalog/SlideShowCatalog.h"
#include "common/AppEnvironment.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "document/DocumentIntf.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SlideShow.h"
#include "document/SlideShowThumbnail.h"
#include "editor/ClipboardFormats.h"
#include "editor/SlideShowDocumentController.h"
#include "editor/SlideShowDocumentImp.h"
#include "media/formats/ThumbnailProperties.h"
#include "objects/TextSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "realuse/Material.h"

namespace qb::test {
namespace {

namespace fs = std::filesystem;

// This is no fixed delay: a round ends early when no event is pending. Code that waits for a
// certain state therefore repeats it against a clock.
void Settle(int Rounds = 10) {
  for (int i = 0; i < Rounds; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(StoryboardWindow, PhotographsTextAndAnOpenedChapterInTheDockedStoryboard) {
  AppEnvironment env;
  // Declared after env, so the program's units start with the test folders already set and are
  // left before those folders go.
  TProgramUnitScope program;
  GetAfterInitialization()->RunList(true);
  RegisterSlideShowClipboardFormats();

  const fs::path dir = TestTempRoot() / "storyboard-window";
  fs::create_directories(dir);
  // The number after width and height is the EXIF orientation: 1 is stored upright, 6 needs a
  // quarter turn clockwise for display. The first five go to the root of the show, the last two
  // into the chapter.
  const TPictureSpec specs[] = {
      {"Strand.jpg", 4000, 3000, 1, false, false, {250, 250, 250}},
      {"Hafen-gedreht.jpg", 4000, 3000, 6, false, false, {20, 20, 20}},
      {"Turm.jpg", 3000, 4000, 1, false, false, {240, 120, 200}},
      {"Wiese.jpg", 4000, 3000, 1, false, false, {120, 240, 240}},
      {"Logo-alpha.png", 1600, 1200, 0, true, true, {255, 255, 255}},
      {"Kapitel-1.jpg", 1600, 1200, 1, false, false, {250, 250, 250}},
      {"Kapitel-2.jpg", 1600, 1200, 6, false, false, {20, 20, 20}},
  };
  for (const TPictureSpec& s : specs) ASSERT_TRUE(WritePicture(s, (dir / s.Name).string())) << s.Name;

  Ref<TSlideShowDocument> doc(New<TSlideShowDocument>());
  doc->DocumentNew();
  Ref<TSlideShowDocumentController> controller(New<TSlideShowDocumentController>(static_cast<IDocument*>(doc.get())));
  TSlideShow* show = doc->SlideShow();
  Ref<TSlideShowThumbnailInfo> info(New<TSlideShowThumbnailInfo>());
  auto* settings = New<TThumbnailProperties>();
  info->ThumbnailProperties = Ref<IInterface>(settings->AsIInterface());
  settings->SetActAsInterface(true);
  info->OwnerSlideShowFilename = (dir / "Urlaub.kfd").string();
  // Keeps plain pointers for the checks at the end. They hold because specs lives as long as the
  // test and no object is removed from the show.
  std::vector<std::pair<TPicSlideShowObject*, const TPictureSpec*>> pictures;
  // S must refer to an element of specs, since its address is kept beyond the call.
  auto picture = [&](TSlideShowObjectList* List, const TPictureSpec& S) {
    auto* p = New<TPicSlideShowObject>();
    p->SetFilename((dir / S.Name).string());
    List->Add(p);
    // The thumbnail is made at once, before a view exists, so the painted cells can later be
    // expected in state 0.
    EXPECT_TRUE(p->CreateThumbnail(info.get())) << S.Name;
    pictures.emplace_back(p, &S);
  };
  for (int i = 0; i < 5; ++i) picture(show->Objects(), specs[i]);
  auto* text = New<TTextSlideShowObject>();
  text->SetText("Schöne Ferien!");
  show->Objects()->Add(text);
  auto* chapter = New<TParallelSlideShowObject>();
  show->Objects()->Add(chapter);
  // The list inside the chapter; pictures added to it do not become root nodes of the catalog.
  TSlideShowObjectList* inChapter = chapter->CreateCollection();
  picture(inChapter, specs[5]);
  picture(inChapter, specs[6]);

  {
    // The window owns dock and view, so all of them are gone at the end of this block, while the
    // document and the controller still exist.
    QMainWindow window;
    window.setWindowTitle("Quillborne – Storyboard");
    window.resize(900, 560);
    auto* dock = new QDockWidget("Storyboard", &window);
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    auto* view = new TCatalogView(dock);
    dock->setWidget(view);
    window.addDockWidget(Qt::BottomDockWidgetArea, dock);
    window.setCentralWidget(new QWidget(&window));
    // The low central widget leaves nearly the whole window to the storyboard docked below it.
    window.centralWidget()->setFixedHeight(20);
    view->InitView();
    window.show();
    QElapsedTimer wait;
    wait.start();
    while (!view->isVisible() && wait.elapsed() < 5000) Settle(1);
    // Called once the view is visible or five seconds have passed. The view gets plain pointers
    // here, so doc and controller have to outlive it.
    view->Init(doc.get(), controller.get());
    Settle();
    TSlideShowCatalog* catalog = view->Catalog();
    // Five pictures, the text and the chapter make seven; the chapter's two pictures are not
    // counted.
    ASSERT_EQ(catalog->RootNodeCount(), 7);

    // Open the chapter, zoom out by two steps with Ctrl and the wheel, select the text.
    TVirtualTreeDataNode* chapterNode = view->FindNode(Query<ISlideShowObject>(chapter->AsIInterface()).get());
    ASSERT_NE(chapterNode, nullptr);
    // Without this the chapter's two photographs would have no visible cells, and the checks of
    // the painted cells below include them.
    catalog->SetExpanded(chapterNode, true);
    // One wheel step with Ctrl moves the slider by one. The start value has to lie at least two
    // above the slider's minimum, or it would stop there and the difference would be less than 2.
    const int before = view->SizeTrackBar()->value();
    EXPECT_TRUE(catalog->DoMouseWheelDown(controls::ssCtrl, TPoint{50, 50}));
    EXPECT_TRUE(catalog->DoMouseWheelDown(controls::ssCtrl, TPoint{50, 50}));
    EXPECT_EQ(view->SizeTrackBar()->value(), before - 2);
    // The final size is applied a second after the last move.
    wait.restart();
    while (catalog->DelayTimerEnabled() && wait.elapsed() < 5000) Settle(1);
    // The loop above also ends after five seconds, so this tells a finished resize from a timeout.
    EXPECT_FALSE(catalog->DelayTimerEnabled());
    catalog->DoSelection(view->FindNode(Query<ISlideShowObject>(text->AsIInterface()).get()), cmNode, controls::ssLeft);
    catalog->setFocus();
    // Comes after the last change of size and selection, so the pictures taken below show both.
    catalog->InvalidateBuffer();
    Settle();
    const QImage shot = window.grab().toImage();
    ASSERT_TRUE(shot.save(QString::fromStdString((dir / "storyboard-window.png").string())));

    // Grabs the catalog alone because PaintedPictureRect is used as a position within this image;
    // in the picture of the whole window the cells would be shifted by the dock's place.
    const QImage cells = catalog->grab().toImage();
    for (const auto& [object, spec] : pictures) {
      auto* n = dynamic_cast<TSlideShowCatalogNode*>(view->FindNode(Query<ISlideShowObject>(object->AsIInterface()).get()));
      ASSERT_NE(n, nullptr) << spec->Name;
      EXPECT_EQ(n->PaintedState, 0) << spec->Name;
      const TRect r = n->PaintedPictureRect;
      const QImage cell = cells.copy(QRect(r.Left, r.Top, r.Width(), r.Height()));
      std::string why;
      // The PNG with alpha is checked for its node and painted state only; the comparison with the
      // upright picture is for the opaque ones.
      if (!spec->Alpha) {
        EXPECT_TRUE(ShowsPictureUpright(cell, *spec, why)) << spec->Name << ": " << why;
      }
    }
    EXPECT_EQ(view->GetFirstSelected(), Query<ISlideShowObject>(text->AsIInterface()));
    // Releases the view from the document while both still exist, as the counterpart of Init.
    view->DeInit();
  }
  // Runs after the window is gone but before the program's units and the test folders are left.
  GetAfterRun()->RunList(true);
}

}  // namespace
}  // namespace qb::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Made after InitGoogleTest, which takes its own options out of argv first. The one application
  // object serves all tests here, as widgets need it before they are created.
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
