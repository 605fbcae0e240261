// The slideshow tree: its columns and cell texts, nodes made only for open branches, the check
// boxes with their undo group, the document's update items, the state read from the view
// controller without reporting it back, the clipboard keys, the drag formats, the drag-over
// test and where a drop is inserted.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPersistentModelIndex>

#include <filesystem>
#include <fstream>
#include <set>

#include "CatalogTestSupport.h"
#include "catalog/SlideShowTree.h"
#include "catalog/TreeData.h"
#include "core/Clock.h"
#include "core/InterfaceLists.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SlideShowTools.h"
#include "document/SlideShowUndo.h"
#include "document/SoundSlideShowObject.h"
#include "editor/ClassKeys.h"
#include "editor/ClipboardFormats.h"
#include "editor/ClipboardServices.h"
#include "editor/EditorIntf.h"
#include "objects/PictureSlideShowObject.h"
#include "objects/TextSlideShowObject.h"

namespace qb {
namespace {

using test::AddChapter;
using test::AddText;

// The fakes return these two strings from ClassKey, and the fixture registers and unregisters its
// services under the same strings. All three uses have to agree, or the tree would look for a
// service under a key nobody registered.
const char* const kTreeDocumentKey = "test\\SlideShowTree\\Document";
const char* const kTreeDocControllerKey = "test\\SlideShowTree\\DocumentController";

// A document that knows only its show and its class key. The other methods do nothing or answer
// empty, so whatever a test sees happen comes from the tree or from the fake services.
class TTreeFakeDocument : public Implements<TInterfacedObject, ISlideShowDocument, IClassKey> {
  QB_CLASS(TTreeFakeDocument, TInterfacedObject)
 public:
  // Borrowed from the fixture, which owns the show. It is null until SetUp fills it.
  TSlideShow* Show = nullptr;
  Ref<INotificationBroker> GetNotificationBroker() override { return nullptr; }
  void BeginUpdate(TChangeNotificationFlag) override {}
  void EndUpdate() override {}
  Ref<IInterface> GetSlideShow() override { return Ref<IInterface>(static_cast<ISlideShow*>(Show)); }
  void SetSlideShow(IInterface*) override {}
  void DocumentNew() override {}
  uint8_t DocumentOpen(const std::string&, Ref<IInterface>&) override { return 0; }
  bool DocumentSave(const std::string&) override { return false; }
  std::string ClassKey() override { return kTreeDocumentKey; }
};

// Leads the tree from the view controller to the document, and through its class key to the
// clipboard service. It ignores every notification.
class TTreeFakeDocController : public Implements<TInterfacedObject, ISlideShowDocumentController, IClassKey> {
  QB_CLASS(TTreeFakeDocController, TInterfacedObject)
 public:
  Ref<IDocument> Document;
  Ref<INotificationBroker> GetNotificationBroker() override { return nullptr; }
  void BeginUpdate(TChangeNotificationFlag) override {}
  void EndUpdate() override {}
  Ref<IDocument> GetDocument() override { return Document; }
  void SetActiveViewController(IInterface*) override {}
  Ref<IInterface> GetActiveViewController() override { return nullptr; }
  void NotifySelectionChanged(IInterface*) override {}
  void NotifyFocusedObjectChanged(IInterface*) override {}
  void NotifyExpandedChanged(IInterface*, IInterface*) override {}
  void NotifyGoto(IPath*, IInterface*) override {}
  void AdviseViewController(IInterface*) override {}
  void UnadviseViewController(IInterface*) override {}
  void NotifyStateChange() override {}
  std::string ClassKey() override { return kTreeDocControllerKey; }
};

// The hosting view's controller: what it reports selected and expanded, and every report the
// tree would send it (there must be none: the tree leaves reporting to its view).
class TTreeFakeViewController
    : public Implements<TInterfacedObject, ISlideShowViewController, ISlideShowObjectSelection,
                        ISlideShowObjectExpansion> {
  QB_CLASS(TTreeFakeViewController, TInterfacedObject)
 public:
  Ref<ISlideShowDocumentController> DocumentController;
  // Plain pointers without a reference, so the objects must outlive the entries. A test that wants
  // the tree to start with a given state fills these before it calls Bind.
  std::vector<IInterface*> Selected, Expanded;
  // Raised by each Notify method and each setter for selection, focus and expansion, so a single
  // zero check covers every way of reporting back.
  int Reports = 0;
  Ref<INotificationBroker> GetNotificationBroker() override { return nullptr; }
  void BeginUpdate(TChangeNotificationFlag) override {}
  void EndUpdate() override {}
  void Init() override {}
  void Deinit() override {}
  Ref<IfraView> GetView() override { return nullptr; }
  Ref<ISlideShowDocumentController> GetDocumentController() override { return DocumentController; }
  void NotifySelectionChanged(IInterface*) override { ++Reports; }
  void NotifyFocusedObjectChanged(IInterface*) override { ++Reports; }
  void NotifyExpandedChanged(IInterface*, IInterface*) override { ++Reports; }
  void NotifyGoto(IPath*, IInterface*) override { ++Reports; }
  void NotifyStateChange() override { ++Reports; }
  int32_t GetSelectedCount() override { return static_cast<int32_t>(Selected.size()); }
  // This and GetSelectedItems stay empty even when Selected is filled, while GetSelectedCount
  // gives the real number. The tree can therefore learn which objects are selected only by asking
  // IsSelected about them.
  Ref<IInterface> GetNextSelected(IInterface*) override { return nullptr; }
  Ref<IInterfaceList<IInterface>> GetSelectedItems() override { return NewInterfaceList<IInterface>(); }
  bool IsSelected(IInterface* Item) override { return Contains(Selected, Item); }
  Ref<IInterface> GetFocused() override { return nullptr; }
  void SetSelectedItems(IInterfaceList<IInterface>*, TSetSelectedItemsFlags) override { ++Reports; }
  void SetFocused(IInterface*) override { ++Reports; }
  bool GetExpanded(IInterface* Item) override { return Contains(Expanded, Item); }
  void SetExpanded(IInterface*, bool) override { ++Reports; }

 private:
  // Compares by object identity and not by address, because an object with several interface bases
  // can be reached through pointers that differ.
  static bool Contains(const std::vector<IInterface*>& L, IInterface* Item) {
    for (IInterface* x : L)
      if (SameInterfaceObject(x, Item)) return true;
    return false;
  }
};

// The document's insert service: records what one insertion was given.
class TTreeFakeInsert : public Implements<TInterfacedObject, IsvcInsertDataObject> {
  QB_CLASS(TTreeFakeInsert, TInterfacedObject)
 public:
  int Inserts = 0;
  std::string Format;
  Ref<ISlideShowObject> Target;
  TInsertPresetMode Mode = ipmAfter;
  // Track and Index start at -1 because 0 is a real position. A test can so tell "insert first"
  // from "no position given".
  int32_t Track = -1, Index = -1, Time = 0;
  TInsertOptions Options = 0;
  TInsertPresetStrategy Strategy = ipsOneFilePerPath;
  // One fake serves all cases of a test, so count, target, mode, position and options go back to
  // their start between cases. Otherwise a case that expects Index -1 could see the 0 left by the
  // case before it.
  void Reset() {
    Inserts = 0;
    Format.clear();
    Target = nullptr;
    Mode = ipmAfter;
    Track = Index = -1;
    Time = 0;
    Options = 0;
  }
  // Inserts nothing and succeeds each time, so a false result from the tree's drop methods stems
  // from the tree's own decision about the place and not from the service.
  bool Insert() override {
    ++Inserts;
    return true;
  }
  const QMimeData* GetDataObject() override { return nullptr; }
  void SetDataObject(const QMimeData*) override {}
  std::string GetFormat() override { return Format; }
  void SetFormat(const std::string& Value) override { Format = Value; }
  TInsertPresetStrategy GetStrategy() override { return Strategy; }
  void SetStrategy(TInsertPresetStrategy Value) override { Strategy = Value; }
  TInsertFilesSortMode GetSortMode() override { return ifsmNone; }
  void SetSortMode(TInsertFilesSortMode) override {}
  void SetValidateFiles(TInsertPresetValidateFiles) override {}
  TInsertPresetValidateFiles GetValidateFiles() override { return nullptr; }
  Ref<IDocumentController> GetController() override { return nullptr; }
  void SetController(IDocumentController*) override {}
  Ref<ISlideShowObject> GetTarget() override { return Target; }
  void SetTarget(ISlideShowObject* Value) override { Target = Ref<ISlideShowObject>(Value); }
  TInsertPresetMode GetMode() override { return Mode; }
  void SetMode(TInsertPresetMode Value) override { Mode = Value; }
  int32_t GetTrack() override { return Track; }
  void SetTrack(int32_t Value) override { Track = Value; }
  int32_t GetIndex() override { return Index; }
  void SetIndex(int32_t Value) override { Index = Value; }
  int32_t GetTime() override { return Time; }
  void SetTime(int32_t Value) override { Time = Value; }
  TInsertOptions GetOptions() override { return Options; }
  void SetOptions(TInsertOptions Value) override { Options = Value; }
  // Options is a bit set: InsertOptionSet gives the mask of one option, which is or-ed in to set
  // it and masked out to clear it. The other options keep their state.
  void SetOption(TInsertOption Option, bool Value) override {
    Options = Value ? (Options | InsertOptionSet(Option)) : (Options & ~InsertOptionSet(Option));
  }
  Ref<IInterface> GetInsertedObjects() override { return nullptr; }
  Ref<IInterface> GetContent() override { return nullptr; }

};

// Writes down the name of each copy, cut, delete and paste call in order and does nothing else.
// Clear is not written down.
class TTreeFakeClipboard : public Implements<TInterfacedObject, IsvcClipboard> {
  QB_CLASS(TTreeFakeClipboard, TInterfacedObject)
 public:
  std::vector<std::string> Calls;
  bool Clear() override { return true; }
  bool Copy() override { return Record("Copy"); }
  bool Cut() override { return Record("Cut"); }
  bool Delete() override { return Record("Delete"); }
  bool Paste() override { return Record("Paste"); }
  bool HasData() override { return false; }
  Ref<INotificationBroker> NotificationBroker() override { return nullptr; }

