// The property view (finding, linking and feeding sheets), the properties-list frame (page tree,
// page frames, going to pages) and the wrapper that brings a property into such a tree.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "controls/PropertiesListFrame.h"
#include "controls/PropertyView.h"
#include "core/InterfaceFactory.h"
#include "core/PluginInterfaceFactory.h"
#include "core/ChangeNotifier.h"
#include "core/StringLists.h"
#include "core/Units.h"
#include "platform/Dispatcher.h"

namespace qb::controls::test_property_view {
namespace {

constexpr Guid S1 = "{11111111-0000-0000-0000-000000000001}"_guid;
constexpr Guid S2 = "{22222222-0000-0000-0000-000000000002}"_guid;
// No test registers a sheet under this one. It stands for a sheet that a property lists but nobody
// provides, and for a page that cannot be found.
constexpr Guid Unregistered = "{33333333-0000-0000-0000-000000000003}"_guid;

Ref<IGUIDList> Guids(std::initializer_list<Guid> Ids) {
  Ref<IGUIDList> l(static_cast<IGUIDList*>(New<TGUIDList>()));
  for (const Guid& g : Ids) l->Add(g);
  return l;
}

// Property objects make their change notifiers through the interface factory.
void RegisterChangeNotifier() {
  // Needs a running interface factory, so call it only once InterfaceFactoryUnit is up. Property
  // objects that are to report changes need it first.
  GetInterfaceFactory()->RegisterOnDemand(IChangeNotifier::IID, New<TIChangeNotifierCreator>(), HInstance());
}

// A property naming the sheets given.
class TSheetProperty : public TCustomProperty {
  QB_CLASS(TSheetProperty, TCustomProperty)
 public:
  TSheetProperty() = default;
  explicit TSheetProperty(std::vector<Guid> Sheets) : FSheets(std::move(Sheets)) {}
  // Builds a new list on each call, so a caller that changes the result does not change the
  // property.
  Ref<IGUIDList> GetPropertySheets() override {
    Ref<IGUIDList> l = Guids({});
    for (const Guid& g : FSheets) l->Add(g);
    return l;
  }

 private:
  std::vector<Guid> FSheets;
};

Ref<IProperty> Prop(std::vector<Guid> Sheets) { return Ref<IProperty>(New<TSheetProperty>(std::move(Sheets))); }

// A sheet that records what its host does with it.
class TFakeSheet : public Implements<TInterfacedObject, IPropertySheet, IPropertySheetLayout> {
 public:
  void SetProperty(IProperty* Property) override {
    // Counted apart from the stored property, because a sheet that is handed the same property
    // twice would look the same in Property_ alone.
    ++SetPropertyCalls;
    Property_ = Ref<IProperty>(Property);
  }
  Ref<IProperty> GetProperty() override { return Property_; }
  // Closing a sheet comes through here as well, with a null parent and an empty rectangle, so the
  // last values tell whether the sheet is attached.
  void Embed(QWidget* Parent, const TRect& R) override {
    ++EmbedCalls;
    EmbeddedIn = Parent;
    EmbedRect = R;
  }
  // A null host clears the reference, which is how a test sees that the sheet was let go.
  void SetHost(IPropertySheetHost* Host) override { Host_ = Ref<IPropertySheetHost>(Host); }
  void SetBackgroundProvider(TPropertySheetBackgroundProvider Provider) override { Background = std::move(Provider); }
  TRect GetBoundsRect() override { return Bounds; }
  TRect GetPreferredRect() override { return Preferred; }
  void SetClientRect(const TRect&, bool) override {}
  bool UsesOwnBounds() override { return OwnBounds; }
  void Activate() override {
    Active = true;
    ++Activations;
  }
  void Deactivate() override { Active = false; }
  bool IsActive() override { return Active; }
  void Recreate() override {}

