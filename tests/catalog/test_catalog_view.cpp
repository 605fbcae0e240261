// The "Storyboard" and the tree-data view under it: the class glyphs a cell shows, the settings
// and their stream, zoom and hints, the selection between the control and the controllers (both
// ways, without echo), the clipboard keys, document changes, gotos, the view's state stream and
// its registration with the view manager.
#include <QCoreApplication>
#include <QMimeData>
#include <QScrollBar>
#include <QSlider>
#include <set>

#include "catalog/CatalogControlTestSupport.h"
#include "catalog/CatalogView.h"
#include "catalog/SlideShowCatalog.h"
#include "core/Plugins.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SlideShow.h"
#include "editor/ClipboardFormats.h"
#include "editor/SlideShowDocumentController.h"
#include "editor/SlideShowDocumentImp.h"
#include "editor/SlideShowViewController.h"
#include "editor/SlideShowViewManager.h"
#include "objects/TextSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "streams/chunked/KVFStream.h"
#include "streams/chunked/Streams.h"
#include "streams/settings/ProgramProperties.h"

namespace qb::test::test_catalog_view {
namespace {

// Returns the object with its concrete type, so a caller can go on setting its text, duration or
// filename after it has joined the list.
template <class T>
T* AddTo(TSlideShowObjectList* List, T* Object) {
  List->Add(Object);
  return Object;
}
// The queried collection is used without a check, so pass only objects that have one, such as what
// Chapter returns.
TSlideShowObjectList* ChildrenOf(TSlideShowObject* O) { return Query<ICollection>(O->AsIInterface())->Collection(); }
Ref<ISlideShowObject> AsObject(TSlideShowObject* O) { return Query<ISlideShowObject>(O->AsIInterface()); }
// The text joins the list before its text and duration are set. Views hear nothing from this
// helper, so a test that adds objects after NewView must report the change or synchronize the view
// itself.
TTextSlideShowObject* Text(TSlideShowObjectList* List, const std::string& S, int32_t Duration = 4000) {
  auto* t = AddTo(List, New<TTextSlideShowObject>());
  t->SetText(S);
  t->SetDuration(Duration);
  return t;
}
// The collection is created here, so ChildrenOf works on the result at once, even while the
// chapter has no children.
TParallelSlideShowObject* Chapter(TSlideShowObjectList* List) {
  auto* c = AddTo(List, New<TParallelSlideShowObject>());
  c->CreateCollection();
  return c;
}

// The number of distinct colours inside a rectangle of the picture.
size_t ColoursIn(TBitmap32* B, const TRect& R) {
  // Right and Bottom are exclusive, and the rectangle is clamped to the bitmap. A part outside the
  // picture adds nothing, and a rectangle wholly outside gives 0 and not a failure.
  std::set<TColor32> colours;
  for (int32_t y = std::max(R.Top, 0); y < std::min(R.Bottom, B->GetHeight()); ++y)
    for (int32_t x = std::max(R.Left, 0); x < std::min(R.Right, B->GetWidth()); ++x) colours.insert(B->GetPixel(x, y));
  return colours.size();
}

// Gives these tests their own suite name and StoryboardTest a base to build on.
class CatalogViewTest : public CatalogTest {};

// ---- class glyphs --------------------------------------------------------------------------------

TEST_F(CatalogViewTest, TextChapterAndPlainPictureCellsShowAClassGlyphNotABlankBox) {
  Owned<TSlideShow> show(New<TSlideShow>());
  TSlideShowObjectList* list = show->Objects();
  auto* text = Text(list, "Hallo");
  auto* chapter = Chapter(list);
  Text(ChildrenOf(chapter), "innen");
  // A picture whose thumbnail is not made yet shows its class glyph under "lade ...".
  auto* loading = AddTo(list, New<TPicSlideShowObject>());
  // The path names no picture that can be read, so this cell stays in its loading state while it
  // is painted. That is why it is expected in state 1 below and the other two in state 2.
  loading->SetFilename("/nowhere/Urlaub.jpg");
  TSlideShowCatalog c;
  // Border, font and thumbnail size are set before the control is placed and loaded, so the cells
  // are laid out with them from the start. 115 by 86 is the size that belongs to zoom position 30.
  c.Border = 15;
  c.Buffer()->Font().Height = -13;
  c.SetThumbnailSize(115, 86);
  Place(c, 800, 600);
  c.LoadObjects(list);
  c.InvalidateBuffer();
  c.PaintComplete();
  for (TSlideShowObject* o : std::initializer_list<TSlideShowObject*>{text, chapter, loading}) {
    SCOPED_TRACE(o->ClassName());
    auto* node = c.FindNode(AsObject(o).get());
    ASSERT_NE(node, nullptr);
    // The state is checked before the colours, so a cell that was never painted fails here and not
    // with a misleading colour count.
    EXPECT_EQ(node->PaintedState, o == loading ? 1 : 2);
    // The glyph's picture (a tile with a sign) has several colours; a blank box has one or two.
    // Only the lower half counts: "lade ..." is written at the top.
    TRect lower = node->PaintedPictureRect;
    lower.Top = (lower.Top + lower.Bottom) / 2;
    EXPECT_GE(ColoursIn(c.Buffer(), lower), 3u);
  }
}

// ---- settings ----------------------------------------------------------------------------------

// Settings written by hand: the first fields only, as older programs wrote them.
class TShortCatalogViewProperties : public TCatalogViewProperties {
  // Saves a shortened field list that the real class then loads. Bytes chooses how much of it is
  // written: 2 gives both switches without a zoom position, 1 stops after the first switch.
  QB_CLASS(TShortCatalogViewProperties, TCatalogViewProperties)
 public:
  int32_t Bytes = 2;
  // Calls TProperties directly and so skips the save of TCatalogViewProperties, which would write
  // the full set of fields. The 0 is read back as ShowFilenames off, the 1 as ShowHints on.
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override {
    return TProperties::SaveToKVFStream(KVF) && SaveFields(KVF, [&] {
             KVF.WriteByte(0);
             if (Bytes > 1) KVF.WriteByte(1);
           });
  }
};

// Checks three things about loading: a full stream gives back its values, a stream without the
// zoom position still loads and gets the default, and a stream that ends among the switches fails
// and changes no setting.
TEST_F(CatalogViewTest, SettingsStreamRoundTripOlderDataAndDamagedData) {
  // The default depends on the height of the screen the test runs on, so it is computed here and
  // not written as a number.
  const int32_t defaultPos = TCatalogViewProperties::DefaultZoomTrackBarPos(TCatalogViewProperties::ScreenHeight());
  {
    Owned<TCatalogViewProperties> out(New<TCatalogViewProperties>());
    out->ShowFilenames = false;
    out->ShowHints = true;
    out->ZoomTrackBarPos = 55;
    TMemoryStream ms;
    ASSERT_TRUE(out->SaveToStream(ms, 0, 0));
    // Loading reads from the current position, which stands at the end after saving, so the stream
    // has to be rewound first.
    ms.SetPosition(0);
    Owned<TCatalogViewProperties> in(New<TCatalogViewProperties>());
    ASSERT_TRUE(in->LoadFromStream(ms, 0, 0));
    EXPECT_FALSE(in->ShowFilenames);
    EXPECT_TRUE(in->ShowHints);
    EXPECT_EQ(in->ZoomTrackBarPos, 55);
  }
  struct Case {
    const char* name;
    int32_t bytes;
    bool loads;
  };
  for (const Case k : {Case{"two bytes: no zoom position yet", 2, true}, Case{"one byte: damaged", 1, false}}) {
    SCOPED_TRACE(k.name);
    Owned<TShortCatalogViewProperties> out(New<TShortCatalogViewProperties>());
    out->Bytes = k.bytes;
    TMemoryStream ms;
    ASSERT_TRUE(out->SaveToStream(ms, 0, 0));
    ms.SetPosition(0);
    Owned<TCatalogViewProperties> in(New<TCatalogViewProperties>());
    // The start values are the opposite of what the stream holds, so each outcome shows. With two
    // bytes, true, false and 77 become false, true and the default. With one byte all three stay,
    // even though the first switch could be read.
    in->ShowFilenames = true;
    in->ShowHints = false;
    in->ZoomTrackBarPos = 77;
    EXPECT_EQ(in->LoadFromStream(ms, 0, 0), k.loads);
    EXPECT_EQ(in->ShowFilenames, !k.loads);
    EXPECT_EQ(in->ShowHints, k.loads);
    EXPECT_EQ(in->ZoomTrackBarPos, k.loads ? defaultPos : 77);
  }
  // The step lies between 800 and 801: a height of exactly 800 still gets the smaller position.
  EXPECT_EQ(TCatalogViewProperties::DefaultZoomTrackBarPos(800), 20);
  EXPECT_EQ(TCatalogViewProperties::DefaultZoomTrackBarPos(801), 30);
  // The editor frame it names does not exist: no options page.
  Owned<TCatalogViewProperties> p(New<TCatalogViewProperties>());
  // The line break at the front is part of the expected name, so trimming the name would break
  // this check.
  EXPECT_EQ(p->PropertyEditorClassName(), "\r\nTCatalogViewPropertyEditorFrame");
  EXPECT_EQ(p->PropertyEditorClass().Count(), 0);
}

TEST_F(CatalogViewTest, ThumbnailSizesOfTrackBarPositions) {
  // The sizes are 384 by 288 scaled by the position in percent and rounded to the nearest pixel.
  // Position 20 gives 76.8 by 57.6, so 77 by 58, while position 30 gives 115.2 by 86.4, so 115 by
  // 86. The 384 is three times the 128 passed in.
  const struct {
    int32_t position, width, height;
  } cases[] = {{30, 115, 86}, {20, 77, 58}, {10, 38, 29}, {100, 384, 288}};
  for (const auto& k : cases) {
    int32_t w = 0, h = 0;
    TCatalogView::ThumbnailSizeOf(k.position, 100, 128, w, h);
    EXPECT_EQ(w, k.width) << k.position;
    EXPECT_EQ(h, k.height) << k.position;
  }
}

TEST_F(CatalogViewTest, HintTimesPrintHundredthsWithTwoDigitsCut) {
  // Hundredths are cut, not rounded: 65995 ms is 1 minute, 5 seconds and 995 ms, which gives 99,
  // where rounding would carry over to 1:06.00. Seconds and hundredths are padded to two digits,
  // and minutes grow as needed, as in 10:00.00.
  const struct {
    int32_t ms;
    const char* text;
  } cases[] = {{65050, "Dauer: 1:05.05"}, {65995, "Dauer: 1:05.99"}, {65500, "Dauer: 1:05.50"},
               {0, "Dauer: 0:00.00"},    {9, "Dauer: 0:00.00"},     {600000, "Dauer: 10:00.00"}};
  for (const auto& k : cases)
    EXPECT_EQ(TCatalogView::FormatHintTime(LoadResString(SCatalogHintDuration), k.ms), k.text) << k.ms;
}

// ---- the view on a document --------------------------------------------------------------------

// A Storyboard that records what it tells its controller and which clipboard actions it runs.
class TRecordingCatalogView : public TCatalogView {
  // The two notifications are counted and then passed on, so the controllers still follow the
  // view. The four clipboard actions are only recorded and not passed on, so a key test leaves the
  // document and the clipboard alone.
  QB_CLASS(TRecordingCatalogView, TCatalogView)
 public:
  using TCatalogView::TCatalogView;
  void NotifySelectionChanged() override {
    ++SelectionNotifications;
    TCatalogView::NotifySelectionChanged();
  }
  void NotifyFocusedObjectChanged() override {
    ++FocusNotifications;
    TCatalogView::NotifyFocusedObjectChanged();
  }
  void DoCopy() override { Actions.push_back("copy"); }
  void DoCut() override { Actions.push_back("cut"); }
  void DoDelete() override { Actions.push_back("delete"); }
  void DoPaste() override { Actions.push_back("paste"); }
  int SelectionNotifications = 0, FocusNotifications = 0;
  std::vector<std::string> Actions;
};

// Holds one new document, its controller and any number of views on them. Tests usually fill the
// show first and call NewView afterwards, so that the view finds the objects when it is
// initialized.
class StoryboardTest : public CatalogViewTest {
 protected:
  StoryboardTest() { Doc->DocumentNew(); }
  // Each view is detached from the document before any view is destroyed. This body runs before
  // the members are released, so the document and its controller still exist while DeInit runs.
  ~StoryboardTest() override {
    for (auto& v : Views) v->DeInit();
    Views.clear();
  }
  TSlideShow* Show() { return Doc->SlideShow(); }
  // The view gets its size and its controls before it is shown and connected to the document, and
  // the events that this queues are handled before it is returned. The fixture owns the view; the
  // pointer stays good when more views are made, because the vector moves only the owning
  // pointers.
  TRecordingCatalogView* NewView(int32_t Width = 640, int32_t Height = 480) {
    Views.emplace_back(new TRecordingCatalogView());
    TRecordingCatalogView* v = Views.back().get();
    v->resize(Width, Height);
    v->InitView();
    v->show();
    v->Init(Doc.get(), DocController.get());
    QCoreApplication::processEvents();
    return v;
  }
  // Gives null when the object has no node, which can happen for a child of a collapsed chapter.
  // Tests that use the result directly rely on the node being there.
  static TSlideShowCatalogNode* NodeOf(TCatalogView* V, TSlideShowObject* O) {
    return dynamic_cast<TSlideShowCatalogNode*>(V->FindNode(AsObject(O).get()));
  }
  static Ref<IInterfaceList<IInterface>> List(std::initializer_list<TSlideShowObject*> Objects) {
    Ref<IInterfaceList<IInterface>> l = NewInterfaceList<IInterface>();
    for (TSlideShowObject* o : Objects) l->Add(Query<IInterface>(o->AsIInterface()));
    return l;
  }
  // Every object in document order.
  std::vector<ISlideShowObject*> Objects(Ref<ISimpleSlideShowObjectList> L) {
    // A null list gives an empty vector. The raw pointers hold no reference, so they serve to
    // compare identity while the show keeps the objects alive.
    std::vector<ISlideShowObject*> r;
    for (int32_t i = 0; L && i < L->GetCount(); ++i) r.push_back(L->Get(i).get());
    return r;
  }