 private:
  // The result is true for each recorded call, so the four commands look successful to the tree.
  bool Record(const char* Name) {
    Calls.emplace_back(Name);
    return true;
  }
};

// A document: a text, a chapter "Kapitel" of three texts (tracks 0, 0, 1), a text.
class SlideShowTreeTest : public test::CatalogProgramTest {
 protected:
  // Declared first and therefore destroyed last of these members. The object pointers below and
  // the fake document's Show all point into it.
  Owned<TSlideShow> show{New<TSlideShow>()};
  TSlideShowObject* first = nullptr;
  TSlideShowObject* chapter = nullptr;
  std::vector<TSlideShowObject*> inChapter;
  TSlideShowObject* last = nullptr;
  // Made in SetUp and released by hand in TearDown, so that its end can be placed before the
  // services are unregistered.
  std::unique_ptr<TSlideShowTree> tree;
  Ref<TTreeFakeDocument> document{New<TTreeFakeDocument>()};
  Ref<TTreeFakeDocController> docController{New<TTreeFakeDocController>()};
  Ref<TTreeFakeViewController> viewController{New<TTreeFakeViewController>()};
  Ref<TTreeFakeInsert> insert{New<TTreeFakeInsert>()};
  Ref<TTreeFakeClipboard> clipboard{New<TTreeFakeClipboard>()};

