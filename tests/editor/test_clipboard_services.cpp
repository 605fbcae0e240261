// The clipboard and selection services on the document controller: copy, cut, paste and
// delete through the (offscreen) system clipboard, each edit one undo step, the broker's
// clipboard channels, select all and invert.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "document/DummySlideShowObject.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SSOOperation.h"
#include "document/SlideShow.h"
#include "document/SlideShowUndo.h"
#include "editor/ClipboardFormats.h"
#include "editor/ClipboardServices.h"
#include "editor/EditorProgramFixture.h"
#include "editor/EditorTestSupport.h"
#include "editor/SelectionTestSupport.h"
#include "editor/MainProperties.h"
#include "editor/SlideShowDocumentController.h"
#include "editor/SlideShowDocumentImp.h"

namespace qb {
namespace {

// A placeholder that cannot be written.
class TUnwritableObject : public TDummySlideShowObject {
  QB_CLASS(TUnwritableObject, TDummySlideShowObject)
 public:
  // A false result here makes writing a list that contains this object fail as a whole, which the
  // tests below use to reach the failure paths of Copy and Cut.
  bool SaveToKVFStream(TKVFStreamWinTypes&, TPropertyHeader&) override { return false; }
};

// Wires a document, a controller and a test view controller together, and starts and ends with an
// empty system clipboard, because that clipboard outlives the single test. Services are looked up
// through the controller, take the selection and focus from Active, and edit the document; Tree
// turns the result into one string to compare.
class ClipboardServicesTest : public test::EditorProgramTest {
 protected:
  ClipboardServicesTest() {
    RegisterSlideShowClipboardFormats();
    Doc->DocumentNew();
    Controller->AdviseViewController(View());
    Controller->SetActiveViewController(View());
    // InsertFilesAtFocus is a program-wide setting that some tests change. It is saved here and
    // put back in the destructor, which runs even when an ASSERT ends a test early.
    SavedAtFocus = MainProperties()->InsertFilesAtFocus;
    QGuiApplication::clipboard()->clear();
  }
  ~ClipboardServicesTest() override {
    MainProperties()->InsertFilesAtFocus = SavedAtFocus;
    Controller->UnadviseViewController(View());
    QGuiApplication::clipboard()->clear();
  }
  IInterface* View() { return static_cast<ISlideShowViewController*>(Active.get()); }
  TSlideShow* Show() { return Doc->SlideShow(); }
  // One service instance is shared, and a look-up binds it to the controller it came through.
  // Fetching it for each use keeps it on this fixture's controller.
  Ref<IsvcClipboard> Clipboard() {
    return FindService<IsvcClipboard>(static_cast<ISlideShowDocumentController*>(Controller.get()));
  }
  Ref<IsvcSelection> Selection() {
    return FindService<IsvcSelection>(static_cast<ISlideShowDocumentController*>(Controller.get()));
  }
  TSlideShowObject* Dummy(const std::string& Text, int32_t Duration, TSlideShowObjectList* List = nullptr) {
    auto* o = New<TDummySlideShowObject>();
    o->SetText(Text);
    o->SetDuration(Duration);
    (List ? List : Show()->Objects())->Add(o);
    return o;
  }
  void Select(std::initializer_list<TSlideShowObject*> Objects) {
    Active->Selected = NewInterfaceList<IInterface>();
    for (TSlideShowObject* o : Objects) Active->Selected->Add(Ref<IInterface>(o->AsIInterface()));
  }
  // Captions of the tree in pre-order, children in brackets.
  static std::string Tree(TSlideShowObjectList* List) {
    std::string s;
    for (int32_t i = 0; List && i < List->Count(); ++i) {
      TSlideShowObject* o = List->GetSlideShowObject(i);
      if (!s.empty()) s += " ";
      if (Ref<IText> t = Query<IText>(o->AsIInterface())) s += t->GetText();
      // The bracket follows its caption with no blank, so ChapterAndA reads "K[k1 k2] a". The
      // collection is tested as well as the interface, because a chapter without children may have
      // none yet.
      if (Ref<ICollection> c = Query<ICollection>(o->AsIInterface()); c && c->Collection())
        s += "[" + Tree(c->Collection()) + "]";
    }
    return s;
  }
  std::string Tree() { return Tree(Show()->Objects()); }
  // A chapter "K" with children "k1" and "k2", then "a".
  TParallelSlideShowObject* ChapterAndA() {
    auto* chapter = New<TParallelSlideShowObject>();
    chapter->SetText("K");
    Show()->Objects()->Add(chapter);
    Dummy("k1", 1000, chapter->CreateCollection());
    Dummy("k2", 2000, chapter->Collection());
    Dummy("a", 3000);
    return chapter;
  }
  // Reads the system clipboard directly and not through the service under test. The result is null
  // when no object list can be read, and otherwise owns its objects.
  Owned<TSlideShowObjectList> ClipboardObjects() {
    Owned<TSlideShowObjectDataFormat> f(New<TSlideShowObjectDataFormat>());
    f->GetData(QGuiApplication::clipboard()->mimeData());
    return Owned<TSlideShowObjectList>(f->GetObjects());
  }

