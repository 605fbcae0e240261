// The slideshow tree and the player's catalog window on an X server (run under xvfb-run): a
// document of a text, a chapter with three twelve-megapixel photographs on two tracks (one of
// them switched off) and a text after it, shown in the tree with its columns, then browsed in
// the catalog window. Screenshots land below $QB_TEST_TMP/catalog-window/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <filesystem>
#include <iostream>

#include "CatalogTestSupport.h"
#include "catalog/SlideShowCatalog.h"
#include "catalog/SlideShowPlayerCatalogForm.h"
#include "catalog/SlideShowTree.h"
#include "common/TempFolders.h"
#include "document/SlideShowThumbnail.h"
#include "editor/ClipboardServices.h"
#include "editor/SlideShowMainApplication.h"
#include "media/formats/ThumbnailProperties.h"
#include <QHeaderView>
#include "objects/PictureSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"

namespace qb {
namespace {

using test::AddChapter;
using test::AddText;

// A photograph-like picture at full size: sky, sun and hills in the given tint.
void WriteTreePhoto(const std::string& File, int W, int H, QColor Tint) {
  // Every coordinate below is a fraction of W and H, so landscape and portrait files show the same
  // scene. Both radii of the sun come from W, which keeps it round: at 4000 x 3000 it is a circle
  // of radius 280 around (3000, 660).
  QImage image(W, H, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, H);
  sky.setColorAt(0, Tint.darker(160));
  sky.setColorAt(1, Tint.lighter(150));
  p.fillRect(image.rect(), sky);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 214, 40));
  p.drawEllipse(QPointF(W * 0.75, H * 0.22), W * 0.07, W * 0.07);
  p.setBrush(QColor(60, 140, 60));
  // The centres of the hills lie below the lower edge, so only their tops show. At H = 3000 this
  // one has its centre at y = 3750 and a vertical radius of 1800, so it rises to y = 1950.
  p.drawEllipse(QPointF(W * 0.2, H * 1.25), W * 0.6, H * 0.6);
  p.setBrush(QColor(35, 110, 45));
  p.drawEllipse(QPointF(W * 0.85, H * 1.3), W * 0.6, H * 0.6);
  p.end();
  // A failed ASSERT here leaves only this helper; the calling test is marked as failed but runs
  // on.
  ASSERT_TRUE(image.save(QString::fromStdString(File), "JPEG", 90));
}

// The folder is made at every call, which does no harm when it exists already. The result ends in
// a slash because callers append the file name directly.
std::string TreeShots() {
  const std::string dir = test::TestTempRoot().string() + "/catalog-window/";
  std::filesystem::create_directories(dir);
  return dir;
}

void SaveTreeShot(QWidget& Window, const std::string& Name) {
  // Lets layout and painting finish before the picture is taken. A round lasts at most about 20 ms
  // and ends sooner when no event is pending.
  for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
  // Reads the pixels from the screen instead of rendering the widget again, so the window must be
  // shown and not covered by another one.
  QPixmap shot = Window.screen()->grabWindow(Window.winId());
  ASSERT_FALSE(shot.isNull());
  ASSERT_TRUE(shot.save(QString::fromStdString(TreeShots() + Name)));
  std::cout << "screenshot: " << TreeShots() << Name << "\n";
}

class SlideShowTreeWindows : public test::CatalogProgramTest {};

