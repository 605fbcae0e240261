// The document controller: gating by the active view controller, the synchronisation switch,
// selection and focus after insertions, deletions and sorts, a new document instance, a view's
// selection handed to the others when it becomes active, and the main application that owns
// document and controller.
#include <gtest/gtest.h>

#include <map>

#include "document/DummySlideShowObject.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SlideShow.h"
#include "editor/ClassKeys.h"
#include "editor/EditorServiceRegistration.h"
#include "editor/EditorProgramFixture.h"
#include "editor/EditorTestSupport.h"
#include "editor/MainProperties.h"
#include "editor/SlideShowDocumentController.h"
#include "editor/SlideShowDocumentImp.h"
#include "editor/SlideShowMainApplication.h"

namespace qb {
namespace {

// A view that is a slideshow tree view or not.
class TFakeView : public Implements<TInterfacedObject, IfraView> {
 public:
  // The flag decides whether the view passes for a tree view, the one property by which the
  // document controller treats these fakes differently.
  explicit TFakeView(bool ATree) : Tree(ATree) {}
  // The question for the tree selection interface is answered with a plain yes: the pointer handed
  // out is the IfraView one, good for a null test or as a base interface but not for calling tree
  // methods. Other requests go to the inherited lookup.
  HResult QueryInterface(const Guid& iid, void** out) noexcept override {
    if (Tree && iid == IID_ISlideShowTreeControlSelection) {
      *out = static_cast<IfraView*>(this);
      // A successful query hands over a counted reference, just as the inherited lookup does.
      _AddRef();
      return S_OK;
    }
    return Implements::QueryInterface(iid, out);
  }
  void InitView() override {}
  void DeinitView() override {}
  void AdviseViewManager(IInterface*) override {}
  std::string GetCaption() override { return {}; }
  std::string GetStaticCaption() override { return {}; }
  void SetParent(QWidget*) override {}
  void SetAlign(TAlign) override {}
  void EnableAlign() override {}
  void DisableAlign() override {}
  Ref<INotificationBroker> GetNotificationBroker() override { return nullptr; }
  Ref<IsvcViewManager> GetViewManager() override { return nullptr; }
  void GetInitialFloatPosition(const TRect&, TRect&) override {}
  bool Tree;
};

// A view controller that keeps a selection and logs what the document controller tells it.
class TFakeViewController : public Implements<TInterfacedObject, ISlideShowViewController, IViewController,
                                              IItemSelection, IItemExpansion, IGotoPath> {
 public:
  // Each fake has a broker of its own, through which a test can send messages as if the view had
  // caused them.
  TFakeViewController(std::string AName, bool ATree)
      : Name(std::move(AName)), View(New<TFakeView>(ATree)), Broker(NewNotificationBroker()) {}
  // ISlideShowViewController
  Ref<INotificationBroker> GetNotificationBroker() override { return Broker; }
  void BeginUpdate(TChangeNotificationFlag) override {}
  void EndUpdate() override {}
  void Init() override {}
  void Deinit() override {}
  Ref<IfraView> GetView() override { return View; }
  Ref<ISlideShowDocumentController> GetDocumentController() override { return nullptr; }
  void NotifySelectionChanged(IInterface*) override {}
  void NotifyFocusedObjectChanged(IInterface*) override {}
  void NotifyExpandedChanged(IInterface*, IInterface*) override {}
  void NotifyGoto(IPath*, IInterface*) override {}
  void NotifyStateChange() override { Log.push_back("StateChange"); }
  // IItemSelection
  int32_t GetSelectedCount() override { return Selected->GetCount(); }
  // Null asks for the first item, because i becomes -1 and i + 1 is 0. With two items selected,
  // null gives the first, the first gives the second, and the second gives null. An item that is
  // not selected also gives null, so it does not restart the walk.
  Ref<IInterface> GetNextSelected(IInterface* Item) override {
    const int32_t i = Item ? Selected->IndexOf(Item) : -1;
    if (Item && i < 0) return nullptr;
    return i + 1 < Selected->GetCount() ? Selected->Get(i + 1) : nullptr;
  }
  Ref<IInterfaceList<IInterface>> GetSelectedItems() override { return Selected; }
  bool IsSelected(IInterface* Item) override { return Selected->IndexOf(Item) >= 0; }
  Ref<IInterface> GetFocused() override { return Focused; }
  // Logs the number of items and the flags: two items with flags 0 give "SetSelectedItems(2,0)",
  // and a null list gives -1 and leaves the selection empty. Tests that assign Selected directly
  // write no log, so the log shows just what the controller did.
  void SetSelectedItems(IInterfaceList<IInterface>* Items, TSetSelectedItemsFlags Flags) override {
    Log.push_back("SetSelectedItems(" + std::to_string(Items ? Items->GetCount() : -1) + "," +
                  std::to_string(Flags) + ")");
    // A new list is made so that one handed out earlier by GetSelectedItems keeps its content.
    Selected = NewInterfaceList<IInterface>();
    for (int32_t i = 0; Items && i < Items->GetCount(); ++i) Selected->Add(Items->Get(i));
  }
  void SetFocused(IInterface* Item) override {
    Log.push_back(Item ? "SetFocused" : "SetFocused(nil)");
    Focused = Ref<IInterface>(Item);
  }
  // IItemExpansion
  bool GetExpanded(IInterface* Item) override { return Expanded[Item]; }
  void SetExpanded(IInterface* Item, bool Value) override {
    Log.push_back(std::string("SetExpanded(") + (Value ? "true" : "false") + ")");
    Expanded[Item] = Value;
  }
  // IGotoPath
  Ref<IInterface> GotoPath(IPath* Path) override {
    std::string s = "GotoPath(";
    for (int32_t i = 0; Path && i < Path->Count(); ++i) s += (i ? "." : "") + std::to_string(Path->GetItem(i));
    Log.push_back(s + ")");
    return nullptr;
  }

  std::string Name;
  Ref<IfraView> View;
  Ref<INotificationBroker> Broker;
  Ref<IInterfaceList<IInterface>> Selected = NewInterfaceList<IInterface>();
  Ref<IInterface> Focused;
  // Keyed by the raw interface pointer, which holds no reference. An entry is found again only
  // through the same pointer, so the tests use I() for writing and for notifying.
  std::map<IInterface*, bool> Expanded;
  std::vector<std::string> Log;
};

class DocumentControllerTest : public test::EditorProgramTest {
 protected:
  DocumentControllerTest() {
    // Creates the slideshow instance that Show() returns before anything refers to it.
    Doc->DocumentNew();
    for (TFakeViewController* vc : {Tree1.get(), Tree2.get(), Other.get()}) Controller->AdviseViewController(Intf(vc));
    // Tree1 is the active view controller at the start of the tests, while Tree2 and Other are
    // possible followers, one a tree view and the other not.
    Controller->SetActiveViewController(Intf(Tree1.get()));
    // The switch lives in the program-wide properties, so its value is kept here and put back by
    // the destructor; otherwise one test would influence the next.
    SavedSync = MainProperties()->SynchronizeSlideShowControls;
    // Channels outside this list are not recorded, so the exact name lists expected below speak
    // for these seven alone.
    Log.Listen(Controller->GetNotificationBroker().get(),
               {"SlideShowSelectionChanging", "SlideShowSelectionChanged", "SlideShowFocusedObjectChanged",
                "SlideShowGoto", "SlideShowViewDoubleClick", "SlideShowModified", "SlideShowListModified"});
  }
  ~DocumentControllerTest() override {
    MainProperties()->SynchronizeSlideShowControls = SavedSync;
    // Unadvised while the controller and the fakes are all alive, since their destruction begins
    // after this body.
    for (TFakeViewController* vc : {Tree1.get(), Tree2.get(), Other.get()}) Controller->UnadviseViewController(Intf(vc));
  }
  // The fake inherits IInterface through several interfaces, so a direct conversion would be
  // ambiguous. One fixed path gives the same pointer each time.
  static IInterface* Intf(TFakeViewController* VC) { return static_cast<ISlideShowViewController*>(VC); }
  void ClearLogs() {
    Log.Clear();
    for (TFakeViewController* vc : {Tree1.get(), Tree2.get(), Other.get()}) vc->Log.clear();
  }
  TSlideShow* Show() { return Doc->SlideShow(); }
  // Follows the order of an edit: the object is in its list first, then the update is recorded,
  // then the modification is announced. Outside a BeginUpdate bracket the controller reacts during
  // the last call, so callers that look at logs clear them afterwards.
  TSlideShowObject* Insert(TSlideShowObjectList* List, TSlideShowObject* O = nullptr) {
    if (!O) O = New<TDummySlideShowObject>();
    List->Add(O);
    Show()->Updates().Add(nullptr, O, utInserted, UpdateItemMoreSet(uimFullUpdate));
    Show()->SlideShowModified();
    return O;
  }
  // Takes O out of its list (the test keeps it) as the editor's deletions report it.
  void Delete(TSlideShowObject* O) {
    // Recorded before the removal, while O still has its owner list and its siblings around it.
    Show()->Updates().Add(nullptr, O, utDeleted, UpdateItemMoreSet(uimFullUpdate));
    TSlideShowObjectList* list = O->GetOwnerList();
    // The false keeps the list from destroying the object, which passes to Removed in the next
    // line.
    list->Delete(list->IndexOf(O), false);
    Removed.emplace_back(O);
    Show()->SlideShowModified();
  }
  static IInterface* I(TSlideShowObject* O) { return O->AsIInterface(); }