  Ref<TSlideShowDocument> Doc{New<TSlideShowDocument>()};
  Ref<TSlideShowDocumentController> Controller{New<TSlideShowDocumentController>(static_cast<IDocument*>(Doc.get()))};
  Ref<test::TSelectionViewController> Active{New<test::TSelectionViewController>()};
  bool SavedAtFocus = true;
};

TEST_F(ClipboardServicesTest, CopyPutsOnlyTopObjectsAndDeleteTakesTheWholeSelectionInOneUndoStep) {
  TParallelSlideShowObject* chapter = ChapterAndA();
  // k1 is selected both by itself and through its chapter. Copy must write it once, inside the
  // chapter, and Delete must cope with a child whose parent goes in the same step.
  Select({chapter->Collection()->GetSlideShowObject(0), chapter});
  ASSERT_TRUE(Clipboard()->Copy());
  EXPECT_TRUE(Clipboard()->HasData());
  Owned<TSlideShowObjectList> copied = ClipboardObjects();
  ASSERT_TRUE(copied);
  EXPECT_EQ(Tree(copied.get()), "K[k1 k2]");

  const std::string before = Tree();
  ASSERT_TRUE(Clipboard()->Delete());
  EXPECT_EQ(Tree(), "a");
  ASSERT_TRUE(Show()->Undo()->ExecuteUndoStep(false));
  EXPECT_EQ(Tree(), before);
  // No further step is left after one undo, so the deletion of both objects was a single step and
  // the copy recorded none.
  EXPECT_FALSE(Show()->Undo()->UndoAvailable());
}

TEST_F(ClipboardServicesTest, CutIsOneUndoStepAndDeletesNothingWhenTheWriteFails) {
  TParallelSlideShowObject* chapter = ChapterAndA();
  TSlideShowObject* a = Show()->Objects()->GetSlideShowObject(1);
  const std::string before = Tree();
  Select({chapter, a});
  ASSERT_TRUE(Clipboard()->Cut());
  EXPECT_EQ(Tree(), "");
  EXPECT_EQ(Tree(ClipboardObjects().get()), "K[k1 k2] a");
  ASSERT_TRUE(Show()->Undo()->ExecuteUndoStep(false));
  EXPECT_EQ(Tree(), before);
  EXPECT_FALSE(Show()->Undo()->UndoAvailable());

  auto* bad = New<TUnwritableObject>();
  bad->SetText("x");
  // Added straight to the list, so no undo step arises. The later check that none is available
  // therefore speaks for the failed cut alone.
  Show()->Objects()->Add(bad);
  Select({Show()->Objects()->GetSlideShowObject(1), bad});  // undo brought back new instances
  EXPECT_FALSE(Clipboard()->Cut());
  EXPECT_EQ(Tree(), before + " x");
  EXPECT_FALSE(Show()->Undo()->UndoAvailable());
}

TEST_F(ClipboardServicesTest, PasteGoesAfterTheFocusInsideItsChapterOrToTheTopWithoutInsertAtFocus) {
  TParallelSlideShowObject* chapter = ChapterAndA();
  TSlideShowObject* k1 = chapter->Collection()->GetSlideShowObject(0);
  k1->SetTrack(1);
  auto* p = New<TDummySlideShowObject>();
  p->SetText("p");
  p->SetDuration(500);
  Owned<TSlideShowObjectList> one(New<TSlideShowObjectList>(nullptr, false));
  one->Add(p);
  Owned<TSlideShowObjectClipboardFormat> format(New<TSlideShowObjectClipboardFormat>());
  ASSERT_TRUE(format->SetObjects(one.get()));
  // Made with new because the clipboard takes ownership in setMimeData. The payload was written by
  // SetObjects, so p can be freed afterwards and still be pasted.
  auto* data = new TSlideShowMimeData;
  format->SetData(data);
  QGuiApplication::clipboard()->setMimeData(data);
  one->Clear();
  p->Free();

  Active->Focused = Ref<IInterface>(k1->AsIInterface());
  MainProperties()->InsertFilesAtFocus = true;
  ASSERT_TRUE(Clipboard()->Paste());
  ASSERT_EQ(chapter->Collection()->Count(), 3);
  TSlideShowObject* pasted = chapter->Collection()->GetSlideShowObject(1);
  EXPECT_EQ(Query<IText>(pasted->AsIInterface())->GetText(), "p");
  EXPECT_EQ(pasted->GetTrack(), k1->GetTrack()) << "k1 on " << k1->GetTrack() << ", k2 on " << chapter->Collection()->GetSlideShowObject(2)->GetTrack();
  EXPECT_EQ(GetRecalculatedStartTime(pasted), GetRecalculatedEndTime(k1));
  EXPECT_EQ(pasted->GetDuration(), 500);
  ASSERT_TRUE(Show()->Undo()->ExecuteUndoStep(false));
  EXPECT_EQ(Tree(), "K[k1 k2] a");

  // The focus still names k1, but with the setting off it is ignored: the chapter keeps its two
  // children and the top level grows from two objects to three. The place among them is left open;
  // the check looks just for the caption.
  MainProperties()->InsertFilesAtFocus = false;
  ASSERT_TRUE(Clipboard()->Paste());
  EXPECT_EQ(chapter->Collection()->Count(), 2);
  EXPECT_EQ(Show()->Objects()->Count(), 3);
  EXPECT_NE(Tree().find('p'), std::string::npos);
}

// The clipboard gets exactly the bytes the drag's format writes for the same selection, also
// for a selection whose payload outgrows the writer's first buffers many times; a selection
// that cannot be written leaves the clipboard as it was.
TEST_F(ClipboardServicesTest, CopyPutsTheBytesOfTheDragFormatAndAFailedWriteChangesNothing) {
  struct TCase {
    const char* Name;
    int32_t Objects;  // top-level objects besides the chapter
  };
  for (const TCase& c : {TCase{"chapter only", 0}, TCase{"a few", 3}, TCase{"past many buffer sizes", 3000}}) {
    SCOPED_TRACE(c.Name);
    Doc->DocumentNew();
    TParallelSlideShowObject* chapter = ChapterAndA();
    // ChapterAndA already adds "a", so the loop starts at 1: for 3 it adds o1 and o2, which makes
    // three objects beside the chapter. For 0 the "a" is still there, and the selection loop below
    // leaves it out.
    for (int32_t i = 1; i < c.Objects; ++i) Dummy("o" + std::to_string(i), 1000 + i);
    Active->Selected = NewInterfaceList<IInterface>();
    for (int32_t i = 0; i < Show()->Objects()->Count(); ++i)
      if (c.Objects > 0 || Show()->Objects()->GetSlideShowObject(i) == chapter)
        Active->Selected->Add(Ref<IInterface>(Show()->Objects()->GetSlideShowObject(i)->AsIInterface()));
    ASSERT_TRUE(Clipboard()->Copy());

    Owned<TSlideShowObjectList> selection(New<TSlideShowObjectList>(nullptr, false));
    for (int32_t i = 0; i < Active->Selected->GetCount(); ++i)
      selection->Add(SlideShowObjectOf(Active->Selected->Get(i).get()));
    Owned<TSlideShowObjectDataFormat> drag(New<TSlideShowObjectDataFormat>());
    ASSERT_TRUE(drag->SetObjects(selection.get()));
    const QByteArray onClipboard =
        QGuiApplication::clipboard()->mimeData()->data(QString::fromStdString(CF_SLIDESHOWOBJECTLIST()));
    EXPECT_EQ(onClipboard.size(), drag->Bytes().size());
    EXPECT_TRUE(onClipboard == drag->Bytes());
    if (c.Objects > 1000) {
      EXPECT_GT(onClipboard.size(), 4 * 65536);
    }
    EXPECT_EQ(ClipboardObjects()->Count(), selection->Count());
  }

  // Holds the payload of the 3000 case, so a clipboard that was emptied or partly rewritten by the
  // failed copy would differ from it.
  const QByteArray before =
      QGuiApplication::clipboard()->mimeData()->data(QString::fromStdString(CF_SLIDESHOWOBJECTLIST()));
  auto* bad = New<TUnwritableObject>();
  bad->SetText("x");
  Show()->Objects()->Add(bad);
  Select({Show()->Objects()->GetSlideShowObject(0), bad});
  EXPECT_FALSE(Clipboard()->Copy());
  EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->data(QString::fromStdString(CF_SLIDESHOWOBJECTLIST())) ==
              before);
  QByteArray bytes("left over");
  Owned<TSlideShowObjectList> one(New<TSlideShowObjectList>(nullptr, false));
  one->Add(bad);
  // A failed write also empties the caller's array, so neither old content nor the part written so
  // far can be taken for a payload.
  EXPECT_FALSE(WriteSlideShowObjectListPayload(one.get(), bytes));
  EXPECT_TRUE(bytes.isEmpty());
  one->Clear();
}

// What a copy put on the clipboard is what it held at the copy: editing, deleting and undoing
// the objects at once afterwards changes nothing of what is pasted.
TEST_F(ClipboardServicesTest, ACopyFollowedAtOnceByChangesPastesWhatWasCopied) {
  TParallelSlideShowObject* chapter = ChapterAndA();
  TSlideShowObject* a = Show()->Objects()->GetSlideShowObject(1);
  Select({chapter, a});
  ASSERT_TRUE(Clipboard()->Copy());
  Query<IText>(a->AsIInterface())->SetText("geändert");
  a->SetDuration(9999);
  Query<IText>(chapter->Collection()->GetSlideShowObject(0)->AsIInterface())->SetText("k1 neu");
  // The selection is still the chapter and a, so everything edited above is gone from the
  // slideshow and the paste has nothing but the clipboard to work from.
  ASSERT_TRUE(Clipboard()->Delete());
  EXPECT_EQ(Tree(), "");

  MainProperties()->InsertFilesAtFocus = false;
  ASSERT_TRUE(Clipboard()->Paste());
  EXPECT_EQ(Tree(), "K[k1 k2] a");
  ASSERT_EQ(Show()->Objects()->Count(), 2);
  EXPECT_EQ(Show()->Objects()->GetSlideShowObject(1)->GetDuration(), 3000);
}

TEST_F(ClipboardServicesTest, ForeignClipboardContentPastesNothing) {
  Dummy("a", 1000);
  auto* text = new QMimeData;
  // The signature as ordinary text is not enough; without the program's format name neither
  // HasData nor Paste finds anything.
  text->setText("KVRF");
  QGuiApplication::clipboard()->setMimeData(text);
  EXPECT_FALSE(Clipboard()->HasData());
  EXPECT_FALSE(Clipboard()->Paste());
  // The program's format with bytes of another document format.
  auto* other = new QMimeData;
  // Signature right, the other 60 bytes zero, so the header names no object-list format. HasData
  // goes by the presence of the format and says yes; Paste reads the bytes, refuses, and leaves
  // neither an object nor an undo step behind.
  QByteArray bytes(64, '\0');
  std::memcpy(bytes.data(), "KVRF", 4);
  other->setData(QString::fromStdString(CF_SLIDESHOWOBJECTLIST()), bytes);
  QGuiApplication::clipboard()->setMimeData(other);
  EXPECT_TRUE(Clipboard()->HasData());
  EXPECT_FALSE(Clipboard()->Paste());
  EXPECT_EQ(Tree(), "a");
  EXPECT_FALSE(Show()->Undo()->UndoAvailable());
}

TEST_F(ClipboardServicesTest, TheBrokerTellsWhenTheClipboardGainsOrLosesObjects) {
  TSlideShowObject* a = Dummy("a", 1000);
  test::TChannelLog log;
  // Listening starts before the copy and after the fixture has cleared the clipboard, so the log
  // holds exactly the two events of this test.
  log.Listen(Clipboard()->NotificationBroker().get(), {"SvcClipboardContentPut", "SvcClipboardContentCleared"});
  Select({a});
  ASSERT_TRUE(Clipboard()->Copy());
  QGuiApplication::clipboard()->clear();  // another client empties the clipboard
  EXPECT_EQ(log.Names(), (std::vector<std::string>{"SvcClipboardContentPut", "SvcClipboardContentCleared"}));
  EXPECT_EQ(log.Entries[0].Sender, nullptr);
  EXPECT_EQ(log.Entries[0].Data, nullptr);
}

TEST_F(ClipboardServicesTest, LookUpsFromTwoControllersGiveOneServiceBoundToTheLastAndSelectionServicesAreNew) {
  Ref<TSlideShowDocumentController> second(New<TSlideShowDocumentController>(static_cast<IDocument*>(Doc.get())));
  Ref<IsvcClipboard> one = Clipboard();
  // The order of the look-ups matters: the second controller comes last and so becomes the model
  // of the one shared service, also for the holder of one.
  Ref<IsvcClipboard> two = FindService<IsvcClipboard>(static_cast<ISlideShowDocumentController*>(second.get()));
  ASSERT_TRUE(one && two);
  EXPECT_TRUE(SameInterfaceObject(one.get(), two.get()));
  EXPECT_TRUE(SameInterfaceObject(Query<IsvcModel>(two)->GetModel().get(),
                                  static_cast<ISlideShowDocumentController*>(second.get())));
  EXPECT_FALSE(SameInterfaceObject(Selection().get(), Selection().get()));
}

TEST_F(ClipboardServicesTest, SelectAllTakesEveryObjectAndInvertTheUnselectedOnes) {
  TParallelSlideShowObject* chapter = ChapterAndA();
  TSlideShowObject* k1 = chapter->Collection()->GetSlideShowObject(0);
  TSlideShowObject* k2 = chapter->Collection()->GetSlideShowObject(1);
  TSlideShowObject* a = Show()->Objects()->GetSlideShowObject(1);
  auto selected = [&] {
    std::vector<TSlideShowObject*> r;
    for (int32_t i = 0; i < Active->Selected->GetCount(); ++i) r.push_back(SlideShowObjectOf(Active->Selected->Get(i).get()));
    return r;
  };
  using V = std::vector<TSlideShowObject*>;
  // Nothing is selected yet, so inverting takes all four objects, in the tree's order with
  // children after their chapter. Later {k1, a} turns into {chapter, k2}: a chapter and its
  // children are inverted one by one.
  Selection()->Invert();
  EXPECT_EQ(selected(), (V{chapter, k1, k2, a}));
  Select({k1, a});
  Selection()->Invert();
  EXPECT_EQ(selected(), (V{chapter, k2}));
  Selection()->SelectAll();
  EXPECT_EQ(selected(), (V{chapter, k1, k2, a}));
}

}  // namespace
}  // namespace qb
