// The player's catalog window: it browses a copy of the open document under a main application
// of its own, so that its selection reaches neither the editor nor the saved document; "play from
// here" answers the open document's object at the same place; Esc answers none; its commands
// follow what is marked in the catalog, and its panels show the marked object; the copy's
// pictures show the thumbnails the editor made; and the objects' preview service it asks for.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPlainTextEdit>

#include <filesystem>
#include <string>
#include <vector>

#include "CatalogTestSupport.h"
#include "catalog/SlideShowCatalog.h"
#include "catalog/SlideShowObjectPropertyViews.h"
#include "catalog/SlideShowPlayerCatalogForm.h"
#include "core/InterfaceFactory.h"
#include "document/SlideShowThumbnail.h"
#include "editor/ClipboardServices.h"
#include "editor/EditorIntf.h"
#include "editor/ObjectFullViewService.h"
#include "editor/SlideShowMainApplication.h"
#include "media/formats/ThumbnailProperties.h"
#include "objects/PictureSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "player/StandardSlideShowPlayer.h"

namespace qb {
namespace {

using test::AddChapter;
using test::AddText;

// The first widget below Root of class T (the program's widgets carry no Qt meta-object of their
// own); null when there is none.
template <class T>
T* ChildOfClass(QWidget* Root) {
  for (QWidget* w : Root->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<T*>(w)) return t;
  return nullptr;
}

class PlayerCatalogTest : public test::CatalogProgramTest {
 protected:
  Ref<IMainApplication> editor;
  bool begun = false;
  TSlideShow* open = nullptr;
  TSlideShowObject* nested = nullptr;

