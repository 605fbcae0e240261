// The "Bilderliste" view over a document: the empty text, the visible columns and their sizes,
// the layout and state streams, the incremental search with its panel, the selection kept in step
// with the view controller in both directions, and its registration.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTimer>

#include "CatalogTestSupport.h"
#include "catalog/ColumnSizes.h"
#include "catalog/SlideShowTree.h"
#include "catalog/SlideShowTreeView.h"
#include "catalog/SlideShowTreeViewProperties.h"
#include "document/ParallelSlideShowObject.h"
#include "core/Clock.h"
#include "core/Plugins.h"
#include "core/TextHelpers.h"
#include "editor/EditorTestSupport.h"
#include "editor/SlideShowDocumentController.h"
#include "editor/SlideShowDocumentImp.h"
#include "platform/Dispatcher.h"
#include "streams/chunked/KVFStream.h"
#include "streams/chunked/Streams.h"
#include "streams/settings/ProgramProperties.h"

namespace qb::test::test_slideshow_tree_view {
namespace {

// A view that counts what it reports to its controller.
class TRecordingTreeView : public TSlideShowTreeView {
  QB_CLASS(TRecordingTreeView, TSlideShowTreeView)
 public:
  using TSlideShowTreeView::TSlideShowTreeView;
  // Counts the report before passing it to the base class, so the controller still hears of it and
  // a test can read how often the tree spoke. The focus override below works the same way.
  void NotifySelectionChanged() override {
    ++SelectionReports;
    TSlideShowTreeView::NotifySelectionChanged();
  }
  void NotifyFocusedObjectChanged() override {
    ++FocusReports;
    TSlideShowTreeView::NotifyFocusedObjectChanged();
  }
  int SelectionReports = 0, FocusReports = 0;
};

// The settings object comes from a getter and is not owned here, so the constructor copies its
// columns and empty text and the destructor writes them back. Without that, a test that changes
// the columns would pass its choice on to the next one.
class TreeViewTest : public CatalogProgramTest {
 protected:
  TreeViewTest() {
    Doc->DocumentNew();
    Settings = GetSlideShowTreeViewProperties();
    if (Settings) {
      KeptColumns = Settings->TreeColumns;
      KeptText = Settings->EmptyText;
    }
  }
  // Every view is taken off its document with DeInit before the first one is destroyed, while Doc
  // and DocController are still alive. The settings are put back last, when no view of this test
  // is left.
  ~TreeViewTest() override {
    for (auto& v : Views) v->DeInit();
    Views.clear();
    if (Settings) {
      Settings->TreeColumns = KeptColumns;
      Settings->EmptyText = KeptText;
    }
  }
  TSlideShow* Show() { return Doc->SlideShow(); }
  // Lets the layout resize the tree and the column sizes posted for it apply (through the
  // program's dispatcher where one runs).
  static void Settle() {
    // One round is not always enough: handling an event can post further work to the dispatcher,
    // and that work can post events again. Three rounds let such a chain run out without waiting
    // on real time.
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::processEvents();
      if (Ref<platform::IDispatcher> d = platform::GetDispatcher()) d->ProcessPending();
    }
  }
  TRecordingTreeView* NewView(int Width = 640, int Height = 480) {
    // The fixture owns the view, and the returned pointer stays good until the destructor clears
    // Views. A later NewView may move the vector's storage but not the views themselves, so tests
    // can hold several at once.
    Views.emplace_back(new TRecordingTreeView());
    TRecordingTreeView* v = Views.back().get();
    // The size is set before InitView and show, so the first layout already has the width the test
    // asked for. The document and its controller are attached after that, and the events then
    // pending are handled before the caller sees the view.
    v->resize(Width, Height);
    v->InitView();
    v->show();
    v->Init(Doc.get(), DocController.get());
    QCoreApplication::processEvents();
    return v;
  }
  TSlideShowObject* Add(TSlideShowObjectList* List, const std::string& Caption) { return AddText(List, Caption); }
  // Tells the view about objects added since the last call, as the document does.
  void Announce(TRecordingTreeView* V, TSlideShowObject* Inserted) {
    // The list is emptied first because adding an object may already have left entries in it; the
    // view then sees exactly one insertion. It is emptied again afterwards so that the next call
    // does not report this object twice.
    Show()->Updates().Clear();
    Show()->Updates().Add(nullptr, Inserted, utInserted, 0);
    V->DoSlideShowModified();
    Show()->Updates().Clear();
  }
  static Ref<IInterfaceList<IInterface>> List(std::initializer_list<TSlideShowObject*> Objects) {
    Ref<IInterfaceList<IInterface>> l = NewInterfaceList<IInterface>();
    for (TSlideShowObject* o : Objects) l->Add(Query<IInterface>(o->AsIInterface()));
    return l;
  }
  // Gives an empty string for a null node and for a node without an object, so a comparison on a
  // missing focus fails with a readable message instead of crashing.
  static std::string CaptionOf(TSlideShowTreeNode* N) { return N && N->Object ? N->Object->ObjectCaption() : ""; }
  // The captions come in tree order, not in the order of selection, so the expected lists in the
  // tests do not depend on which node was picked first.
  static std::vector<std::string> SelectedCaptions(TSlideShowTree* T) {
    std::vector<std::string> r;
    for (TSlideShowTreeNode* n : T->SelectedNodesInTreeOrder()) r.push_back(CaptionOf(n));
    return r;
  }