  int SetPropertyCalls = 0, EmbedCalls = 0, Activations = 0;
  Ref<IProperty> Property_;
  QWidget* EmbeddedIn = nullptr;
  TRect EmbedRect;
  Ref<IPropertySheetHost> Host_;
  TPropertySheetBackgroundProvider Background;
  TRect Bounds, Preferred;
  bool OwnBounds = false, Active = false;
};

// A sheet that edits a whole list.
class TFakeMultiSheet : public Implements<TFakeSheet, IMultiPropertySheet> {
 public:
  Ref<IInterfaceList<IProperty>> GetPropertiesList() override { return List; }
  // Keeps the list it is given, not a copy, so a test can compare it with its own list. Index
  // stays -1 until the first call.
  void SetPropertiesList(IInterfaceList<IProperty>* AList, int32_t ActiveIndex) override {
    List = Ref<IInterfaceList<IProperty>>(AList);
    Index = ActiveIndex;
  }
  Ref<IInterfaceList<IProperty>> List;
  int32_t Index = -1;
};

class PropertyViewTest : public ::testing::Test {
 protected:
  // The body runs after all members are made, so the units are up before anything is registered.
  // Ref1 and Ref2 keep the sheets alive, which keeps the plain pointers Sheet1 and Sheet2 valid
  // for the whole test.
  PropertyViewTest() {
    RegisterChangeNotifier();
    Sheet1 = New<TFakeSheet>();
    Ref1 = Ref<IInterface>(Sheet1->AsIInterface());
    Sheet2 = New<TFakeMultiSheet>();
    Ref2 = Ref<IInterface>(Sheet2->AsIInterface());
    GetPluginInterfaceFactory()->RegisterSingleton(S1, Ref1.get(), HInstance());
    GetPluginInterfaceFactory()->RegisterSingleton(S2, Ref2.get(), HInstance());
    View.resize(300, 200);
  }
  // Takes back what was registered under this instance while the units are still running, as the
  // members are destroyed only after this body.
  ~PropertyViewTest() override { GetPluginInterfaceFactory()->Clear(HInstance()); }
  void Pump() { platform::GetDispatcher()->ProcessPending(); }

