// The tree control view's base: its neutral answers through the view's interfaces, passing a
// collection's children on when selecting, going to an object's path, and the task menu that
// opens only under a docking view manager and only with entries.
#include <gtest/gtest.h>

#include <QMenu>

#include "core/Plugins.h"
#include "document/DummySlideShowObject.h"
#include "document/ParallelSlideShowObject.h"
#include "editor/DockingTestSupport.h"
#include "editor/EditorProgramFixture.h"
#include "editor/EditorTasks.h"
#include "editor/SlideShowDocumentImp.h"
#include "editor/SlideShowTreeControlView.h"

namespace qb {
namespace {

// Records what the base passes to the overridable operations, and the menus it would show.
class TRecordingTreeView : public TSlideShowTreeControlView {
  QB_CLASS(TRecordingTreeView, TSlideShowTreeControlView)
 public:
  void SelectSlideShowObject(ISlideShowObject* Object, bool WithChildren, bool DoSelection) override {
    // The object is logged before the base runs. When the base hands a collection's children back
    // through this override, the parent therefore stands ahead of them in Selected.
    Selected.push_back(Object->SlideShowObject());
    TSlideShowTreeControlView::SelectSlideShowObject(Object, WithChildren, DoSelection);
  }
  Ref<ISlideShowObject> GotoSlideShowObjectPath(IPath* Path) override {
    // Paths are appended, so a second call would add to the first one's items. The null result
    // tells the caller that no object was reached.
    for (int32_t i = 0; i < Path->Count(); ++i) GotoPath.push_back(Path->GetItem(i));
    return nullptr;
  }
  void BeforeTaskPopup() override { ++BeforePopup; }
  void ExecPopup(QMenu* Menu) override {
    for (QAction* a : Menu->actions())
      if (!a->isSeparator()) Shown.push_back(a->text().toStdString());
    // Triggering an action takes the place of the user's click, so the task runs before ExecPopup
    // returns. The check comes first because back() on an empty list is undefined.
    if (!Menu->actions().isEmpty()) Menu->actions().back()->trigger();
  }
  std::vector<TSlideShowObject*> Selected;
  std::vector<int32_t> GotoPath;
  std::vector<std::string> Shown;
  int BeforePopup = 0;
};

// A view controller whose selection is a list.
class TListViewController : public Implements<TInterfacedObject, ISlideShowViewController, ISelectionEnumerable> {
 public:
  Ref<INotificationBroker> GetNotificationBroker() override { return nullptr; }
  void BeginUpdate(TChangeNotificationFlag) override {}
  void EndUpdate() override {}
  void Init() override {}
  void Deinit() override {}
  Ref<IfraView> GetView() override { return nullptr; }
  Ref<ISlideShowDocumentController> GetDocumentController() override { return nullptr; }
  void NotifySelectionChanged(IInterface*) override {}
  void NotifyFocusedObjectChanged(IInterface*) override {}
  void NotifyExpandedChanged(IInterface*, IInterface*) override {}
  void NotifyGoto(IPath*, IInterface*) override {}
  void NotifyStateChange() override {}
  // Derived from the same list that GetEnumerator walks, so the flag and the enumeration cannot
  // disagree.
  bool GetHasSelection() override { return Items->GetCount() > 0; }
  Ref<IListEnumerator<IInterface>> GetEnumerator() override { return Items->GetEnumerator(); }
  // Tests edit this list directly. No notification goes out, so the view sees a change when it
  // next asks the controller.
  Ref<IInterfaceList<IInterface>> Items = NewInterfaceList<IInterface>();
};

// A menu task and an object offering it.
class TTreeTestTask : public TTask {
  QB_CLASS(TTreeTestTask, TTask)
  QB_TASK_ID(TTreeTestTask, "{B0000000-0000-0000-0000-000000000001}")
  QB_TASK_CAPABILITIES(TTreeTestTask, tcMenuItem)
 public:
  bool QueryTaskInfo(const Guid&, TTaskInformation InfoID, TTaskInfoBuffer* Info) override {
    // This check is what makes the downcast on the next line valid: the buffer is treated as a
    // menu item record for this one kind of information.
    if (InfoID != tiMenuItem) return false;
    static_cast<TTaskInfoMenuItem*>(Info)->Item.Caption = "Bearbeiten";
    return true;
  }
  bool Execute(TTaskCapability, IInterface* Params) override {
    // Holds a counted reference, so the test can still compare identities after the menu has
    // closed.
    LastParams = Ref<IInterface>(Params);
    return true;
  }
  // Static because the test never gets hold of the task instance that is executed. It outlives
  // each test, so whoever fills it has to reset it.
  static inline Ref<IInterface> LastParams;
};
// Must stay equal to the GUID in QB_TASK_ID above. Otherwise the offering would name a task that
// the registered plug-in does not answer for.
constexpr Guid kTreeTask = "{B0000000-0000-0000-0000-000000000001}"_guid;

class TTaskOffering : public Implements<TInterfacedObject, ITaskProvider> {
 public:
  // Has to agree with QueryTasks below, since a caller may ask either way.
  bool SupportsTask(const Guid& Task) override { return Task == kTreeTask; }
  Ref<IGUIDList> QueryTasks() override {
    Ref<IGUIDList> l(New<TGUIDList>());
    l->Add(kTreeTask);
    return l;
  }
};

class TreeControlViewTest : public test::EditorProgramTest {
 protected:
  // Both members have their initialisers run before this body, so the controller exists here
  // although it is declared after the view.
  TreeControlViewTest() { View->SetViewController(Controller.get()); }
  // Deleting null is harmless, which lets a test delete the view early as long as it also clears
  // the pointer. The controller is released after this body, so it outlives the view.
  ~TreeControlViewTest() override { delete View; }
  TRecordingTreeView* View = New<TRecordingTreeView>();
  Ref<TListViewController> Controller{New<TListViewController>()};
};

TEST_F(TreeControlViewTest, TheBaseAnswersAnEmptySelectionNoFocusAndNeverExpands) {
  Ref<IfraView> view = View->AsIfraView();
  Ref<ISlideShowTreeControlSelection> selection = Query<ISlideShowTreeControlSelection>(view);
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->SelectedCount(), 0);
  EXPECT_EQ(selection->GetFirstSelected(), nullptr);
  EXPECT_EQ(selection->GetLastSelected(), nullptr);
  EXPECT_EQ(selection->GetSortedSelection(), nullptr);
  EXPECT_EQ(selection->GetSortedSelectionWithoutChildren(), nullptr);
  Ref<IFocusedNodeProvider> focus = Query<IFocusedNodeProvider>(view);
  ASSERT_TRUE(focus);
  EXPECT_EQ(focus->FocusedNode(), nullptr);
  Owned<TDummySlideShowObject> o(New<TDummySlideShowObject>());
  Ref<ISlideShowObject> so = Query<ISlideShowObject>(o->AsIInterface());
  EXPECT_FALSE(Query<IExpandedQuery>(view)->GetExpanded(so.get()));
  EXPECT_FALSE(selection->IsSlideShowObjectSelected(so.get()));
  EXPECT_TRUE(Query<IGotoSlideShowObjectPath>(view));
  EXPECT_EQ(View->GetVisible_ToSelect(), nullptr);
  EXPECT_FALSE(InternalTreeDrag().load());
  // Gone with the frame: the interfaces answer empty.
  delete View;
  // Without this the fixture's destructor would delete the frame a second time.
  View = nullptr;
  EXPECT_EQ(selection->SelectedCount(), 0);
}

TEST_F(TreeControlViewTest, SelectingWithChildrenPassesACollectionsChildrenOnAndGotoUsesThePath) {
  Ref<TSlideShowDocument> doc(New<TSlideShowDocument>());
  doc->DocumentNew();
  auto* chapter = New<TParallelSlideShowObject>();
  auto* lone = New<TDummySlideShowObject>();
  doc->SlideShow()->Objects()->Add(lone);
  doc->SlideShow()->Objects()->Add(chapter);
  auto* child1 = New<TDummySlideShowObject>();
  auto* child2 = New<TDummySlideShowObject>();
  // CreateCollection gives the chapter its collection; the next line reaches the same one through
  // Collection().
  chapter->CreateCollection()->Add(child1);
  chapter->Collection()->Add(child2);
  // Returns a counted reference by value. At the call sites the temporary lives until the end of
  // the full expression, so the raw pointer from get() stays valid during the call.
  auto so = [](TSlideShowObject* O) { return Query<ISlideShowObject>(O->AsIInterface()); };

  View->SelectSlideShowObject(so(lone).get(), true, true);
  // An object without a collection has no children to pass on, so asking for them still gives one
  // entry.
  EXPECT_EQ(View->Selected, std::vector<TSlideShowObject*>{lone});
  View->Selected.clear();
  // Without the children flag the base stops at the chapter, although it has two children.
  View->SelectSlideShowObject(so(chapter).get(), false, true);
  EXPECT_EQ(View->Selected, std::vector<TSlideShowObject*>{chapter});
  View->Selected.clear();
  View->SelectSlideShowObject(so(chapter).get(), true, true);
  // The parent comes first, then the children in collection order, each through the overridden
  // method.
  EXPECT_EQ(View->Selected, (std::vector<TSlideShowObject*>{chapter, child1, child2}));

  // The base turns the object into its path and calls the override, which records the path's items
  // for the comparison below.
  View->GotoSlideShowObject(so(child2).get());
  Ref<IPath> path = child2->Path();
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < path->Count(); ++i) expected.push_back(path->GetItem(i));
  EXPECT_EQ(View->GotoPath, expected);
  // Two empty vectors would compare equal, so this makes sure the comparison above had something
  // to compare.
  EXPECT_FALSE(expected.empty());
}