  void SetUp() override {
    // The drag and drop tests compare and look up the program's own formats, so these are
    // registered before any tree exists.
    RegisterSlideShowClipboardFormats();
    first = AddText(show->Objects(), "Erster\r\nText");
    // AddChapter returns the chapter's list of children and not the chapter, which is why the next
    // line fetches the chapter itself by its index 1.
    TSlideShowObjectList* children = AddChapter(show->Objects(), "Kapitel");
    chapter = show->Objects()->GetSlideShowObject(1);
    for (const char* t : {"Eins", "Zwei", "Drei"}) inChapter.push_back(AddText(children, t));
    // Gives the chapter two runs of tracks, 0 0 and 1. The column test and the drop test both rely
    // on the last child lying on track 1.
    inChapter[2]->SetTrack(1);
    last = AddText(show->Objects(), "Letzter");
    // Drops whatever update items building the document has queued, so that a later
    // ApplySlideShowUpdates handles only what the test itself changed.
    show->FreeUpdates();
    document->Show = show.get();
    docController->Document = Ref<IDocument>(static_cast<IDocument*>(static_cast<ISlideShowDocument*>(document.get())));
    viewController->DocumentController =
        Ref<ISlideShowDocumentController>(static_cast<ISlideShowDocumentController*>(docController.get()));
    // The insert service is registered for the document's key and the clipboard for the
    // controller's key. Swapping them would leave both out of the tree's reach.
    RegisterSingletonServiceFor(kTreeDocumentKey, IsvcInsertDataObject::IID,
                                static_cast<IsvcInsertDataObject*>(insert.get()));
    RegisterSingletonServiceFor(kTreeDocControllerKey, IsvcClipboard::IID, static_cast<IsvcClipboard*>(clipboard.get()));
    tree = std::make_unique<TSlideShowTree>();
    // The tree gets a size but is not shown here. A test that depends on a visible page, as the
    // one for the page keys does, calls show itself.
    tree->resize(900, 400);
    tree->CreateSlideShowColumns();
  }
  void TearDown() override {
    // The tree goes first, while the show, the controllers and the services it was bound to are
    // all still there.
    tree.reset();
    UnregisterServiceFor(IsvcInsertDataObject::IID, kTreeDocumentKey);
    UnregisterServiceFor(IsvcClipboard::IID, kTreeDocControllerKey);
  }
  // Kept out of SetUp so that a test can first add objects, disable them or fill the controller's
  // Selected and Expanded. The controller is set before the show, so its state can be asked for as
  // soon as there are nodes.
  void Bind() {
    tree->SetDocumentController(static_cast<ISlideShowViewController*>(viewController.get()));
    tree->SetSlideShow(show.get());
  }
  // Uses at(), so a missing row throws instead of reading past the end. The pointer is good only
  // until the tree is rebuilt, so the tests call this again after a change instead of keeping the
  // node.
  TSlideShowTreeNode* Top(int I) { return tree->RootNode()->Children.at(static_cast<std::size_t>(I)).get(); }
  TSlideShowTreeNode* ChapterNode() { return Top(1); }
  static ISlideShowObject* Intf(TSlideShowObject* O) { return static_cast<ISlideShowObject*>(O); }
};

TEST_F(SlideShowTreeTest, ElevenColumnsWithSpurShownSeventhAndHeaderMinimumWidths) {
  const char* headers[] = {"Objekt",  "Startzeit", "Dauer",     "Dateigröße", "Dateidatum", "Text",
                           "Stichworte", "EXIF",  "Dateiname", "Fennick",    "Spur"};
  ASSERT_EQ(tree->model()->columnCount({}), TSlideShowTree::ColumnCount);
  for (int c = 0; c < TSlideShowTree::ColumnCount; ++c)
    EXPECT_EQ(tree->model()->headerData(c, Qt::Horizontal).toString().toStdString(), headers[c]) << c;
  // The index is the position on screen and the value is the column's own number. Column 10 stands
  // at position 6, which pushes columns 6 to 9 one place to the right while their numbers stay the
  // same.
  const int shown[] = {0, 1, 2, 3, 4, 5, 10, 6, 7, 8, 9};
  for (int v = 0; v < TSlideShowTree::ColumnCount; ++v) EXPECT_EQ(tree->header()->logicalIndex(v), shown[v]) << v;
  EXPECT_GE(tree->MinimumColumnWidth(0), 150);
  const QFontMetrics fm(tree->header()->font());
  // The minimum is the width of the header's text in the header's own font plus 12 pixels, so the
  // test measures it instead of naming a fixed number.
  EXPECT_EQ(tree->MinimumColumnWidth(TSlideShowTree::colFileSize), fm.horizontalAdvance("Dateigröße") + 12);
  // A column cannot be made narrower than its header.
  tree->header()->resizeSection(TSlideShowTree::colFileName, 3);
  EXPECT_EQ(tree->header()->sectionSize(TSlideShowTree::colFileName),
            tree->MinimumColumnWidth(TSlideShowTree::colFileName));
  EXPECT_EQ(tree->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(tree->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(SlideShowTreeTest, CaptionsAreNumberedAndLineBreaksFlattened) {
  Bind();
  // The number is the node's place among its siblings, counted from 1. The text "Erster\r\nText"
  // gets one blank and not two, because a CR LF pair counts as a single break.
  EXPECT_EQ(tree->GetText(Top(0), 0), "1. Erster Text");
  EXPECT_EQ(tree->GetText(Top(2), 0), "3. Letzter");
  tree->SetNumerize(false);
  EXPECT_EQ(tree->GetText(Top(0), 0), "Erster Text");
  // Lines typed in the Caption pane (LF) and a lone CR stay apart as well.
  Query<IText>(first->AsIInterface())->SetText("Eins\nZwei\rDrei\r\nVier");
  // LF, CR and CR LF each turn into one blank, so the three breaks give exactly three blanks. No
  // update was applied in between: the caption is read from the object as it is now.
  EXPECT_EQ(tree->GetSlideShowObjectCaption(Top(0)), "Eins Zwei Drei Vier");
  EXPECT_EQ(tree->GetSlideShowObjectCaption(nullptr), "");
  // The check box mirrors the object's enabled state, which is on for a newly added text.
  EXPECT_EQ(tree->model()->data(tree->IndexOfNode(Top(0)), Qt::CheckStateRole).toInt(), Qt::Checked);
}

TEST_F(SlideShowTreeTest, SpurShowsTheTrackOnlyAtTheFirstNodeOfEachRunAndNeverAtTheTop) {
  // A fourth child brings track 0 back after track 1, so the tracks are 0, 0, 1, 0. This tells
  // "first of a run" apart from "first node with this track".
  inChapter.push_back(AddText(Query<ICollection>(Intf(chapter))->Collection(), "Vier"));
  inChapter[3]->SetTrack(0);
  Bind();
  // The chapter has to be open, since its child nodes do not exist before that.
  tree->SetNodeExpanded(ChapterNode(), true);
  ASSERT_EQ(ChapterNode()->Children.size(), 4u);
  // Tracks are shown counted from 1. Child 0 starts the run of track 0 and shows 1, child 1
  // continues it and shows nothing, child 2 starts track 1 and shows 2, and child 3 starts a new
  // run of track 0 and shows 1 again.
  const char* expected[] = {"1", "", "2", "1"};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(tree->GetText(ChapterNode()->Children[static_cast<std::size_t>(i)].get(), TSlideShowTree::colTrack),
              expected[i])
        << i;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tree->GetText(Top(i), TSlideShowTree::colTrack), "") << i;
  // Children 0 and 1 form one run: child 0 is its first node but not its last, and child 1 is its
  // last.
  EXPECT_TRUE(tree->FirstOfTrack(ChapterNode()->Children[0].get()));
  EXPECT_FALSE(tree->LastOfTrack(ChapterNode()->Children[0].get()));
  EXPECT_TRUE(tree->LastOfTrack(ChapterNode()->Children[1].get()));
}

TEST_F(SlideShowTreeTest, DateinameTellsMissingAndAbsentFiles) {
  auto* missing = New<TPictureSlideShowObject>();
  show->Objects()->Add(missing);
  // Only a name is put together here and no picture is written under it, so the lookup has to
  // fail. The cell must then show the stored name unchanged after the message.
  const std::string stored = Environment().Dir("fehlt") + "Bild.jpg";
  Query<IFilename>(Intf(missing))->SetFilename(stored);
  // Left without a file name on purpose. An object that can have a file but names none gets its
  // own message, unlike a text, whose cell stays empty.
  auto* none = New<TSoundSlideShowObject>();
  show->Objects()->Add(none);
  Bind();
  EXPECT_EQ(tree->GetText(Top(3), TSlideShowTree::colFileName), "Datei nicht gefunden: " + stored);
  EXPECT_EQ(tree->GetText(Top(4), TSlideShowTree::colFileName), "Keine Datei angegeben");
  EXPECT_EQ(tree->GetText(Top(0), TSlideShowTree::colFileName), "");  // a text has no file
}

// The "Dateiname" column names the file the program found: the stored name where it leads to that
// file (a full name that is there, a name relative to the show), the file found where the stored
// name leads nowhere (a show moved with its pictures, a name made on Windows).
TEST_F(SlideShowTreeTest, DateinameNamesTheFileTheProgramFound) {
  namespace fs = std::filesystem;
  const std::string root = Environment().Dir("dateiname");
  const std::string gone = "/home/qb-gone-ann/trip/pics/";  // where the show was made
  // The files hold one letter, because only their being there matters. The one under orig lies
  // outside the show's folder and the others lie in it or below it.
  for (const char* file : {"orig/a.jpg", "bob/trip/pics/b.jpg", "bob/trip/pics/c.jpg", "bob/trip/d.jpg"}) {
    fs::create_directories(fs::path(root + file).parent_path());
    std::ofstream(root + file) << "x";
  }
  // Gives relative names and the search for moved files a folder to start from. The show file
  // itself is never written, so its name alone has to be enough.
  show->SetFilename(root + "bob/trip/trip.kfd");
  // Shown equals Stored where the stored name already leads to the file, even a relative one.
  // Otherwise it is the file found: the Windows name ending in \Trip\Pics\c.jpg is matched to
  // trip/pics/c.jpg in spite of its backslashes and capitals, and d.jpg is found right beside the
  // show although its stored folder is "other".
  const struct {
    const char* What;
    std::string Stored, Shown;
  } cases[] = {
      {"a full name that is there", root + "orig/a.jpg", root + "orig/a.jpg"},
      {"moved with the show", gone + "b.jpg", root + "bob/trip/pics/b.jpg"},
      {"made on Windows, moved with the show", "C:\\Users\\Ann\\Trip\\Pics\\c.jpg", root + "bob/trip/pics/c.jpg"},
      {"relative to the show", "pics/b.jpg", "pics/b.jpg"},
      {"beside the show by its name", "/home/qb-gone-ann/other/d.jpg", root + "bob/trip/d.jpg"},
      {"missing", gone + "e.jpg", "Datei nicht gefunden: " + gone + "e.jpg"},
  };
  for (const auto& c : cases) {
    auto* picture = New<TPictureSlideShowObject>();
    show->Objects()->Add(picture);
    Query<IFilename>(Intf(picture))->SetFilename(c.Stored);
  }
  Bind();
  // The pictures were added after the fixture's three objects, so case 0 is top-level row 3.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(tree->GetText(Top(static_cast<int>(i) + 3), TSlideShowTree::colFileName), cases[i].Shown)
        << cases[i].What;
}

TEST_F(SlideShowTreeTest, ChildrenExistOnlyWhileTheirBranchIsOpen) {
  Bind();
  // The node knows that it has children although none are made yet. This flag is what lets a
  // closed branch be shown as one that can be opened.
  EXPECT_TRUE(ChapterNode()->HasChildren);
  EXPECT_TRUE(ChapterNode()->Children.empty());
  // The path {1, 0} means the first child of the second top-level node. A plain lookup makes no
  // nodes, so it finds nothing while the chapter has not been opened.
  EXPECT_EQ(tree->NodeAtPath(NewPath({1, 0}).get()), nullptr);
  // The one search that makes nodes on its way.
  int32_t isParent = -1;
  Ref<IPath> path;
  TSlideShowTreeNode* node = tree->FindSlideShowObjectNode(Intf(inChapter[1]), isParent, path);
  EXPECT_EQ(isParent, 0);
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(SameInterfaceObject(node->Object.get(), Intf(inChapter[1])));
  // The search makes the whole branch and not just the node it looks for: the third child exists
  // now although the second was wanted.
  EXPECT_EQ(tree->NodeAtPath(NewPath({1, 2}).get())->Object.get(), Intf(inChapter[2]));
  EXPECT_EQ(tree->FindPointerNode(Intf(inChapter[2])), tree->NodeAtPath(NewPath({1, 2}).get()));
  // Past the end the last node on the way.
  EXPECT_EQ(tree->LastNodeAtPath(NewPath({1, 7}).get()), tree->NodeAtPath(NewPath({1, 2}).get()));
  // Opening and closing again throws the child nodes away, including those the search had made. A
  // pointer to one of them must not be kept across this.
  tree->SetNodeExpanded(ChapterNode(), true);
  tree->SetNodeExpanded(ChapterNode(), false);
  EXPECT_TRUE(ChapterNode()->Children.empty());
  // A closed branch reports no rows but still reports that it has children, so the view goes on
  // offering to open it.
  EXPECT_EQ(tree->model()->rowCount(tree->IndexOfNode(ChapterNode())), 0);
  EXPECT_TRUE(tree->model()->hasChildren(tree->IndexOfNode(ChapterNode())));
}

TEST_F(SlideShowTreeTest, CheckingANodeUnderADisabledChapterEnablesBothAndOneUndoRestoresBoth) {
  // Both the chapter and the child are switched off, so enabling the child alone would leave it
  // without effect under its disabled parent.
  chapter->SetEnabled(false);
  inChapter[0]->SetEnabled(false);
  Bind();
  tree->SetNodeExpanded(ChapterNode(), true);
  TSlideShowTreeNode* child = ChapterNode()->Children[0].get();
  // This child is enabled itself. It is drawn as ghosted only because its chapter is disabled.
  EXPECT_TRUE(tree->NodeGhosted(ChapterNode()->Children[1].get()));  // under a disabled chapter
  const int stepsBefore = show->Undo()->StepCount();
  ASSERT_TRUE(tree->model()->setData(tree->IndexOfNode(child), Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(inChapter[0]->GetEnabled());
  EXPECT_TRUE(chapter->GetEnabled());
  // Checked with "greater" because two objects change and the number of steps recorded for them is
  // left open. What counts is that one undo takes all of them back.
  EXPECT_GT(show->Undo()->StepCount(), stepsBefore);
  // The toggle's own update items leave the open branch as it is.
  const QPersistentModelIndex childIndex(tree->IndexOfNode(child));
  tree->ApplySlideShowUpdates();
  EXPECT_TRUE(childIndex.isValid());
  ASSERT_TRUE(show->Undo()->ExecuteUndoStep(false));
  // The objects are fetched again by index instead of through chapter and inChapter, so the check
  // holds whether undo changes the objects in place or puts restored ones into the list.
  EXPECT_FALSE(show->Objects()->GetSlideShowObject(1)->GetEnabled());
  EXPECT_FALSE(Query<ICollection>(Intf(show->Objects()->GetSlideShowObject(1)))
                   ->Collection()
                   ->GetSlideShowObject(0)
                   ->GetEnabled());
  // One call brought the count back to where it was, so everything the check box recorded belongs
  // to a single undo group.
  EXPECT_EQ(show->Undo()->StepCount(), stepsBefore);
}

TEST_F(SlideShowTreeTest, TopLevelInsertRebuildsAndAChangeInAChapterOnlyItsBranch) {
  // A branch that is read again takes its open state from the controller. Without this entry the
  // chapter would come back closed, since SetNodeExpanded opens it only in the tree.
  viewController->Expanded = {Intf(chapter)};
  Bind();
  tree->SetNodeExpanded(ChapterNode(), true);
  // Two markers: one on a row outside the chapter and one on a row inside it. Which of them
  // survives an update shows how much of the tree was rebuilt.
  const QPersistentModelIndex lastRow(tree->IndexOfNode(Top(2)));
  const QPersistentModelIndex childRow(tree->IndexOfNode(ChapterNode()->Children[0].get()));
  // A text added inside the chapter: the chapter's branch is read again, the rest stays.
  TSlideShowObject* added = AddText(Query<ICollection>(Intf(chapter))->Collection(), "Neu");
  // Anything AddText has queued is dropped, so the one insert item added next is the sole reason
  // for the update.
  show->FreeUpdates();
  show->Updates().Add(nullptr, added, utInserted, 0);
  tree->ApplySlideShowUpdates();
  EXPECT_TRUE(lastRow.isValid());
  // The row inside the chapter is gone while the one outside is still valid, so only this branch
  // was read again.
  EXPECT_FALSE(childRow.isValid());
  EXPECT_TRUE(tree->GetExpanded(ChapterNode()));  // the controller's state is read again
  ASSERT_EQ(ChapterNode()->Children.size(), 4u);
  EXPECT_EQ(tree->GetText(ChapterNode()->Children[3].get(), 0), "4. Neu");
  // A top-level insert rebuilds the whole tree.
  TSlideShowObject* top = New<TTextSlideShowObject>();
  // Inserting at 0 moves each of the old rows down by one: "Letzter" goes from row 2 to row 3 and
  // its caption gets the number 4.
  show->Objects()->Insert(0, top);
  show->FreeUpdates();
  show->Updates().Add(nullptr, top, utInserted, 0);
  tree->ApplySlideShowUpdates();
  EXPECT_FALSE(lastRow.isValid());
  EXPECT_EQ(tree->RootNode()->Children.size(), 4u);
  EXPECT_EQ(tree->GetText(Top(3), 0), "4. Letzter");
}

// A caption typed for many selected objects changes no structure, so no branch is read again;
// every changed row is still announced, so that the "Text" column ticks each of them at once,
// in one signal per run of neighbouring rows.
TEST_F(SlideShowTreeTest, ATextChangedForManyObjectsAnnouncesEveryRow) {
  viewController->Expanded = {Intf(chapter)};
  std::vector<TSlideShowObject*> typed;
  // These follow the fixture's three objects and take the top-level rows 3 to 1002, one unbroken
  // run.
  for (int i = 0; i < 1000; ++i) typed.push_back(AddText(show->Objects(), ""));
  show->FreeUpdates();
  Bind();
  tree->SetNodeExpanded(ChapterNode(), true);
  std::set<std::pair<TSlideShowTreeNode*, int>> announced;
  int emitted = 0;
  // One signal can cover a block of rows and columns. Each is counted, but rows are noted only if
  // the block includes the "Text" column, as a pair of node and row, so that a right row number
  // with a wrong node is noticed.
  QObject::connect(tree->model(), &QAbstractItemModel::dataChanged, tree.get(),
                   [&](const QModelIndex& From, const QModelIndex& To) {
                     ++emitted;
                     if (From.column() > TSlideShowTree::colText || To.column() < TSlideShowTree::colText) return;
                     for (int row = From.row(); row <= To.row(); ++row)
                       announced.insert({tree->NodeOfIndex(From.siblingAtRow(row)), row});
                   });
  // Added last so that typed and rows line up: entry 1000 in both is the text inside the chapter.
  typed.push_back(inChapter[1]);
  for (TSlideShowObject* o : typed) {
    Query<IText>(o->AsIInterface())->SetText("Am Strand");
    // Queues the change as an update item. Nothing reaches the tree until ApplySlideShowUpdates
    // handles all 1001 of them together.
    o->Change(UpdateItemMoreSet(uimTextChanged), nullptr);
  }
  tree->ApplySlideShowUpdates();
  std::vector<TSlideShowTreeNode*> rows;
  for (int i = 0; i < 1000; ++i) rows.push_back(Top(3 + i));
  rows.push_back(ChapterNode()->Children[1].get());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_TRUE(SameInterfaceObject(rows[i]->Object.get(), Intf(typed[i])));
    EXPECT_TRUE(announced.count({rows[i], rows[i]->Index})) << tree->GetText(rows[i], 0);
  }
  // A range in the model lies under a single parent, so the chapter's row cannot share a signal
  // with the top-level rows. Two is therefore the least possible.
  EXPECT_EQ(emitted, 2);  // the thousand top-level rows, and the row in the chapter
}

// Ctrl with Home, End, Page Up or Page Down moves the selection with the focus, as the keys alone
// do (and as a list does); Ctrl with an arrow still moves the focus alone.
TEST_F(SlideShowTreeTest, CtrlWithHomeEndAndPageKeysSelectsTheRowItMovesTo) {
  // Makes 63 rows, far more than the tree's height is meant to show, so Page Down has somewhere to
  // go and does not simply land on the last row.
  for (int i = 0; i < 60; ++i) AddText(show->Objects(), "Bild " + std::to_string(i));
  show->FreeUpdates();
  Bind();
  // A page is measured by what is visible, so the tree must be shown and laid out before the page
  // keys are sent.
  tree->show();
  const auto press = [&](int Key, Qt::KeyboardModifiers Modifiers) {
    // sendEvent delivers the key at once, so selection and focus can be read directly after the
    // call.
    QKeyEvent event(QEvent::KeyPress, Key, Modifiers);
    QApplication::sendEvent(tree.get(), &event);
  };
  const auto selectedRows = [&] {
    std::vector<int> rows;
    for (const QModelIndex& i : tree->selectionModel()->selectedRows()) rows.push_back(i.row());
    return rows;
  };
  const int lastRow = static_cast<int>(tree->RootNode()->Children.size()) - 1;
  press(Qt::Key_Home, Qt::NoModifier);
  ASSERT_EQ(selectedRows(), std::vector<int>{0});
  int before = 0;
  // The order matters, because each key must leave the row the one before it reached: End goes
  // from 0 to 62, Home back to 0, Page Down leaves 0 and Page Up comes back up. Page Up sent from
  // row 0 would not move at all.
  for (const auto& [key, name] : {std::pair{Qt::Key_End, "End"}, std::pair{Qt::Key_Home, "Home"},
                                  std::pair{Qt::Key_PageDown, "Page Down"}, std::pair{Qt::Key_PageUp, "Page Up"}}) {
    press(key, Qt::ControlModifier);
    const int row = tree->currentIndex().row();
    EXPECT_NE(row, before) << name;
    EXPECT_EQ(selectedRows(), std::vector<int>{row}) << name;
    if (key == Qt::Key_End) {
      EXPECT_EQ(row, lastRow);
    }
    before = row;
  }
  // The focus goes one row on while the selection stays on the row Page Up had reached. That is
  // the difference between arrows and the other keys.
  press(Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(tree->currentIndex().row(), before + 1);
  EXPECT_EQ(selectedRows(), std::vector<int>{before});
}

TEST_F(SlideShowTreeTest, ControllerStateIsReadWithoutBeingReportedBack) {
  // Listed against tree order on purpose: "Letzter" stands before a text in the chapter, so the
  // sorted list below cannot be right by merely copying this order.
  viewController->Selected = {Intf(last), Intf(inChapter[1])};
  viewController->Expanded = {Intf(chapter)};
  int changes = 0, expands = 0;
  // The callbacks are set before Bind, so any call made while the tree takes over the controller's
  // state would be counted.
  tree->OnChange = [&](TSlideShowTree*) { ++changes; };
  tree->OnExpanded = [&](TSlideShowTree*, TSlideShowTreeNode*) { ++expands; };
  Bind();
  EXPECT_TRUE(tree->GetExpanded(ChapterNode()));
  EXPECT_TRUE(tree->GetSelected(Top(2)));
  EXPECT_TRUE(tree->GetSelected(ChapterNode()->Children[1].get()));
  EXPECT_FALSE(tree->GetSelected(Top(0)));
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(expands, 0);
  EXPECT_EQ(viewController->Reports, 0);
  // Selection in tree order, and in the order it was made.
  Ref<ISimpleSlideShowObjectList> sorted = tree->GetSortedSelectionSlideShowObject();
  // In tree order the chapter's child comes before the last top-level row, so it is entry 0
  // although the controller named it second.
  ASSERT_EQ(sorted->GetCount(), 2);
  EXPECT_TRUE(SameInterfaceObject(sorted->Get(0).get(), Intf(inChapter[1])));
  // A selection by the user is reported.
  tree->SetNodeSelected(Top(0), true);
  EXPECT_EQ(changes, 1);
  // "Last" means the node selected most recently and "first" the topmost one in the tree. Both are
  // the first text here, for different reasons.
  EXPECT_TRUE(SameInterfaceObject(tree->GetLastSelectedSlideShowObject().get(), Intf(first)));
  EXPECT_TRUE(SameInterfaceObject(tree->GetFirstSelectedSlideShowObject().get(), Intf(first)));
  EXPECT_TRUE(
      SameInterfaceObject(tree->GetNextSelectedSlideShowObject(Intf(first)).get(), Intf(inChapter[1])));
  // SetNodeSelected adds to the selection and does not replace it: the object taken over from the
  // controller is still selected.
  EXPECT_TRUE(tree->IsSlideShowObjectSelected(Intf(last)));
}

TEST_F(SlideShowTreeTest, AClosedSelectedChapterBringsItsChildrenInOrder) {
  Bind();
  tree->SetNodeSelected(ChapterNode(), true);
  tree->SetNodeSelected(Top(2), true);
  Ref<ISimpleSlideShowObjectList> all = tree->GetSortedSelectionSlideShowObject();
  // Two nodes are selected but five objects come back: the chapter, its three texts and the last
  // text. The user cannot see the children of a closed chapter, so they count as selected with it.
  ASSERT_EQ(all->GetCount(), 5);
  EXPECT_TRUE(SameInterfaceObject(all->Get(1).get(), Intf(inChapter[0])));
  EXPECT_TRUE(SameInterfaceObject(all->Get(4).get(), Intf(last)));
  // This list holds the selected nodes alone, here the chapter and the last text.
  EXPECT_EQ(tree->GetSortedSelectionWithoutChildrenSlideShowObject()->GetCount(), 2);
  // The enumeration walks into the closed chapter and out again.
  std::vector<ISlideShowObject*> walked;
  // The limit of 10 ends the loop if the enumeration should run in circles, so the test fails
  // instead of hanging.
  for (Ref<ISlideShowObject> o = tree->GetFirstSelectedSlideShowObject(); o && walked.size() < 10;
       o = tree->GetNextSelectedSlideShowObject(o.get()))
    walked.push_back(o.get());
  ASSERT_EQ(walked.size(), 5u);
  EXPECT_TRUE(SameInterfaceObject(walked[3], Intf(inChapter[2])));
  EXPECT_TRUE(SameInterfaceObject(walked[4], Intf(last)));
}

TEST_F(SlideShowTreeTest, ClipboardKeys) {
  struct Case {
    int Key;
    Qt::KeyboardModifiers Modifiers;
    bool AllowDelete;
    const char* Call;  // nullptr: left to the tree
  };
  // Shift+Delete depends on AllowDelete: with it the key deletes, without it the key cuts. Plain
  // Delete without it is left to the tree. Ctrl+Shift+C shows that the modifiers must match
  // exactly and not merely include Ctrl.
  const Case cases[] = {
      {Qt::Key_Delete, Qt::NoModifier, true, "Delete"},
      {Qt::Key_Delete, Qt::ShiftModifier, true, "Delete"},
      {Qt::Key_Delete, Qt::NoModifier, false, nullptr},
      {Qt::Key_Delete, Qt::ShiftModifier, false, "Cut"},
      {Qt::Key_C, Qt::ControlModifier, true, "Copy"},
      {Qt::Key_Insert, Qt::ControlModifier, true, "Copy"},
      {Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, true, nullptr},
      {Qt::Key_V, Qt::ControlModifier, true, "Paste"},
      {Qt::Key_Insert, Qt::ShiftModifier, true, "Paste"},
      {Qt::Key_X, Qt::ControlModifier, true, "Cut"},
      {Qt::Key_X, Qt::NoModifier, true, nullptr},
  };
  Bind();
  for (const Case& c : cases) {
    clipboard->Calls.clear();
    tree->SetAllowDeleteKey(c.AllowDelete);
    // The result tells whether the key was taken. A key that is not taken must not reach the
    // clipboard either, which the empty call list confirms.
    EXPECT_EQ(tree->DoKeyAction(c.Key, c.Modifiers), c.Call != nullptr) << c.Key;
    if (c.Call)
      EXPECT_EQ(clipboard->Calls, std::vector<std::string>{c.Call}) << c.Key;
    else
      EXPECT_TRUE(clipboard->Calls.empty()) << c.Key;
  }
  // Without a controller there is no service: the key is taken, nothing happens.
  tree->SetDocumentController(nullptr);
  clipboard->Calls.clear();
  // The result is not checked here. What matters is that the call does no harm and that the
  // clipboard of the former controller is not used.
  tree->DoKeyAction(Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(clipboard->Calls.empty());
}

TEST_F(SlideShowTreeTest, DragDataCarriesTheProgramsFormats) {
  auto* sound = New<TSoundSlideShowObject>();
  show->Objects()->Add(sound);
  const std::string file = Environment().Dir("lieder") + "Lied.mp3";
  // The folder must exist before the stream can create the file in it. The file is really written,
  // since its name is expected in the drag data's file list below.
  std::filesystem::create_directories(Environment().Dir("lieder"));
  { std::ofstream(file) << "x"; }
  Query<IFilename>(Intf(sound))->SetFilename(file);
  Bind();
  tree->SetNodeExpanded(ChapterNode(), true);
  tree->SetNodeSelected(ChapterNode(), true);
  tree->SetNodeSelected(ChapterNode()->Children[1].get(), true);  // below a selected node: left out
  tree->SetNodeSelected(Top(3), true);
  // The caller owns the returned data, so it goes straight into a unique_ptr.
  std::unique_ptr<QMimeData> data(tree->CreateDragData());
  ASSERT_TRUE(data);
  for (const std::string& f : {CF_APPLICATIONHANDLE(), CF_SLIDESHOWPOINTER(), CF_SLIDESHOWOBJECTREFLIST(),
                               CF_SLIDESHOWOBJECTLIST(), CF_TREECONTROLNODEINFO(), std::string(CF_FILELIST)})
    EXPECT_TRUE(data->hasFormat(QString::fromStdString(f))) << f;
  Owned<TSlideShowObjectRefDataFormat> refs(New<TSlideShowObjectRefDataFormat>());
  ASSERT_TRUE(refs->GetData(data.get()));
  Owned<TSlideShowObjectList> objects(refs->GetObjects());
  // Three nodes are selected but two references are carried. The child travels inside its chapter,
  // and naming it as well would drop it twice.
  ASSERT_EQ(objects->Count(), 2);
  // The references lead back to the very objects in the show and not to copies, which is what
  // makes moving them possible.
  EXPECT_EQ(objects->GetSlideShowObject(0), chapter);
  EXPECT_EQ(objects->GetSlideShowObject(1), sound);
  Owned<TSlideShowTreeControlNodeInfoDataFormat> infos(New<TSlideShowTreeControlNodeInfoDataFormat>());
  ASSERT_TRUE(infos->GetData(data.get()));
  Owned<TSlideShowTreeControlNodeInfoList> open(infos->GetNodeInfo());
  ASSERT_EQ(open->Count(), 1);  // the open chapter
  EXPECT_TRUE(open->Item(0)->Expanded);
  // The chapter and its texts have no files, so the list holds only the sound's.
  EXPECT_EQ(MimeDataToFileList(data.get()), std::vector<std::string>{file});
  tree->ClearNodeSelection();
  // With nothing selected there is no data object at all, so a caller has to test for null before
  // it starts a drag.
  EXPECT_EQ(tree->CreateDragData(), nullptr);
}

TEST_F(SlideShowTreeTest, DragOverOfTheTreesOwnObjects) {
  Bind();
  tree->SetNodeExpanded(ChapterNode(), true);
  tree->SetNodeSelected(ChapterNode(), true);
  // The data describes the selected chapter, so each case below asks where this chapter may be
  // dropped.
  std::unique_ptr<QMimeData> data(tree->CreateDragData());
  ASSERT_TRUE(data);
  struct Case {
    TSlideShowTreeNode* Target;
    TSlideShowTreeDropMode Mode;
    Qt::KeyboardModifiers Shift;
    int32_t Effect;
  };
  // Without a key the tree's own objects move, and with Ctrl they are copied. A chapter cannot be
  // moved to a place among its own children, as it would then contain itself, but a copy of it can
  // go there. A text cannot take anything onto itself.
  const Case cases[] = {
      {Top(2), dmBelow, Qt::NoModifier, DROPEFFECT_MOVE},
      {Top(2), dmBelow, Qt::ControlModifier, DROPEFFECT_COPY},
      {Top(2), dmOnNode, Qt::NoModifier, DROPEFFECT_NONE},                       // not a collection
      {ChapterNode()->Children[0].get(), dmAbove, Qt::NoModifier, DROPEFFECT_NONE},  // into itself
      {ChapterNode()->Children[0].get(), dmAbove, Qt::ControlModifier, DROPEFFECT_COPY},
      {nullptr, dmNowhere, Qt::NoModifier, DROPEFFECT_MOVE},
  };
  for (const Case& c : cases) {
    // Starts as false, so the check below proves that the tree set it. It becomes true even where
    // the effect is none: the format is known and only the place is wrong.
    bool accepted = false;
    EXPECT_EQ(tree->DragOverEffect(data.get(), c.Shift, c.Target, c.Mode, true, accepted), c.Effect)
        << static_cast<int>(c.Mode);
    EXPECT_TRUE(accepted);
  }
}

TEST_F(SlideShowTreeTest, WhereADropIsInserted) {
  auto* emptyChapter = New<TParallelSlideShowObject>();
  show->Objects()->Add(emptyChapter);
  // The chapter gets a collection without any entries, so the tree must choose a track without a
  // child to take it from.
  emptyChapter->CreateCollection();
  Bind();
  tree->SetNodeExpanded(ChapterNode(), true);
  struct Case {
    const char* Name;
    TSlideShowTreeNode* Target;
    // Where the pointer stands on the target. The cases use 1 for above, 2 for below, 4 for on the
    // node and 0 for nowhere.
    int32_t P;
    bool Ok;
    ISlideShowObject* ExpectTarget;
    TInsertPresetMode Mode;
    int32_t Index, Track;
    bool NewRow;
  };
  // Above Top(2) becomes "after the chapter", as the node before it lies on the same track. With
  // no node before it, the drop goes in as a child at index 0 on track 0, and the top level has no
  // target. On the open chapter Index stays -1 and the track is 1, that of its last child. An
  // empty chapter gets track 0 in a new row.
  const Case cases[] = {
      {"above nothing", nullptr, 1, true, Intf(first), ipmBefore, -1, -1, false},
      {"below nothing", nullptr, 2, true, nullptr, ipmAfter, -1, -1, false},
      {"above the first node", Top(0), 1, true, nullptr, ipmAsChild, 0, 0, false},
      {"above a node after a same-track one", Top(2), 1, true, Intf(chapter), ipmAfter, -1, -1, false},
      {"below a node", Top(0), 2, true, Intf(first), ipmAfter, -1, -1, false},
      {"on a text", Top(0), 4, false, nullptr, ipmAfter, -1, -1, false},
      {"nowhere on a node", Top(0), 0, false, nullptr, ipmAfter, -1, -1, false},
      {"on an empty chapter", Top(3), 4, true, Intf(emptyChapter), ipmAsChild, -1, 0, true},
      {"on an open chapter", ChapterNode(), 4, true, Intf(chapter), ipmAsChild, -1, 1, false},
      {"above in a chapter", ChapterNode()->Children[0].get(), 1, true, Intf(chapter), ipmAsChild, 0, 0, false},
  };
  // Left empty, since the fake service never reads it. The format passed by name is all the tree
  // needs to choose the place.
  QMimeData data;
  for (const Case& c : cases) {
    insert->Reset();
    EXPECT_EQ(tree->InsertDroppedData(CF_SLIDESHOWOBJECTLIST(), &data, false, c.P, c.Target), c.Ok) << c.Name;
    // A refused place must not even start an insertion, so the count stays 0 there.
    EXPECT_EQ(insert->Inserts, c.Ok ? 1 : 0) << c.Name;
    if (!c.Ok) continue;
    EXPECT_TRUE(SameInterfaceObject(insert->Target.get(), c.ExpectTarget)) << c.Name;
    EXPECT_EQ(insert->Mode, c.Mode) << c.Name;
    EXPECT_EQ(insert->Index, c.Index) << c.Name;
    EXPECT_EQ(insert->Track, c.Track) << c.Name;
    EXPECT_EQ((insert->Options & InsertOptionSet(ioNewRow)) != 0, c.NewRow) << c.Name;
    EXPECT_EQ(insert->Strategy, ipsOnePresetPerFile) << c.Name;
  }
  // Move semantics only for moved references.
  insert->Reset();
  tree->InsertDroppedData(CF_SLIDESHOWOBJECTREFLIST(), &data, true, 2, Top(0));
  EXPECT_NE(insert->Options & InsertOptionSet(ioMoveSemantics), 0);
  // An empty document: above nothing inserts after nothing.
  Owned<TSlideShow> empty(New<TSlideShow>());
  // The fixture's show is replaced by an empty one, so there is no first node that "above nothing"
  // could stand before.
  tree->SetSlideShow(empty.get());
  insert->Reset();
  EXPECT_TRUE(tree->InsertDroppedData(CF_SLIDESHOWOBJECTLIST(), &data, false, 1, nullptr));
  EXPECT_EQ(insert->Target.get(), nullptr);
  EXPECT_EQ(insert->Mode, ipmAfter);
  // The empty show is a local object and goes before the fixture releases the tree, so the tree
  // has to let go of it here.
  tree->SetSlideShow(nullptr);
}

TEST_F(SlideShowTreeTest, DroppingTheOwnSelectionOnASelectedNodeDoesNothing) {
  Bind();
  tree->SetNodeSelected(Top(0), true);
  std::unique_ptr<QMimeData> data(tree->CreateDragData());
  // InternalTreeDrag returns a reference to a shared flag that marks a drag as started by the
  // tree. DropData clears it, which is why it is set again before the second drop.
  InternalTreeDrag() = true;
  int32_t effect = DROPEFFECT_MOVE;
  // The target is part of the dragged selection, so the drop would put objects next to themselves.
  // It is refused before the insert service is asked.
  EXPECT_FALSE(tree->DropData(data.get(), Qt::NoModifier, Top(0), dmBelow, true, false, effect));
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  EXPECT_EQ(insert->Inserts, 0);
  EXPECT_FALSE(InternalTreeDrag());
  // Onto another node the references are moved, and the tree's own drag ends with no effect.
  InternalTreeDrag() = true;
  effect = DROPEFFECT_MOVE;
  EXPECT_TRUE(tree->DropData(data.get(), Qt::NoModifier, Top(2), dmBelow, true, false, effect));
  EXPECT_EQ(insert->Format, CF_SLIDESHOWOBJECTREFLIST());
  // A move effect would tell the source of the drag to remove what it dragged. Here the insertion
  // moves the references itself, so reporting a move could lose the objects.
  EXPECT_EQ(effect, DROPEFFECT_NONE);
}

TEST_F(SlideShowTreeTest, IncrementalSearchFindsCaptionsAnywhereInAnyCaseAlsoInClosedBranches) {
  Bind();
  struct Case {
    const char* Text;
    TSlideShowObject* Expected;  // nullptr: no match
  };
  // "wei" is found inside "Zwei", so a match need not be at the start of a word. "DREI" and
  // "erster" show that case does not matter in either direction.
  const Case cases[] = {
      {"erster", first}, {"TEXT", first}, {"wei", inChapter[1]}, {"DREI", inChapter[2]}, {"letz", last},
      {"kapitel", chapter}, {"fehlt", nullptr},
  };
  for (const Case& c : cases) {
    // A null start node means the search runs from the top. It reaches the chapter's texts
    // although nothing in this test has opened the chapter.
    TSlideShowTreeNode* n = tree->FindIncremental(c.Text, nullptr);
    if (!c.Expected) {
      EXPECT_EQ(n, nullptr) << c.Text;
      continue;
    }
    ASSERT_NE(n, nullptr) << c.Text;
    EXPECT_EQ(SlideShowObjectOf(n->Object.get()), c.Expected) << c.Text;
  }
  // Found in the closed chapter: the chapter opens, the node alone is selected and focused.
  tree->SetNodeSelected(Top(0), true);
  ASSERT_TRUE(tree->IncrementalSearch("zwei"));
  EXPECT_TRUE(tree->GetExpanded(ChapterNode()));
  EXPECT_EQ(tree->FocusedNode(), ChapterNode()->Children[1].get());
  EXPECT_EQ(tree->SelectedCount(), 1);
  // From the focused node on, wrapping round.
  EXPECT_EQ(SlideShowObjectOf(tree->FindIncremental("e", tree->FocusedNode())->Object.get()), inChapter[1]);
  EXPECT_EQ(tree->FindIncremental("anfang", nullptr), nullptr);
  // Typed keys gather until they pause longer than the timeout.
  ManualClock clock(1000);
  ScopedClock scoped(clock);
  std::vector<std::string> shown;
  tree->OnIncrementalSearch = [&](TSlideShowTree*, const std::string& Text) { shown.push_back(Text); };
  // "l" and, 500 ms later, "e" make "le". After a further 2001 ms the pause is too long, so "d"
  // starts a new text instead of making "led".
  tree->keyboardSearch("l");
  clock.AdvanceMs(500);
  tree->keyboardSearch("e");
  clock.AdvanceMs(2001);
  tree->keyboardSearch("d");
  EXPECT_EQ(shown, (std::vector<std::string>{"l", "le", "d"}));
  // The search started from "Letzter", which holds no "d", and went round to the top until it met
  // "Drei".
  EXPECT_EQ(SlideShowObjectOf(tree->FocusedNode()->Object.get()), inChapter[2]);  // "Drei"
}

// The search keeps each node's caption between keys: a change the slideshow reports is found
// right away, whether the tree has applied its update items or they are still queued, and
// nothing found before a change is found after it.
struct TCaptionScene {
  // The changes in the table are plain functions and cannot reach the fixture's members, so this
  // hands them what they need. All pointers are borrowed from the fixture.
  TSlideShow* Show;
  TSlideShowTree* Tree;
  TSlideShowObject *First, *Chapter, *Last;
  std::vector<TSlideShowObject*> InChapter;
  // Takes over the objects that a change removes from the show, because update items and nodes may
  // still refer to them.
  std::vector<Owned<TSlideShowObject>>* Removed;
};

// A text's text, a chapter's name, reported as the editor reports them.
void Rename(TSlideShowObject* O, const std::string& Text) {
  // A chapter's caption comes from its name, while other objects used here are named by their
  // text, so the two need different setters.
  if (auto* chapter = dynamic_cast<TParallelSlideShowObject*>(O))
    chapter->SetName(Text);
  else
    Query<IText>(O->AsIInterface())->SetText(Text);
  // Setting the text alone is not the report the tree waits for. This queues the update item that
  // tells it which object changed.
  O->Change(UpdateItemMoreSet(uimTextChanged), nullptr);
}

// The text is set before the item is queued, so the report describes the finished object. Show
// supplies the update list and List the place, which may be the top level or a chapter.
void Insert(TSlideShow* Show, TSlideShowObjectList* List, int32_t Index, const std::string& Text) {
  auto* o = New<TTextSlideShowObject>();
  List->Insert(Index, o);
  o->SetText(Text);
  Show->Updates().Add(nullptr, o, utInserted, UpdateItemMoreSet(uimFullUpdate));
}

void Remove(const TCaptionScene& S, TSlideShowObject* O) {
  // Queued while the object is still in its list, so its place can still be determined. After the
  // deletion there would be no position left to report.
  S.Show->Updates().Add(nullptr, O, utDeleted, UpdateItemMoreSet(uimFullUpdate));
  TSlideShowObjectList* list = O->GetOwnerList();
  // The false keeps the list from destroying the object. The next line then hands it to Removed,
  // which becomes its only owner.
  list->Delete(list->IndexOf(O), false);
  S.Removed->emplace_back(O);
}

TSlideShowObjectList* ChapterList(const TCaptionScene& S) {
  return Query<ICollection>(S.Chapter->AsIInterface())->Collection();
}

struct TCaptionChange {
  const char* Name;
  bool OpenChapter;  // else the chapter's nodes exist only because the search made them
  bool Applied;      // else the update items are still queued when the search runs
  // A plain function pointer, so the lambdas in the table can capture nothing and get everything
  // through the scene.
  void (*Change)(const TCaptionScene& S);
  std::vector<std::pair<const char*, const char*>> Finds;  // text, caption found (nullptr: none)
};

// GoogleTest calls this to print the parameter in its output and finds it by its name. Without it
// the structure would be printed as raw bytes.
void PrintTo(const TCaptionChange& C, std::ostream* Os) { *Os << C.Name; }

class SlideShowTreeCaptionTest : public SlideShowTreeTest, public ::testing::WithParamInterface<TCaptionChange> {
 protected:
  void TearDown() override {
    // The queued items and the tree hold the removed objects until they go.
    show->FreeUpdates();
    // The base class releases the tree, and only after that may the removed objects go. Clearing
    // them first would leave the tree's nodes with objects that no longer exist.
    SlideShowTreeTest::TearDown();
    removed.clear();
  }
  std::vector<Owned<TSlideShowObject>> removed;
};

TEST_P(SlideShowTreeCaptionTest, AChangedCaptionIsFoundRightAfterTheChange) {
  const TCaptionChange& c = GetParam();
  Bind();
  // In the other cases the chapter stays closed and its nodes come from the search below, so both
  // kinds of node are tested with kept captions.
  if (c.OpenChapter) tree->SetNodeExpanded(ChapterNode(), true);
  // Every caption read once (the closed chapter's nodes made on the way).
  ASSERT_EQ(tree->FindIncremental("nirgends", nullptr), nullptr);
  // Proves that the old caption is known before the change. A later "not found" then means it was
  // forgotten and not that it was never there.
  ASSERT_EQ(tree->FindIncremental("letzter", nullptr), Top(2));
  // The scene is filled by position, so the order of these values has to follow the order of its
  // members.
  c.Change(TCaptionScene{show.get(), tree.get(), first, chapter, last, inChapter, &removed});
  if (c.Applied) tree->ApplySlideShowUpdates();
  for (auto [text, caption] : c.Finds) {
    TSlideShowTreeNode* n = tree->FindIncremental(text, nullptr);
    if (!caption) {
      EXPECT_EQ(n, nullptr) << text << " found " << (n && n->Object ? n->Object->ObjectCaption() : "");
      continue;
    }
    ASSERT_NE(n, nullptr) << text;
    // Compared with the object's own caption, which has no number in front, unlike the text of the
    // tree's first column.
    EXPECT_EQ(n->Object->ObjectCaption(), caption) << text;
  }
}

const TCaptionChange kCaptionChanges[] = {
    {"RenamedAtTheTop", false, true, [](const TCaptionScene& S) { Rename(S.Last, "Schluss"); },
     {{"schluss", "Schluss"}, {"letzter", nullptr}}},
    {"RenamedAtTheTopStillQueued", false, false, [](const TCaptionScene& S) { Rename(S.Last, "Schluss"); },
     {{"SCHLUSS", "Schluss"}, {"letzter", nullptr}}},
    {"RenamedInAClosedChapterStillQueued", false, false,
     [](const TCaptionScene& S) { Rename(S.InChapter[1], "Zwölf"); },
     {{"ZWÖLF", "Zwölf"}, {"zwei", nullptr}}},
    {"RenamedInAnOpenChapter", true, true, [](const TCaptionScene& S) { Rename(S.InChapter[2], "Sieben"); },
     {{"sieben", "Sieben"}, {"drei", nullptr}}},
    {"ChapterRenamed", true, true, [](const TCaptionScene& S) { Rename(S.Chapter, "Abschnitt"); },
     {{"abschnitt", "Abschnitt"}, {"kapitel", nullptr}}},
    {"AddedAtTheTop", false, true, [](const TCaptionScene& S) { Insert(S.Show, S.Show->Objects(), 0, "Titel"); },
     {{"titel", "Titel"}, {"letzter", "Letzter"}}},
    {"AddedInAClosedChapter", false, true,
     [](const TCaptionScene& S) { Insert(S.Show, ChapterList(S), 1, "Vier"); }, {{"vier", "Vier"}}},
    {"RemovedFromAnOpenChapter", true, true, [](const TCaptionScene& S) { Remove(S, S.InChapter[0]); },
     {{"eins", nullptr}, {"zwei", "Zwei"}}},
    {"RemovedAtTheTop", false, true, [](const TCaptionScene& S) { Remove(S, S.Last); }, {{"letzter", nullptr}}},
    // The rename's item holds the path from before the insertion moved the object down.
    {"RenamedThenMovedDownByAnInsertionStillQueued", false, false,
     [](const TCaptionScene& S) {
       // The rename reports the object at row 0 and the insertion then moves it to row 1.
       // Following the old path would refresh the new title and leave "Erster" as the kept
       // caption.
       Rename(S.First, "Vorwort");
       Insert(S.Show, S.Show->Objects(), 0, "Titel");
     },
     {{"vorwort", "Vorwort"}, {"erster", nullptr}}},
    {"RenamedThenMovedDownByAnInsertionInTheChapter", true, true,
     [](const TCaptionScene& S) {
       // The same shift inside a chapter, but with the items applied: the renamed text goes from
       // child 0 to child 1 before the tree handles the rename.
       Rename(S.InChapter[0], "Neun");
       Insert(S.Show, ChapterList(S), 0, "Null");
     },
     {{"neun", "Neun"}, {"eins", nullptr}, {"null", "Null"}}},
    {"RenameUndone", false, true,
     [](const TCaptionScene& S) {
       // Records the object as it is before the rename, which is the state the undo step returns
       // to.
       ASSERT_TRUE(S.Show->Undo()->CreateUndo(std::vector<TSlideShowObject*>{S.Last}, "", utModified,
                                              ultStandalone));
       Rename(S.Last, "Schluss");
       // The new caption is applied and searched for once, so that the tree really keeps "Schluss"
       // when the undo takes it away.
       S.Tree->ApplySlideShowUpdates();
       ASSERT_NE(S.Tree->FindIncremental("schluss", nullptr), nullptr);
       // Removes leftover items from the rename, so the tree can learn of the old caption only
       // from what the undo step itself reports.
       S.Show->FreeUpdates();
       ASSERT_TRUE(S.Show->Undo()->ExecuteUndoStep(false));
     },
     {{"letzter", "Letzter"}, {"schluss", nullptr}}},
};

// Uses the case names as test names. GoogleTest accepts only letters, digits and underscores there
// and wants each name once, so a new case needs a name of that kind.
INSTANTIATE_TEST_SUITE_P(Changes, SlideShowTreeCaptionTest, ::testing::ValuesIn(kCaptionChanges),
                         [](const ::testing::TestParamInfo<TCaptionChange>& I) { return std::string(I.param.Name); });

TEST(SlideShowTreeSearchText, FoldsEveryCaseTheSameWay) {
  // Folding goes letter by letter: accented capitals become small ones, "ß" stays as it is and is
  // not turned into "ss", and the last sigma becomes "σ" like the others instead of the form used
  // at the end of words. A text then matches wherever it stands in a caption.
  const std::pair<const char*, const char*> cases[] = {
      {"Bild 3", "bild 3"}, {"ÄRGER über Öl", "ärger über öl"}, {"STRAßE", "straße"}, {"\xe2\x84\xaa", "k"},
      {"", ""}, {"ΣΊΣΥΦΟΣ", "σίσυφοσ"},
  };
  for (auto [text, folded] : cases) EXPECT_EQ(TSlideShowTree::FoldSearchText(text), folded) << text;
}

TEST(SlideShowTreeHits, MarginGrowsWithTheRowHeight) {
  // The margin grows by one for every three pixels from 6 to 15, giving 1, 2, 3 and 4, and stays
  // at 4 up to 20. The greater heights get a fifth of the height: 25 gives 5 and 40 gives 8. A row
  // of 5 has no margin, so all of it counts as the node.
  const std::pair<int32_t, int32_t> cases[] = {{5, 0}, {6, 1}, {8, 1}, {9, 2}, {11, 2}, {12, 3},
                                               {14, 3}, {15, 4}, {19, 4}, {20, 4}, {25, 5}, {40, 8}};
  for (auto [h, m] : cases) EXPECT_EQ(TSlideShowTree::HitMargin(h), m) << h;
}

}  // namespace
}  // namespace qb