  UnitScope units{&InterfaceFactoryUnit, &platform::DispatcherUnit};
  TFakeSheet* Sheet1;
  TFakeMultiSheet* Sheet2;
  Ref<IInterface> Ref1, Ref2;
  // Last member, so it is destroyed first, while the sheets it may still show and the units exist.
  TIPropertyView View;
};

TEST_F(PropertyViewTest, ThreePropertiesInARowShowTheSheetOnceForTheLast) {
  const Ref<IProperty> a = Prop({S1}), b = Prop({S1}), c = Prop({S1});
  // None of these calls links a sheet yet. They only replace the active property, so the one pass
  // in Pump finds c and never hands a or b to the sheet.
  for (const auto& p : {a, b, c}) View.SetProperties(p.get());
  EXPECT_FALSE(View.Sheet()) << "the sheet comes with the main loop";
  Pump();
  EXPECT_EQ(View.Sheet().get(), static_cast<IPropertySheet*>(Sheet1));
  EXPECT_EQ(Sheet1->SetPropertyCalls, 1);
  EXPECT_EQ(Sheet1->Property_, c);
  EXPECT_EQ(Sheet1->EmbedCalls, 1);
  EXPECT_EQ(Sheet1->EmbeddedIn, &View);
  EXPECT_EQ(Sheet1->EmbedRect, Rect(0, 0, 300, 200));
  EXPECT_EQ(Sheet1->Activations, 1);
  EXPECT_EQ(View.PropertiesList()->GetCount(), 1);  // each replaced the active entry
}

TEST_F(PropertyViewTest, WhichSheetShows) {
  // Embedding happens inside the call from here on, so the checks need no Pump.
  View.SetDecoupledEmbedding(false);
  const struct {
    std::vector<Guid> sheets;
    Guid asked;
    Guid shown;
  } cases[] = {
      {{S1, S2}, Guid{}, S1},         // the first sheet
      {{S1, S2}, S2, S2},             // the one asked for
      {{S1, S2}, Unregistered, S1},   // asked for one the property does not list
      {{}, S1, Guid{}},               // an empty list closes the sheet
      {{Unregistered}, Guid{}, Guid{}},  // nobody registered it: an empty view
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked.ToString());
    View.SetProperties(Prop({S1}).get());  // start from a shown sheet 1
    ASSERT_EQ(View.CurrentSheetGUID(), S1);
    // Taken after sheet 1 is shown again, so any further Embed belongs to the case under test.
    const int embeds = Sheet1->EmbedCalls;
    // Set before the property, because the choice is made when the property arrives: the asked-for
    // sheet if the property lists it, otherwise the first in its list.
    View.SetSheetGUID(c.asked);
    View.SetProperties(Prop(c.sheets).get());
    EXPECT_EQ(View.CurrentSheetGUID(), c.shown);
    EXPECT_EQ(static_cast<bool>(View.Sheet()), c.shown != Guid{});
    if (c.shown != S1) {
      // Sheet 1 was closed: detached with a null window and an empty rectangle, deactivated.
      EXPECT_GT(Sheet1->EmbedCalls, embeds);
      EXPECT_EQ(Sheet1->EmbeddedIn, nullptr);
      EXPECT_TRUE(Sheet1->EmbedRect.IsEmpty());
      EXPECT_FALSE(Sheet1->Active);
      EXPECT_FALSE(Sheet1->Host_);
    }
    // The view keeps the request across property changes, so it is cleared to let the next case
    // start without one.
    View.SetSheetGUID(Guid{});
  }
}

TEST_F(PropertyViewTest, ANewPropertyWithTheSameSheetRelinksIt) {
  View.SetDecoupledEmbedding(false);
  // Both list S1 first, so the choice falls on the sheet already shown. The S2 that b adds must
  // not change that.
  const Ref<IProperty> a = Prop({S1}), b = Prop({S1, S2});
  View.SetProperties(a.get());
  View.SetProperties(b.get());
  EXPECT_EQ(Sheet1->Property_, b);
  EXPECT_EQ(Sheet1->SetPropertyCalls, 2);
  // Relinked without bounds, never detached in between.
  EXPECT_EQ(Sheet1->EmbeddedIn, &View);
  EXPECT_TRUE(Sheet1->EmbedRect.IsEmpty());
  // Still 1 after two properties: relinking hands over the new property without activating the
  // sheet again.
  EXPECT_EQ(Sheet1->Activations, 1);
  // A list sheet gets the whole list and the active index instead of one property.
  Ref<IInterfaceList<IProperty>> list = NewInterfaceList<IProperty>();
  list->Add(Prop({S1}));
  list->Add(Prop({S2}));
  // Index 1 makes the second property active, and its list names S2, so the view changes from
  // sheet 1 to sheet 2.
  View.SetPropertiesList(list.get(), 1);
  EXPECT_EQ(View.CurrentSheetGUID(), S2);
  EXPECT_EQ(Sheet2->List, list);
  EXPECT_EQ(Sheet2->Index, 1);
  // Sheet 2 offers IMultiPropertySheet, so it is fed through SetPropertiesList alone.
  EXPECT_EQ(Sheet2->SetPropertyCalls, 0);
  // Removing the active property of a list of two keeps the other and shows no sheet.
  View.ClearProperties();
  // The remaining property lists S1, yet the view does not move on to it by itself.
  EXPECT_FALSE(View.Sheet());
  ASSERT_TRUE(View.PropertiesList());
  EXPECT_EQ(View.PropertiesList()->GetCount(), 1);
  View.SetPropertiesList(nullptr, 0);
  EXPECT_FALSE(View.PropertiesList());
}

TEST_F(PropertyViewTest, TheHostAnswersTheSheet) {
  View.SetDecoupledEmbedding(false);
  void* info = nullptr;
  int token = 0;
  View.OnGetUpdateInfo = [&](TIPropertyView*, void*& Dest) { Dest = &token; };
  View.SetProperties(Prop({S1}).get());
  ASSERT_TRUE(Sheet1->Host_);
  // A plain pointer is enough, as Sheet1 holds the reference for as long as it stays linked.
  IPropertySheetHost* host = Sheet1->Host_.get();
  EXPECT_EQ(host->GetClientRect(), Rect(0, 0, 300, 200));
  View.resize(320, 180);
  // The rectangle follows the view's present size; it is not the one from the time of linking.
  EXPECT_EQ(host->GetClientRect(), Rect(0, 0, 320, 180));
  info = host->GetUpdateInfo();
  EXPECT_EQ(info, &token);
  EXPECT_EQ(host->GetView(HInstance()), &View);
  // The view's pointer is handed out only for the matching instance value; another one gets null.
  EXPECT_EQ(host->GetView(HInstance() + 1), nullptr);
  // Own bounds: a top-aligned view takes the sheet's height, auto size the preferred size.
  Sheet1->OwnBounds = true;
  Sheet1->Bounds = Rect(0, 0, 50, 77);
  View.SetAlign(alTop);
  host->RelinkSheetWithBounds();
  EXPECT_EQ(View.height(), 77);
  // Top alignment takes just the height from the sheet: 77 of its 50 x 77, while the width stays
  // at the 320 set above.
  EXPECT_EQ(View.width(), 320);
  Sheet1->Preferred = Rect(0, 0, 111, 66);
  View.SetAutoSizeSheet(true);
  // Auto size takes both measures from the preferred rectangle, and it applies at once, without
  // another relink.
  EXPECT_EQ(View.size(), QSize(111, 66));
}

TEST_F(PropertyViewTest, ChangesOfTheActivePropertyAreReported) {
  View.SetDecoupledEmbedding(false);
  int changes = 0;
  View.OnPropertiesChanged = [&](TIPropertyView* Sender) {
    EXPECT_EQ(Sender, &View);
    ++changes;
  };
  const Ref<IProperty> a = Prop({S1}), b = Prop({S1});
  View.SetProperties(a.get());
  a->Changed();
  EXPECT_EQ(changes, 1);
  View.SetProperties(b.get());
  // The view has to drop its connection to a when b takes over. If it kept it, the count would be
  // 2 here and 3 at the end.
  a->Changed();  // no longer the active one
  EXPECT_EQ(changes, 1);
  b->Changed();
  EXPECT_EQ(changes, 2);
}

// ---- the properties-list frame -----------------------------------------------------------------

class TPageA : public TQtPropertyEditorFrame {
  QB_CLASS(TPageA, TQtPropertyEditorFrame)
 public:
  TPageA() {
    Widget()->resize(413, 311);
    // This property is what gives the page help; TPageB sets none, and the frame reports no help
    // for it.
    Widget()->setProperty("HelpContext", 4711);
  }
  // Static, so the tree can show a caption for a page that has not been created yet.
  static std::string Caption() { return "Seite A"; }
  bool CloseQuery() override { return MayClose; }
  // Shared by all instances, as the frame creates the pages itself. A test that clears it has to
  // set it again before it goes to another page.
  static inline bool MayClose = true;
};

class TPageB : public TQtPropertyEditorFrame {
  QB_CLASS(TPageB, TQtPropertyEditorFrame)
 public:
  TPageB() { Widget()->resize(200, 100); }
  static std::string Caption() { return "Seite B"; }
};

class TTwoPages : public TProperties {
  QB_CLASS(TTwoPages, TProperties)
 public:
  TTwoPages() = default;
  // One class name per line: each name gives a page of its own, and both pages edit this one
  // object.
  std::string PropertyEditorClassName() override { return "TPageA\r\nTPageB"; }
};
class TOnePage : public TProperties {
  QB_CLASS(TOnePage, TProperties)
 public:
  TOnePage() = default;
  std::string PropertyEditorClassName() override { return "TPageB"; }
};
class TNoPage : public TProperties {
  QB_CLASS(TNoPage, TProperties)
 public:
  TNoPage() = default;
};

class PropertiesListFrameTest : public ::testing::Test {
 protected:
  // The page classes are registered before the list is set, because the settings objects name
  // their pages by class name. The list mixes the categories on purpose: "Erste" comes at indexes
  // 0, 1 and 4, and "Leer" holds only an object without pages.
  PropertiesListFrameTest() {
    ClassRegistry::RegisterClass(TPageA::StaticClass());
    ClassRegistry::RegisterClass(TPageB::StaticClass());
    TPageA::MayClose = true;
    List.AddProperties<TTwoPages>(nullptr, "Erste");
    List.AddProperties<TNoPage>(nullptr, "Erste");
    List.AddProperties<TNoPage>(nullptr, "Leer");
    List.AddProperties<TOnePage>(nullptr, "Zweite");
    List.AddProperties<TOnePage>(nullptr, "Erste");
    Frame.resize(634, 440);
    // Fixed, so that page sizes do not depend on the screen the tests run on: at 96 they keep
    // their design size.
    Frame.SetScreenDPI(96);
    Frame.SetPropertiesList(&List);
  }
  ~PropertiesListFrameTest() override {
    ClassRegistry::UnRegisterClass(TPageA::StaticClass());
    ClassRegistry::UnRegisterClass(TPageB::StaticClass());
  }
  // Gives a category node, or with Child its page node. Top has to exist if a child is asked for,
  // as t is used unchecked.
  QTreeWidgetItem* Node(int Top, int Child = -1) {
    QTreeWidgetItem* t = Frame.Tree()->topLevelItem(Top);
    return Child < 0 ? t : t->child(Child);
  }
  // Page requests of the frame are queued in Qt's own event loop, so this processes Qt events and
  // not the dispatcher's queue.
  static void Pump() { QCoreApplication::processEvents(); }