TEST_F(SlideShowTreeWindows, TheTreeOfADocumentAndTheCatalogWindow) {
  // The file names are appended without a separator, so this path has to end in a slash.
  const std::string media = Environment().Dir("fotos");
  std::filesystem::create_directories(media);
  const std::string photos[] = {media + "Hafen.jpg", media + "Leuchtturm.jpg", media + "Düne.jpg"};
  WriteTreePhoto(photos[0], 4000, 3000, QColor(60, 110, 200));
  WriteTreePhoto(photos[1], 3000, 4000, QColor(200, 120, 60));
  WriteTreePhoto(photos[2], 4000, 3000, QColor(120, 60, 160));

  // The editor's document: the window copies it.
  Ref<IMainApplication> editor = GetMainApplication();
  // Remembers whether this test started the main application; only then may it end it in the last
  // line.
  bool begun = false;
  if (!editor) {
    Ref<TSlideShowMainApplication> app(New<TSlideShowMainApplication>());
    // Assigned before the local app reference goes out of scope, so that editor holds the
    // application for the rest of the test.
    editor = Ref<IMainApplication>(static_cast<IMainApplication*>(app.get()));
    ASSERT_TRUE(BeginMainApplication(editor.get()));
    begun = true;
  }
  TSlideShow* show = SlideShowOfDocument(editor->GetDocument().get());
  ASSERT_NE(show, nullptr);
  Ref<TSlideShowThumbnailInfo> info(New<TSlideShowThumbnailInfo>());
  auto* settings = New<TThumbnailProperties>();
  info->ThumbnailProperties = Ref<IInterface>(settings->AsIInterface());
  settings->SetActAsInterface(true);
  // The show gets the same file name as the thumbnail info, so both name one owning document.
  info->OwnerSlideShowFilename = media + "Küste.kfd";
  show->SetFilename(info->OwnerSlideShowFilename);

  AddText(show->Objects(), "Eine Reise an die Küste\r\nim Herbst", "Urlaub");
  // The chapter is the second object of the show, after the text; the tree checks below reach it
  // as Children[1].
  TSlideShowObjectList* chapter = AddChapter(show->Objects(), "Am Meer");
  for (int i = 0; i < 3; ++i) {
    auto* p = New<TPictureSlideShowObject>();
    chapter->Add(p);
    Query<IFilename>(p->AsIInterface())->SetFilename(photos[i]);
    // What the editor's thumbnail thread does: the picture's thumbnail, held by its picture part.
    if (Ref<IThumbnail> t = Query<IThumbnail>(p->AsIInterface())) t->CreateThumbnail(info.get());
    // The test for a missing component list stands in the loop condition, so an object without
    // components simply gets no round. Components that offer no IThumbnail are passed over.
    for (int32_t c = 0; p->GetComponents() && c < p->GetComponents()->Count(); ++c)
      if (Ref<IThumbnail> t = Query<IThumbnail>(p->GetComponents()->GetSlideShowObject(c)->AsIInterface()))
        t->CreateThumbnail(info.get());
    // Tracks count from 0 here but from 1 in the tree's column: the third photograph on track 1 is
    // expected to read "2" there.
    if (i == 2) p->SetTrack(1);
  }
  // Switches off the portrait photograph. It stays in the chapter's list and still counts among
  // the pictures in the catalog.
  chapter->GetSlideShowObject(1)->SetEnabled(false);
  AddText(show->Objects(), "Ende");
  show->FreeUpdates();

  {
    // The tree is a child of this window and goes with it at the end of the block, before the show
    // gets another picture and is cleared.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bilderliste"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tree = new TSlideShowTree(&window);
    layout->addWidget(tree);
    // The columns have to exist before the header can resize one of them by its index.
    tree->CreateSlideShowColumns();
    tree->SetSlideShow(show);
    tree->header()->resizeSection(TSlideShowTree::colObject, 330);
    window.resize(1500, 260);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The root's children follow the order of the show: 0 is the text, 1 the chapter, 2 the
    // closing text. The chapter is opened first so that its photograph is visible when selected.
    tree->SetNodeExpanded(tree->RootNode()->Children[1].get(), true);
    tree->SetNodeSelected(tree->RootNode()->Children[1]->Children[0].get(), true);
    tree->SetFocusedNode(tree->RootNode()->Children[1]->Children[0].get());
    EXPECT_EQ(tree->GetText(tree->RootNode()->Children[1]->Children[2].get(), TSlideShowTree::colTrack), "2");
    EXPECT_FALSE(tree->GetText(tree->RootNode()->Children[1]->Children[0].get(), TSlideShowTree::colFileSize).empty());
    SaveTreeShot(window, "slideshow-tree.png");
  }

  // A picture whose thumbnail the object holds itself, as the catalog grid shows it.
  auto* held = New<TPicSlideShowObject>();
  // Uses the same file as the chapter's second photograph, but here CreateThumbnail is called on
  // the object itself and not on its components.
  held->SetFilename(photos[1]);
  show->Objects()->Add(held);
  EXPECT_TRUE(held->CreateThumbnail(info.get()));
  show->FreeUpdates();
  {
    TSlideShowPlayerCatalogForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_FALSE(form.FirstActivation());
    TSlideShowCatalog* catalog = form.CatalogView()->Catalog();
    // The four root nodes are the text, the chapter, the closing text and the picture just added;
    // the chapter's photographs lie one level deeper.
    EXPECT_EQ(catalog->RootNodeCount(), 4);
    catalog->FullExpand(nullptr, true);  // the chapter's photographs
    SaveTreeShot(form, "player-catalog.png");
    // The copy's photographs show the thumbnails made in the editor's document, not "lade ...".
    int32_t pictures = 0;
    // Runs after the screenshot, whose event rounds let the catalog paint; PaintedState tells the
    // result of that painting. Nodes whose object offers no IThumbnail are skipped.
    for (auto* n = catalog->GetFirstNoInit(); n; n = catalog->GetNextNoInit(n)) {
      auto* node = dynamic_cast<TSlideShowCatalogNode*>(n);
      if (!node || !Query<IThumbnail>(node->SlideShowObject.get())) continue;
      ++pictures;
      EXPECT_EQ(node->PaintedState, 0) << SlideShowObjectOf(node->SlideShowObject.get())->ObjectCaption();
    }
    // Three photographs of the chapter, the disabled one included, and the single picture at the
    // root. The count also keeps the loop from passing without having checked a node.
    EXPECT_EQ(pictures, 4);
    // Leaving by this action must not ask the player to continue at a picture, so PlayAt stays
    // false.
    form.QuitAction->trigger();
    EXPECT_FALSE(form.PlayAt());
  }
  // The form is destroyed by now, and the main application must be the editor's again, not the one
  // the form browsed with.
  EXPECT_TRUE(SameInterfaceObject(GetMainApplication().get(), editor.get()));
  show->Objects()->Clear();
  if (begun) EndMainApplication();
}

}  // namespace
}  // namespace qb
