// Editor tasks and task menus: class attributes, plug-in tasks and their glyphs, targets, the
// joined provider, grouping and sorting, and the menu built for one or two targets.
#include <gtest/gtest.h>

#include <QMenu>
#include <algorithm>

#include "controls/SubImageList.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "document/DummySlideShowObject.h"
#include "editor/ClassKeys.h"
#include "editor/DockingTestSupport.h"
#include "editor/EditorProgramFixture.h"
#include "editor/EditorTasks.h"
#include "editor/SlideShowDocumentController.h"
#include "editor/SlideShowDocumentImp.h"
#include "editor/TaskMenus.h"
#include "streams/pictures/ImageList.h"

namespace qb {
namespace {

// A task whose own menu information comes from the class's Group, Preference and Caption.
class TTestTask : public TTask {
  QB_CLASS(TTestTask, TTask)
 public:
  // These defaults apply to TTestTask itself; the classes made by the macro below override group
  // and preference. The caption stays the class name, which is why the expected menus read as
  // class names.
  virtual int32_t Group() const { return 0; }
  virtual int32_t Preference() const { return 0; }
  virtual std::string MenuCaption() const { return ClassType().ClassName(); }
  // Answers only for the menu record, only when asked about itself (a null id), and only if the
  // buffer is large enough. These checks must come before the cast: the parameter has the base
  // type, and InfoID and Size are all that tells what really lies behind it.
  bool QueryTaskInfo(const Guid& Task, TTaskInformation InfoID, TTaskInfoBuffer* Info) override {
    if (InfoID != tiMenuItem || Task != GUID_NULL || Info->Size < static_cast<int32_t>(sizeof(TTaskInfoMenuItem)))
      return false;
    TTaskMenuItemInfoV1& item = static_cast<TTaskInfoMenuItem*>(Info)->Item;
    item.GroupID = Group();
    item.ItemPreference = Preference();
    item.Caption = MenuCaption();
    // The task's own choice of mode. The caption test relies on it being different from the mode
    // that arrives when the target supplies the record.
    item.ExecutionPreference = tcExecuteDialog;
    return true;
  }
  // ClassType gives the class of the actual object, so the run is filed under TTaskB and not under
  // TTestTask. The parameters are kept in a Ref so that a test can still compare them afterwards.
  bool Execute(TTaskCapability Mode, IInterface* Params) override {
    Runs.push_back({ClassType().ClassName(), Mode, Ref<IInterface>(Params)});
    return true;
  }
  struct TRun {
    std::string Task;
    TTaskCapability Mode;
    Ref<IInterface> Params;
  };
  // Shared by all test tasks, because the menu runs tasks from the registry and a test has no
  // instance of its own to ask. It outlives each test and holds on to the parameters until it is
  // cleared.
  static inline std::vector<TRun> Runs;
};

// The capabilities come last because their number varies: TTaskSingle passes two, the others one.
#define QB_TEST_TASK(Name, GuidText, GroupID, Pref, ...)             \
  class Name : public TTestTask {                                    \
    QB_CLASS(Name, TTestTask)                                        \
    QB_TASK_ID(Name, GuidText)                                       \
    QB_TASK_CAPABILITIES(Name, __VA_ARGS__)                          \
   public:                                                           \
    int32_t Group() const override { return GroupID; }               \
    int32_t Preference() const override { return Pref; }             \
  };

// Chosen so that registration order and menu order differ: in group 20 the preferences 300, 100
// and 200 give B, C, A. Group 10 has D with 0 and TTaskSingle with 50. TTaskHidden would come
// before both with -10, but has no menu capability.
QB_TEST_TASK(TTaskA, "{A0000000-0000-0000-0000-000000000001}", 20, 300, tcMenuItem)
QB_TEST_TASK(TTaskB, "{A0000000-0000-0000-0000-000000000002}", 20, 100, tcMenuItem)
QB_TEST_TASK(TTaskC, "{A0000000-0000-0000-0000-000000000003}", 20, 200, tcMenuItem)
QB_TEST_TASK(TTaskD, "{A0000000-0000-0000-0000-000000000004}", 10, 0, tcMenuItem)
QB_TEST_TASK(TTaskSingle, "{A0000000-0000-0000-0000-000000000005}", 10, 50, tcMenuItem, tcSingleTarget)
QB_TEST_TASK(TTaskHidden, "{A0000000-0000-0000-0000-000000000006}", 10, -10, tcExecuteSilent)

// A descendant without attributes of its own.
class TTaskADescendant : public TTaskA {
  QB_CLASS(TTaskADescendant, TTaskA)
};

// These have to match the texts given to the macro above, since tasks are looked up by id.
constexpr Guid kA = "{A0000000-0000-0000-0000-000000000001}"_guid;
constexpr Guid kB = "{A0000000-0000-0000-0000-000000000002}"_guid;
constexpr Guid kC = "{A0000000-0000-0000-0000-000000000003}"_guid;
constexpr Guid kD = "{A0000000-0000-0000-0000-000000000004}"_guid;
constexpr Guid kSingle = "{A0000000-0000-0000-0000-000000000005}"_guid;
constexpr Guid kHidden = "{A0000000-0000-0000-0000-000000000006}"_guid;
// Belongs to none of the classes above, so a lookup in the test's registry finds nothing.
constexpr Guid kUnregistered = "{A0000000-0000-0000-0000-0000000000FF}"_guid;

// An object offering tasks; it may give its own caption for one of them.
class TFakeTarget : public Implements<TInterfacedObject, ITaskProvider, ITaskInfo> {
 public:
  explicit TFakeTarget(std::vector<Guid> ATasks) : Tasks(std::move(ATasks)) {}
  bool SupportsTask(const Guid& Task) override { return std::find(Tasks.begin(), Tasks.end(), Task) != Tasks.end(); }
  // Builds a new list for each call, so a caller may sort it or remove entries without changing
  // what this target offers.
  Ref<IGUIDList> QueryTasks() override {
    Ref<IGUIDList> l(New<TGUIDList>());
    for (const Guid& g : Tasks) l->Add(g);
    return l;
  }
  // Returning true claims the whole record although only caption and group are written. The other
  // fields, the execution mode among them, keep what the caller's buffer held.
  bool QueryTaskInfo(const Guid& Task, TTaskInformation InfoID, TTaskInfoBuffer* Info) override {
    if (InfoID != tiMenuItem || Task != CaptionTask) return false;
    static_cast<TTaskInfoMenuItem*>(Info)->Item.Caption = Caption;
    static_cast<TTaskInfoMenuItem*>(Info)->Item.GroupID = 99;  // the target's group is not used
    return true;
  }
  std::vector<Guid> Tasks;
  Guid CaptionTask;
  std::string Caption;
};

class TFakeMenuItem : public Implements<TInterfacedObject, IMenuItem> {
 public:
  TFakeMenuItem(std::string AAnchor, std::string ACaption) : Anchor(std::move(AAnchor)), Text(std::move(ACaption)) {}
  Ref<IBitmap32> GlyphBig() override { return nullptr; }
  // Makes a new bitmap on each call. If the image count stays at one after two queries, it is
  // therefore the task that remembers its glyph, not this item that returns the same object.
  Ref<IBitmap32> Glyph() override {
    Ref<IBitmap32> b = CreateInterfaceOf<IBitmap32>();
    b->SetSize(16, 16);
    return b;
  }
  TShortCut ShortCut() override { return 0; }
  std::string MenuAnchorName() override { return Anchor; }
  std::string Hint() override { return "Hinweis"; }
  std::string Caption() override { return Text; }
  bool IsEnabled() override { return true; }
  bool IsVisible() override { return true; }
  void Execute(TWindowHandle) override { ++Runs; }
  Ref<IChangeNotifier> OnChangeNotifier() override { return nullptr; }
  int32_t GetRefCount() override { return RefCount(); }
  std::string Anchor, Text;
  int Runs = 0;
};

class EditorTasksTest : public test::EditorProgramTest {
 protected:
  EditorTasksTest() {
    for (const MetaClass* c : {&TTaskA::StaticClass(), &TTaskB::StaticClass(), &TTaskC::StaticClass(),
                               &TTaskD::StaticClass(), &TTaskSingle::StaticClass(), &TTaskHidden::StaticClass()})
      Registry->RegisterPlugin(*c);
    // The list is static, so runs from an earlier test would otherwise still be in it.
    TTestTask::Runs.clear();
  }
  // The captions of the menu's entries; "|" stands for a separator.
  static std::string Entries(QMenu* Menu) {
    // Every entry is followed by a space and a separator is not: separator, TTaskD, separator,
    // TTaskB reads "|TTaskD |TTaskB ". The expected strings therefore end in a space.
    std::string s;
    for (QAction* a : Menu->actions()) s += a->isSeparator() ? "|" : a->text().toStdString() + " ";
    return s;
  }
  std::string MenuFor(std::initializer_list<TFakeTarget*> Targets, QMenu& Menu) {
    Ref<TJoinedTaskProviderImplement> joined(New<TJoinedTaskProviderImplement>());
    for (TFakeTarget* t : Targets) joined->AddProvider(t);
    Ref<IPopupTaskMenu> popup(New<TPopupTaskMenu>(&Menu));
    BuildTaskMenu(Registry.get(), popup.get(), static_cast<ITaskProvider*>(joined.get()), nullptr);
    return Entries(&Menu);
  }

