// The multi-object property editor (views per source entry, relinking for a selection of the
// same shape) and the coalesced refresh of an object property frame.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

#include "controls/PropertyView.h"
#include "core/ChangeNotifier.h"
#include "core/InterfaceFactory.h"
#include "core/PluginInterfaceFactory.h"
#include "core/StringLists.h"
#include "core/Units.h"
#include "document/UpdateList.h"
#include "editor/MultiPropEditorFrame.h"
#include "streams/tree/PathIntf.h"

namespace qb {
namespace {

using controls::IPropertySheet;
using controls::TIPropertyView;

constexpr Guid SheetA = "{A1A1A1A1-0000-0000-0000-000000000001}"_guid;
constexpr Guid SheetB = "{B2B2B2B2-0000-0000-0000-000000000002}"_guid;

// A property of a kind (its identity GUID) edited by one sheet.
class TKindProperty : public TCustomProperty {
  QB_CLASS(TKindProperty, TCustomProperty)
 public:
  TKindProperty() = default;
  TKindProperty(Guid Kind, Guid Sheet) : FKind(Kind), FSheet(Sheet) {}
  Guid GetGUID() override { return FKind; }
  Ref<IGUIDList> GetPropertySheets() override {
    Ref<IGUIDList> l(static_cast<IGUIDList*>(New<TGUIDList>()));
    l->Add(FSheet);
    return l;
  }

 private:
  // FKind is what the editor compares between selections, while FSheet only selects the sheet that
  // edits the property.
  Guid FKind, FSheet;
};

// A sheet whose window lives inside the view while it is embedded.
class TWindowSheet : public Implements<TInterfacedObject, IPropertySheet> {
 public:
  TWindowSheet() {
    Window = new QWidget;
    Window->setProperty("PropertySheet", true);
  }
  // If a parent widget has already deleted the window, the QPointer is null and this delete does
  // nothing, so the window is not freed twice.
  ~TWindowSheet() override { delete Window.data(); }
  void SetProperty(IProperty* P) override {
    Property = Ref<IProperty>(P);
    ++Handed;
  }
  Ref<IProperty> GetProperty() override { return Property; }
  // A null parent takes the window out of the view and leaves its geometry alone. With a parent,
  // an empty rectangle embeds the window but keeps its former position and size.
  void Embed(QWidget* Parent, const TRect& R) override {
    if (!Parent) {
      Window->setParent(nullptr);
      return;
    }
    if (Window->parentWidget() != Parent) Window->setParent(Parent);
    if (!R.IsEmpty()) Window->setGeometry(R.Left, R.Top, R.Width(), R.Height());
  }
  void SetHost(controls::IPropertySheetHost*) override {}
  void SetBackgroundProvider(controls::TPropertySheetBackgroundProvider) override {}
  QPointer<QWidget> Window;
  Ref<IProperty> Property;
  int Handed = 0;
};

Ref<IProperty> Prop(Guid Kind, Guid Sheet) { return Ref<IProperty>(New<TKindProperty>(Kind, Sheet)); }

class MultiPropEditorTest : public ::testing::Test {
 protected:
  MultiPropEditorTest() {
    GetInterfaceFactory()->RegisterOnDemand(IChangeNotifier::IID, New<TIChangeNotifierCreator>(), HInstance());
    SA = New<TWindowSheet>();
    SB = New<TWindowSheet>();
    // These references keep the sheets alive for the whole fixture, so the raw pointers SA and SB
    // stay usable whatever the factory or the frame releases.
    KeepA = Ref<IInterface>(SA->AsIInterface());
    KeepB = Ref<IInterface>(SB->AsIInterface());
    GetPluginInterfaceFactory()->RegisterSingleton(SheetA, KeepA.get(), HInstance());
    GetPluginInterfaceFactory()->RegisterSingleton(SheetB, KeepB.get(), HInstance());
    Frame.resize(300, 400);
  }
  ~MultiPropEditorTest() override {
    // Done comes first, so that the sheets' windows have left the views before the registrations
    // are dropped.
    Frame.Done();
    GetPluginInterfaceFactory()->Clear(HInstance());
  }
  // One entry per property, in order, with the alignments given.
  // The list stays alive with the fixture.
  IBaseMultiPropEditorSrcList* Source(std::vector<std::pair<Ref<IProperty>, TAlign>> Entries, bool Splitters = false) {
    Ref<IBaseMultiPropEditorSrcList> list = NewMultiPropEditorSrcList();
    Lists.push_back(list);
    for (auto& [p, align] : Entries) {
      Ref<IBaseMultiPropEditorSrcListItem> item;
      // The 80 is the height that SplittersAndDone later expects of the top panel.
      NewMultiPropEditorSrcListItem(p.get(), align, false, 100, 80, false, Splitters, 0, item);
      list->Add(item.get());
    }
    return list.get();
  }
  std::vector<Ref<IBaseMultiPropEditorSrcList>> Lists;

