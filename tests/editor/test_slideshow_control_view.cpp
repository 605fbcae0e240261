// Slideshow views and their controllers: the subscriptions of a view connected to a document in
// turn, the document bracket, the focused object, the reduced update list, the per-object state
// record and its bytes, and the controller's selection, focus and relays over a real document.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/TempFolders.h"
#include "core/Logging.h"
#include "document/DummySlideShowObject.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SlideShow.h"
#include "editor/EditorProgramFixture.h"
#include "editor/EditorTestSupport.h"
#include "editor/SlideShowControlView.h"
#include "editor/SlideShowDocumentController.h"
#include "editor/SlideShowDocumentImp.h"
#include "editor/SlideShowTreeControlIntf.h"
#include "editor/SlideShowViewController.h"
#include "streams/chunked/Streams.h"

namespace qb {
namespace {

// Counts every hook the controller and the document run.
class TCountingView : public TSlideShowControlView {
  QB_CLASS(TCountingView, TSlideShowControlView)
  QB_CLASS_GUID(TCountingView, "{5E1A0C3B-7D2F-4B6E-9A18-3C4D5E6F7A81}")
 public:
  void DoSlideShowPropertiesModified() override { ++PropertiesModified; }
  void DoSlideShowModified() override { ++Modified; }
  void DoSlideShowListModified() override { ++ListModified; }
  void DoChangeFocusedObject() override { ++FocusChanges; }
  void DoChangeSelection() override { ++SelectionChanges; }
  void DoChangeExpanded(IInterface*) override { ++ExpandedChanges; }
  void DoDocumentInstanceChanging() override { ++InstanceChanging; }
  int PropertiesModified = 0, Modified = 0, ListModified = 0, FocusChanges = 0, SelectionChanges = 0,
      ExpandedChanges = 0, InstanceChanging = 0;
};

// A property view that counts its refreshes.
class TRefreshingView : public TSlideShowObjectPropertyViewBase {
  QB_CLASS(TRefreshingView, TSlideShowObjectPropertyViewBase)
 public:
  void UpdateFromFocusedObject() override { ++Refreshes; }
  int Refreshes = 0;
};

// A view whose focused node the test sets, as the slideshow tree answers it.
class TFocusingView : public TSlideShowControlView {
  QB_CLASS(TFocusingView, TSlideShowControlView)
 public:
  class TProvider : public Implements<TAggregatedObject, IFocusedNodeProvider> {
    QB_CLASS(TProvider, TAggregatedObject)
   public:
    TProvider(IInterface* Controller, TFocusingView* AView) : Implements(Controller), FView(AView) {}
    Ref<ISlideShowObject> FocusedNode() override { return Query<ISlideShowObject>(FView->Node); }

   private:
    TFocusingView* FView;
  };
  TFocusingView() : FProvider(New<TProvider>(AsIInterface(), this)) {}
  HResult QueryViewInterface(const Guid& iid, void** out) noexcept override {
    if (iid == IFocusedNodeProvider::IID) {
      auto* p = static_cast<IFocusedNodeProvider*>(FProvider.get());
      p->_AddRef();
      *out = p;
      return S_OK;
    }
    return TSlideShowControlView::QueryViewInterface(iid, out);
  }
  Ref<IInterface> Node;

 private:
  Owned<TProvider> FProvider;
};

// A focusing view that lists the show's objects, as the picture list does (it answers the list's
// selection interface, with nothing selected in it).
class TListingView : public TFocusingView {
  QB_CLASS(TListingView, TFocusingView)
 public:
  class TSelection : public Implements<TAggregatedObject, ISlideShowTreeControlSelection> {
    QB_CLASS(TSelection, TAggregatedObject)
   public:
    using Implements::Implements;
    Ref<ISlideShowObject> GetFirstSelected() override { return nullptr; }
    Ref<ISlideShowObject> GetLastSelected() override { return nullptr; }
    Ref<ISlideShowObject> GetNextSelected(ISlideShowObject*) override { return nullptr; }
    Ref<ISimpleSlideShowObjectList> GetSortedSelection() override { return NewSimpleSlideShowObjectList(); }
    Ref<ISimpleSlideShowObjectList> GetSortedSelectionWithoutChildren() override {
      return NewSimpleSlideShowObjectList();
    }
    bool IsSlideShowObjectSelected(ISlideShowObject*) override { return false; }
    int32_t SelectedCount() override { return 0; }
  };
  TListingView() : FSelection(New<TSelection>(AsIInterface())) {}
  HResult QueryViewInterface(const Guid& iid, void** out) noexcept override {
    if (iid == ISlideShowTreeControlSelection::IID) {
      auto* p = static_cast<ISlideShowTreeControlSelection*>(FSelection.get());
      p->_AddRef();
      *out = p;
      return S_OK;
    }
    return TFocusingView::QueryViewInterface(iid, out);
  }

