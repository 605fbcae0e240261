// The text, keywords and metadata views of the focused object: edits reach every selected object
// that has the property in one document update, unsupported objects get their explanation, and
// the metadata tree hides hidden tags, keeps expanded lists across a layout round trip and
// reloads on request.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTreeView>

#include <functional>
#include <memory>
#include <string>

#include "CatalogTestSupport.h"
#include "catalog/SlideShowObjectPropertyViews.h"
#include "core/InterfaceLists.h"
#include "document/DummySlideShowObject.h"
#include "document/MetaData.h"
#include "document/SlideShowTools.h"
#include "document/SoundSlideShowObject.h"
#include "editor/ClipboardFormats.h"
#include "editor/EditorTestSupport.h"
#include "editor/SlideShowDocumentController.h"
#include "editor/SlideShowDocumentImp.h"
#include "objects/PictureSlideShowObject.h"
#include "streams/chunked/KVFStream.h"
#include "streams/chunked/Streams.h"

namespace qb {
namespace {

using test::AddText;

// An object with metadata the test sets: its tag lists, and the reloads asked of it.
class TTaggedObject : public TDummySlideShowObject {
  QB_CLASS(TTaggedObject, TDummySlideShowObject)
 public:
  Ref<IInterfaceList<>> MetaDataTagLists() override { return Lists; }
  void LoadMetaData(bool ForceReload) override { (ForceReload ? ForcedLoads : Loads)++; }
  bool HasMetaData() override { return Lists->GetCount() > 0; }

  TMetaDataTagList* AddList(const std::string& Name, std::initializer_list<std::pair<const char*, bool>> Tags) {
    auto* list = New<TMetaDataTagList>();
    list->SetName(Name);
    Lists->Add(static_cast<IMetaDataTagList*>(list));
    for (const auto& [tag, visible] : Tags) {
      const int32_t i = list->Add(tag, std::string("value of ") + tag);
      list->Item(i)->SetVisible(visible);
    }
    return list;
  }

  Ref<IInterfaceList<>> Lists = NewPlainInterfaceList();
  int Loads = 0, ForcedLoads = 0;
};

class PropertyViewTest : public test::CatalogProgramTest {
 protected:
  PropertyViewTest() { Doc->DocumentNew(); }

  TSlideShowObjectList* Objects() { return Doc->SlideShow()->Objects(); }
  static IInterface* I(TSlideShowObject* O) { return O->AsIInterface(); }
  TSlideShowObject* AddPicture() {
    auto* p = New<TPictureSlideShowObject>();
    Objects()->Add(p);
    return p;
  }
  void Connect(TSlideShowControlView& View) {
    View.InitView();
    View.Init(Doc.get(), DocController.get());
  }
  void Select(std::initializer_list<TSlideShowObject*> Selected, TSlideShowObject* Focused) {
    Ref<IInterfaceList<IInterface>> l = NewInterfaceList<IInterface>();
    for (TSlideShowObject* o : Selected) l->Add(Ref<IInterface>(I(o)));
    DocController->SetSelectedItems(l.get(), 0);
    DocController->SetFocused(Focused ? I(Focused) : nullptr);
  }
  static std::string TextOf(TSlideShowObject* O) { return Query<IText>(O->AsIInterface())->GetText(); }
  static std::string KeywordsOf(TSlideShowObject* O) { return Query<IKeywords>(O->AsIInterface())->GetKeywords(); }