  // Declared before the controller, which is built from it, and before the views. Members go in
  // reverse order, so the document outlives both.
  Ref<TSlideShowDocument> Doc{New<TSlideShowDocument>()};
  Ref<TSlideShowDocumentController> DocController{New<TSlideShowDocumentController>(static_cast<IDocument*>(Doc.get()))};
  std::vector<std::unique_ptr<TRecordingTreeView>> Views;
  // May be null, which is why the constructor and destructor check it and the tests that set
  // columns assert it first.
  TSlideShowTreeViewProperties* Settings = nullptr;
  std::array<uint8_t, 32> KeptColumns{};
  std::string KeptText;
};

// What a widget paints from its making on, as the region its paint events asked for.
class TPaintRecorder : public QObject {
 public:
  // Watches the widget as an event filter from here to the destructor, which still uses the
  // pointer. The widget must therefore outlive the recorder.
  explicit TPaintRecorder(QWidget* Widget) : FWidget(Widget) { FWidget->installEventFilter(this); }
  ~TPaintRecorder() override { FWidget->removeEventFilter(this); }
  QRegion Painted;

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    // Adds up the regions of all paint events seen so far. Returning false lets the event go on to
    // the widget, so recording does not change what is painted.
    if (Event->type() == QEvent::Paint) Painted += static_cast<QPaintEvent*>(Event)->region();
    return false;
  }

 private:
  QWidget* FWidget;
};

// Where the grey text stands in the picture: the box around every pixel not of the base colour.
QRect InkBox(const QImage& Picture, QRgb Base) {
  // Starts as a null rectangle, which a union ignores, so the first differing pixel sets the box.
  // Pixels at (3, 5) and (10, 7) give left 3, top 5, width 8 and height 3. A picture of pure base
  // colour leaves the box invalid, and the caller tests for that.
  QRect box;
  for (int y = 0; y < Picture.height(); ++y)
    for (int x = 0; x < Picture.width(); ++x)
      if (Picture.pixel(x, y) != Base) box |= QRect(x, y, 1, 1);
  return box;
}