 private:
  Owned<TSelection> FSelection;
};

struct TLogLine {
  TLogKind Kind;
  std::string Category, Text;
};

class ControlViewTest : public test::EditorProgramTest {
 protected:
  ControlViewTest() {
    Doc->DocumentNew();
    View.InitView();
  }
  ~ControlViewTest() override { View.DeInit(); }

  TSlideShow* Show() { return Doc->SlideShow(); }
  TSlideShowObject* Add(TSlideShowObjectList* List = nullptr) {
    auto* o = New<TDummySlideShowObject>();
    (List ? List : Show()->Objects())->Add(o);
    return o;
  }
  static IInterface* I(TSlideShowObject* O) { return O->AsIInterface(); }
  Ref<TSlideShowViewController> Controller() {
    return Ref<TSlideShowViewController>(dynamic_cast<TSlideShowViewController*>(View.ViewController().get()));
  }
  static Ref<IInterfaceList<IInterface>> List(std::initializer_list<TSlideShowObject*> Objects) {
    Ref<IInterfaceList<IInterface>> l = NewInterfaceList<IInterface>();
    for (TSlideShowObject* o : Objects) l->Add(Ref<IInterface>(I(o)));
    return l;
  }
  // The controller's selection walked with GetNextSelected (stops after 10 steps).
  std::vector<IInterface*> Walk() {
    std::vector<IInterface*> r;
    for (Ref<IInterface> o = Controller()->GetNextSelected(nullptr); o && r.size() < 10;
         o = Controller()->GetNextSelected(o.get()))
      r.push_back(AsIntf(o.get()));
    return r;
  }
  std::vector<IInterface*> Ids(std::initializer_list<TSlideShowObject*> Objects) {
    std::vector<IInterface*> r;
    for (TSlideShowObject* o : Objects) r.push_back(Query<IInterface>(I(o)).get());
    return r;
  }
  Ref<ISlideShowControlViewExtraData> Record(TSlideShowObject* O, const std::string& Key = "TCountingView") {
    Ref<ISlideShowControlViewExtraData> r;
    GetExtraDataAs(I(O), Key, r);
    return r;
  }
  void Connect() { View.Init(Doc.get(), DocController.get()); }