  Ref<TSlideShowDocument> Doc{New<TSlideShowDocument>()};
  Ref<TSlideShowDocumentController> DocController{
      New<TSlideShowDocumentController>(static_cast<IDocument*>(Doc.get()))};
};

// What the user sees of a view: the editor, or the explanation.
struct TShown {
  bool Panel;
  bool Label;
  std::string Text;
};
TShown Shown(TSlideShowObjectPropertyInterfaceBase& View) {
  return {!View.MainPanel()->isHidden(), !View.NotSupportedLabel()->isHidden(),
          View.NotSupportedLabel()->text().toStdString()};
}

TEST_F(PropertyViewTest, TypingInTheTextViewChangesEverySelectedTextInOneDocumentUpdate) {
  TSlideShowObject* a = AddText(Objects(), "first");
  TSlideShowObject* picture = AddPicture();
  TSlideShowObject* b = AddText(Objects(), "second");
  TITextView view;
  Connect(view);
  Select({a, picture, b}, a);
  // Three different texts: the memo shows none of them.
  EXPECT_EQ(view.Memo()->toPlainText().toStdString(), "");
  EXPECT_TRUE(view.SelectionDiffers());

  test::TChannelLog log;
  log.Listen(Doc->GetNotificationBroker().get(), {"SlideShowItemModified"});
  view.Memo()->setPlainText(QStringLiteral("typed"));
  EXPECT_EQ(TextOf(a), "typed");
  EXPECT_EQ(TextOf(b), "typed");
  // The picture's caption part answers its IText: the caption is typed with the texts.
  EXPECT_EQ(Query<IText>(I(picture))->GetText(), "typed");
  // Both changes arrive as one report when the update closes.
  EXPECT_EQ(log.Entries.size(), 1u);
  EXPECT_EQ(view.UpdateCounter(), 0);
  EXPECT_EQ(view.Memo()->toPlainText().toStdString(), "typed");
  view.DeInit();
}

TEST_F(PropertyViewTest, KeywordsGoToEverySelectedObjectThatHasThem) {
  TSlideShowObject* a = AddText(Objects(), "a", "old");
  TSlideShowObject* b = AddText(Objects(), "b");
  TSlideShowObject* c = AddText(Objects(), "c", "untouched");
  TIKeywordsView view;
  Connect(view);
  Select({a, b}, b);
  EXPECT_EQ(view.mem_Keywords()->toPlainText().toStdString(), "");
  view.mem_Keywords()->setPlainText(QStringLiteral("Urlaub, Meer"));
  EXPECT_EQ(KeywordsOf(a), "Urlaub, Meer");
  EXPECT_EQ(KeywordsOf(b), "Urlaub, Meer");
  EXPECT_EQ(KeywordsOf(c), "untouched");
  // A change made elsewhere shows in the memo: keywords that now differ as none, the same
  // keywords again as those.
  Query<IKeywords>(I(b))->SetKeywords("anders");
  static_cast<TSlideShowObject*>(b)->Change(UpdateItemMoreSet(uimContentChanged), nullptr);
  EXPECT_EQ(view.mem_Keywords()->toPlainText().toStdString(), "");
  Query<IKeywords>(I(a))->SetKeywords("anders");
  static_cast<TSlideShowObject*>(a)->Change(UpdateItemMoreSet(uimContentChanged), nullptr);
  EXPECT_EQ(view.mem_Keywords()->toPlainText().toStdString(), "anders");
  view.DeInit();
}

// The memo of several selected objects: different values show as none of them (an empty memo
// with a grey line saying so, nothing stored and the document unchanged); the first keystroke
// gives every object exactly the typed text; undoing the memo's typing back to its start gives
// each its own value again; equal values show as that value, one object as its own; a selection
// grown with the focus kept, and a value changed elsewhere, refresh the memo. Both memo views.
TEST_F(PropertyViewTest, DifferentValuesOfTheSelectionShowAsNoneAndTypingGivesEachTheTypedText) {
  struct TCase {
    const char* name;
    std::function<TMemoPropertyViewBase*()> make;
    std::function<std::string(TSlideShowObject*)> get;
    std::function<void(TSlideShowObject*, const std::string&)> set;
    const char* differs;
  };
  const TCase cases[] = {
      {"text", [] { return static_cast<TMemoPropertyViewBase*>(new TITextView); }, TextOf,
       [](TSlideShowObject* O, const std::string& V) { Query<IText>(O->AsIInterface())->SetText(V); },
       "Die ausgewählten Objekte haben unterschiedliche Texte."},
      {"keywords", [] { return static_cast<TMemoPropertyViewBase*>(new TIKeywordsView); }, KeywordsOf,
       [](TSlideShowObject* O, const std::string& V) { Query<IKeywords>(O->AsIInterface())->SetKeywords(V); },
       "Die ausgewählten Objekte haben unterschiedliche Stichworte."},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.name);
    Objects()->Clear();
    TSlideShowObject* a = AddText(Objects(), "a");
    TSlideShowObject* b = AddText(Objects(), "b");
    TSlideShowObject* c = AddText(Objects(), "c");
    k.set(a, "am Meer");
    k.set(b, "im Wald");
    k.set(c, "im Wald");
    Doc->SlideShow()->FreeUpdates();
    std::unique_ptr<TMemoPropertyViewBase> view(k.make());
    Connect(*view);
    QPlainTextEdit* memo = view->Memo();
    Select({a}, a);
    test::TChannelLog modified;
    modified.Listen(Doc->GetNotificationBroker().get(), {"DocModified"});
    ASSERT_EQ(memo->toPlainText().toStdString(), "am Meer");
    EXPECT_EQ(memo->placeholderText().toStdString(), "");

    // a and b, the focus on b: neither value, nothing stored.
    Select({a, b}, b);
    EXPECT_TRUE(view->SelectionDiffers());
    EXPECT_EQ(memo->toPlainText().toStdString(), "");
    EXPECT_EQ(memo->placeholderText().toStdString(), k.differs);
    EXPECT_FALSE(view->SelectionNote()->isHidden());
    EXPECT_EQ(k.get(a), "am Meer");
    EXPECT_EQ(k.get(b), "im Wald");
    EXPECT_TRUE(modified.Entries.empty());

    // Typing: each keystroke stores the memo's whole text in both.
    memo->setFocus();
    memo->insertPlainText(QStringLiteral("E"));
    EXPECT_EQ(k.get(a), "E");
    EXPECT_EQ(k.get(b), "E");
    memo->insertPlainText(QStringLiteral("DIT"));
    EXPECT_EQ(k.get(a), "EDIT");
    EXPECT_EQ(k.get(b), "EDIT");
    EXPECT_EQ(k.get(c), "im Wald");
    EXPECT_EQ(memo->toPlainText().toStdString(), "EDIT");
    EXPECT_FALSE(view->SelectionDiffers());
    EXPECT_FALSE(modified.Entries.empty());
    // The memo's undo back to its empty start: each its own value again; redo: the typed text.
    while (memo->document()->isUndoAvailable()) memo->undo();
    EXPECT_EQ(memo->toPlainText().toStdString(), "");
    EXPECT_EQ(k.get(a), "am Meer");
    EXPECT_EQ(k.get(b), "im Wald");
    EXPECT_TRUE(view->SelectionDiffers());
    memo->redo();
    EXPECT_EQ(k.get(a), "EDIT");
    EXPECT_EQ(k.get(b), "EDIT");
    while (memo->document()->isUndoAvailable()) memo->undo();
    EXPECT_EQ(k.get(a), "am Meer");

    // One of them again: its own value, no grey line, no note; the memo's undo starts anew.
    Select({b}, b);
    EXPECT_EQ(memo->toPlainText().toStdString(), "im Wald");
    EXPECT_EQ(memo->placeholderText().toStdString(), "");
    EXPECT_TRUE(view->SelectionNote()->isHidden());
    EXPECT_FALSE(memo->document()->isUndoAvailable());
    EXPECT_FALSE(memo->document()->isRedoAvailable());
    // Equal values: that value. The selection grown with the focus kept: none.
    Select({b, c}, b);
    EXPECT_EQ(memo->toPlainText().toStdString(), "im Wald");
    EXPECT_FALSE(view->SelectionDiffers());
    Ref<IInterfaceList<IInterface>> all = NewInterfaceList<IInterface>();
    for (TSlideShowObject* o : {b, c, a}) all->Add(Ref<IInterface>(I(o)));
    DocController->SetSelectedItems(all.get(), 0);
    EXPECT_EQ(memo->toPlainText().toStdString(), "");
    EXPECT_TRUE(view->SelectionDiffers());
    // A value changed elsewhere so that all are equal: the memo shows it; one that differs
    // again: none.
    k.set(a, "im Wald");
    a->Change(UpdateItemMoreSet(uimContentChanged), nullptr);
    EXPECT_EQ(memo->toPlainText().toStdString(), "im Wald");
    k.set(c, "anders");
    c->Change(UpdateItemMoreSet(uimContentChanged), nullptr);
    EXPECT_EQ(memo->toPlainText().toStdString(), "");
    EXPECT_TRUE(view->SelectionDiffers());
    view->DeInit();
  }
}

// A picture focused alone: the caption view shows its caption, typed text becomes the caption,
// and it is kept by the picture object as its text.
TEST_F(PropertyViewTest, ThePictureCaptionIsTypedInTheTextView) {
  TSlideShowObject* picture = AddPicture();
  Query<IText>(I(picture))->SetText("Am Meer");
  TITextView view;
  Connect(view);
  Select({picture}, picture);
  EXPECT_TRUE(Shown(view).Panel);
  EXPECT_FALSE(Shown(view).Label);
  EXPECT_EQ(view.Memo()->toPlainText().toStdString(), "Am Meer");
  view.Memo()->setPlainText(QStringLiteral("Am Strand"));
  EXPECT_EQ(TextOf(picture), "Am Strand");
  EXPECT_EQ(dynamic_cast<TPictureSlideShowObject*>(picture)->TextComponent()->GetText(), "Am Strand");
  view.DeInit();
}

// The data of a drag or a copy: its formats and their bytes.
std::unique_ptr<QMimeData> DataOf(std::initializer_list<std::pair<QString, QByteArray>> Formats) {
  auto data = std::make_unique<QMimeData>();
  for (const auto& [format, bytes] : Formats) data->setData(format, bytes);
  return data;
}

// Dropped on the caption and pasted into it: the program's own pictures (as the thumbnails and the
// picture list drag and copy them, with their files' addresses), its objects without files and
// files from another program leave the caption as it is; text from another program, a web
// address too, is inserted into it and becomes the caption.
TEST_F(PropertyViewTest, OnlyTextOfOtherProgramsDroppedOrPastedOnTheCaptionChangesIt) {
  const QString object = QString::fromStdString(ClipboardFormatName("KFDSlideShowObjectList"));
  const QString handle = QString::fromStdString(CF_APPLICATIONHANDLE());
  const QByteArray file = "file:///home/anna/Bilder/inside.jpg\r\n";
  const struct {
    const char* What;
    std::unique_ptr<QMimeData> Data;
    const char* Inserted;  // null: the caption stays
  } cases[] = {
      {"a thumbnail", DataOf({{handle, "12345678"}, {object, "objects"}, {CF_FILELIST, file}}), nullptr},
      {"the program's objects without files", DataOf({{handle, "12345678"}, {object, "objects"}}), nullptr},
      {"files from a file manager", DataOf({{CF_FILELIST, file}}), nullptr},
      {"files with their names as text", DataOf({{CF_FILELIST, file}, {"text/plain", "/home/anna/Bilder/inside.jpg"}}),
       nullptr},
      {"text from another program", DataOf({{"text/plain", "Strand "}}), "Strand "},
      {"a web address from a browser",
       DataOf({{CF_FILELIST, "https://example.org/meer\r\n"}, {"text/plain", "https://example.org/meer "}}),
       "https://example.org/meer "},
  };
  TSlideShowObject* picture = AddPicture();
  TITextView view;
  Connect(view);
  view.resize(320, 200);
  view.show();
  Select({picture}, picture);
  QPlainTextEdit* memo = view.Memo();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string expected = std::string(c.Inserted ? c.Inserted : "") + "Am Meer";
    // Dropped at the memo's first line, before the caption typed.
    memo->setPlainText(QStringLiteral("Am Meer"));
    ASSERT_EQ(TextOf(picture), "Am Meer");
    memo->moveCursor(QTextCursor::Start);
    const QPoint at(4, 4);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, c.Data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(memo->viewport(), &enter);
    EXPECT_EQ(enter.isAccepted(), c.Inserted != nullptr) << "the memo takes what it cannot use";
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, c.Data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(memo->viewport(), &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, c.Data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(memo->viewport(), &drop);
    EXPECT_EQ(TextOf(picture), expected) << "dropped";
    EXPECT_EQ(memo->toPlainText().toStdString(), expected);
    // Pasted at the caption's start.
    memo->setPlainText(QStringLiteral("Am Meer"));
    memo->moveCursor(QTextCursor::Start);
    auto copy = std::make_unique<QMimeData>();
    for (const QString& format : c.Data->formats()) copy->setData(format, c.Data->data(format));
    QApplication::clipboard()->setMimeData(copy.release());
    EXPECT_EQ(memo->canPaste(), c.Inserted != nullptr);
    memo->paste();
    EXPECT_EQ(TextOf(picture), expected) << "pasted";
  }
  view.DeInit();
}

TEST_F(PropertyViewTest, AnObjectWithoutThePropertyShowsItsExplanationAndNoFocusShowsNothing) {
  TSlideShowObject* text = AddText(Objects(), "Hallo");
  TSlideShowObject* picture = AddPicture();
  auto* plain = New<TSoundSlideShowObject>();  // a sound has no text
  Objects()->Add(plain);
  const std::string plainCaption = plain->ClassType().Caption();
  TITextView textView;
  TIKeywordsView keywordsView;
  TIMetaDataView metaView;
  Connect(textView);
  Connect(keywordsView);
  Connect(metaView);

  Select({plain}, plain);
  const TShown t = Shown(textView);
  EXPECT_FALSE(t.Panel);
  EXPECT_TRUE(t.Label);
  EXPECT_EQ(t.Text, Format(LoadResString(STextNotSupported), plainCaption,
                           GetSupportingClassCaptions(IText::IID, ", ", "\"")));
  EXPECT_NE(t.Text.find("\"" + text->ClassType().Caption() + "\""), std::string::npos);
  EXPECT_TRUE(textView.NotSupportedLabel()->alignment() & Qt::AlignHCenter);
  EXPECT_TRUE(textView.NotSupportedLabel()->alignment() & Qt::AlignVCenter);
  // The picture has keywords; it carries metadata support but (no file) no metadata.
  Select({picture}, picture);
  EXPECT_TRUE(Shown(textView).Panel);
  EXPECT_TRUE(Shown(keywordsView).Panel);
  EXPECT_FALSE(Shown(metaView).Panel);
  EXPECT_EQ(Shown(metaView).Text, "Das Objekt enthält keine Meta-Daten");

  Select({text}, text);
  EXPECT_TRUE(Shown(textView).Panel);
  EXPECT_FALSE(Shown(textView).Label);
  EXPECT_EQ(textView.Memo()->toPlainText().toStdString(), "Hallo");

  Select({}, nullptr);
  for (TSlideShowObjectPropertyInterfaceBase* v :
       std::initializer_list<TSlideShowObjectPropertyInterfaceBase*>{&textView, &keywordsView, &metaView}) {
    EXPECT_FALSE(Shown(*v).Panel);
    EXPECT_EQ(Shown(*v).Text, "");
  }
  textView.DeInit();
  keywordsView.DeInit();
  metaView.DeInit();
}

TEST_F(PropertyViewTest, TheMetaDataTreeShowsVisibleTagsOnlyAndReloadsOnRequest) {
  auto* tagged = New<TTaggedObject>();
  Objects()->Add(tagged);
  tagged->AddList("Exif", {{"Make", true}, {"Secret", false}, {"Model", true}});
  tagged->AddList("Hidden only (Verarbeitet)", {{"a", false}, {"b", false}});
  TIMetaDataView view;
  Connect(view);
  Select({tagged}, tagged);
  QAbstractItemModel* m = view.MetaDataModel();
  ASSERT_EQ(m->rowCount(), 2);
  const QModelIndex exif = m->index(0, 0);
  EXPECT_EQ(m->data(exif).toString(), QStringLiteral("Exif"));
  EXPECT_EQ(m->data(m->index(0, 1)).toString(), QString());
  ASSERT_EQ(m->rowCount(exif), 2);
  EXPECT_EQ(m->data(m->index(1, 0, exif)).toString(), QStringLiteral("Model"));
  EXPECT_EQ(m->data(m->index(1, 1, exif)).toString(), QStringLiteral("value of Model"));
  const QModelIndex hidden = m->index(1, 0);
  EXPECT_TRUE(m->hasChildren(hidden));
  EXPECT_EQ(m->rowCount(hidden), 0);
  EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
  EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Wert"));
  // The names of the lists read whole in the name column (wider than it was made).
  const int nameWidth = static_cast<QAbstractItemView*>(view.MetaDataTree())->sizeHintForColumn(0);
  EXPECT_GT(nameWidth, 120);
  EXPECT_GE(view.MetaDataTree()->header()->sectionSize(0), nameWidth);

  const int loads = tagged->Loads;
  EXPECT_EQ(tagged->ForcedLoads, 0);
  tagged->AddList("IPTC", {{"Keywords", true}});
  view.ReloadAction()->trigger();
  EXPECT_EQ(tagged->ForcedLoads, 1);
  EXPECT_GT(tagged->Loads, loads);
  EXPECT_EQ(m->rowCount(), 3);
  view.DeInit();
}

TEST_F(PropertyViewTest, ExpandedListsSurviveALayoutSaveAndLoad) {
  auto* tagged = New<TTaggedObject>();
  Objects()->Add(tagged);
  tagged->AddList("Exif", {{"Make", true}});
  tagged->AddList("IPTC", {{"City", true}});
  TMemoryStream memory;
  {
    TIMetaDataView view;
    Connect(view);
    Select({tagged}, tagged);
    view.MetaDataTree()->expand(view.MetaDataModel()->index(1, 0));
    EXPECT_EQ(view.ExpandedNodes(), QStringList{QStringLiteral("IPTC")});
    Ref<IKVFStream> stream = CreateInterfaceOf<IKVFStream>();
    Ref<IStream> base(New<TTStreamWrapper>(&memory, false));
    stream->SetBaseStream(base.get(), ssSimpleStream);
    ASSERT_TRUE(view.SaveToStream(stream.get()));
    view.DeInit();
  }
  TIMetaDataView view;
  memory.SetPosition(0);
  Ref<IKVFStream> stream = CreateInterfaceOf<IKVFStream>();
  Ref<IStream> base(New<TTStreamWrapper>(&memory, false));
  stream->SetBaseStream(base.get(), ssSimpleStream);
  ASSERT_TRUE(view.LoadFromStream(stream.get()));
  Connect(view);
  Select({tagged}, tagged);
  EXPECT_FALSE(view.MetaDataTree()->isExpanded(view.MetaDataModel()->index(0, 0)));
  EXPECT_TRUE(view.MetaDataTree()->isExpanded(view.MetaDataModel()->index(1, 0)));
  // Collapsing forgets the name; a damaged layout is refused.
  view.MetaDataTree()->collapse(view.MetaDataModel()->index(1, 0));
  EXPECT_TRUE(view.ExpandedNodes().isEmpty());
  TMemoryStream shortData;
  shortData.Write("\x05\x00", 2);
  shortData.SetPosition(0);
  Ref<IKVFStream> damaged = CreateInterfaceOf<IKVFStream>();
  Ref<IStream> damagedBase(New<TTStreamWrapper>(&shortData, false));
  damaged->SetBaseStream(damagedBase.get(), ssSimpleStream);
  EXPECT_FALSE(view.LoadFromStream(damaged.get()));
  view.DeInit();
}

TEST_F(PropertyViewTest, TheViewsAreRegisteredWithTheirCaptionsAndOnlyTheTextViewIsHidden) {
  struct TRow {
    const MetaClass* Plugin;
    const char* Caption;
    const char* Description;
    bool Hidden;
    Guid Ident;
  };
  const TRow rows[] = {
      {&TITextViewPlugin::StaticClass(), "Text", "Eingabefeld für Texte", true,
       "{AC7AEF86-6A5D-4FD2-AAD7-BA51DBB251A8}"_guid},
      {&TIKeywordsViewPlugin::StaticClass(), "Stichworte", "Eingabefeld für Stichworte", false,
       "{0CBF6F61-B181-4C6B-9692-E6E1A9ABC4E3}"_guid},
      {&TIMetaDataViewPlugin::StaticClass(), "Meta-Daten", "Auswertung der Meta-Dateien", false,
       "{AF5D4D31-A255-4632-9745-581FAAECEC8F}"_guid},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Caption);
    const TViewPluginClass* plugin = ViewPluginClassOf(*r.Plugin);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(r.Plugin->Caption(), r.Caption);
    EXPECT_EQ(r.Plugin->Description(), r.Description);
    EXPECT_EQ(plugin->Hidden(), r.Hidden);
    EXPECT_EQ(plugin->ViewClass()->ClassGUID(), r.Ident);
    const std::vector<const MetaClass*> registered = ViewClassesWithGUID(r.Ident);
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0], plugin->ViewClass());
  }
}

}  // namespace
}  // namespace qb