TEST_F(TreeViewTest, AnEmptyShowShowsTheTextCentredInGreyUntilAnObjectComesAndAfterAResize) {
  TRecordingTreeView* v = NewView(500, 400);
  const QRgb base = v->Tree()->palette().color(QPalette::Base).rgb();
  // Run for three states of the view. An ASSERT inside a lambda leaves just the lambda, so a
  // failure in one state does not stop the test from checking the next; the trace names the state.
  auto expectCentred = [&](const char* When) {
    SCOPED_TRACE(When);
    const QImage& picture = v->BackgroundPicture();
    ASSERT_FALSE(picture.isNull());
    // The picture is measured against the tree's viewport, not the view, because the header and
    // the frame take part of the view's area.
    const QSize client = v->Tree()->viewport()->size();
    EXPECT_EQ(picture.size(), client);
    const QRect ink = InkBox(picture, base);
    ASSERT_TRUE(ink.isValid());
    EXPECT_TRUE(v->EmptyTextRect().contains(ink));
    // Centred in both directions (glyph side bearings aside).
    EXPECT_NEAR(ink.center().x(), client.width() / 2, 6);
    EXPECT_NEAR(ink.center().y(), client.height() / 2, 6);
    EXPECT_GT(ink.height(), 2 * QFontMetrics(v->Tree()->font()).height());  // three lines of text
    const QColor grey = v->Tree()->palette().color(QPalette::Disabled, QPalette::Text);
    // One pixel of exactly the disabled text colour is enough, and the search stops there.
    // Smoothed glyph edges are blends of grey and base colour, so asking for grey in every ink
    // pixel would fail.
    bool greyInk = false;
    for (int y = ink.top(); y <= ink.bottom() && !greyInk; ++y)
      for (int x = ink.left(); x <= ink.right() && !greyInk; ++x) greyInk = picture.pixel(x, y) == grey.rgb();
    EXPECT_TRUE(greyInk);
  };
  expectCentred("empty");

  TSlideShowObject* first = Add(Show()->Objects(), "Bild 1");
  Announce(v, first);
  EXPECT_TRUE(v->BackgroundPicture().isNull());
  EXPECT_EQ(v->Tree()->RootNode()->Children.size(), 1u);

  Show()->Objects()->Delete(0);
  // Whatever the deletion itself recorded is dropped, and a bare deletion entry without objects
  // takes its place. The view must find out from the show that nothing is left and bring the text
  // back.
  Show()->Updates().Clear();
  Show()->Updates().Add(nullptr, nullptr, utDeleted, 0);
  v->DoSlideShowModified();
  expectCentred("emptied");
  v->resize(800, 300);
  QCoreApplication::processEvents();
  expectCentred("resized");
}

TEST_F(TreeViewTest, TheSettingsColumnsShowAndTheObjectColumnKeepsTheOthersInView) {
  ASSERT_NE(Settings, nullptr);
  Settings->SetVisibleColumns({0, 5, 6, 7, 8});
  TRecordingTreeView* v = NewView(1200, 300);
  v->DoProgramPropertiesModified();
  QHeaderView* header = v->Tree()->header();
  // Columns 0 and 5 to 8 were chosen, so 1 to 4 and everything above 8 must be hidden.
  for (int c = 0; c < header->count(); ++c)
    EXPECT_EQ(header->isSectionHidden(c), c != 0 && (c < 5 || c > 8)) << c;
  // The right edge of the visible columns in viewport coordinates, taken as a maximum over all of
  // them. Equal to the viewport's width, it means the columns fill the view with neither a gap nor
  // a scroll range.
  auto visibleRight = [&] {
    int right = 0;
    for (int c = 0; c < header->count(); ++c)
      if (!header->isSectionHidden(c)) right = std::max(right, header->sectionViewportPosition(c) + header->sectionSize(c));
    return right;
  };
  QCoreApplication::processEvents();
  EXPECT_EQ(visibleRight(), v->Tree()->viewport()->width());

  // The user widens a column of the wide view, then the view narrows: the object column gives
  // way and every visible column stays in view.
  header->resizeSection(6, header->sectionSize(6) + 40);
  const int widened = header->sectionSize(6);
  // The view loses 500 pixels while column 6 has just gained 40. The checks below say who pays:
  // column 6 keeps the user's width, and the object column shrinks, though not below its minimum.
  v->resize(700, 300);
  Settle();
  EXPECT_EQ(header->sectionSize(6), widened);
  EXPECT_GE(header->sectionSize(0), v->Tree()->MinimumColumnWidth(0));
  EXPECT_LE(visibleRight(), v->Tree()->viewport()->width());

  // The default set: every column but 9.
  Settings->TreeColumns = KeptColumns;
  // Changing the settings object does not by itself touch a view that is already open, so the call
  // makes this one read the columns again.
  v->DoProgramPropertiesModified();
  for (int c = 0; c < header->count(); ++c) EXPECT_EQ(header->isSectionHidden(c), c == 9) << c;
}