  UnitScope units{&InterfaceFactoryUnit, &PropertiesListFrameUnit};
  // Declared before Frame, so the frame is destroyed first and never outlasts the list it shows.
  TPropertiesList List;
  TPropertiesListFrame Frame;
};

TEST_F(PropertiesListFrameTest, TheTreeGroupsPagesByCategoryInListOrder) {
  QTreeWidget* tree = Frame.Tree();
  ASSERT_EQ(tree->topLevelItemCount(), 2);  // no node for the category without pages
  // The third page under "Erste" comes from index 4, after the "Zweite" entry at index 3. It joins
  // the node that exists instead of opening a second one of the same name.
  const struct {
    int top;
    const char* category;
    std::vector<std::string> pages;
  } cases[] = {{0, "Erste", {"Seite A", "Seite B", "Seite B"}}, {1, "Zweite", {"Seite B"}}};
  for (const auto& c : cases) {
    QTreeWidgetItem* cat = Node(c.top);
    EXPECT_EQ(cat->text(0).toStdString(), c.category);
    EXPECT_TRUE(cat->isExpanded());
    ASSERT_EQ(static_cast<std::size_t>(cat->childCount()), c.pages.size());
    for (int i = 0; i < cat->childCount(); ++i) EXPECT_EQ(cat->child(i)->text(0).toStdString(), c.pages[i]);
  }
  // The pages of one category come from their own settings objects.
  EXPECT_EQ(TPropertiesListFrame::NodeItem(Node(0, 1))->Properties, List.GetPropertiesByIndex(0)->Properties);
  // Both "Seite B" nodes have the same page class, so only the settings object tells them apart.
  EXPECT_EQ(TPropertiesListFrame::NodeItem(Node(0, 2))->Properties, List.GetPropertiesByIndex(4)->Properties);
  // A category node carries no page class, which marks it as a node without a page.
  EXPECT_FALSE(TPropertiesListFrame::NodeItem(Node(0))->PropertyEditorFrameClass);
}

// The tree keeps its design width for short captions; a caption wider than that (a longer
// translation) widens the tree until every caption shows whole, and the pages' room shrinks.
TEST_F(PropertiesListFrameTest, TheTreeIsWideEnoughForItsCaptions) {
  // Shown, because item rectangles and widths are only meaningful once the layout has run.
  Frame.show();
  Pump();
  QTreeWidget* tree = Frame.Tree();
  EXPECT_EQ(tree->parentWidget()->width(), 152);
  // Gives the first caption that is cut off, or an empty string if there is none. The left edge of
  // the item counts too, so a page's indentation uses up part of the width.
  auto whole = [&] {
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
      const QRect r = tree->visualItemRect(*it);
      const int need = tree->fontMetrics().horizontalAdvance((*it)->text(0));
      if (r.left() + need > tree->viewport()->width()) return (*it)->text(0).toStdString();
    }
    return std::string();
  };
  EXPECT_EQ(whole(), "");
  TPropertiesList longer;
  longer.AddProperties<TTwoPages>(nullptr, "Grundeinstellungen mit einem recht langen Namen");
  Frame.SetPropertiesList(&longer);
  Pump();
  EXPECT_GT(tree->parentWidget()->width(), 152);
  EXPECT_EQ(Frame.ExtraTreeWidth(), tree->parentWidget()->width() - 152);  // the dialog grows by as much
  EXPECT_EQ(whole(), "") << "cut off";
  // Put back before the local list ends, as the frame would otherwise keep pointing to it.
  Frame.SetPropertiesList(&List);
  Pump();
  EXPECT_EQ(tree->parentWidget()->width(), 152);
  Frame.hide();
}