  Ref<TSlideShowDocument> Doc{New<TSlideShowDocument>()};
  Ref<TSlideShowDocumentController> DocController{
      New<TSlideShowDocumentController>(static_cast<IDocument*>(Doc.get()))};
  TCountingView View;
};

TEST_F(ControlViewTest, ReconnectedToASecondDocumentItHearsOnlyTheSecondOnceOnEveryChannel) {
  Ref<TSlideShowDocument> second(New<TSlideShowDocument>());
  second->DocumentNew();
  Ref<TSlideShowDocumentController> secondController(
      New<TSlideShowDocumentController>(static_cast<IDocument*>(second.get())));
  Connect();
  Ref<ISlideShowViewController> firstViewController = View.ViewController();
  View.Init(second.get(), secondController.get());
  EXPECT_FALSE(SameInterfaceObject(firstViewController, View.ViewController()));
  EXPECT_EQ(View.InstanceChanging, 2);  // once at the end of each Init

  // The first document and its controller reach nothing any more.
  for (TSlideShowDocument* d : {Doc.get(), second.get()}) {
    d->GetNotificationBroker()->Notify("SlideShowPropertiesModified", nullptr, nullptr);
    d->GetNotificationBroker()->Notify("DocInstanceChanging", nullptr, nullptr);
  }
  for (TSlideShowDocumentController* c : {DocController.get(), secondController.get()}) {
    c->GetNotificationBroker()->Call("SlideShowModified", nullptr, nullptr);
    c->GetNotificationBroker()->Call("SlideShowListModified", nullptr, nullptr);
  }
  EXPECT_EQ(View.PropertiesModified, 1);
  EXPECT_EQ(View.InstanceChanging, 3);
  EXPECT_EQ(View.Modified, 1);
  EXPECT_EQ(View.ListModified, 1);
  // Only the second document controller still knows a controller of the view.
  secondController->SetActiveViewController(View.ViewController().get());
  EXPECT_TRUE(SameInterfaceObject(secondController->GetActiveViewController(), View.ViewController()));
  DocController->SetActiveViewController(firstViewController.get());
  DocController->NotifyStateChange();
  EXPECT_EQ(View.SelectionChanges, 0);
  DocController->SetActiveViewController(nullptr);
}

TEST_F(ControlViewTest, TheDocumentBracketIsOpenedOnceAndClosedByTheFirstEnd) {
  Connect();
  View.BeginDocumentUpdate();
  View.BeginDocumentUpdate();
  Doc->GetNotificationBroker()->Notify("SlideShowPropertiesModified", nullptr, nullptr);
  EXPECT_EQ(View.PropertiesModified, 0);
  View.EndDocumentUpdate();
  EXPECT_EQ(View.PropertiesModified, 1);
  EXPECT_EQ(View.UpdateCounter(), 0);
  View.EndDocumentUpdate();  // nothing open: nothing happens
  EXPECT_EQ(View.UpdateCounter(), 0);
}

TEST_F(ControlViewTest, TheFocusedObjectIsNilWithAWarningWithoutControllerOrOnceDeleted) {
  std::vector<TLogLine> log;
  SetLogSink([&](const TLogRecord& r) { log.push_back({r.Kind, std::string(r.Category), std::string(r.Text)}); });
  EXPECT_EQ(View.FocusedObject(), nullptr);
  Connect();
  TSlideShowObject* kept = Add();
  Owned<TSlideShowObject> gone(New<TDummySlideShowObject>());  // in no list: deleted
  Controller()->SetFocused(I(kept));
  EXPECT_TRUE(SameInterfaceObject(View.FocusedObject(), Ref<IInterface>(I(kept))));
  Controller()->SetFocused(I(gone.get()));
  EXPECT_EQ(View.FocusedObject(), nullptr);
  Controller()->SetFocused(nullptr);
  SetLogSink(nullptr);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].Text, "FocusedObject: Controller = nil");
  EXPECT_EQ(log[1].Text, "FocusedObject.Owner = nil (bereits gelöscht?)");
  for (const TLogLine& l : log) {
    EXPECT_EQ(l.Kind, TLogKind::Warning);
    EXPECT_EQ(l.Category, "TCountingView");
  }
}

TEST_F(ControlViewTest, OptimizedUpdatesForTheFocusedObjectOnly) {
  Connect();
  TSlideShowObject* a = Add();
  TSlideShowObject* b = Add();
  TUpdateList& updates = Show()->Updates();
  updates.Add(nullptr, a, utModified, UpdateItemMoreSet(uimTextChanged));
  updates.Add(nullptr, b, utModified, UpdateItemMoreSet(uimTextChanged));
  updates.Add(nullptr, nullptr, utSorted, 0);
  const TUpdateItemMoreInfo all = ~TUpdateItemMoreInfo{0};
  const TUpdateTypes types = UpdateTypeSet({utModified, utSorted});

  EXPECT_EQ(View.GetOptimizedUpdates(all, types, false)->Count(), 3);
  // No focus: only the item that names no object stays.
  auto none = View.GetOptimizedUpdates(all, types, true);
  ASSERT_EQ(none->Count(), 1);
  EXPECT_EQ(none->Item(0).UpdateType, utSorted);
  Controller()->SetFocused(I(b));
  auto focused = View.GetOptimizedUpdates(all, types, true);
  ASSERT_EQ(focused->Count(), 1);
  EXPECT_TRUE(SameInterfaceObject(focused->Item(0).SlideShowObject, Ref<IInterface>(I(b))));
  // The copies are the view's own: the document's list is untouched.
  EXPECT_EQ(updates.Count(), 3);
  updates.Clear();
}