TEST_F(TreeViewTest, TheObjectColumnFitsTheNamesAsFarAsTheViewHoldsThemUntilTheUserSizesIt) {
  ASSERT_NE(Settings, nullptr);
  Settings->SetVisibleColumns({0, 5, 6, 7, 8});
  Add(Show()->Objects(), "IMG_20260714_183245.jpg");
  Add(Show()->Objects(), "Holiday at the lake 014.jpg");
  TRecordingTreeView* v = NewView(300, 300);
  v->DoProgramPropertiesModified();
  Settle();
  TSlideShowTree* t = v->Tree();
  QHeaderView* header = t->header();
  // Hidden columns are noted as -1 rather than left out, so a column that changed its visibility
  // would also show up as a difference between two lists.
  auto otherWidths = [&] {
    std::vector<int> widths;
    for (int c = 1; c < header->count(); ++c)
      widths.push_back(header->isSectionHidden(c) ? -1 : header->sectionSize(c));
    return widths;
  };
  const std::vector<int> others = otherWidths();
  int othersWidth = 0;
  for (int w : others) othersWidth += std::max(w, 0);
  // Guards the premise of the test. If the view were wide enough for all columns, the names would
  // fit without any conflict and the checks below would prove nothing.
  ASSERT_GT(othersWidth + t->MinimumColumnWidth(0), t->viewport()->width()) << "the view holds every column";
  // The shortfall of each name's cell against what its painter needs (check box, icon, text).
  auto shortfalls = [&] {
    std::vector<int> missing;
    for (int row = 0; row < t->model()->rowCount(); ++row) {
      const QModelIndex name = t->model()->index(row, TSlideShowTree::colObject);
      QStyleOptionViewItem option;
      option.initFrom(t->viewport());
      option.font = t->font();
      missing.push_back(
          std::max(0, t->itemDelegateForIndex(name)->sizeHint(option, name).width() - t->visualRect(name).width()));
    }
    return missing;
  };
  // The names read whole; the other columns keep their widths and go on to the right.
  EXPECT_EQ(shortfalls(), (std::vector<int>{0, 0}));
  EXPECT_EQ(otherWidths(), others);

  // A name longer than the view is wide: the column fills the view and no more.
  TSlideShowObject* longName = Add(Show()->Objects(), std::string(80, 'W'));
  Announce(v, longName);
  Settle();
  EXPECT_EQ(header->sectionSize(0), t->viewport()->width());

  // The user narrows the column below the names: his width stays when the view is resized.
  const int chosen = t->MinimumColumnWidth(0) + 10;
  header->resizeSection(0, chosen);
  v->resize(340, 300);
  Settle();
  EXPECT_EQ(header->sectionSize(0), chosen);
  EXPECT_EQ(otherWidths(), others);
}

// The returned stream works on Ms without owning it, so Ms must outlive it. When reading back, the
// caller has to set the position to 0 first, since writing leaves it at the end.
Owned<TKVFStreamWinTypes> StreamOver(TMemoryStream& Ms) {
  return Owned<TKVFStreamWinTypes>(New<TKVFStreamWinTypes>(&Ms, ssSimpleStream));
}