  // The declaration order matters: the controller is constructed from Doc, so Doc must come first.
  // Destruction runs the other way round, with the views going before the controller and the
  // document.
  Ref<TSlideShowDocument> Doc{New<TSlideShowDocument>()};
  Ref<TSlideShowDocumentController> DocController{New<TSlideShowDocumentController>(static_cast<IDocument*>(Doc.get()))};
  std::vector<std::unique_ptr<TRecordingCatalogView>> Views;
};

TEST_F(StoryboardTest, AnEmptyShowShowsTheEmptyTextAndTheSettingsApply) {
  TRecordingCatalogView* v = NewView();
  EXPECT_EQ(v->Catalog()->RootNodeCount(), 0);
  EXPECT_EQ(v->Catalog()->EmptyText,
            "Die Fennick ist leer.\n\nZum Einfügen von Bildern verwenden Sie das Menü \"Hinzufügen / Bilder\" oder "
            "klicken Sie auf das \"Plus\"-Symbol.");
  TCatalogViewProperties* settings = GetCatalogViewProperties();
  ASSERT_NE(settings, nullptr);
  // The settings object is shared with the other tests, so its zoom position is kept here and put
  // back at the end.
  const int32_t kept = settings->ZoomTrackBarPos;
  // A stored position outside 10 to 100 is brought to the nearer end when the view applies it: 5
  // shows as 10 and 150 as 100, while 30 passes unchanged.
  const struct {
    int32_t stored, shown;
  } cases[] = {{5, 10}, {150, 100}, {30, 30}};
  for (const auto& k : cases) {
    settings->ZoomTrackBarPos = k.stored;
    v->DoProgramPropertiesModified();
    EXPECT_EQ(v->SizeTrackBar()->value(), k.shown) << k.stored;
  }
  v->DoSlideShowPropertiesModified();
  // Relies on the last case above leaving position 30, whose thumbnail is 115 wide. With a border
  // of 15 on both sides the cache is 145 wide.
  EXPECT_EQ(v->Catalog()->ThumbnailCacheWidth(), 115 + 2 * 15);
  settings->ZoomTrackBarPos = kept;
}

TEST_F(StoryboardTest, CtrlWheelZoomsAndEveryOtherWheelScrolls) {
  // Sixty cells need more height than the window has, so a wheel turn that scrolls can really move
  // it.
  for (int i = 0; i < 60; ++i) Text(Show()->Objects(), "T" + std::to_string(i));
  TRecordingCatalogView* v = NewView();
  v->SynchronizeTopLevelNodes(true);
  v->SizeTrackBar()->setValue(30);
  struct Case {
    const char* name;
    bool down;
    controls::TShiftState shift;
    bool zooms;
    int32_t position;
  };
  // Only Ctrl alone zooms, one position for each turn: down from 30 gives 29, up gives 31. Any
  // further flag next to Ctrl, here the left button, makes the turn an ordinary scroll.
  const Case cases[] = {
      {"Ctrl and down", true, controls::ssCtrl, true, 29},
      {"Ctrl and up", false, controls::ssCtrl, true, 31},
      {"Ctrl with the left button", true, controls::ssCtrl | controls::ssLeft, false, 30},
      {"plain", true, 0, false, 30},
      {"Shift", true, controls::ssShift, false, 30},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Position and offset are both reset, so that no case sees the zoom or the scrolling of the
    // one before.
    v->SizeTrackBar()->setValue(30);
    v->Catalog()->SetOffsetY(0);
    const bool handled = k.down ? v->Catalog()->DoMouseWheelDown(k.shift, TPoint{10, 10})
                                : v->Catalog()->DoMouseWheelUp(k.shift, TPoint{10, 10});
    EXPECT_TRUE(handled);
    EXPECT_EQ(v->SizeTrackBar()->value(), k.position);
    // A scroll moves the window down by a tenth of the control's height.
    EXPECT_EQ(v->Catalog()->Window().Top != 0, !k.zooms && k.down);
  }
  // At the lower end of the range a further Ctrl turn down leaves the position at 10.
  v->SizeTrackBar()->setValue(10);
  v->Catalog()->DoMouseWheelDown(controls::ssCtrl, TPoint{10, 10});
  EXPECT_EQ(v->SizeTrackBar()->value(), 10);
}

// A new thumbnail size keeps the selected picture in view, the largest one too (the window's
// offset from the smaller size showed other pictures).
TEST_F(StoryboardTest, TheSelectedPictureStaysInViewAtEveryThumbnailSize) {
  std::vector<TSlideShowObject*> texts;
  for (int i = 0; i < 60; ++i) texts.push_back(Text(Show()->Objects(), "T" + std::to_string(i)));
  TCatalogViewProperties* settings = GetCatalogViewProperties();
  ASSERT_NE(settings, nullptr);
  const int32_t kept = settings->ZoomTrackBarPos;
  TRecordingCatalogView* v = NewView(640, 400);
  v->SynchronizeTopLevelNodes(true);
  Ref<IItemSelection> selection = Query<IItemSelection>(v->ViewController());
  ASSERT_TRUE(selection);
  // One picture from the middle, one near the start and the very last one, because the window's
  // offset is limited differently at the two ends of the list.
  for (const int picked : {40, 3, 59}) {
    // The picture selected where it shows.
    v->SizeTrackBar()->setValue(30);
    // The focus is set through the controller, and the assertion below makes sure that the control
    // has followed before any size changes.
    selection->SetFocused(texts[static_cast<std::size_t>(picked)]->AsIInterface());
    TVirtualTreeDataNode* node = NodeOf(v, texts[static_cast<std::size_t>(picked)]);
    ASSERT_EQ(v->Catalog()->FocusedNode(), node);
    v->Catalog()->ScrollIntoView(node);
    // Nothing scrolls between these steps, so the change of size alone has to keep the cell in
    // view. The row covers growing and shrinking, including the jumps between the largest and the
    // smallest size.
    for (const int size : {100, 10, 100, 55}) {
      SCOPED_TRACE(std::to_string(picked) + " at " + std::to_string(size));
      v->SizeTrackBar()->setValue(size);
      // Overlap is enough here: in a window from 0 to 400 a cell from 390 to 500 still counts as
      // in view. The largest cells need not fit whole.
      const TRect cell = v->Catalog()->NodeRect(node), window = v->Catalog()->Window();
      EXPECT_LT(cell.Top, window.Bottom);
      EXPECT_GT(cell.Bottom, window.Top);
    }
  }
  settings->ZoomTrackBarPos = kept;
}

TEST_F(StoryboardTest, SelectionTravelsBetweenControlAndControllersWithoutEcho) {
  auto* a = Text(Show()->Objects(), "eins");
  auto* b = Text(Show()->Objects(), "zwei");
  auto* chapter = Chapter(Show()->Objects());
  auto* inside = Text(ChildrenOf(chapter), "innen");
  TRecordingCatalogView* first = NewView();
  TRecordingCatalogView* second = NewView();
  // The first view's controller is made the active one before the click, as it would be for the
  // view a user works in.
  DocController->SetActiveViewController(first->ViewController().get());

  // A click in the first view: its controller hears it once, the second view follows silently.
  first->Catalog()->DoSelection(NodeOf(first, b), cmNode, 0);
  EXPECT_EQ(first->SelectionNotifications, 1);
  Ref<IItemSelection> firstSelection = Query<IItemSelection>(first->ViewController());
  EXPECT_TRUE(firstSelection->IsSelected(b->AsIInterface()));
  EXPECT_EQ(second->Catalog()->SelectedCount(), 1);
  EXPECT_TRUE(NodeOf(second, b)->Has(nsSelected));
  // The second view did change its selection, as checked above. Had it reported that as its own
  // change, the two views could go on answering each other.
  EXPECT_EQ(second->SelectionNotifications, 0);
  EXPECT_EQ(second->FocusNotifications, 0);

  // The controller sets the selection: the control follows and tells nobody.
  first->SelectionNotifications = 0;
  first->FocusNotifications = 0;
  // The new list replaces the old selection and does not add to it: the text clicked before is no
  // longer selected afterwards.
  firstSelection->SetSelectedItems(List({a, chapter}).get(), 0);
  EXPECT_EQ(first->Catalog()->SelectedCount(), 2);
  EXPECT_TRUE(NodeOf(first, a)->Has(nsSelected));
  EXPECT_TRUE(NodeOf(first, chapter)->Has(nsSelected));
  EXPECT_FALSE(NodeOf(first, b)->Has(nsSelected));
  EXPECT_EQ(first->SelectionNotifications, 0);

  // The selection as the controller reads it back: in tree order, a collapsed chapter's
  // children with the sorted selection only.
  EXPECT_EQ(Objects(first->GetVisibleSelection()),
            (std::vector<ISlideShowObject*>{AsObject(a).get(), AsObject(chapter).get()}));
  // The chapter's child was never selected itself. It appears because the sorted selection also
  // takes in what a selected chapter contains, directly after the chapter.
  EXPECT_EQ(Objects(first->GetSortedSelection()),
            (std::vector<ISlideShowObject*>{AsObject(a).get(), AsObject(chapter).get(), AsObject(inside).get()}));
  EXPECT_EQ(first->GetNextSelected(AsObject(a).get()), AsObject(chapter));
  // Stepping follows the visible selection: after the chapter comes null, not the child inside it.
  EXPECT_EQ(first->GetNextSelected(AsObject(chapter).get()), nullptr);
  EXPECT_EQ(first->GetLastSelected(), AsObject(chapter));

  // An object without a node of its own (inside the collapsed chapter) selects nothing.
  if (!first->FindNode(AsObject(inside).get())) {
    // The earlier selection is dropped although the new object has no node to select, so the count
    // falls to 0 and does not stay at 2.
    firstSelection->SetSelectedItems(List({inside}).get(), 0);
    EXPECT_EQ(first->Catalog()->SelectedCount(), 0);
    EXPECT_EQ(first->SelectionNotifications, 0);
  }

  // The focus the controller sets is taken silently.
  firstSelection->SetFocused(a->AsIInterface());
  EXPECT_EQ(first->Catalog()->FocusedNode(), NodeOf(first, a));
  EXPECT_EQ(first->FocusNotifications, 0);
}

TEST_F(StoryboardTest, ClipboardKeysCompareTheShiftStateExactly) {
  Text(Show()->Objects(), "eins");
  TRecordingCatalogView* v = NewView();
  // For Delete only Shift alone means cut; the other states listed delete. The remaining keys need
  // exactly the given state, so Ctrl with Shift and C does nothing, and neither does Insert or V
  // without a modifier.
  const struct {
    int key;
    controls::TShiftState shift;
    const char* action;
  } cases[] = {
      {Qt::Key_Delete, controls::ssShift, "cut"},
      {Qt::Key_Delete, 0, "delete"},
      {Qt::Key_Delete, controls::ssCtrl, "delete"},
      {Qt::Key_Delete, controls::ssAlt, "delete"},
      {Qt::Key_C, controls::ssCtrl, "copy"},
      {Qt::Key_Insert, controls::ssCtrl, "copy"},
      {Qt::Key_V, controls::ssCtrl, "paste"},
      {Qt::Key_Insert, controls::ssShift, "paste"},
      {Qt::Key_X, controls::ssCtrl, "cut"},
      {Qt::Key_C, controls::ssCtrl | controls::ssShift, ""},
      {Qt::Key_Insert, 0, ""},
      {Qt::Key_V, 0, ""},
  };
  for (const auto& k : cases) {
    v->Actions.clear();
    v->Catalog()->KeyDown(k.key, k.shift);
    // The whole list is compared, so a key that runs its action twice or runs a second one fails
    // as well.
    EXPECT_EQ(v->Actions, std::string(k.action).empty() ? std::vector<std::string>{}
                                                         : std::vector<std::string>{k.action})
        << k.key << " " << int(k.shift);
  }
}

TEST_F(StoryboardTest, ATopLevelInsertRebuildsEveryTopLevelNodeAnInsertInAChapterOnlyItsBranch) {
  Text(Show()->Objects(), "eins");
  auto* chapter = Chapter(Show()->Objects());
  Text(ChildrenOf(chapter), "innen");
  Text(Show()->Objects(), "drei");
  TRecordingCatalogView* v = NewView();
  // The chapter is opened first so that its children have nodes; otherwise an insert in it would
  // show no rebuilt branch.
  v->Catalog()->SetExpanded(NodeOf(v, chapter), true);
  std::vector<TSlideShowObject*> made;
  // The view's own handler is kept and called first from the wrapper, because the wrapper reads
  // the node's object, which must be set by then. Nodes without an object are skipped.
  auto init = v->Catalog()->OnInitNode;
  v->Catalog()->OnInitNode = [&](TVirtualTreeData* S, TVirtualTreeDataNode* P, TVirtualTreeDataNode* N) {
    init(S, P, N);
    if (auto* n = dynamic_cast<TSlideShowCatalogNode*>(N); n && n->SlideShowObject)
      made.push_back(n->SlideShowObject->SlideShowObject());
  };
  // Reports exactly one insertion and lets the view handle it. The update list is emptied before
  // and after, so the second insertion is not handled together with the first.
  auto apply = [&](TSlideShowObject* Inserted) {
    made.clear();
    Show()->Updates().Clear();
    Show()->Updates().Add(nullptr, Inserted, utInserted, 0);
    v->DoSlideShowModified();
    Show()->Updates().Clear();
  };

  auto* second = Text(ChildrenOf(chapter), "neu im Kapitel");
  apply(second);
  // Compared as sets, so neither the order nor a repeated initialization matters. The top-level
  // texts on either side of the chapter must be missing, which shows that only this branch was
  // rebuilt.
  EXPECT_EQ(std::set<TSlideShowObject*>(made.begin(), made.end()),
            (std::set<TSlideShowObject*>{chapter, (*ChildrenOf(chapter))[0], second}));
  ASSERT_NE(NodeOf(v, second), nullptr);

  auto* top = Text(Show()->Objects(), "neu oben");
  apply(top);
  // The four are the two first texts, the chapter and the new text. It was appended, so its node
  // has index 3.
  EXPECT_EQ(v->Catalog()->RootNodeCount(), 4);
  for (int32_t i = 0; i < Show()->Objects()->Count(); ++i)
    EXPECT_NE(std::find(made.begin(), made.end(), (*Show()->Objects())[i]), made.end()) << i;
  EXPECT_EQ(NodeOf(v, top)->Index, 3);
}

TEST_F(StoryboardTest, AGotoOpensTwoCollapsedAncestorsAndScrollsTheObjectIntoView) {
  // The forty texts push the chapter far down, so the goto has to scroll, and they give the
  // chapter index 40, which the path at the end uses.
  for (int i = 0; i < 40; ++i) Text(Show()->Objects(), "T" + std::to_string(i));
  auto* outer = Chapter(Show()->Objects());
  auto* inner = Chapter(ChildrenOf(outer));
  Text(ChildrenOf(inner), "davor");
  auto* target = Text(ChildrenOf(inner), "Ziel");
  // The smallest thumbnails, at which the view makes the chapter's cell at once (the test passed
  // only after another test had left the size there).
  TCatalogViewProperties* settings = GetCatalogViewProperties();
  ASSERT_NE(settings, nullptr);
  const int32_t kept = settings->ZoomTrackBarPos;
  // The view takes its zoom position from the shared settings while it is made, so the value is
  // set just before and put back straight after.
  settings->ZoomTrackBarPos = 10;
  TRecordingCatalogView* v = NewView(640, 400);
  settings->ZoomTrackBarPos = kept;
  ASSERT_NE(NodeOf(v, outer), nullptr);
  ASSERT_FALSE(NodeOf(v, outer)->Has(nsExpanded));
  Ref<IPath> path = AsObject(target)->Path();
  // The goto is only queued by this call and is carried out when the view's posted events are
  // delivered. Until then it counts as pending, and the target need not have a node.
  v->GotoSlideShowObjectPath(path.get());
  EXPECT_TRUE(v->GotoPending());
  QCoreApplication::sendPostedEvents(v);
  EXPECT_FALSE(v->GotoPending());
  TVirtualTreeDataNode* node = NodeOf(v, target);
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(v->Catalog()->ParentExpanded(node));
  const TRect cell = v->Catalog()->NodeRect(node);
  const TRect window = v->Catalog()->Window();
  // The whole cell must lie within the window, which is stricter than mere overlap and possible
  // because the thumbnails are small.
  EXPECT_GE(cell.Top, window.Top);
  EXPECT_LE(cell.Bottom, window.Bottom);

  // A path below an object that does not exist opens the deepest node there is and stops.
  Ref<IPath> missing = NewPath({40, 0, 7});
  v->GotoSlideShowObjectPath(missing.get());
  QCoreApplication::sendPostedEvents(v);
  EXPECT_FALSE(v->GotoPending());
}

TEST_F(StoryboardTest, StateStreamRoundTripOlderVersionsAndDamagedData) {
  auto* chapter = Chapter(Show()->Objects());
  Text(ChildrenOf(chapter), "innen");
  Text(Show()->Objects(), "zwei");
  TRecordingCatalogView* v = NewView();
  Ref<ITreeViewState> state = Query<ITreeViewState>(v->AsIfraView());
  ASSERT_TRUE(state);

  // Wraps a memory stream for one save or one load. The memory stream must outlive the wrapper,
  // which is why writers below sit in an inner block that ends before the bytes are used.
  auto stream = [](TMemoryStream& Ms) { return Owned<TKVFStreamWinTypes>(New<TKVFStreamWinTypes>(&Ms, ssSimpleStream)); };
  {
    TMemoryStream ms;
    {
      Owned<TKVFStreamWinTypes> k = stream(ms);
      ASSERT_TRUE(state->SaveState(k.get()));
      k->Close();
    }
    ms.SetPosition(0);
    EXPECT_TRUE(state->LoadState(stream(ms).get()));
  }
  // Versions 0 and 1 hold node records before the offsets: read past, nothing changes.
  auto written = [&](int32_t Version, int32_t StateBytes, bool Truncate) {
    TMemoryStream ms;
    {
      Owned<TKVFStreamWinTypes> k = stream(ms);
      k->BeginSubChunk(Version);
      for (int32_t r = 0; r < 2; ++r) {
        k->WriteInteger(2);
        k->WriteInteger(0);
        k->WriteInteger(r);
        // All bits are set, so a reader that applied these states would visibly change the nodes,
        // for example by opening the chapter.
        for (int32_t b = 0; b < StateBytes; ++b) k->WriteByte(0xFF);
      }
      k->WriteInteger(100);
      k->WriteInteger(200);
      k->EndSubChunk();
      k->Close();
    }
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(ms.Memory()),
                               static_cast<const uint8_t*>(ms.Memory()) + ms.GetSize());
    // The cut is made on a finished copy, so the chunk still announces its full length while its
    // end is missing.
    if (Truncate) bytes.resize(bytes.size() - 10);
    return bytes;
  };
  const struct {
    const char* name;
    int32_t version, stateBytes;
    bool truncate, loads;
  } cases[] = {
      {"version 0", 0, 1, false, true},
      {"version 1", 1, 2, false, true},
      {"version 1 cut short", 1, 2, true, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<uint8_t> bytes = written(k.version, k.stateBytes, k.truncate);
    TMemoryStream ms;
    ms.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    ms.SetPosition(0);
    EXPECT_EQ(state->LoadState(stream(ms).get()), k.loads);
    // These checks hold for the failing case too: a damaged state must leave the nodes, the
    // collapsed chapter and the scroll position as they were.
    EXPECT_EQ(v->Catalog()->RootNodeCount(), 2);
    EXPECT_FALSE(NodeOf(v, chapter)->Has(nsExpanded));
    EXPECT_EQ(v->Catalog()->Window().Top, 0);
  }
  EXPECT_FALSE(state->LoadState(nullptr));
}

TEST_F(StoryboardTest, TheViewIsRegisteredForTheViewManagerAndAnswersTheReadOnlySwitch) {
  const auto classes = ViewClassesWithGUID(TCatalogView::StaticClassGUID());
  // Exactly one class may answer to this GUID; a second registration would make the lookup
  // ambiguous.
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_EQ(classes[0], &TCatalogView::StaticClass());
  Owned<TPlugins> views = Plugins()->GetPlugins(TViewPlugin::StaticClass());
  const TViewPluginClass* plugin = nullptr;
  for (int32_t i = 0; i < views->GetCount(); ++i)
    if (views->GetItem(i)->PluginClass() == &TCatalogViewPlugin::StaticClass())
      plugin = ViewPluginClassOf(*views->GetItem(i)->PluginClass());
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(TCatalogViewPlugin::Description(), "Storyboardansicht der Fennick");
  // Made without a parent, so the unique_ptr is the sole owner. The view is not connected to a
  // document here, and its control must already exist for the read-only check below.
  std::unique_ptr<TfraView> made(plugin->CreateView(nullptr));
  auto* view = dynamic_cast<TCatalogView*>(made.get());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetStaticCaption(), "Storyboard");
  Ref<IReadOnlyView> readOnly = Query<IReadOnlyView>(view->AsIfraView());
  ASSERT_TRUE(readOnly);
  // The switch is set through the interface, as a caller that knows only the interface would do,
  // and must reach the control itself.
  readOnly->SetReadOnly(true);
  EXPECT_TRUE(view->Catalog()->ReadOnly);
  TPropertiesListItem* item = GetProgramProperties()->FindItemByClass(&TCatalogViewProperties::StaticClass());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Category, "Steuerelemente");
  EXPECT_EQ(item->PropertiesOwnerClass, &TCatalogView::StaticClass());
}