TEST_F(ControlViewTest, OptimizedUpdatesForTheFocusedObjectKeepTheirOrderAmongOthers) {
  Connect();
  TSlideShowObject* a = Add();
  TSlideShowObject* b = Add();
  TUpdateList& updates = Show()->Updates();
  // Items of both objects and items without object, interleaved; the modifications differ in
  // their flags so that each kept item can be told apart.
  const TUpdateItemMore flags[] = {uimTextChanged, uimFullUpdate, uimUndo};
  for (TUpdateItemMore f : flags) {
    updates.Add(nullptr, a, utInserted, UpdateItemMoreSet(f));
    updates.Add(nullptr, nullptr, utSorted, UpdateItemMoreSet(f));
    updates.Add(nullptr, b, utInserted, UpdateItemMoreSet(f));
  }
  const TUpdateItemMoreInfo all = ~TUpdateItemMoreInfo{0};
  const TUpdateTypes types = UpdateTypeSet({utInserted, utSorted});
  struct Case {
    TSlideShowObject* Focus;
    TUpdateType Kept;
  } cases[] = {{nullptr, utSorted}, {b, utInserted}, {a, utInserted}};
  for (const Case& c : cases) {
    Controller()->SetFocused(c.Focus ? I(c.Focus) : nullptr);
    auto kept = View.GetOptimizedUpdates(all, types, true);
    ASSERT_EQ(kept->Count(), 3);
    for (int32_t i = 0; i < 3; ++i) {
      const TUpdateItem& item = kept->Item(i);
      EXPECT_EQ(item.UpdateType, c.Kept);
      EXPECT_EQ(item.More, UpdateItemMoreSet(flags[i])) << i;
      if (c.Focus)
        EXPECT_TRUE(SameInterfaceObject(item.SlideShowObject, Ref<IInterface>(I(c.Focus))));
      else
        EXPECT_FALSE(item.SlideShowObject);
    }
  }
  EXPECT_EQ(updates.Count(), 9);
  updates.Clear();
}

TEST(ControlViewExtraData, OneByteOfThreeFlagsInAnUnversionedSubChunk) {
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit};
  Ref<TSlideShowControlViewExtraData> all(New<TSlideShowControlViewExtraData>());
  all->SetExpanded(true);
  all->SetSelected(true);
  all->SetFocused(true);
  Ref<IMemoryStream> memory = Query<IMemoryStream>(New<TMemoryStreamImp>()->AsIInterface());
  {
    Ref<IKVFStream> kvf = CreateInterfaceOf<IKVFStream>();
    kvf->SetBaseStream(memory.get(), ssSimpleStream);
    ASSERT_TRUE(all->SaveToStream(kvf.get()));
  }
  const auto* p = static_cast<const uint8_t*>(memory->GetMemory());
  EXPECT_EQ(std::vector<uint8_t>(p, p + memory->GetSize()), (std::vector<uint8_t>{0x05, 0, 0, 0, 0x07}));

  struct Case {
    uint8_t Byte;
    bool Expanded, Selected, Focused;
  };
  for (const Case& c : {Case{0xFF, true, true, true}, Case{0x02, false, true, false}, Case{0x09, true, false, false},
                        Case{0xFC, false, false, true}}) {
    SCOPED_TRACE(int(c.Byte));
    const uint8_t bytes[] = {0x05, 0, 0, 0, c.Byte};
    Ref<IMemoryStream> in = Query<IMemoryStream>(New<TMemoryStreamImp>()->AsIInterface());
    in->WriteBuffer(bytes, 5);
    in->SetPosition(0);
    Ref<IKVFStream> kvf = CreateInterfaceOf<IKVFStream>();
    kvf->SetBaseStream(in.get(), ssSimpleStreamReadOnly);
    Ref<TSlideShowControlViewExtraData> r(New<TSlideShowControlViewExtraData>());
    ASSERT_TRUE(r->LoadFromStream(kvf.get()));
    EXPECT_EQ(r->GetExpanded(), c.Expanded);
    EXPECT_EQ(r->GetSelected(), c.Selected);
    EXPECT_EQ(r->GetFocused(), c.Focused);
  }
  // A truncated record fails without raising.
  Ref<IMemoryStream> cut = Query<IMemoryStream>(New<TMemoryStreamImp>()->AsIInterface());
  const uint8_t half[] = {0x05, 0};
  cut->WriteBuffer(half, 2);
  cut->SetPosition(0);
  Ref<IKVFStream> kvf = CreateInterfaceOf<IKVFStream>();
  kvf->SetBaseStream(cut.get(), ssSimpleStreamReadOnly);
  EXPECT_FALSE(Ref<TSlideShowControlViewExtraData>(New<TSlideShowControlViewExtraData>())->LoadFromStream(kvf.get()));
}