TEST_F(TreeViewTest, TheLayoutKeepsTheColumnSizesAndSizesForAnotherColumnCountGiveTheDefaults) {
  TRecordingTreeView* v = NewView(900, 300);
  v->ColumnManager()->ColumnSize().GetItem(3)->Size = 123;
  TMemoryStream saved;
  {
    // The inner block closes and destroys the writing stream before the same memory is read
    // through a second one.
    Owned<TKVFStreamWinTypes> k = StreamOver(saved);
    ASSERT_TRUE(v->SaveToStream(k.get()));
    k->Close();
  }
  TRecordingTreeView* other = NewView(900, 300);
  saved.SetPosition(0);
  ASSERT_TRUE(other->LoadFromStream(StreamOver(saved).get()));
  EXPECT_EQ(other->ColumnManager()->ColumnSize().GetItem(3)->Size, 123);
  // The stored size has to arrive in the header as well as in the size list; the list alone would
  // not show that the load was applied to the tree.
  EXPECT_EQ(other->Tree()->header()->sectionSize(3), 123);

  // Three stored sizes for eleven columns: the view's own defaults.
  TMemoryStream three;
  {
    Owned<TKVFStreamWinTypes> k = StreamOver(three);
    k->BeginSubChunk(0);
    TVirtualTreeColumnSizeManager m;
    // Half a unit is a size that no column of the view has by default. If one of these values were
    // taken over, the check for at least 60 pixels below would catch it in columns 1 and 2.
    for (int i = 0; i < 3; ++i) m.ColumnSize().Add()->Size = 0.5;
    ASSERT_TRUE(m.SaveToStream(k.get()));
    k->EndSubChunk();
    k->Close();
  }
  three.SetPosition(0);
  // The result of the load is left open here. What counts is the state afterwards: a full set of
  // sizes, with the object column sizing itself and the rest fixed.
  other->LoadFromStream(StreamOver(three).get());
  TColumnSizeList& sizes = other->ColumnManager()->ColumnSize();
  ASSERT_EQ(sizes.Count(), TSlideShowTree::ColumnCount);
  EXPECT_EQ(sizes.GetItem(0)->SizeMode, csmAutoSize);
  for (int32_t i = 1; i < sizes.Count(); ++i) {
    EXPECT_EQ(sizes.GetItem(i)->SizeMode, csmFixed) << i;
    EXPECT_GE(sizes.GetItem(i)->Size, 60) << i;  // a width in pixels, not a fraction
  }
}

TEST_F(TreeViewTest, TheStateKeepsTheScrollOffsetAlsoFromAnOlderRecordWithNodeStates) {
  for (int i = 0; i < 80; ++i) Add(Show()->Objects(), "Bild " + std::to_string(i + 1));
  TRecordingTreeView* v = NewView(400, 200);
  Ref<ITreeViewState> state = Query<ITreeViewState>(v->AsIfraView());
  ASSERT_TRUE(state);
  QScrollBar* bar = v->Tree()->verticalScrollBar();
  // A scroll bar clamps its value to its maximum, so 12 and 7 can only be restored if the range
  // reaches that far. Eighty rows in a view 200 pixels high provide it.
  ASSERT_GT(bar->maximum(), 20);

  bar->setValue(12);
  TMemoryStream ms;
  {
    Owned<TKVFStreamWinTypes> k = StreamOver(ms);
    ASSERT_TRUE(state->SaveState(k.get()));
    k->Close();
  }
  // Back to the top, so that a load that did nothing would leave 0 and fail.
  bar->setValue(0);
  ms.SetPosition(0);
  EXPECT_TRUE(state->LoadState(StreamOver(ms).get()));
  EXPECT_EQ(bar->value(), 12);

  // Version 0: a node list (count, then three flags and an id per node) before the offset.
  TMemoryStream old;
  {
    Owned<TKVFStreamWinTypes> k = StreamOver(old);
    k->BeginSubChunk(0);
    // The count must match the two nodes written by the loop. The reader has to step over exactly
    // that many records to find the offset, and a wrong step would give something other than 7.
    k->WriteInteger(2);
    for (const char* id : {"{node-1}", "{node-2}"}) {
      k->WriteByte(1);
      k->WriteByte(0);
      k->WriteByte(1);
      k->WriteString(id);
    }
    // Two integers follow the nodes, and the second is the one that comes back as the vertical
    // scroll position.
    k->WriteInteger(0);
    k->WriteInteger(7);
    k->EndSubChunk();
    k->Close();
  }
  bar->setValue(0);
  old.SetPosition(0);
  EXPECT_TRUE(state->LoadState(StreamOver(old).get()));
  EXPECT_EQ(bar->value(), 7);
  // The ids belong to no object of this show and their flags are not zero, yet nothing ends up
  // selected: the node records are passed over.
  EXPECT_EQ(v->Tree()->SelectedCount(), 0);
}