  void SetUp() override {
    editor = GetMainApplication();
    if (!editor) {
      Ref<TSlideShowMainApplication> app(New<TSlideShowMainApplication>());
      editor = Ref<IMainApplication>(static_cast<IMainApplication*>(app.get()));
      ASSERT_TRUE(BeginMainApplication(editor.get()));
      begun = true;
    }
    open = SlideShowOfDocument(editor->GetDocument().get());
    ASSERT_NE(open, nullptr);
    open->Objects()->Clear();
    AddText(open->Objects(), "Anfang");
    TSlideShowObjectList* chapter = AddChapter(open->Objects(), "Kapitel");
    AddText(chapter, "Innen eins");
    nested = AddText(chapter, "Innen zwei");
    AddText(open->Objects(), "Ende");
    open->FreeUpdates();
    open->SetModified(false);
  }
  void TearDown() override {
    open->Objects()->Clear();
    if (begun) EndMainApplication();
  }
  static Ref<IItemSelection> SelectionOf(const Ref<IMainApplication>& App) {
    return Query<IItemSelection>(App->GetDocumentController());
  }
  // The object of the window's copy at the path of Original.
  static TSlideShowObject* CopyOf(TSlideShowPlayerCatalogForm& Form, TSlideShowObject* Original) {
    TSlideShow* copy = SlideShowOfDocument(Form.MainApplication()->GetDocument().get());
    return copy ? copy->Objects()->FindSlideShowObject(Original->Path().get()) : nullptr;
  }
};

TEST_F(PlayerCatalogTest, BrowsesACopyWithoutTouchingTheEditorOrTheSavedDocument) {
  Ref<IItemSelection> editorSelection = SelectionOf(editor);
  ASSERT_TRUE(editorSelection);
  const int32_t selectedBefore = editorSelection->GetSelectedCount();
  {
    TSlideShowPlayerCatalogForm form;
    // Titled as the menu entry that closes it ("Katalog schließen") and the player's button.
    EXPECT_NE(form.windowTitle().toStdString().find("Katalog"), std::string::npos);
    form.FormActivate();
    EXPECT_TRUE(SameInterfaceObject(GetMainApplication().get(), form.MainApplication().get()));
    EXPECT_TRUE(SameInterfaceObject(form.BackupMainApplication().get(), editor.get()));
    TSlideShow* copy = SlideShowOfDocument(form.MainApplication()->GetDocument().get());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, open);
    EXPECT_EQ(copy->GetObjectCount(), open->GetObjectCount());
    EXPECT_EQ(form.CatalogView()->Catalog()->RootNodeCount(), 3);
    // The first object is selected and focused; the commands follow.
    Ref<IItemSelection> own = SelectionOf(form.MainApplication());
    ASSERT_TRUE(own);
    EXPECT_TRUE(SameInterfaceObject(own->GetFocused().get(), static_cast<ISlideShowObject*>(copy->Objects()->First())));
    form.UpdateActions();
    for (QAction* a : {form.PreviewAction, form.SendEMailAction, form.WinBackgroundAction, form.OpenInApplicationAction,
                       form.PlayAtAction})
      EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    // Marking another object in the catalog.
    Ref<IInterfaceList<IInterface>> items = NewInterfaceList<IInterface>();
    items->Add(Ref<IInterface>(static_cast<ISlideShowObject*>(CopyOf(form, nested))));
    own->SetSelectedItems(items.get(), 0);
    own->SetFocused(items->Get(0).get());
    EXPECT_EQ(editorSelection->GetSelectedCount(), selectedBefore);
    EXPECT_FALSE(open->GetModified());
    // A second activation builds nothing new.
    const Ref<IMainApplication> app = form.MainApplication();
    const int32_t views = form.ViewManager()->ViewCount();
    form.FormActivate();
    EXPECT_TRUE(SameInterfaceObject(form.MainApplication().get(), app.get()));
    EXPECT_EQ(form.ViewManager()->ViewCount(), views);
    form.QuitAction->trigger();
    EXPECT_FALSE(form.PlayAt());
    EXPECT_TRUE(SameInterfaceObject(GetMainApplication().get(), editor.get()));
  }
  EXPECT_TRUE(SameInterfaceObject(GetMainApplication().get(), editor.get()));
  EXPECT_FALSE(open->GetModified());
}

TEST_F(PlayerCatalogTest, PlayFromHereInsideAChapterAnswersTheOpenDocumentsObject) {
  TSlideShowPlayerCatalogForm form;
  form.FormActivate();
  Ref<IItemSelection> own = SelectionOf(form.MainApplication());
  TSlideShowObject* inCopy = CopyOf(form, nested);
  ASSERT_NE(inCopy, nullptr);
  ASSERT_NE(inCopy, nested);
  own->SetFocused(static_cast<ISlideShowObject*>(inCopy));
  form.PlayAtActionExecute();
  EXPECT_EQ(SlideShowObjectOf(form.PlayAt().get()), nested);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_TRUE(SameInterfaceObject(GetMainApplication().get(), editor.get()));
}

TEST_F(PlayerCatalogTest, TheCopysPicturesShowTheThumbnailsTheEditorMade) {
  const std::string dir = Environment().Dir("catalog-thumbnails");
  std::filesystem::create_directories(dir);
  const std::string file = dir + "Strand.jpg";
  QImage image(320, 240, QImage::Format_RGB32);
  image.fill(QColor(40, 120, 200));
  ASSERT_TRUE(image.save(QString::fromStdString(file), "JPEG"));
  Ref<TSlideShowThumbnailInfo> info(New<TSlideShowThumbnailInfo>());
  auto* settings = New<TThumbnailProperties>();
  info->ThumbnailProperties = Ref<IInterface>(settings->AsIInterface());
  settings->SetActAsInterface(true);
  // What the editor's thumbnail thread leaves in the open document: a picture object (its
  // thumbnail held by its picture part) and a plain picture in the chapter.
  auto* composite = New<TPictureSlideShowObject>();
  open->Objects()->Add(composite);
  Query<IFilename>(composite->AsIInterface())->SetFilename(file);
  for (int32_t c = 0; composite->GetComponents() && c < composite->GetComponents()->Count(); ++c)
    if (Ref<IThumbnail> t = Query<IThumbnail>(composite->GetComponents()->GetSlideShowObject(c)->AsIInterface()))
      t->CreateThumbnail(info.get());
  auto* plain = New<TPicSlideShowObject>();
  nested->GetOwnerList()->Add(plain);
  plain->SetFilename(file);
  ASSERT_TRUE(plain->CreateThumbnail(info.get()));
  ASSERT_TRUE(Query<IThumbnail>(composite->AsIInterface())->ThumbnailCreated());
  open->FreeUpdates();

  TSlideShowPlayerCatalogForm form;
  form.FormActivate();
  TSlideShowCatalog* catalog = form.CatalogView()->Catalog();
  catalog->resize(800, 600);
  catalog->Resize();
  catalog->FullExpand(nullptr, true);
  catalog->InvalidateBuffer();
  catalog->PaintComplete();
  for (TSlideShowObject* original : {static_cast<TSlideShowObject*>(composite), static_cast<TSlideShowObject*>(plain)}) {
    TSlideShowObject* copy = CopyOf(form, original);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, original);
    TSlideShowCatalogNode* node = catalog->FindNode(Query<ISlideShowObject>(copy->AsIInterface()).get());
    ASSERT_NE(node, nullptr);
    // 0: the thumbnail itself, not "lade ..." (1).
    EXPECT_EQ(node->PaintedState, 0) << original->ClassName();
  }
}