TEST_F(PropertiesListFrameTest, GoingToPagesAndLeavingThem) {
  Frame.GotoPage(&TPageB::StaticClass());
  // The cast picks the overload for a page class, as there is another one for a GUID. A null class
  // asks for no particular page, and the first page in the tree is shown.
  Frame.GotoPage(static_cast<TPropertyEditorFrameClass>(nullptr));  // the later request wins
  EXPECT_FALSE(Frame.Frame());
  Pump();
  ASSERT_TRUE(Frame.Frame());
  // Classes are compared by the address of their class object.
  EXPECT_EQ(&Frame.Frame()->ClassType(), &TPageA::StaticClass());
  EXPECT_EQ(Frame.Frame()->Properties(), List.GetPropertiesByIndex(0)->Properties);
  EXPECT_EQ(Frame.TitleLabel()->text().toStdString(), "Seite A");
  EXPECT_TRUE(Frame.FrameHasHelp());
  // The page does have help, so false here comes from the missing service.
  EXPECT_FALSE(Frame.ExecuteFrameHelp()) << "no help service registered";

  // A page that refuses to close keeps the selection; the tree's own click is turned back too.
  TPageA::MayClose = false;
  EXPECT_FALSE(Frame.SelectNode(Node(1, 0)));
  // This goes past SelectNode and moves the tree's selection first, so the frame has to set it
  // back to the page it kept.
  Frame.Tree()->setCurrentItem(Node(1, 0));
  EXPECT_EQ(Frame.Tree()->currentItem(), Node(0, 0));
  EXPECT_EQ(&Frame.Frame()->ClassType(), &TPageA::StaticClass());
  TPageA::MayClose = true;

  Frame.GotoPage(&TPageB::StaticClass());
  Pump();
  // "Seite B" stands at three places in the tree; a request by class takes the first, under
  // "Erste".
  EXPECT_EQ(Frame.Tree()->currentItem(), Node(0, 1));
  EXPECT_EQ(Frame.TitleLabel()->text().toStdString(), "Seite B");
  EXPECT_FALSE(Frame.FrameHasHelp());

  // A category frees the frame and empties the title.
  EXPECT_TRUE(Frame.SelectNode(Node(1)));
  EXPECT_FALSE(Frame.Frame());
  EXPECT_TRUE(Frame.TitleLabel()->text().isEmpty());
  EXPECT_FALSE(Frame.SelectNode(Node(1))) << "the current node again";
  // With no page open there is nothing that could refuse.
  EXPECT_TRUE(Frame.FrameCloseQuery());
}