// Sends one key press per character straight to the target, without releases. The call is
// synchronous, so the tree has handled all keys when it returns. The key code is derived from the
// character itself; characters are taken as Latin-1, one byte each.
void Type(QWidget* Target, const std::string& Keys) {
  for (char c : Keys) {
    const QString text(QChar::fromLatin1(c));
    QKeyEvent press(QEvent::KeyPress, QKeySequence(text)[0].key(), Qt::NoModifier, text);
    QCoreApplication::sendEvent(Target, &press);
  }
}

TEST_F(TreeViewTest, TypingFindsACaptionAnywhereInAnyCaseAndThePanelHidesWhenTheTimerFires) {
  Add(Show()->Objects(), "Anfang");
  Add(Show()->Objects(), "Meer");
  TSlideShowObject* picture = Add(Show()->Objects(), "Bild 3");
  TRecordingTreeView* v = NewView();
  DocController->SetActiveViewController(v->ViewController().get());
  EXPECT_EQ(v->IncrementalSearchTimer()->interval(), 1800);
  EXPECT_TRUE(v->IncrementalSearchPanel()->isHidden());

  // The text starts in the middle of \"Bild 3\", and the three presses must add up to one search
  // text, as the panel's label shows.
  Type(v->Tree(), "ild");
  EXPECT_EQ(CaptionOf(v->Tree()->FocusedNode()), "Bild 3");
  EXPECT_FALSE(v->IncrementalSearchPanel()->isHidden());
  EXPECT_EQ(v->IncrementalSearchPanel()->text(), QStringLiteral("Suche: ild"));
  EXPECT_EQ(v->IncrementalSearchPanel()->height(), v->Tree()->header()->height());
  EXPECT_TRUE(v->IncrementalSearchTimer()->isActive());
  // The find is the user's choice: the controller holds it.
  Ref<IItemSelection> selection = Query<IItemSelection>(v->ViewController());
  // Compared as objects, since two interface pointers to the same object need not be equal as
  // addresses.
  EXPECT_TRUE(SameInterfaceObject(selection->GetFocused().get(), picture->AsIInterface()));
  EXPECT_TRUE(selection->IsSelected(picture->AsIInterface()));

  // Calls the timer's handler directly instead of waiting 1.8 seconds. The handler must stop the
  // timer itself, or it would go on firing with the panel already hidden.
  v->IncrementalSearchTimerTimer();
  EXPECT_TRUE(v->IncrementalSearchPanel()->isHidden());
  EXPECT_FALSE(v->IncrementalSearchTimer()->isActive());
}

TEST_F(TreeViewTest, KeysFindWhatTheDocumentRenamedOrAddedSinceTheLastSearch) {
  // The search reads the time from the program's clock, so the test can let time pass without
  // sleeping. The scope object is declared after the clock and so is gone before it.
  ManualClock clock(1000);
  ScopedClock scoped(clock);
  TSlideShowObject* sea = Add(Show()->Objects(), "Meer");
  Add(Show()->Objects(), "Bild 2");
  TRecordingTreeView* v = NewView();
  DocController->SetActiveViewController(v->ViewController().get());
  TSlideShowTree* tree = v->Tree();
  auto searchFromTheSecond = [&](const std::string& Keys) {
    clock.AdvanceMs(5000);  // a new search text
    // Each search starts from the same node. \"Meer\" stands above it, so finding it also needs
    // the search to go round past the end of the list.
    tree->SetFocusedNode(tree->RootNode()->Children[1].get());
    Type(tree, Keys);
    return CaptionOf(tree->FocusedNode());
  };
  EXPECT_EQ(searchFromTheSecond("meer"), "Meer");
  // Renamed as the text view renames, reported through the document.
  Query<IText>(sea->AsIInterface())->SetText("Strand");
  // SetText changes the caption, and this call reports the change through the document. The view
  // gets its chance to react in Settle, after which the old caption must no longer be found.
  sea->Change(UpdateItemMoreSet(uimTextChanged), nullptr);
  Settle();
  EXPECT_EQ(searchFromTheSecond("meer"), "Bild 2");  // nothing found: the focus stays
  EXPECT_EQ(searchFromTheSecond("strand"), "Strand");
  // Added behind the others.
  TSlideShowObject* added = Add(Show()->Objects(), "Meerblick");
  Show()->Updates().Add(nullptr, added, utInserted, UpdateItemMoreSet(uimFullUpdate));
  Show()->SlideShowModified();
  Settle();
  EXPECT_EQ(searchFromTheSecond("meer"), "Meerblick");
}