// What the user marks in the catalog is the window's choice: the selection and the focus of its
// document controller, so the object commands are on, the object panels (text, keywords,
// metadata) show the object, and "play from here" answers it.
TEST_F(PlayerCatalogTest, TheObjectMarkedInTheCatalogIsTheWindowsChoice) {
  TSlideShowPlayerCatalogForm form;
  form.FormActivate();
  TSlideShowCatalog* catalog = form.CatalogView()->Catalog();
  TSlideShowObject* last = CopyOf(form, open->Objects()->GetSlideShowObject(2));
  ASSERT_NE(last, nullptr);
  TSlideShowCatalogNode* node = catalog->FindNode(Query<ISlideShowObject>(last->AsIInterface()).get());
  ASSERT_NE(node, nullptr);
  catalog->ClearSelection();
  catalog->ChangeSelection(node, true, true);
  catalog->ChangeFocused(node, true);
  Ref<IItemSelection> own = SelectionOf(form.MainApplication());
  ASSERT_EQ(own->GetSelectedCount(), 1);
  EXPECT_TRUE(SameInterfaceObject(own->GetNextSelected(nullptr).get(), static_cast<ISlideShowObject*>(last)));
  EXPECT_TRUE(SameInterfaceObject(own->GetFocused().get(), static_cast<ISlideShowObject*>(last)));
  for (QAction* a : {form.PreviewAction, form.SendEMailAction, form.WinBackgroundAction, form.OpenInApplicationAction,
                     form.PlayAtAction})
    EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
  auto* text = ChildOfClass<TITextView>(&form);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Memo()->toPlainText().toStdString(), "Ende");
  EXPECT_NE(ChildOfClass<TIKeywordsView>(&form), nullptr);
  EXPECT_NE(ChildOfClass<TIMetaDataView>(&form), nullptr);
  form.PlayAtActionExecute();
  EXPECT_EQ(SlideShowObjectOf(form.PlayAt().get()), open->Objects()->GetSlideShowObject(2));
}

// Shown, the window lays out its panels without a complaint of Qt's layout (the catalog's panel
// without title asked for a negative minimum height).
TEST_F(PlayerCatalogTest, TheWindowLaysOutWithoutNegativeSizes) {
  static std::vector<std::string> complaints;
  complaints.clear();
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& M) {
    if (M.contains(QStringLiteral("Negative"))) complaints.push_back(M.toStdString());
  });
  {
    TSlideShowPlayerCatalogForm form;
    form.show();
    QApplication::processEvents();
    form.resize(500, 300);
    QApplication::processEvents();
    EXPECT_FALSE(form.FirstActivation());
    form.reject();
  }
  qInstallMessageHandler(previous);
  EXPECT_TRUE(complaints.empty()) << complaints.front();
}

TEST_F(PlayerCatalogTest, WithNothingSelectedTheObjectCommandsAreOff) {
  TSlideShowPlayerCatalogForm form;
  form.FormActivate();
  Ref<IItemSelection> own = SelectionOf(form.MainApplication());
  own->SetSelectedItems(NewInterfaceList<IInterface>().get(), 0);
  own->SetFocused(nullptr);
  form.UpdateActions();
  for (QAction* a : {form.PreviewAction, form.SendEMailAction, form.WinBackgroundAction, form.OpenInApplicationAction,
                     form.PlayAtAction})
    EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
  for (QAction* a : {form.SearchAction, form.InfoAction, form.QuitAction}) EXPECT_TRUE(a->isEnabled());
  EXPECT_EQ(form.QuitAction->shortcut(), QKeySequence(Qt::Key_Escape));
  EXPECT_EQ(form.PlayAtAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  form.PlayAtActionExecute();  // without a focused object: none
  EXPECT_FALSE(form.PlayAt());
}

TEST_F(PlayerCatalogTest, ThePreviewServiceOfAnObjectShowsItsFile) {
  EXPECT_TRUE(GetObjectFullViewHandler());  // the catalog's file preview is installed
  const TObjectFullViewHandler saved = GetObjectFullViewHandler();
  std::vector<std::pair<IInterface*, int32_t>> shown;
  SetObjectFullViewHandler([&](IInterface* Object, int32_t Mode) { shown.emplace_back(Object, Mode); });
  auto* picture = New<TPictureSlideShowObject>();
  open->Objects()->Add(picture);
  for (ISlideShowObject* o : {static_cast<ISlideShowObject*>(picture), static_cast<ISlideShowObject*>(nested)}) {
    Ref<IsvcObjectFullView> service = FindService<IsvcObjectFullView>(o);
    ASSERT_TRUE(service) << SlideShowObjectOf(o)->ClassName();
    service->ShowFullView(1);
  }
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(SameInterfaceObject(shown[0].first, static_cast<ISlideShowObject*>(picture)));
  EXPECT_EQ(shown[0].second, 1);
  // The window's preview command asks it for the focused object with 1.
  shown.clear();
  {
    TSlideShowPlayerCatalogForm form;
    form.FormActivate();
    form.PreviewActionExecute();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(SlideShowObjectOf(shown[0].first)->ObjectCaption(), "Anfang");
    EXPECT_EQ(shown[0].second, 1);
  }
  // A double click in the catalog runs the preview.
  shown.clear();
  {
    TSlideShowPlayerCatalogForm form;
    form.FormActivate();
    TSlideShowCatalog* catalog = form.CatalogView()->Catalog();
    catalog->resize(400, 300);
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(20, 20), QPointF(20, 20), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(catalog, &click);
    ASSERT_EQ(shown.size(), 1u);  // one preview, not one more from the editor's double-click handling
    EXPECT_EQ(shown.back().second, 1);
  }
  SetObjectFullViewHandler(saved);
  // The players find the window.
  EXPECT_TRUE(TryCreateInterfaceOf<ISlideShowPlayerCatalog>());
}

}  // namespace
}  // namespace qb