  // The controller is constructed from the document, so the document has to be declared first;
  // members are initialised in the order of declaration.
  Ref<TSlideShowDocument> Doc{New<TSlideShowDocument>()};
  Ref<TSlideShowDocumentController> Controller{New<TSlideShowDocumentController>(static_cast<IDocument*>(Doc.get()))};
  Ref<TFakeViewController> Tree1{New<TFakeViewController>("tree1", true)};
  Ref<TFakeViewController> Tree2{New<TFakeViewController>("tree2", true)};
  Ref<TFakeViewController> Other{New<TFakeViewController>("other", false)};
  test::TChannelLog Log;
  // Declared after the view controllers and therefore destroyed before them. A fake must not still
  // hold a deleted object as focused or selected when a test ends.
  std::vector<Owned<TSlideShowObject>> Removed;
  bool SavedSync = true;
};

TEST_F(DocumentControllerTest, ANotificationFromANonActiveViewControllerChangesNothing) {
  ClearLogs();
  // Tree1 is active, so all four calls come from others. Neither a channel message nor a call to
  // any view controller may result.
  Controller->NotifySelectionChanged(Intf(Tree2.get()));
  Controller->NotifyFocusedObjectChanged(Intf(Other.get()));
  Controller->NotifyExpandedChanged(nullptr, Intf(Tree2.get()));
  Controller->NotifyGoto(NewPath({0}).get(), Intf(Other.get()));
  EXPECT_TRUE(Log.Entries.empty());
  for (TFakeViewController* vc : {Tree1.get(), Tree2.get(), Other.get()}) EXPECT_TRUE(vc->Log.empty()) << vc->Name;
}

TEST_F(DocumentControllerTest, TheSynchronisationSwitchDecidesWhoFollows) {
  // An empty list is enough, because the test looks at who is called and not at what is selected.
  Ref<IInterfaceList<IInterface>> items = NewInterfaceList<IInterface>();
  for (bool sync : {false, true}) {
    SCOPED_TRACE(sync ? "synchronised" : "not synchronised");
    MainProperties()->SynchronizeSlideShowControls = sync;
    ClearLogs();
    Controller->SetSelectedItems(items.get(), 2);
    // The active view controller gets the call with either setting, and the flags 2 are passed on
    // unchanged.
    EXPECT_EQ(Tree1->Log, std::vector<std::string>{"SetSelectedItems(0,2)"});
    EXPECT_EQ(Tree2->Log.size(), sync ? 1u : 0u);
    EXPECT_EQ(Other->Log.size(), sync ? 1u : 0u);
    // The switch affects the followers, not the channels: both messages are sent in both runs.
    EXPECT_EQ(Log.Names(), (std::vector<std::string>{"SlideShowSelectionChanging", "SlideShowSelectionChanged"}));

    ClearLogs();
    Controller->NotifySelectionChanged(Intf(Tree1.get()));
    EXPECT_TRUE(Tree1->Log.empty());  // the active one is no follower
    EXPECT_EQ(Tree2->Log.size(), sync ? 1u : 0u);  // a tree view follows only when synchronised
    // A view that is no tree follows even without synchronisation. It is given Tree1's selection,
    // which is empty, with the flags 0.
    EXPECT_EQ(Other->Log, std::vector<std::string>{"SetSelectedItems(0,0)"});
    EXPECT_EQ(Log.Count("SlideShowSelectionChanged"), 1);
  }
}

TEST_F(DocumentControllerTest, QueriesGoToTheActiveViewControllerAndEnumerateItsSelection) {
  auto* a = Insert(Show()->Objects());
  auto* b = Insert(Show()->Objects());
  // Assigned directly and without a notification, so the controller can answer correctly only by
  // asking the active view controller at the time of the query.
  Tree1->Selected = NewInterfaceList<IInterface>();
  Tree1->Selected->Add(Ref<IInterface>(I(a)));
  Tree1->Selected->Add(Ref<IInterface>(I(b)));
  EXPECT_EQ(Controller->GetSelectedCount(), 2);
  EXPECT_TRUE(Controller->GetHasSelection());
  EXPECT_TRUE(SameInterfaceObject(Controller->GetFirstSelected().get(), I(a)));
  int n = 0;
  for (Ref<IListEnumerator<IInterface>> e = Controller->GetEnumerator(); e->MoveNext();) ++n;
  EXPECT_EQ(n, 2);
  // Without an active view controller every query answers empty.
  Controller->UnadviseViewController(Intf(Tree1.get()));
  EXPECT_EQ(Controller->GetActiveViewController(), nullptr);
  EXPECT_EQ(Controller->GetSelectedCount(), 0);
  EXPECT_EQ(Controller->GetFocused(), nullptr);
  // The answer is an empty list and not null, so a caller may ask for its count without a check;
  // the enumerator likewise exists and ends at once.
  EXPECT_EQ(Controller->GetSelectedItems()->GetCount(), 0);
  EXPECT_FALSE(Controller->GetEnumerator()->MoveNext());
}

TEST_F(DocumentControllerTest, InsertedObjectsAreSelectedTheLastFocusedAndJumpedTo) {
  Insert(Show()->Objects());  // one object before: the inserted ones are at 1..3
  ClearLogs();
  // The bracket gathers the three insertions into one handling at EndUpdate. Without it the view
  // would be focused, selected and moved after each object.
  Doc->BeginUpdate(cfCollect);
  Insert(Show()->Objects());
  Insert(Show()->Objects());
  TSlideShowObject* last = Insert(Show()->Objects());
  Doc->EndUpdate();
  // The focus is set before the selection. The object inserted beforehand is at 0, so the new ones
  // are at 1, 2 and 3, and the jump goes to the last of them.
  EXPECT_EQ(Tree1->Log, (std::vector<std::string>{"SetFocused", "SetSelectedItems(3,0)", "GotoPath(3)"}));
  EXPECT_TRUE(SameInterfaceObject(Tree1->Focused.get(), I(last)));
  // The bracket closes the list channel before "SlideShowModified", whose handling selects.
  EXPECT_EQ(Log.Names(), (std::vector<std::string>{"SlideShowListModified", "SlideShowFocusedObjectChanged",
                                                    "SlideShowSelectionChanging", "SlideShowSelectionChanged",
                                                    "SlideShowModified"}));
  // The re-broadcasts carry the document as sender.
  EXPECT_TRUE(SameInterfaceObject(Log.Entries[0].Sender.get(), Doc->AsIInterface()));
  EXPECT_TRUE(SameInterfaceObject(Log.Entries[4].Sender.get(), Doc->AsIInterface()));
}

TEST_F(DocumentControllerTest, AnObjectDeletedInTheSameOperationIsNotSelectedUnlessInsertedAgain) {
  // These objects are not put into any list: the update records mention them and the test owns
  // them, so nothing but the records can decide the result.
  Owned<TSlideShowObject> a(New<TDummySlideShowObject>()), b(New<TDummySlideShowObject>()),
      c(New<TDummySlideShowObject>()), x(New<TDummySlideShowObject>());
  // The selection to come develops as a, b, x; after the two deletions b; then b, a; then b, a, c.
  // The last entry inserts b again, which is already present and keeps its place.
  const std::pair<TSlideShowObject*, TUpdateType> steps[] = {
      {a.get(), utInserted}, {b.get(), utInserted}, {x.get(), utInserted}, {a.get(), utDeleted},
      {x.get(), utDeleted},  {a.get(), utInserted}, {c.get(), utInserted}, {b.get(), utInserted}};
  ClearLogs();
  Doc->BeginUpdate(cfCollect);
  for (const auto& [o, type] : steps) {
    Show()->Updates().Add(nullptr, o, type, UpdateItemMoreSet(uimFullUpdate));
    // Announced after each record, but inside the bracket, so the handling waits for EndUpdate and
    // sees all eight records together.
    Show()->SlideShowModified();
  }
  Doc->EndUpdate();
  // In the order of their insertion, each once: b (inserted twice, kept at its first place),
  // a (deleted, then inserted again: at its new place), c; x is gone. The last one is focused.
  IInterface* expected[] = {I(b.get()), I(a.get()), I(c.get())};
  ASSERT_EQ(Tree1->Selected->GetCount(), 3);
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_TRUE(SameInterfaceObject(Tree1->Selected->Get(i).get(), expected[i])) << i;
  EXPECT_TRUE(SameInterfaceObject(Tree1->Focused.get(), I(c.get())));
  // The objects go before the fixture's view controllers: nothing may hold them then.
  for (TFakeViewController* vc : {Tree1.get(), Tree2.get(), Other.get()}) {
    vc->Selected = NewInterfaceList<IInterface>();
    vc->Focused = nullptr;
  }
}

TEST_F(DocumentControllerTest, DeletingTheFocusedObjectFocusesTheNearestOneLeft) {
  auto* parent = New<TParallelSlideShowObject>();
  Insert(Show()->Objects(), parent);
  // The parallel object's own child list. The objects inserted into it have paths of two indices,
  // the parent's and their own.
  TSlideShowObjectList* children = parent->CreateCollection();
  auto* first = Insert(children);
  auto* second = Insert(children);

  // The focused last child: its previous sibling.
  Tree1->Focused = Ref<IInterface>(I(second));
  ClearLogs();
  Delete(second);
  EXPECT_TRUE(SameInterfaceObject(Tree1->Focused.get(), I(first)));
  // The parent is at 0 in the slideshow and the remaining child at 0 in the parent, hence 0.0. The
  // object that gets the focus is selected as well.
  EXPECT_EQ(Tree1->Log, (std::vector<std::string>{"SetFocused", "SetSelectedItems(1,0)", "GotoPath(0.0)"}));

  // The focused only child: its parent.
  ClearLogs();
  Delete(first);
  EXPECT_TRUE(SameInterfaceObject(Tree1->Focused.get(), I(parent)));
  // The list of children is empty now, so there is no sibling to take the focus and the jump goes
  // one level up, to the parent's path 0.
  EXPECT_EQ(Tree1->Log, (std::vector<std::string>{"SetFocused", "SetSelectedItems(1,0)", "GotoPath(0)"}));

  // An object that is not focused: no focus and nothing selected.
  auto* loose = Insert(Show()->Objects());
  Tree1->Focused = nullptr;
  ClearLogs();
  Delete(loose);
  // With nothing to focus there is no jump either: the focus and the selection are cleared, and no
  // GotoPath follows.
  EXPECT_EQ(Tree1->Log, (std::vector<std::string>{"SetFocused(nil)", "SetSelectedItems(0,0)"}));
}

TEST_F(DocumentControllerTest, ASortJumpsToTheFocusedObjectWithoutSelectionMessages) {
  Insert(Show()->Objects());
  auto* b = Insert(Show()->Objects());
  Tree1->Focused = Ref<IInterface>(I(b));
  ClearLogs();
  // The comparison goes by address, so the new order depends on the allocation. Nothing is
  // announced by the test itself; the reaction comes from the sort's own report.
  Show()->Objects()->Sort([](TSlideShowObject* x, TSlideShowObject* y) { return x < y ? 1 : x > y ? -1 : 0; }, false);
  EXPECT_EQ(Log.Count("SlideShowSelectionChanged"), 0);
  EXPECT_EQ(Log.Count("SlideShowFocusedObjectChanged"), 0);
  ASSERT_EQ(Tree1->Log.size(), 1u);
  // Only the start of the entry is compared, because the index of the focused object after the
  // sort is not known in advance.
  EXPECT_EQ(Tree1->Log[0].rfind("GotoPath(", 0), 0u);
}

TEST_F(DocumentControllerTest, ANewInstanceRefreshesEveryViewControllerThenAnnouncesWithoutSender) {
  ClearLogs();
  Doc->DocumentNew();
  // Each view controller, active or not, receives a single StateChange and no selection or focus
  // call: it is told to refresh, not what to select.
  for (TFakeViewController* vc : {Tree1.get(), Tree2.get(), Other.get()})
    EXPECT_EQ(vc->Log, std::vector<std::string>{"StateChange"}) << vc->Name;
  ASSERT_EQ(Log.Names(), (std::vector<std::string>{"SlideShowSelectionChanging", "SlideShowSelectionChanged",
                                                    "SlideShowFocusedObjectChanged"}));
  // The missing sender tells these messages apart from the re-broadcasts of the document's
  // changes, which carry the document as sender.
  for (const auto& e : Log.Entries) EXPECT_EQ(e.Sender, nullptr);
}

TEST_F(DocumentControllerTest, ViewControllersAreAdvisedOnceActivatedByTheirMessageAndUnadvisedSilently) {
  Controller->AdviseViewController(Intf(Other.get()));  // a second time: nothing changes
  ClearLogs();
  Controller->NotifyStateChange();
  // A view controller entered twice would have been told twice.
  EXPECT_EQ(Other->Log.size(), 1u);
  // "ViewActivating" on the view controller's broker makes it the active one.
  Other->Broker->Notify("ViewActivating", Intf(Other.get()), Intf(Other.get()));
  EXPECT_TRUE(SameInterfaceObject(Controller->GetActiveViewController().get(), Intf(Other.get())));
  Other->Broker->Notify("SlideShowViewDoubleClick", nullptr, Intf(Other.get()));
  ASSERT_EQ(Log.Count("SlideShowViewDoubleClick"), 1);
  // The controller puts itself in as the sender in place of the view controller. The double click
  // is the first entry in the log because the activation before it changed nothing: both
  // selections were empty.
  EXPECT_TRUE(SameInterfaceObject(Log.Entries[0].Sender.get(), Controller->AsIInterface()));
  Log.Clear();
  Controller->UnadviseViewController(Intf(Other.get()));
  EXPECT_EQ(Controller->GetActiveViewController(), nullptr);
  // Taking away the active view controller leaves none active, but no selection or focus message
  // is sent for it.
  EXPECT_TRUE(Log.Entries.empty());
  Other->Broker->Notify("ViewActivating", Intf(Other.get()), Intf(Other.get()));  // no longer heard
  EXPECT_EQ(Controller->GetActiveViewController(), nullptr);
}

TEST_F(DocumentControllerTest, NotificationsOfTheActiveOnePassFocusExpansionAndJumps) {
  auto* a = Insert(Show()->Objects());
  MainProperties()->SynchronizeSlideShowControls = true;
  // State set without a message: the followers can get it only if the controller reads it from
  // Tree1 when notified.
  Tree1->Focused = Ref<IInterface>(I(a));
  Tree1->Expanded[I(a)] = true;
  ClearLogs();
  Controller->NotifyFocusedObjectChanged(Intf(Tree1.get()));
  Controller->NotifyExpandedChanged(I(a), Intf(Tree1.get()));
  Controller->NotifyGoto(NewPath({0}).get(), Intf(Tree1.get()));
  // The focus notification yields the first two entries, the focus and a jump to it; the expansion
  // yields the third and the goto the last. Object a is the first in the slideshow, so both jumps
  // go to 0.
  const std::vector<std::string> expected = {"SetFocused", "GotoPath(0)", "SetExpanded(true)", "GotoPath(0)"};
  EXPECT_EQ(Tree2->Log, expected);
  EXPECT_EQ(Other->Log, expected);
  EXPECT_TRUE(Tree1->Log.empty());
  // The expansion reaches the followers but sends nothing on the recorded channels, so three
  // notifications give two messages.
  EXPECT_EQ(Log.Names(), (std::vector<std::string>{"SlideShowFocusedObjectChanged", "SlideShowGoto"}));
  EXPECT_NE(Query<IPath>(Log.Entries[1].Data), nullptr);
}

// A view whose selection and focus changed before it became the active one (a click selects before
// the focus moves into the view, and the change was not heard) hands them to the others when it
// becomes active; views already in step are told nothing, and a view that joins later starts in
// step.
TEST_F(DocumentControllerTest, BecomingActiveHandsTheViewsSelectionAndFocusToTheOthers) {
  auto* a = Insert(Show()->Objects());
  auto* b = Insert(Show()->Objects());
  MainProperties()->SynchronizeSlideShowControls = true;
  // Makes a new list on each call, so the fakes do not share one and a change to one selection
  // cannot show up in another.
  auto selectionOf = [](std::initializer_list<TSlideShowObject*> Objects) {
    Ref<IInterfaceList<IInterface>> l = NewInterfaceList<IInterface>();
    for (TSlideShowObject* o : Objects) l->Add(Ref<IInterface>(I(o)));
    return l;
  };
  for (TFakeViewController* vc : {Tree1.get(), Tree2.get(), Other.get()}) {
    vc->Selected = selectionOf({a, b});
    vc->Focused = Ref<IInterface>(I(a));
  }
  Other->Selected = selectionOf({b});
  Other->Focused = Ref<IInterface>(I(b));
  // Other is not active yet, so this notification is ignored. It stands for the change that was
  // not heard and has to be made good on activation.
  Controller->NotifySelectionChanged(Intf(Other.get()));  // Tree1 is the active one
  ClearLogs();
  Other->Broker->Notify("ViewActivating", Intf(Other.get()), Intf(Other.get()));
  // The selection comes first here and the focus second, the reverse of the order after an
  // insertion. The single item is b, handed over with the flags 0.
  const std::vector<std::string> handed = {"SetSelectedItems(1,0)", "SetFocused"};
  EXPECT_EQ(Tree1->Log, handed);
  EXPECT_EQ(Tree2->Log, handed);
  EXPECT_TRUE(Other->Log.empty());
  for (TFakeViewController* vc : {Tree1.get(), Tree2.get()}) {
    EXPECT_TRUE(vc->IsSelected(I(b)) && !vc->IsSelected(I(a))) << vc->Name;
    EXPECT_TRUE(SameInterfaceObject(vc->Focused.get(), I(b))) << vc->Name;
  }
  EXPECT_EQ(Log.Names(), (std::vector<std::string>{"SlideShowSelectionChanging", "SlideShowSelectionChanged",
                                                    "SlideShowFocusedObjectChanged"}));
  // Back to a view in step: nothing to hand over.
  ClearLogs();
  Tree1->Broker->Notify("ViewActivating", Intf(Tree1.get()), Intf(Tree1.get()));
  for (TFakeViewController* vc : {Tree1.get(), Tree2.get(), Other.get()}) EXPECT_TRUE(vc->Log.empty()) << vc->Name;
  EXPECT_TRUE(Log.Entries.empty());
  // A view that joins later starts in step, without a message to the others: becoming active it
  // hands nothing empty over.
  Ref<TFakeViewController> late(New<TFakeViewController>("late", false));
  Controller->AdviseViewController(Intf(late.get()));
  // Joining brings the newcomer the present selection and focus through the same two calls that
  // the others got.
  EXPECT_EQ(late->Log, handed);
  EXPECT_TRUE(late->IsSelected(I(b)));
  EXPECT_TRUE(Log.Entries.empty());
  // Clears the fixture's three logs and the channel log but not the newcomer's, which is not
  // looked at again.
  ClearLogs();
  late->Broker->Notify("ViewActivating", Intf(late.get()), Intf(late.get()));
  for (TFakeViewController* vc : {Tree1.get(), Tree2.get(), Other.get()}) EXPECT_TRUE(vc->Log.empty()) << vc->Name;
  // The fixture's destructor knows its own three view controllers, so the additional one has to be
  // unadvised here.
  Controller->UnadviseViewController(Intf(late.get()));
}

class MainApplicationTest : public test::EditorProgramTest {};

TEST_F(MainApplicationTest, OwnsADocumentAndAControllerWithoutViewControllers) {
  // The program's start-up began the editor's main application.
  Ref<IMainApplication> current = GetMainApplication();
  ASSERT_NE(current, nullptr);
  EXPECT_NE(Query<IClassKey>(current), nullptr);
  // Constructed but not begun, so the current main application stays the editor's while the new
  // one already has its document and controller.
  Ref<TSlideShowMainApplication> app(New<TSlideShowMainApplication>());
  Ref<IDocumentController> controller = app->GetDocumentController();
  EXPECT_EQ(controller->GetActiveViewController(), nullptr);
  EXPECT_EQ(Query<IItemSelection>(controller)->GetSelectedCount(), 0);
  EXPECT_TRUE(SameInterfaceObject(controller->GetDocument().get(), app->GetDocument().get()));
  EXPECT_NE(Query<ISlideShowDocument>(app->GetDocument()), nullptr);
  EXPECT_NE(Query<ISlideShowDocumentController>(controller), nullptr);
  // Begun on top of the editor's: current until ended.
  ASSERT_TRUE(BeginMainApplication(app.get()));
  EXPECT_TRUE(SameInterfaceObject(GetMainApplication().get(), app->AsIInterface()));
  ASSERT_TRUE(EndMainApplication());
  EXPECT_TRUE(SameInterfaceObject(GetMainApplication().get(), current.get()));
}

TEST_F(MainApplicationTest, TheCatalogsApplicationHasAKeyAndServicesOfItsOwn) {
  Ref<TSlideShowMainApplication> editor(New<TSlideShowMainApplication>());
  Ref<TSlideShowMainApplication> catalog(New<TSlideShowPlayerCatalogMainApplication>());
  EXPECT_NE(editor->ClassKey(), catalog->ClassKey());
  // The key is built from the instance handle, the unit and the class. With a handle of 4096 it
  // would begin with "4096\SlideShowMainApplicationImp\".
  EXPECT_EQ(editor->ClassKey(), std::to_string(HInstance()) + "\\SlideShowMainApplicationImp\\TSlideShowMainApplication");
  Ref<IsvcModel> service(New<TsvcAbstractModel<IMainApplication>>());
  const Guid id = IsvcModel::IID;
  // Registered for the editor's class key alone, so a lookup through the catalog's application
  // finds nothing although the service id is the same.
  RegisterSingletonServiceFor(editor->ClassKey(), id, service.get());
  EXPECT_NE(FindService<IsvcModel>(editor->AsIInterface()), nullptr);
  // Nothing here sets the model by hand, so the service must have been bound to the editor's
  // application by the registry.
  EXPECT_TRUE(SameInterfaceObject(service->GetModel().get(), editor->AsIInterface()));
  EXPECT_EQ(FindService<IsvcModel>(catalog->AsIInterface()), nullptr);
  // The registration is program-wide and not tied to this test's objects, so it has to be taken
  // back for the sake of later tests.
  UnregisterService(id);
  // The controller's key is its unit's.
  EXPECT_EQ(Query<IClassKey>(editor->GetDocumentController())->ClassKey(),
            std::to_string(HInstance()) + "\\SlideShowDocumentControllerImp\\TSlideShowDocumentController");
}

}  // namespace
}  // namespace qb