TEST_F(TreeViewTest, ASelectionInTheTreeReachesTheControllerOnceAndTheControllersDoesNotComeBack) {
  TSlideShowObject* a = Add(Show()->Objects(), "eins");
  TSlideShowObject* b = Add(Show()->Objects(), "zwei");
  auto* chapter = New<TParallelSlideShowObject>();
  Show()->Objects()->Add(chapter);
  TSlideShowObject* inside = Add(chapter->CreateCollection(), "innen");
  TRecordingTreeView* v = NewView();
  // A second view on the same controller shows how a selection spreads: it must follow the first
  // one without reporting the change as its own.
  TRecordingTreeView* second = NewView();
  DocController->SetActiveViewController(v->ViewController().get());
  TChannelLog log;
  log.Listen(DocController->GetNotificationBroker().get(), {"SlideShowSelectionChanged"});

  // The user selects a node.
  v->Tree()->SetNodeSelected(v->Tree()->RootNode()->Children[1].get(), true);
  EXPECT_EQ(v->SelectionReports, 1);
  EXPECT_EQ(log.Count("SlideShowSelectionChanged"), 1);
  Ref<IItemSelection> selection = Query<IItemSelection>(v->ViewController());
  EXPECT_TRUE(selection->IsSelected(b->AsIInterface()));
  EXPECT_EQ(SelectedCaptions(second->Tree()), (std::vector<std::string>{"zwei"}));
  EXPECT_EQ(second->SelectionReports, 0);

  // The controller selects, also inside the closed chapter, and focuses: the tree follows
  // and reports nothing.
  v->SelectionReports = 0;
  v->FocusReports = 0;
  log.Entries.clear();
  selection->SetSelectedItems(List({a, inside}).get(), 0);
  selection->SetFocused(inside->AsIInterface());
  EXPECT_EQ(SelectedCaptions(v->Tree()), (std::vector<std::string>{"eins", "innen"}));
  EXPECT_EQ(CaptionOf(v->Tree()->FocusedNode()), "innen");
  // The chapter was closed, and nobody opened it explicitly: showing \"innen\" as selected and
  // focused needs its parent open.
  EXPECT_TRUE(v->GetExpanded(Query<ISlideShowObject>(chapter->AsIInterface()).get()));
  // The tree changes its own selection while following the controller. If it reported that, the
  // controller would be told its own change again and the two could answer each other without end.
  EXPECT_EQ(v->SelectionReports, 0);
  EXPECT_EQ(v->FocusReports, 0);
  EXPECT_EQ(log.Count("SlideShowSelectionChanged"), 0);
  EXPECT_EQ(v->SelectedCount(), 2);
  EXPECT_TRUE(v->IsSlideShowObjectSelected(Query<ISlideShowObject>(inside->AsIInterface()).get()));
}

TEST_F(TreeViewTest, TheTreePaintsAgainOnceItsWindowNoLongerHoldsItsUpdatesBack) {
  TSlideShowObject* a = Add(Show()->Objects(), "eins");
  TRecordingTreeView* v = NewView();
  Ref<IItemSelection> selection = Query<IItemSelection>(v->ViewController());
  // The controller's selection arrives while the view's updates are held back (as while a
  // layout is loaded into its dock).
  v->setUpdatesEnabled(false);
  selection->SetSelectedItems(List({a}).get(), 0);
  v->setUpdatesEnabled(true);
  EXPECT_TRUE(v->Tree()->updatesEnabled());
  EXPECT_EQ(SelectedCaptions(v->Tree()), (std::vector<std::string>{"eins"}));
}