TEST_F(ControlViewTest, RecordsTravelWithTheDocumentAndRebuildTheSelectionInTreeOrder) {
  test::TempDir dir{"view-state"};
  Connect();
  // a, group(b, c), d: b and d selected, a and c focused (c, the later, wins).
  TSlideShowObject* a = Add();
  auto* group = New<TParallelSlideShowObject>();
  Show()->Objects()->Add(group);
  TSlideShowObjectList* children = group->CreateCollection();
  TSlideShowObject* b = Add(children);
  TSlideShowObject* c = Add(children);
  TSlideShowObject* d = Add();
  Controller()->SetSelectedItems(List({d, b}).get(), 0);
  Controller()->SetExpanded(I(group), true);
  for (TSlideShowObject* o : {a, c}) Controller()->GetViewExtraData(I(o))->SetFocused(true);
  const std::string file = dir.Dir("") + "state.kfd";
  ASSERT_TRUE(Doc->DocumentSave(file));

  // Opening announces the new instance; the document controller has every view controller
  // rebuild its state from the records.
  Ref<IInterface> loaded;
  ASSERT_TRUE(Doc->DocumentOpen(file, loaded) & LoadResult(sslrOk));
  TSlideShowObjectList* top = Show()->Objects();
  ASSERT_EQ(top->Count(), 3);
  children = top->GetSlideShowObject(1)->GetChildren();
  ASSERT_TRUE(children && children->Count() == 2);
  EXPECT_EQ(Walk(), Ids({children->GetSlideShowObject(0), top->GetSlideShowObject(2)}));
  EXPECT_TRUE(SameInterfaceObject(Controller()->GetFocused(), Ref<IInterface>(I(children->GetSlideShowObject(1)))));
  EXPECT_TRUE(Controller()->GetExpanded(I(top->GetSlideShowObject(1))));
  EXPECT_FALSE(Controller()->GetExpanded(I(top->GetSlideShowObject(0))));
  EXPECT_GE(View.ExpandedChanges, 4);  // every object's expansion was relayed
}