  // A registry of the test's own, apart from the program-wide Plugins(), so that the editor's
  // tasks cannot turn up in the menus. It is initialised before the constructor body that fills
  // it.
  Owned<TPlugins> Registry{New<TPlugins>()};
};

TEST_F(EditorTasksTest, AttributesBelongToTheirClassOnly) {
  Owned<TTask> plain(New<TTestTask>());
  EXPECT_EQ(plain->GetID(), GUID_NULL);
  EXPECT_TRUE(plain->GetCapabilities().Empty());
  Owned<TTask> single(New<TTaskSingle>());
  EXPECT_EQ(single->GetID(), kSingle);
  // The two capabilities of this class are bits 4 and 5: 16 + 32 = 48, or 0x30.
  EXPECT_EQ(single->GetCapabilities().Bits(), 0x30);
  // TTaskA has an id and a capability, but they are read for the exact class. A descendant starts
  // without any and has to declare its own.
  Owned<TTask> descendant(New<TTaskADescendant>());
  EXPECT_EQ(descendant->GetID(), GUID_NULL);
  EXPECT_TRUE(descendant->GetCapabilities().Empty());
  EXPECT_TRUE(plain->Execute(tcExecuteSilent, nullptr));
  // A task without sub-tasks gives an empty list and not null, so callers can ask for the count
  // directly.
  EXPECT_EQ(plain->QuerySubTasks()->GetCount(), 0);
}

TEST_F(EditorTasksTest, TargetsAreAnObjectAListOrASelectionAndNothingElse) {
  Ref<TSlideShowDocument> doc(New<TSlideShowDocument>());
  doc->DocumentNew();
  auto* o = New<TDummySlideShowObject>();
  doc->SlideShow()->Objects()->Add(o);
  Ref<TSlideShowDocumentController> controller(New<TSlideShowDocumentController>(static_cast<IDocument*>(doc.get())));
  Ref<IInterfaceList<IInterface>> list = NewInterfaceList<IInterface>();
  list->Add(Ref<IInterface>(o->AsIInterface()));
  Owned<TSlideShowTask> task(New<TSlideShowTask>());

  // A single object comes back wrapped in a list of one. It is compared by object identity,
  // because two interface pointers to the same object need not be equal.
  Ref<IInterfaceList<IInterface>> fromObject = task->GetTargets(o->AsIInterface());
  ASSERT_TRUE(fromObject);
  ASSERT_EQ(fromObject->GetCount(), 1);
  EXPECT_TRUE(SameInterfaceObject(fromObject->Get(0).get(), o->AsIInterface()));
  // A list is passed through as the same object and not copied, so a change to the result is a
  // change to the caller's list.
  EXPECT_EQ(task->GetTargets(list.get()).get(), list.get());
  Ref<IInterfaceList<IInterface>> fromSelection =
      task->GetTargets(static_cast<ISlideShowDocumentController*>(controller.get()));
  ASSERT_TRUE(fromSelection);  // no active view: an empty selection
  EXPECT_EQ(fromSelection->GetCount(), 0);
  // An interface object that is neither a slide show object, nor a list of targets, nor a
  // selection. It gives null, which differs from the empty list that an empty selection gives
  // above.
  Ref<IGUIDList> other(New<TGUIDList>());
  EXPECT_EQ(task->GetTargets(other.get()), nullptr);
  EXPECT_EQ(task->GetTargets(nullptr), nullptr);
}

TEST_F(EditorTasksTest, PluginTasksGiveMenuInformationWithTheirGlyphAddedOnceAndRefuseShortBuffers) {
  Ref<TFakeMenuItem> item(New<TFakeMenuItem>(kObjectAfterDefaultEditAnchor, "Drucken"));
  Owned<TPluginTask> task(New<TPluginTask>(item.get()));
  TTaskInfoMenuItem info;
  // The caller has to set the size before each kind of query. It is right from here on, so the
  // refusal below can only come from the missing view manager.
  info.Size = static_cast<int32_t>(sizeof(TTaskInfoMenuItem));
  EXPECT_FALSE(task->QueryTaskInfo(GUID_NULL, tiMenuItem, &info));  // no docking host yet

  Ref<test::TFakeDockingManager> manager(New<test::TFakeDockingManager>());
  Ref<IMainApplication> app = GetMainApplication();
  ASSERT_TRUE(app);
  const std::string key = Query<IClassKey>(app)->ClassKey();
  // The task gets its image list from the view manager, so from here on the fake one can be found
  // under the main application's key.
  RegisterSingletonServiceFor(key, IsvcViewManager::IID, static_cast<IsvcViewManager*>(manager.get()));

  TTaskInfoMenuItem shortInfo;
  // One byte short is enough to be refused. The caption and index set below are marks: if they are
  // still there afterwards, nothing was written before the size was checked.
  shortInfo.Size = static_cast<int32_t>(sizeof(TTaskInfoMenuItem)) - 1;
  shortInfo.Item.Caption = "unberührt";
  shortInfo.Item.SmallImageIndex = 77;
  EXPECT_FALSE(task->QueryTaskInfo(GUID_NULL, tiMenuItem, &shortInfo));
  EXPECT_EQ(shortInfo.Item.Caption, "unberührt");
  EXPECT_EQ(shortInfo.Item.SmallImageIndex, 77);

  // The first query adds the glyph to the shared images and the second must use it again. Both
  // counts therefore have to be 1 in each round.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(task->QueryTaskInfo(GUID_NULL, tiMenuItem, &info));
    EXPECT_EQ(manager->Images.Count(), 1);
    EXPECT_EQ(manager->Shared->ImageCount(), 1);
  }
  // The small glyph is the first image and has index 0. The item gives no large glyph, and -1 says
  // that there is none.
  EXPECT_EQ(info.Item.SmallImageIndex, 0);
  EXPECT_EQ(info.Item.LargeImageIndex, -1);
  EXPECT_EQ(info.Item.Caption, "Drucken");
  EXPECT_EQ(info.Item.Description, "Hinweis");
  EXPECT_EQ(info.Item.GroupID, 6);
  EXPECT_EQ(info.Item.GroupPreference, 1000);
  EXPECT_EQ(info.Item.ExecutionPreference, tcExecuteDialog);
  // The buffer is large enough, so it is the kind of information that is refused here.
  EXPECT_FALSE(task->QueryTaskInfo(GUID_NULL, tiTaskName, &info));
  EXPECT_TRUE(task->Execute(tcExecuteDialog, nullptr));
  // Executing the task runs the menu item it was made from, exactly once.
  EXPECT_EQ(item->Runs, 1);
  // The manager belongs to this test alone, and this test itself starts from the state in which
  // none is registered.
  UnregisterServiceFor(IsvcViewManager::IID, key);
}

TEST_F(EditorTasksTest, ObjectsListOnlyPluginTasksOfTheEditAnchor) {
  Ref<TFakeMenuItem> anchored(New<TFakeMenuItem>(kObjectAfterDefaultEditAnchor, "a"));
  Ref<TFakeMenuItem> elsewhere(New<TFakeMenuItem>("ToolsMenuAnchor", "b"));
  auto* first = New<TPluginTask>(anchored.get());
  auto* second = New<TPluginTask>(elsewhere.get());
  // Registered program-wide and not in the fixture's registry, because AddDefaultEditPluginTasks
  // is given no registry to search.
  Plugins()->RegisterPluginInstance(first);
  Plugins()->RegisterPluginInstance(second);
  // Both tasks are of the same class, so the ids are read from the instances to tell them apart.
  const Guid wanted = first->GetID(), unwanted = second->GetID();

  Ref<IGUIDList> list(New<TGUIDList>());
  // With false the function must leave the list alone, although a matching task is registered.
  AddDefaultEditPluginTasks(list.get(), false);
  EXPECT_EQ(list->GetCount(), 0);
  AddDefaultEditPluginTasks(list.get(), true);
  ASSERT_EQ(list->GetCount(), 1);
  EXPECT_EQ(list->GetItem(0), wanted);
  // Through the document's hook, as objects list their tasks.
  Owned<TDummySlideShowObject> o(New<TDummySlideShowObject>());
  Ref<IGUIDList> tasks = o->QueryTasks();
  // An object may list other tasks as well, so only presence and absence are checked here. A
  // negative index means not found.
  EXPECT_GE(tasks->IndexOf(wanted), 0);
  EXPECT_LT(tasks->IndexOf(unwanted), 0);
  // Plugins() outlives the test, and tasks left in it would show up in the lists of later ones.
  Plugins()->UnregisterPlugin(TPluginTask::StaticClass());
}

TEST_F(EditorTasksTest, TheJoinedProviderIsTheUnionAndSupportsOnlyWhatAllSupport) {
  Ref<TFakeTarget> one(New<TFakeTarget>(std::vector<Guid>{kA, kB})), two(New<TFakeTarget>(std::vector<Guid>{kB, kC}));
  Ref<TJoinedTaskProviderImplement> joined(New<TJoinedTaskProviderImplement>());
  // With no members there is none that could refuse, so any task counts as supported.
  EXPECT_TRUE(joined->SupportsTask(kA));  // no members
  joined->AddProvider(one.get());
  joined->AddProvider(two.get());
  // {A, B} and {B, C} give A, B, C: the shared task appears once, in the place where it was first
  // met. Listing is thus wider than supporting, as the next checks show: A is listed, but the
  // second target does not have it.
  Ref<IGUIDList> tasks = joined->QueryTasks();
  ASSERT_EQ(tasks->GetCount(), 3);
  EXPECT_EQ(tasks->GetItem(0), kA);
  EXPECT_EQ(tasks->GetItem(2), kC);
  EXPECT_FALSE(joined->SupportsTask(kA));
  EXPECT_TRUE(joined->SupportsTask(kB));
  // The joined provider can also be queried as the list of its members, one entry for each target
  // added.
  EXPECT_EQ(Query<IInterfaceList<>>(static_cast<ITaskProvider*>(joined.get()))->GetCount(), 2);
}

TEST_F(EditorTasksTest, MenusGroupSortAndFilterTheTasks) {
  struct TCase {
    const char* Name;
    // One inner list for each target, holding the tasks it offers.
    std::vector<std::vector<Guid>> Targets;
    std::string Entries;
  };
  // In the first case D comes first because group 10 precedes 20, and B, C, A follow by preference
  // 100, 200, 300. The mixed case shows that the menu uses the union and not SupportsTask. In the
  // last case TTaskHidden sorts to the front of group 10 with -10; the separator would have
  // belonged to it and goes with it, so the string starts with TTaskD and no "|".
  const std::vector<TCase> cases{
      {"groups 10 before 20, preferences ascending", {{kA, kD, kB, kC}}, "|TTaskD |TTaskB TTaskC TTaskA "},
      {"single-target task with one target", {{kSingle, kD}}, "|TTaskD TTaskSingle "},
      {"single-target task with two targets", {{kSingle, kD}, {kSingle, kD}}, "|TTaskD "},
      {"a task of one of two targets is shown", {{kA}, {kD}}, "|TTaskD |TTaskA "},
      {"unregistered and non-menu tasks are left out", {{kUnregistered, kHidden, kB}}, "|TTaskB "},
      {"a group whose first task is skipped has no separator", {{kHidden, kD, kB}}, "TTaskD |TTaskB "},
  };
  for (const TCase& c : cases) {
    // Adds the name of the case to any failure message from this round.
    SCOPED_TRACE(c.Name);
    std::vector<Ref<TFakeTarget>> targets;
    Ref<TJoinedTaskProviderImplement> joined(New<TJoinedTaskProviderImplement>());
    for (const auto& tasks : c.Targets) {
      targets.emplace_back(New<TFakeTarget>(tasks));
      joined->AddProvider(targets.back().get());
    }
    QMenu menu;
    Ref<IPopupTaskMenu> popup(New<TPopupTaskMenu>(&menu));
    BuildTaskMenu(Registry.get(), popup.get(), static_cast<ITaskProvider*>(joined.get()), nullptr);
    EXPECT_EQ(Entries(&menu), c.Entries);
    // Count is expected to leave out separators, so they are left out of the comparison value too.
    int32_t buttons = 0;
    for (QAction* a : menu.actions()) buttons += a->isSeparator() ? 0 : 1;
    EXPECT_EQ(Query<ITaskMenu>(popup)->Count(), buttons);
  }
}

TEST_F(EditorTasksTest, TheTargetsCaptionWinsAndTheActionRunsTheTaskWithTheHandlersParameters) {
  Ref<TFakeTarget> target(New<TFakeTarget>(std::vector<Guid>{kB, kD}));
  target->CaptionTask = kB;
  target->Caption = "Eigener Titel";
  QMenu menu;
  Ref<IPopupTaskMenu> popup(New<TPopupTaskMenu>(&menu));
  // Any interface object will do as parameters, since only its identity is compared later.
  Ref<IInterface> filled(New<TGUIDList>());
  std::vector<std::string> handled;
  BuildTaskMenu(Registry.get(), popup.get(), static_cast<ITaskProvider*>(target.get()),
                [&](const Guid& Task, TTaskCapability, Ref<IInterface>& Parameters) {
                  // The list holds exactly one id after the click, so the handler is asked when
                  // the entry is triggered and not while the menu is built. The parameters it
                  // fills in are the ones the task then receives.
                  handled.push_back(Task.ToString());
                  Parameters = filled;
                });
  // B stays behind D in its own group 20, although the target wrote 99 into the record.
  EXPECT_EQ(Entries(&menu), "|TTaskD |Eigener Titel ");
  QAction* entry = menu.actions().back();
  EXPECT_TRUE(menu.actions()[0]->isSeparator());
  // The first entry after a separator also carries the begin-group mark, which is a property of
  // the entry and separate from the separator action.
  EXPECT_TRUE(menu.actions()[1]->property(kBeginGroupProperty).toBool());
  // trigger runs the connected code before it returns, so the results can be checked at once. The
  // handler refers to local variables and must not be called after the test has ended.
  entry->trigger();
  EXPECT_EQ(handled, std::vector<std::string>{kB.ToString()});
  ASSERT_EQ(TTestTask::Runs.size(), 1u);
  EXPECT_EQ(TTestTask::Runs[0].Task, "TTaskB");
  // The target's record is taken whole: its execution mode, not the task's own.
  EXPECT_EQ(TTestTask::Runs[0].Mode, tcExecuteSilent);
  EXPECT_EQ(TTestTask::Runs[0].Params.get(), filled.get());
  // The recorded run still holds a reference to the parameters; clearing the static list lets go
  // of it within this test.
  TTestTask::Runs.clear();
}

TEST_F(EditorTasksTest, SortingAndFindingTolerateTasksWithoutInformation) {
  // An unknown id is an ordinary answer, false here and null below, so callers need not check for
  // registration first.
  EXPECT_FALSE(ExecuteTask(Registry.get(), kUnregistered, tcExecuteSilent, nullptr));
  EXPECT_EQ(FindTaskPlugin(Registry.get(), kUnregistered), nullptr);
  EXPECT_TRUE(TTestTask::Runs.empty());
  // Tasks without information compare first on both sides; every GUID stays in the list.
  Ref<IGUIDList> list(New<TGUIDList>());
  // Seven entries, three of them the same unregistered id, mixed in between the known tasks so
  // that the sort has to compare both kinds with each other.
  std::vector<Guid> all{kA, kUnregistered, kB, kUnregistered, kC, kD, kUnregistered};
  for (const Guid& g : all) list->Add(g);
  SortTasksByPreference(Registry.get(), list.get());
  std::vector<Guid> sorted;
  for (int32_t i = 0; i < list->GetCount(); ++i) sorted.push_back(list->GetItem(i));
  auto key = [](const Guid& g) { return g.ToString(); };
  // Works on a copy and orders it by text, so two lists are equal if they hold the same ids
  // equally often. The order made by the sort is deliberately left open; what matters is that no
  // entry is lost or doubled.
  auto byText = [&](std::vector<Guid> v) {
    std::sort(v.begin(), v.end(), [&](const Guid& x, const Guid& y) { return key(x) < key(y); });
    return v;
  };
  EXPECT_EQ(byText(sorted), byText(all));

  // Every occurrence is removed, 7 - 3 = 4, which leaves A, B, C and D. An id that is not in the
  // list, like kHidden, is ignored, as the second call shows on its own.
  RemoveTasksByID({kUnregistered, kHidden}, list.get());
  EXPECT_EQ(list->GetCount(), 4);
  RemoveTasksByID({kHidden}, list.get());
  EXPECT_EQ(list->GetCount(), 4);
}

}  // namespace
}  // namespace qb