TEST_F(TreeViewTest, AChangeRepaintsTheRowsItCanChangeAndTheTrackColumnAMadeThumbnailOnlyTheTrackColumn) {
  TSlideShowObject* first = Add(Show()->Objects(), "eins");
  Add(Show()->Objects(), "zwei");
  // Wide enough for both the object and the track column to lie in the viewport; the two
  // assertions below make sure of it, since an empty strip would intersect nothing.
  TRecordingTreeView* v = NewView(1600, 300);
  Settle();
  TSlideShowTree* t = v->Tree();
  // The column's full height in viewport coordinates, cut to the visible part, so that it can be
  // compared with the regions of paint events.
  auto strip = [t](int Column) {
    return QRect(t->columnViewportPosition(Column), 0, t->columnWidth(Column), t->viewport()->height()) &
           t->viewport()->rect();
  };
  const QRect objects = strip(TSlideShowTree::colObject), tracks = strip(TSlideShowTree::colTrack);
  ASSERT_FALSE(objects.isEmpty());
  ASSERT_FALSE(tracks.isEmpty());
  struct TCase {
    const char* Name;
    TUpdateItemMoreInfo More;
    bool RowsPainted;  // a change of duration moves the start times of the rows after it
  };
  for (const TCase& c : {TCase{"thumbnail made", UpdateItemMoreSet(uimThumbnailChanged), false},
                         TCase{"duration changed", UpdateItemMoreSet(uimDurationChanged), true}}) {
    SCOPED_TRACE(c.Name);
    // Made anew for each case and after the view has settled, so it holds the painting this one
    // change causes and not that of the first show.
    TPaintRecorder paints(t->viewport());
    Show()->Updates().Clear();
    Show()->Updates().Add(nullptr, first, utModified, c.More);
    v->DoSlideShowModified();
    Show()->Updates().Clear();
    // Qt gathers update requests and paints later from the event loop, so the region is complete
    // only after the events have run.
    Settle();
    EXPECT_TRUE(paints.Painted.intersects(tracks));
    EXPECT_EQ(paints.Painted.intersects(objects), c.RowsPainted);
  }
}

TEST_F(TreeViewTest, TheViewIsRegisteredAsBilderlisteWithItsSettingsUnderSteuerelemente) {
  const auto classes = ViewClassesWithGUID(TSlideShowTreeView::StaticClassGUID());
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_EQ(classes[0], &TSlideShowTreeView::StaticClass());
  EXPECT_EQ(TSlideShowTreeView::StaticClassGUID(), "{E7DF09EB-0CB9-4DF5-B45D-E7D6E8D3BDC0}"_guid);
  Owned<TPlugins> views = Plugins()->GetPlugins(TViewPlugin::StaticClass());
  const TViewPluginClass* plugin = nullptr;
  // Looks the plugin up by its class object rather than by position, so other registered views do
  // not matter. The pointer stays null if the view is not registered.
  for (int32_t i = 0; i < views->GetCount(); ++i)
    if (views->GetItem(i)->PluginClass() == &TSlideShowTreeViewPlugin::StaticClass())
      plugin = ViewPluginClassOf(*views->GetItem(i)->PluginClass());
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(TSlideShowTreeViewPlugin::Description(), "Baumdarstellung aller Bilder und Objekte der Fennick");
  // The plugin hands over a new view that the caller owns. The cast then shows that it is the
  // slide show tree and not some other view.
  std::unique_ptr<TfraView> made(plugin->CreateView(nullptr));
  auto* view = dynamic_cast<TSlideShowTreeView*>(made.get());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetStaticCaption(), "Bilderliste");
  EXPECT_TRUE(view->Tree()->Numerize());
  TPropertiesListItem* item = GetProgramProperties()->FindItemByClass(&TSlideShowTreeViewProperties::StaticClass());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Category, "Steuerelemente");
  EXPECT_EQ(item->PropertiesOwnerClass, &TSlideShowTreeView::StaticClass());
}

}  // namespace
}  // namespace qb::test::test_slideshow_tree_view