TEST_F(ControlViewTest, AddingToTheSelectionListsEachObjectOnce) {
  Connect();
  TSlideShowObject* a = Add();
  TSlideShowObject* b = Add();
  TSlideShowObject* c = Add();
  // An untouched object gets its record on the first question.
  EXPECT_EQ(Record(a), nullptr);
  EXPECT_FALSE(Controller()->IsSelected(I(a)));
  EXPECT_NE(Record(a), nullptr);
  Controller()->SetSelectedItems(List({a, b}).get(), 0);
  Controller()->SetSelectedItems(List({b, c, c}).get(), 1u << sifAddToSelection);
  EXPECT_EQ(Walk(), Ids({a, b, c}));
  EXPECT_EQ(Controller()->GetSelectedCount(), 3);
  // Replacing clears the old members' records.
  Controller()->SetSelectedItems(List({c}).get(), 0);
  EXPECT_EQ(Walk(), Ids({c}));
  EXPECT_FALSE(Controller()->IsSelected(I(a)));
  EXPECT_TRUE(Controller()->IsSelected(I(c)));
  EXPECT_EQ(View.SelectionChanges, 3);
  // The controller's own list handed back, replacing or adding, keeps the selection as it is.
  Controller()->SetSelectedItems(List({a, c}).get(), 0);
  for (TSetSelectedItemsFlags flags : {TSetSelectedItemsFlags{0}, TSetSelectedItemsFlags{1u << sifAddToSelection}}) {
    Controller()->SetSelectedItems(Controller()->GetSelectedItems().get(), flags);
    EXPECT_EQ(Walk(), Ids({a, c})) << "flags " << flags;
    EXPECT_TRUE(Controller()->IsSelected(I(a)));
    EXPECT_TRUE(Controller()->IsSelected(I(c)));
  }
}

// The controller's record of an object: nil without a store; otherwise the record under the
// view's class name, made (all false, persistent, under the lower-case key) when there is none
// or when the entry there is of another kind.
TEST_F(ControlViewTest, TheRecordIsFoundMadeOrReplacedUnderTheViewsKey) {
  Connect();
  enum TBefore { bNoStore, bNothing, bRecord, bOtherKind };
  struct TCase {
    const char* Name;
    TBefore Before;
  };
  const TCase cases[] = {{"an object without store", bNoStore},
                         {"an untouched object", bNothing},
                         {"an object with its record", bRecord},
                         {"an entry of another kind", bOtherKind}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Ref<IInterface> object = c.Before == bNoStore ? Ref<IInterface>(New<TDataContainer<int>>(1))
                                                  : Ref<IInterface>(I(Add()));
    Ref<IInterface> before;
    if (c.Before == bRecord) {
      before = Ref<IInterface>(static_cast<ISlideShowControlViewExtraData*>(New<TSlideShowControlViewExtraData>()));
      ASSERT_TRUE(SetExtraData(object.get(), "TCountingView", before.get(), true));
    } else if (c.Before == bOtherKind) {
      ASSERT_TRUE(SetExtraData(object.get(), "tcountingview", Ref<IInterface>(New<TDataContainer<int>>(2)).get(), true));
    }
    Ref<ISlideShowControlViewExtraData> record = Controller()->GetViewExtraData(object.get());
    Ref<IExtraData> store = Query<IExtraData>(object);
    if (c.Before == bNoStore) {
      EXPECT_EQ(record, nullptr);
      EXPECT_EQ(store, nullptr);
      continue;
    }
    ASSERT_NE(record, nullptr);
    if (c.Before == bRecord) {
      EXPECT_TRUE(SameInterfaceObject(record.get(), before.get()));
    }
    EXPECT_FALSE(record->GetSelected() || record->GetFocused() || record->GetExpanded());
    // One entry, the record, under the lower-case key; it is persistent.
    store->Clear(true);
    Ref<IExtraDataEnumerator> keys = store->GetEnumerator();
    ASSERT_TRUE(keys->MoveNext());
    EXPECT_EQ(keys->GetCurrent(), "tcountingview");
    EXPECT_FALSE(keys->MoveNext());
    EXPECT_TRUE(SameInterfaceObject(store->GetData("TCountingView").get(), record.get()));
    // Asked again, the same record.
    EXPECT_TRUE(SameInterfaceObject(Controller()->GetViewExtraData(object.get()).get(), record.get()));
  }
}

TEST_F(ControlViewTest, PushedFocusRunsTheHookOnlyForAnotherObject) {
  Connect();
  TSlideShowObject* a = Add();
  TSlideShowObject* b = Add();
  Controller()->SetFocused(I(a));
  Controller()->SetFocused(I(a));
  EXPECT_EQ(View.FocusChanges, 1);
  Controller()->SetFocused(I(b));
  EXPECT_EQ(View.FocusChanges, 2);
  EXPECT_FALSE(Record(a)->GetFocused());
  EXPECT_TRUE(Record(b)->GetFocused());
  // A view that is not initialised gets no hook.
  View.DeinitView();
  Controller()->SetFocused(I(a));
  EXPECT_EQ(View.FocusChanges, 2);
  View.InitView();
}

