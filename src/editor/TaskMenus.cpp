/*
 * Turns the tasks that a target offers into menu entries and runs them when triggered.
 * BuildTaskMenu asks the target's ITaskProvider for task GUIDs, has them grouped and sorted by the
 * task plug-ins' own information, and adds one TTaskAction per remaining task. A triggered action
 * calls its handler and then ExecuteTask, which finds the plug-in by GUID again. Tasks travel as
 * GUIDs throughout, so each step looks the plug-in up in the registry and copes with finding none.
 * Several targets appear as one through TJoinedTaskProviderImplement.
 */
#include "editor/TaskMenus.h"

#include <QMenu>
#include <QWidget>
#include <optional>
#include <utility>

#include "controls/SubImageList.h"
#include "core/Plugins.h"
#include "editor/EditorTasks.h"

namespace qb {

namespace {

// Quick sort with the last element of a range as pivot: elements comparing below or equal to
// it move to the front, the pivot goes to its place, both sides are sorted. Compare needs to be
// no strict weak order (the task comparison is not one).
template <class T, class Compare>
void QuickSort(std::vector<T>& A, int32_t Lo, int32_t Hi, const Compare& Cmp) {
  // The indices i and j stay within Lo..Hi whatever Cmp answers, so an inconsistent comparison
  // affects only the resulting order. An empty or one-element range ends the loop at once.
  while (Lo < Hi) {
    const T pivot = A[static_cast<size_t>(Hi)];
    // i marks where the next element not above the pivot goes. With 3, 1, 2 the pivot is 2: 3
    // stays, 1 is swapped to the front, i becomes 1, and the final swap gives 1, 2, 3.
    int32_t i = Lo;
    for (int32_t j = Lo; j < Hi; ++j)
      if (Cmp(A[static_cast<size_t>(j)], pivot) <= 0) std::swap(A[static_cast<size_t>(i++)], A[static_cast<size_t>(j)]);
    std::swap(A[static_cast<size_t>(i)], A[static_cast<size_t>(Hi)]);
    // The smaller side recursively, the larger one in the loop: the depth stays logarithmic.
    if (i - Lo < Hi - i) {
      // With Lo 0, Hi 9 and the pivot at 2, the left side is smaller, so 0..1 is sorted here and
      // the loop goes on with 3..9.
      QuickSort(A, Lo, i - 1, Cmp);
      Lo = i + 1;
    } else {
      QuickSort(A, i + 1, Hi, Cmp);
      Hi = i - 1;
    }
  }
}

// The task's own menu-item information; none without task or information.
std::optional<TTaskMenuItemInfoV1> OwnInfo(TPlugins* Registry, const Guid& Task) {
  Ref<ITask> task = FindTaskPlugin(Registry, Task);
  TTaskMenuItemInfoV1 info;
  if (!task || !QueryMenuItemInfo(task.get(), GUID_NULL, info)) return std::nullopt;
  return info;
}

}  // namespace

bool QueryMenuItemInfo(IInterface* Object, const Guid& Task, TTaskMenuItemInfoV1& Info) {
  Ref<ITaskInfo> taskInfo = Query<ITaskInfo>(Object);
  if (!taskInfo) return false;
  TTaskInfoMenuItem record;
  // The receiver sees the record only as a TTaskInfoBuffer pointer, so the size has to be filled
  // in before the call.
  record.Size = static_cast<int32_t>(sizeof(TTaskInfoMenuItem));
  if (!taskInfo->QueryTaskInfo(Task, tiMenuItem, &record)) return false;
  // Info is written only on success; after a false answer the caller's record is unchanged.
  Info = record.Item;
  return true;
}

// ---- TPopupTaskMenu

QAction* TPopupTaskMenu::Add(QAction* Item) {
  // QMenu::addAction does not take ownership: the action lives as long as its own parent, which
  // BuildTaskMenu makes the menu itself.
  if (FMenu && Item) FMenu->addAction(Item);
  return Item;
}

int32_t TPopupTaskMenu::Count() {
  if (!FMenu) return 0;
  int32_t n = 0;
  for (QAction* a : FMenu->actions()) n += a->isSeparator() ? 0 : 1;
  return n;
}

// ---- TTaskAction

TTaskAction::TTaskAction(QObject* Owner, TTaskCapability ExecMode, const Guid& Task, TPlugins* Plugins)
    : QAction(Owner), FTask(Task), FExecMode(ExecMode), FPlugins(Plugins) {
  connect(this, &QAction::triggered, this, [this] { Execute(); });
}

bool TTaskAction::Execute() {
  // The handler runs first so that what it leaves in FParameters reaches the task. FParameters is
  // a member, so a later trigger starts with the value left by the previous one.
  if (FOnExecuteTask) FOnExecuteTask(FTask, FExecMode, FParameters);
  return ExecuteTask(FPlugins, FTask, FExecMode, FParameters.get());
}

// ---- TJoinedTaskProviderImplement

TJoinedTaskProviderImplement::TJoinedTaskProviderImplement() : FProviders(NewInterfaceList<IInterface>()) {}

HResult TJoinedTaskProviderImplement::QueryInterface(const Guid& iid, void** out) noexcept {
  // The member list itself answers both list interfaces. BuildTaskMenu depends on this to learn
  // how many targets are joined.
  if (iid == IInterfaceList<IInterface>::IID || iid == IInterfaceList<>::IID) return FProviders->QueryInterface(iid, out);
  return Implements::QueryInterface(iid, out);
}

void TJoinedTaskProviderImplement::AddProvider(ITaskProvider* Provider) {
  // Kept as a plain interface because QueryTaskInfo later asks the same member for ITaskInfo as
  // well.
  if (Provider) FProviders->Add(Ref<IInterface>(Provider));
}

// One member that refuses the task, or is no task provider, makes the answer false. Without
// members the answer is true.
bool TJoinedTaskProviderImplement::SupportsTask(const Guid& Task) {
  for (int32_t i = 0; i < FProviders->GetCount(); ++i) {
    Ref<ITaskProvider> p = Query<ITaskProvider>(FProviders->Get(i));
    if (!p || !p->SupportsTask(Task)) return false;
  }
  return true;
}

Ref<IGUIDList> TJoinedTaskProviderImplement::QueryTasks() {
  Ref<IGUIDList> result(New<TGUIDList>());
  // Here one offering member is enough, unlike in SupportsTask: members offering A, B and B, C
  // give A, B, C, the second B being ignored.
  result->SetDuplicates(dupIgnore);
  for (int32_t i = 0; i < FProviders->GetCount(); ++i) {
    Ref<ITaskProvider> p = Query<ITaskProvider>(FProviders->Get(i));
    Ref<IGUIDList> tasks = p ? p->QueryTasks() : nullptr;
    for (int32_t j = 0; tasks && j < tasks->GetCount(); ++j) result->Add(tasks->GetItem(j));
  }
  return result;
}

bool TJoinedTaskProviderImplement::QueryTaskInfo(const Guid& ATask, TTaskInformation InfoID, TTaskInfoBuffer* Info) {
  for (int32_t i = 0; i < FProviders->GetCount(); ++i) {
    Ref<IInterface> member = FProviders->Get(i);
    Ref<ITaskProvider> p = Query<ITaskProvider>(member);
    Ref<ITaskInfo> info = Query<ITaskInfo>(member);
    // The first suitable member's answer is final, even when it is false; later members are not
    // asked.
    if (p && info && p->SupportsTask(ATask)) return info->QueryTaskInfo(ATask, InfoID, Info);
  }
  return false;
}

// ---- routines

bool CreatePopupTaskMenu(IInterface* ViewManager, Ref<IPopupTaskMenu>& Out) {
  Out = nullptr;
  Ref<ITaskMenuHost> host = Query<ITaskMenuHost>(ViewManager);
  if (!host) return false;
  // The bar manager is the menu's Qt parent and deletes it; the wrapper only points to it.
  auto* menu = new QMenu(host->GetBarManager());
  Out = Ref<IPopupTaskMenu>(New<TPopupTaskMenu>(menu));
  return true;
}

Ref<ITask> FindTaskPlugin(TPlugins* Registry, const Guid& Task) {
  if (!Registry) return nullptr;
  Owned<TPlugins> tasks = Registry->GetPlugins(TTask::StaticClass());
  for (int32_t i = 0; tasks && i < tasks->GetCount(); ++i) {
    auto* task = dynamic_cast<TTask*>(tasks->GetItem(i)->GetPlugin());
    if (task && task->GetID() == Task) return Ref<ITask>(static_cast<ITask*>(task));
  }
  return nullptr;
}

bool ExecuteTask(TPlugins* Registry, const Guid& Task, TTaskCapability ExecMode, IInterface* Parameters) {
  Ref<ITask> task = FindTaskPlugin(Registry, Task);
  return task ? task->Execute(ExecMode, Parameters) : false;
}

void RemoveTasksByID(const std::vector<Guid>& Tasks, IGUIDList* List) {
  if (!List) return;
  // Searches again after each deletion, so repeated entries of the same GUID all go and no index
  // becomes stale.
  for (const Guid& g : Tasks)
    for (int32_t i = List->IndexOf(g); i >= 0; i = List->IndexOf(g)) List->Delete(i);
}

// Tasks a, b, c with group IDs 2, 1, 2 form the lists a, c and b; with SortGroups, b comes first.
// A null Tasks gives an empty result, not a null one.
Ref<IInterfaceList<IGUIDList>> GroupTasks(TPlugins* Registry, IGUIDList* Tasks, bool SortGroups) {
  struct TGroupEntry {
    Ref<IGUIDList> TaskList;
    int32_t GroupID = 0;
  };
  std::vector<TGroupEntry> groups;
  for (int32_t i = 0; Tasks && i < Tasks->GetCount(); ++i) {
    const Guid g = Tasks->GetItem(i);
    std::optional<TTaskMenuItemInfoV1> info = OwnInfo(Registry, g);
    if (!info) continue;
    TGroupEntry* entry = nullptr;
    for (TGroupEntry& e : groups)
      if (e.GroupID == info->GroupID) {
        entry = &e;
        break;
      }
    if (!entry) {
      groups.push_back({Ref<IGUIDList>(New<TGUIDList>()), info->GroupID});
      // The pointer is valid only until the next push_back may move the entries, so it is
      // determined anew for each task.
      entry = &groups.back();
    }
    if (entry->TaskList->IndexOf(g) < 0) entry->TaskList->Add(g);
  }
  if (SortGroups && !groups.empty())
    QuickSort(groups, 0, static_cast<int32_t>(groups.size()) - 1, [](const TGroupEntry& A, const TGroupEntry& B) {
      return A.GroupID < B.GroupID ? -1 : (A.GroupID > B.GroupID ? 1 : 0);
    });
  Ref<IInterfaceList<IGUIDList>> result = NewInterfaceList<IGUIDList>();
  for (TGroupEntry& e : groups) result->Add(e.TaskList);
  return result;
}

void SortTasksByPreference(TPlugins* Registry, IGUIDList* Tasks) {
  if (!Tasks || Tasks->GetCount() < 2) return;
  struct TItem {
    Guid Task;
    std::optional<int32_t> Preference;
  };
  // Preferences are read once before sorting, so comparing does not search the registry. The order
  // is then written back into the caller's list, whose length stays the same.
  std::vector<TItem> items;
  for (int32_t i = 0; i < Tasks->GetCount(); ++i) {
    const Guid g = Tasks->GetItem(i);
    std::optional<TTaskMenuItemInfoV1> info = OwnInfo(Registry, g);
    items.push_back({g, info ? std::optional<int32_t>(info->ItemPreference) : std::nullopt});
  }
  // A task without plug-in or information comes first, on either side of the comparison.
  QuickSort(items, 0, static_cast<int32_t>(items.size()) - 1, [](const TItem& A, const TItem& B) {
    // Such a pair answers -1 in both orders, which std::sort must not be given; QuickSort keeps
    // its bounds regardless.
    if (!A.Preference || !B.Preference) return -1;
    return *A.Preference < *B.Preference ? -1 : (*A.Preference > *B.Preference ? 1 : 0);
  });
  for (int32_t i = 0; i < static_cast<int32_t>(items.size()); ++i) Tasks->SetItem(i, items[static_cast<size_t>(i)].Task);
}

void BuildTaskMenu(TPlugins* Registry, IPopupTaskMenu* Menu, IInterface* Target, const TOnExecuteTask& Handler) {
  QMenu* menu = Menu ? Menu->GetPopupMenu() : nullptr;
  Ref<ITaskProvider> provider = Query<ITaskProvider>(Target);
  if (!menu || !provider) return;
  Ref<IInterfaceList<>> members = Query<IInterfaceList<>>(Target);
  // A target that answers no interface list counts as a single object.
  const int32_t targets = members ? members->GetCount() : 1;
  controls::TSubImageList* images = EditorBarImages();

  Ref<IInterfaceList<IGUIDList>> groups = GroupTasks(Registry, provider->QueryTasks().get(), true);
  for (int32_t g = 0; g < groups->GetCount(); ++g) {
    Ref<IGUIDList> tasks = groups->Get(g);
    SortTasksByPreference(Registry, tasks.get());
    for (int32_t j = 0; j < tasks->GetCount(); ++j) {
      const Guid t = tasks->GetItem(j);
      Ref<ITask> task = FindTaskPlugin(Registry, t);
      if (!task || !task->GetCapabilities().Contains(tcMenuItem)) continue;
      TTaskMenuItemInfoV1 info;
      // The target's information takes precedence and the task's own is the fallback. Grouping and
      // sorting above used only the task's own, so the target can change caption, image or
      // execution mode but not the entry's place.
      if (!QueryMenuItemInfo(Target, t, info) && !QueryMenuItemInfo(task.get(), GUID_NULL, info)) continue;
      if (task->GetCapabilities().Contains(tcSingleTarget) && targets != 1) continue;

      // The menu is the action's parent, so the entries are destroyed together with it.
      auto* action = new TTaskAction(menu, info.ExecutionPreference, t, Registry);
      action->setText(QString::fromStdString(info.Caption));
      action->setStatusTip(QString::fromStdString(info.Description));
      action->setProperty(kImageIndexProperty, info.SmallImageIndex);
      // An index outside the image list leaves the entry without an icon, though the property
      // above still holds it.
      if (images && info.SmallImageIndex >= 0 && info.SmallImageIndex < images->Count())
        action->setIcon(images->Icon(info.SmallImageIndex));
      action->FOnExecuteTask = Handler;
      // A group whose first task was skipped gets no separator.
      if (j == 0) {
        // The first group gets a separator too; QMenu by default does not show one at the very
        // top.
        menu->addSeparator();
        action->setProperty(kBeginGroupProperty, true);
      }
      Menu->Add(action);
    }
  }
}

}  // namespace qb