TEST_F(PropertiesListFrameTest, PagesAreScaledToTheScreen) {
  // Expected widths are 413 x dpi / 96, rounded: 516.25 gives 516 at 120, and 619.5 gives 620 at
  // 144.
  for (const auto& [dpi, width] : std::vector<std::pair<int, int>>{{96, 413}, {120, 516}, {144, 620}}) {
    Frame.SetScreenDPI(dpi);
    // Builds the tree anew, so that the page is created again at the new resolution. It also drops
    // the current node; otherwise SelectNode would return false for the same node.
    Frame.InitTree();
    EXPECT_TRUE(Frame.SelectNode(Node(0, 0)));
    ASSERT_TRUE(Frame.Frame());
    QWidget* page = static_cast<TQtPropertyEditorFrame*>(Frame.Frame())->Widget();
    EXPECT_EQ(page->parentWidget(), Frame.OptionsFramePanel());
    EXPECT_EQ(page->minimumWidth(), width) << dpi;
  }
}

// A page larger than the room beside the tree keeps its design size and scrolls (a bar only in
// the direction that lacks room); a page with room fills it.
TEST_F(PropertiesListFrameTest, APageLargerThanItsRoomScrolls) {
  const struct {
    int w, h;
    bool vertical, horizontal;
  } cases[] = {{634, 440, false, false}, {634, 340, true, false}, {760, 300, true, false}, {480, 440, false, true},
               {480, 300, true, true}};
  // A scroll bar reports itself as visible only while the window around it is shown.
  Frame.show();
  ASSERT_TRUE(Frame.SelectNode(Node(0, 0)));
  // One page serves all sizes, as resizing the frame does not create it again.
  QWidget* page = static_cast<TQtPropertyEditorFrame*>(Frame.Frame())->Widget();
  auto* scroll = Frame.findChild<QScrollArea*>("OptionsFrameScroll");
  ASSERT_NE(scroll, nullptr);
  for (const auto& c : cases) {
    Frame.resize(c.w, c.h);
    // Layout and scroll bars settle in the event loop, so the sizes are read only after it ran.
    Pump();
    const std::string at = std::to_string(c.w) + " x " + std::to_string(c.h);
    EXPECT_GE(page->width(), 413) << at;
    EXPECT_GE(page->height(), 311) << at;
    EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), c.vertical) << at;
    EXPECT_EQ(scroll->horizontalScrollBar()->isVisible(), c.horizontal) << at;
    // Scrolled to its far end, the page's bottom right corner (with its padding) shows.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
    Pump();
    const QPoint corner = page->mapTo(scroll->viewport(), QPoint(page->width() - 1, page->height() - 1));
    EXPECT_TRUE(scroll->viewport()->rect().contains(corner)) << at;
    if (!c.vertical && !c.horizontal) {
      // The tree takes 152 and the padding 12: at 634 wide the page gets 470, more than its 413.
      // At 480 only 316 would be left, hence the horizontal bar in those cases.
      EXPECT_EQ(page->width(), c.w - 152 - 12) << at;  // it fills the room
    }
  }
  Frame.hide();
}