TEST_F(ControlViewTest, AnUndoneInsertionDropsThisViewsOldStateOnly) {
  Connect();
  TSlideShowObject* undone = Add();
  TSlideShowObject* inserted = Add();
  for (TSlideShowObject* o : {undone, inserted}) {
    Controller()->SetExpanded(I(o), true);
    SetExtraData(I(o), "TOtherView", Ref<IInterface>(New<TSlideShowControlViewExtraData>()).get(), true);
  }
  Ref<ISlideShowControlViewExtraData> before = Record(undone);
  Show()->Updates().Add(nullptr, undone, utInserted, UpdateItemMoreSet({uimFullUpdate, uimUndo}));
  Show()->Updates().Add(nullptr, inserted, utInserted, UpdateItemMoreSet(uimFullUpdate));
  Show()->SlideShowModified();
  // Both are selected afterwards (the document controller selects what was inserted); the
  // object an undo put back starts from a fresh record of this view.
  Ref<ISlideShowControlViewExtraData> after = Record(undone);
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, before);
  EXPECT_FALSE(after->GetExpanded());
  EXPECT_TRUE(after->GetSelected());
  EXPECT_TRUE(Record(inserted)->GetExpanded());
  EXPECT_NE(Record(undone, "TOtherView"), nullptr);
}

TEST_F(ControlViewTest, OnlyTheViewsOwnChangesAreStoredAndPassedToTheDocumentController) {
  TFocusingView focusing;
  focusing.InitView();
  focusing.Init(Doc.get(), DocController.get());
  Connect();
  Ref<ISlideShowViewController> own = focusing.ViewController();
  DocController->SetActiveViewController(own.get());
  test::TChannelLog log;
  log.Listen(own->GetNotificationBroker().get(), {"SlideShowFocusedObjectChanged"});
  TSlideShowObject* a = Add();
  focusing.Node = Ref<IInterface>(I(a));

  // Another view's announcement changes nothing.
  own->NotifyFocusedObjectChanged(View.AsIInterface());
  EXPECT_TRUE(log.Entries.empty());
  EXPECT_EQ(Query<IItemSelection>(own)->GetFocused(), nullptr);

  // The view's own: stored, announced, and followed by the other view through the document
  // controller.
  focusing.NotifyFocusedObjectChanged();
  EXPECT_TRUE(SameInterfaceObject(Query<IItemSelection>(own)->GetFocused(), Ref<IInterface>(I(a))));
  ASSERT_EQ(log.Count("SlideShowFocusedObjectChanged"), 1);
  EXPECT_TRUE(SameInterfaceObject(log.Entries[0].Sender, own));
  EXPECT_TRUE(SameInterfaceObject(Controller()->GetFocused(), Ref<IInterface>(I(a))));
  EXPECT_EQ(View.FocusChanges, 1);
  focusing.DeInit();
}