TEST_F(TreeControlViewTest, TheTaskMenuOpensOnlyUnderADockingManagerAndWithEntries) {
  Plugins()->RegisterPlugin(TTreeTestTask::StaticClass());
  Ref<TTaskOffering> offering(New<TTaskOffering>());
  Owned<TDummySlideShowObject> plain(New<TDummySlideShowObject>());

  // No docking view manager: nothing, whatever is selected.
  Ref<test::TFakeDockingManager> plainManager(New<test::TFakeDockingManager>(false));
  View->AdviseViewManager(static_cast<IsvcViewManager*>(plainManager.get()));
  // The selection does offer a menu task here, so the kind of manager is the one thing left that
  // can keep the menu shut.
  Controller->Items->Add(Ref<IInterface>(static_cast<ITaskProvider*>(offering.get())));
  View->ShowTaskPopupMenu();
  EXPECT_TRUE(View->Shown.empty());

  Ref<test::TFakeDockingManager> docking(New<test::TFakeDockingManager>());
  View->AdviseViewManager(static_cast<IsvcViewManager*>(docking.get()));
  Controller->Items->Clear();
  Controller->Items->Add(Ref<IInterface>(plain->AsIInterface()));
  View->ShowTaskPopupMenu();  // a selection offering no menu task
  EXPECT_TRUE(View->Shown.empty());
  // The hook has not run in either attempt so far: it belongs to a menu that really opens.
  EXPECT_EQ(View->BeforePopup, 0);

  // Added before the plain object is deleted, so index 0 is still the plain one and the offering
  // remains as the sole selected item.
  Controller->Items->Add(Ref<IInterface>(static_cast<ITaskProvider*>(offering.get())));
  Controller->Items->Delete(0);
  View->ShowTaskPopupMenu();
  EXPECT_EQ(View->Shown, std::vector<std::string>{"Bearbeiten"});
  EXPECT_EQ(View->BeforePopup, 1);
  // The task ran on the document controller's selection.
  Ref<IDocumentController> controller = GetMainApplication()->GetDocumentController();
  // Compares object identity, as two interface pointers to one object need not be equal.
  EXPECT_TRUE(SameInterfaceObject(TTreeTestTask::LastParams.get(), controller.get()));
  // The static would otherwise hold the document controller beyond this test.
  TTreeTestTask::LastParams = nullptr;
  // The fake manager is a local and goes before the fixture's view, so the view has to forget it
  // first.
  View->AdviseViewManager(nullptr);
  Plugins()->UnregisterPlugin(TTreeTestTask::StaticClass());
}

}  // namespace
}  // namespace qb