TEST_F(PropertiesListFrameTest, AWrappedPropertyShowsItsSheetInAPage) {
  // The fixture starts no dispatcher unit, but the property view inside the page links its sheet
  // through the dispatcher.
  UnitScope dispatcher{&platform::DispatcherUnit};
  RegisterChangeNotifier();
  auto* sheet = New<TFakeSheet>();
  // Holds a reference of its own, so the plain pointer stays valid for the checks.
  Ref<IInterface> keep(sheet->AsIInterface());
  GetPluginInterfaceFactory()->RegisterSingleton(S2, keep.get(), HInstance());
  const Ref<IProperty> wrapped = Prop({S2}), none = Prop({});
  auto* w = List.AddProperties<TIPropertyWrapper>(nullptr, "Objekt");
  w->SetWrappedProperty(wrapped.get());
  List.AddProperties<TIPropertyWrapper>(nullptr, "Objekt")->SetWrappedProperty(none.get());
  // The wrappers were added after the fixture had built the tree, so it has to be built again to
  // show them.
  Frame.InitTree();
  ASSERT_EQ(Frame.Tree()->topLevelItemCount(), 3);
  EXPECT_EQ(Node(2)->childCount(), 1) << "a property without sheets gives no page";
  EXPECT_FALSE(Frame.GotoPage(Unregistered));
  // A request by GUID answers at once: the page is there without Pump, unlike with a request by
  // class.
  ASSERT_TRUE(Frame.GotoPage(S2));
  auto* page = dynamic_cast<TIPropertySheetWrapper*>(Frame.Frame());
  ASSERT_TRUE(page);
  // The view has the property already, while the sheet gets it only when the dispatcher runs.
  EXPECT_EQ(page->PropertyView()->Properties(), wrapped);
  platform::GetDispatcher()->ProcessPending();
  EXPECT_EQ(sheet->Property_, wrapped);
  // This fixture's destructor does not clear the plugin factory, so the test takes its sheet back
  // itself.
  GetPluginInterfaceFactory()->Clear(HInstance());
}

}  // namespace
}  // namespace qb::controls::test_property_view