TEST_F(StoryboardTest, DroppedFilesAreInsertedThroughTheDocumentsInsertService) {
  auto* first = Text(Show()->Objects(), "eins");
  auto* chapter = Chapter(Show()->Objects());
  Text(ChildrenOf(chapter), "innen");
  TRecordingCatalogView* v = NewView();
  TSlideShowCatalog* c = v->Catalog();
  c->Resize();
  const std::string file = std::string(QB_TEST_DATA_DIR) + "/pictures/picture_still.png";
  struct Case {
    const char* name;
    TSlideShowObject* target;
    double fx;
    TVirtualTreeDataAttachMode mode;
    int32_t topLevel, inChapter;
  };
  // The last two numbers are the expected counts at the top level and in the chapter, starting
  // from 2 and 1. A drop into the chapter gives 2 and 2, one before the text 3 and 1, and the
  // refused one changes nothing.
  const Case cases[] = {
      {"on the middle of a chapter: its last child", chapter, 0.5, amAddChildLast, 2, 2},
      {"on the left quarter of a text: before it", first, 0.1, amInsertBefore, 3, 1},
      {"on the middle of a text: refused", first, 0.5, amNoWhere, 2, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Back to the text and the chapter with one child.
    while (Show()->Objects()->Count() > 2) Show()->Objects()->Delete(0);
    // The loop above deletes from the front, where the case before has inserted its picture, so
    // the text and the chapter remain. This line only restores their order if it has changed.
    if (Show()->Objects()->Count() == 2 && (*Show()->Objects())[0] != first) Show()->Objects()->Move(1, 0);
    while (ChildrenOf(chapter)->Count() > 1) ChildrenOf(chapter)->Delete(ChildrenOf(chapter)->Count() - 1);
    // The lists were changed directly, without an update record, so nodes and visible cells are
    // rebuilt before a drop position is computed from them.
    v->SynchronizeTopLevelNodes(true);
    c->BuildVisibleNodeCache(true);
    QMimeData data;
    FileListToMimeData({file}, &data);
    TVirtualTreeDataNode* node = v->FindNode(AsObject(k.target).get());
    ASSERT_NE(node, nullptr);
    const TPoint at = At(*c, node, k.fx);
    // The effect is passed by reference through the whole drag, so one variable serves entering,
    // moving and dropping, in that order.
    int32_t effect = DROPEFFECT_COPY;
    c->DoDragEnter(&data, false, 0, at, effect);
    c->DoDragOver(0, at, effect);
    EXPECT_EQ(c->DropTargetNodeAttachMode(), k.mode);
    // A refused position is ended by leaving, so that the control does not keep the drag open for
    // the next case.
    if (k.mode == amNoWhere) {
      c->DoDragLeave();
    } else {
      c->DoDrop(0, at, effect);
    }
    EXPECT_EQ(Show()->Objects()->Count(), k.topLevel);
    EXPECT_EQ(ChildrenOf(chapter)->Count(), k.inChapter);
    // The picture has taken index 0 and moved the text to 1, so it was inserted before the text
    // and not after it.
    if (k.mode == amInsertBefore) {
      EXPECT_NE((*Show()->Objects())[0], first);
      EXPECT_EQ((*Show()->Objects())[1], first);
    }
  }
}

// A caption too wide for its cell uses the cell's width, ends in "…" and is named whole in the
// hint; one that fits is shown whole (the cells cut names to about eight letters before).
TEST_F(StoryboardTest, ACaptionTooWideForItsCellEndsInAnEllipsisAndTheHintNamesItWhole) {
  const std::string whole = "Ein langer Text, der nicht unter sein Bild passt";
  auto* wide = Text(Show()->Objects(), whole);
  auto* narrow = Text(Show()->Objects(), "Kurz");
  TRecordingCatalogView* v = NewView();
  v->SizeTrackBar()->setValue(30);
  TSlideShowCatalog* c = v->Catalog();
  ASSERT_NE(c->Buffer(), nullptr);
  const std::string shown = c->ShownCaption(whole);
  const std::string ellipsis = "\u2026";
  // Sizes are counted in bytes, and the ellipsis takes several. The strict comparison makes sure
  // that at least one letter of the caption is left before it.
  ASSERT_GT(shown.size(), ellipsis.size());
  EXPECT_EQ(shown.substr(shown.size() - ellipsis.size()), ellipsis);
  const std::string kept = shown.substr(0, shown.size() - ellipsis.size());
  // Searching backwards from position 0 can match only at the start, so this tests that the shown
  // part is an unchanged beginning of the caption.
  EXPECT_EQ(whole.rfind(kept, 0), 0u);
  const int32_t room = c->NodeWidth() - 6;
  EXPECT_LE(c->Buffer()->TextWidth(shown), room);
  // One more letter with the ellipsis must no longer fit, so the cut is the longest possible.
  // Adding a single byte is correct because this caption has only ASCII letters.
  EXPECT_GT(c->Buffer()->TextWidth(whole.substr(0, kept.size() + 1) + ellipsis), room) << "cut shorter than needed";
  EXPECT_EQ(c->ShownCaption("Kurz"), "Kurz");
  EXPECT_TRUE(c->CaptionCut(NodeOf(v, wide)));
  EXPECT_FALSE(c->CaptionCut(NodeOf(v, narrow)));
  std::string hint;
  v->CatalogGetHint(NodeOf(v, wide), hint);
  EXPECT_EQ(hint.rfind(whole + "\r", 0), 0u) << hint;
  v->CatalogGetHint(NodeOf(v, narrow), hint);
  EXPECT_EQ(hint.rfind(AsObject(narrow)->ObjectCaption() + "\rDauer", 0), 0u) << hint;
}

TEST_F(StoryboardTest, AChapterGainsItsButtonWithItsFirstChildAndHintsTellDurationAndStart) {
  auto* text = Text(Show()->Objects(), "Hallo", 65500);
  auto* chapter = Chapter(Show()->Objects());
  TRecordingCatalogView* v = NewView();
  EXPECT_FALSE(NodeOf(v, chapter)->Has(nsHasChildren));
  Text(ChildrenOf(chapter), "erstes Kind");
  Show()->Updates().Clear();
  // The new child is reported as a change of the chapter's child count and not as an insertion, so
  // the button must appear from this record alone.
  Show()->Updates().Add(nullptr, chapter, utModified, UpdateItemMoreSet(uimChildCountChanged));
  v->DoSlideShowModified();
  Show()->Updates().Clear();
  ASSERT_NE(NodeOf(v, chapter), nullptr);
  EXPECT_TRUE(NodeOf(v, chapter)->Has(nsHasChildren));

  std::string hint;
  v->CatalogGetHint(NodeOf(v, text), hint);
  // 65500 ms are printed as 1:05.50, and the start is zero because the text is the first object of
  // the show. The lines are separated by a carriage return alone.
  EXPECT_EQ(hint, AsObject(text)->ObjectCaption() + "\rDauer: 1:05.50\rStart: 0:00.00");
}

}  // namespace
}  // namespace qb::test::test_catalog_view