  // Member order matters: the unit is up before the constructor body uses the factories, and
  // Frame, declared last, is destroyed first, while the sheets and the unit still exist.
  UnitScope units{&InterfaceFactoryUnit};
  TWindowSheet* SA;
  TWindowSheet* SB;
  Ref<IInterface> KeepA, KeepB;
  TfraBaseMultiPropEditor Frame;
};

constexpr Guid Placement = "{11111111-1111-1111-1111-111111111111}"_guid;
constexpr Guid Effects = "{22222222-2222-2222-2222-222222222222}"_guid;

TEST_F(MultiPropEditorTest, ASelectionOfTheSameShapeKeepsTheViews) {
  Frame.Init(Source({{Prop(Placement, SheetA), alTop}, {Prop(Effects, SheetB), alClient}}));
  QCoreApplication::processEvents();
  // A copy of the pointers, so that the comparison after the update shows the same view objects
  // were kept and not equal new ones built.
  const std::vector<TIPropertyView*> views = Frame.PropertyViews();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0]->CurrentSheetGUID(), SheetA);
  EXPECT_EQ(SA->Window->parentWidget(), views[0]);

  // A second picture: same kinds in the same places.
  const Ref<IProperty> nextPlacement = Prop(Placement, SheetA);
  EXPECT_TRUE(Frame.UpdatePropertyViews(Source({{nextPlacement, alTop}, {Prop(Effects, SheetB), alClient}})));
  QCoreApplication::processEvents();
  EXPECT_EQ(Frame.PropertyViews(), views);
  EXPECT_EQ(views[0]->Properties(), nextPlacement);
  EXPECT_EQ(SA->Property, nextPlacement);

  // Another kind of object: rebuilt.
  const struct {
    std::vector<std::pair<Ref<IProperty>, TAlign>> entries;
  } others[] = {{{{Prop(Effects, SheetB), alTop}, {Prop(Placement, SheetA), alClient}}},
                {{{Prop(Placement, SheetA), alTop}}}};
  for (const auto& o : others) {
    // Each case is measured against the shape the previous one left: first the two kinds swap
    // places, then one entry replaces two. The old views may be gone after the update, so only
    // their addresses are compared.
    const std::vector<TIPropertyView*> before = Frame.PropertyViews();
    EXPECT_FALSE(Frame.UpdatePropertyViews(Source(o.entries)));
    EXPECT_EQ(Frame.PropertyViews().size(), o.entries.size());
    EXPECT_NE(Frame.PropertyViews().front(), before.front());
  }
}

TEST_F(MultiPropEditorTest, SplittersAndDone) {
  Frame.Init(Source({{Prop(Placement, SheetA), alTop}, {Prop(Effects, SheetB), alClient}}, true));
  QCoreApplication::processEvents();
  EXPECT_EQ(Frame.Panels().size(), 2u);
  EXPECT_EQ(Frame.Splitters().size(), 1u) << "a client-aligned entry gets no splitter";
  // The top panel lies at the top with its height; the client entries fill the rest.
  QWidget* top = Frame.Panels().front();
  EXPECT_EQ(top->geometry().top(), 0);
  EXPECT_EQ(top->height(), 80);
  Frame.Done();
  EXPECT_TRUE(Frame.Panels().empty());
  EXPECT_TRUE(Frame.Splitters().empty());
  EXPECT_TRUE(Frame.PropertyViews().empty());
  ASSERT_TRUE(SA->Window) << "the sheet's window belongs to its provider";
  ASSERT_TRUE(SB->Window);
  // A window still parented to a view would be deleted along with it. No parent means that Done
  // has detached it.
  EXPECT_EQ(SA->Window->parentWidget(), nullptr);
}

class TCountingFrame : public TSlideShowObjectPropertyFrame {
 public:
  void UpdateControls() override { ++Updates; }
  void AfterUpdateControls() override { ++AfterUpdates; }
  int Updates = 0, AfterUpdates = 0;
};

TEST(SlideShowObjectPropertyFrame, RefreshesOnceForOthersContentChanges) {
  TCountingFrame frame;
  // Ten requests before any event is processed must end in a single refresh: Updates stays 0 here
  // and becomes 1 once events run.
  for (int i = 0; i < 10; ++i) frame.UpdateFrame();
  EXPECT_EQ(frame.Updates, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(frame.Updates, 1);
  EXPECT_EQ(frame.AfterUpdates, 1);

  const auto item = [](TUpdateType Type, TObject* Sender, TUpdateItemMoreInfo More) {
    TUpdateItem u;
    u.UpdateType = Type;
    u.Sender = Sender;
    u.More = More;
    return u;
  };
  Owned<TObject> other(New<TObject>());
  // The update type, the sender and the bits in More decide together. Each row expecting 0 differs
  // from the first row in just one of them.
  const struct {
    TUpdateItem update;
    int refreshes;
  } cases[] = {
      {item(utModified, other.get(), 1u << uimContentChanged), 1},
      {item(utModified, nullptr, 1u << uimTextChanged), 1},
      {item(utModified, frame.AsSender(), 1u << uimContentChanged), 0},  // its own change
      {item(utModified, other.get(), 1u << uimDurationChanged), 0},
      {item(utInserted, other.get(), 1u << uimContentChanged), 0},
  };
  for (const auto& c : cases) {
    // Updates keeps counting across the rows, so the difference is checked: the first row takes it
    // from 1 to 2, the second to 3, and the rest leave it there.
    const int before = frame.Updates;
    frame.DoOnSlideShowModified(nullptr, c.update);
    // The refresh is only queued by the call above. Without processing events, the rows that
    // expect 0 would pass whatever the frame did.
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.Updates - before, c.refreshes);
  }
}

}  // namespace
}  // namespace qb