// A view closed while the focus moved on and made anew (the "Preview" pane closed, another picture
// clicked in the list, the pane brought back): it follows the focus, and once the show is saved
// and opened again it shows the picture focused last, as every other view does, not the one its
// class's records marked before it was closed; the records hold one focus per view class. A show
// whose records for that class mark two objects (saved while the view was closed) opens with the
// view on the list's focus too, also while that view is the active one.
TEST_F(ControlViewTest, AViewMadeAnewFollowsTheFocusAlsoAfterTheShowIsOpenedAgain) {
  test::TempDir dir{"view-state"};
  TListingView list;
  list.InitView();
  list.Init(Doc.get(), DocController.get());
  Connect();
  Ref<ISlideShowViewController> listController = list.ViewController();
  DocController->SetActiveViewController(listController.get());
  std::vector<TSlideShowObject*> objects;
  for (int i = 0; i < 5; ++i) objects.push_back(Add());
  const auto focusInList = [&](TSlideShowObject* O) {
    list.Node = Ref<IInterface>(I(O));
    list.NotifyFocusedObjectChanged();
  };
  const auto focused = [](ISlideShowViewController* C) {
    Ref<IInterface> f = Query<IItemSelection>(C)->GetFocused();
    return f ? Query<IInterface>(f).get() : nullptr;
  };
  const auto marked = [&](const std::string& Key) {
    std::vector<IInterface*> r;
    TSlideShow* show = Doc->SlideShow();
    for (TSlideShowObject* o = show->GetNextSlideShowObject(nullptr); o; o = show->GetNextSlideShowObject(o)) {
      Ref<ISlideShowControlViewExtraData> d;
      if (GetExtraDataAs(I(o), Key, d) && d && d->GetFocused()) r.push_back(Query<IInterface>(I(o)).get());
    }
    return r;
  };
  // Added last, the last object has the focus in every view.
  focusInList(objects[4]);
  EXPECT_TRUE(SameInterfaceObject(Controller()->GetFocused(), Ref<IInterface>(I(objects[4]))));
  View.DeInit();
  focusInList(objects[2]);
  Connect();
  EXPECT_TRUE(SameInterfaceObject(Controller()->GetFocused(), Ref<IInterface>(I(objects[2]))));
  EXPECT_EQ(marked("TCountingView"), Ids({objects[2]}));

  const std::string file = dir.Dir("") + "state.kfd";
  ASSERT_TRUE(Doc->DocumentSave(file));
  Ref<IInterface> loaded;
  ASSERT_TRUE(Doc->DocumentOpen(file, loaded) & LoadResult(sslrOk));
  IInterface* third = Query<IInterface>(I(Show()->Objects()->GetSlideShowObject(2))).get();
  EXPECT_EQ(focused(listController.get()), third);
  EXPECT_EQ(focused(Controller().get()), third);

  Ref<ISlideShowControlViewExtraData> last;
  ASSERT_TRUE(GetExtraDataAs(I(Show()->Objects()->GetSlideShowObject(4)), "TCountingView", last) && last);
  last->SetFocused(true);
  ASSERT_EQ(marked("TCountingView").size(), 2u);
  ASSERT_TRUE(Doc->DocumentSave(file));
  DocController->SetActiveViewController(View.ViewController().get());
  ASSERT_TRUE(Doc->DocumentOpen(file, loaded) & LoadResult(sslrOk));
  third = Query<IInterface>(I(Show()->Objects()->GetSlideShowObject(2))).get();
  EXPECT_EQ(focused(Controller().get()), third);
  EXPECT_EQ(marked("TCountingView"), std::vector<IInterface*>{third});
  list.DeInit();
}

TEST_F(ControlViewTest, APropertyViewRefreshesAfterInitAndOnEveryNewFocus) {
  TRefreshingView view;
  view.InitView();
  TSlideShowObject* a = Add();
  EXPECT_EQ(view.Refreshes, 0);
  view.Init(Doc.get(), DocController.get());
  EXPECT_EQ(view.Refreshes, 1);
  Query<IItemSelection>(view.ViewController())->SetFocused(I(a));
  EXPECT_EQ(view.Refreshes, 2);
  view.DeInit();
}

TEST_F(ControlViewTest, TheViewAnswersItsInterfaceWithTheFramesIdentity) {
  Connect();
  Ref<ISlideShowControlView> intf = Query<ISlideShowControlView>(View.AsIfraView());
  ASSERT_NE(intf, nullptr);
  EXPECT_TRUE(SameInterfaceObject(intf, View.AsIfraView()));
  EXPECT_TRUE(SameInterfaceObject(intf->GetController(), View.ViewController()));
  EXPECT_EQ(intf->GetNotificationBroker(), View.GetNotificationBroker());
  // A double click reaches the document controller through the view's controller.
  test::TChannelLog log;
  log.Listen(DocController->GetNotificationBroker().get(), {"SlideShowViewDoubleClick"});
  View.DoubleClick();
  EXPECT_EQ(log.Count("SlideShowViewDoubleClick"), 1);
  intf->DeInit();
  EXPECT_EQ(View.ViewController(), nullptr);
}

}  // namespace
}  // namespace qb
