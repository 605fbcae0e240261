#pragma once
// Task menus: the context menu of the editor tasks that one or several selected objects offer.
// The selected objects' task providers are joined into one, the offered tasks are grouped by
// the group each task reports, groups and tasks inside them are sorted, and each task becomes a
// menu entry whose action runs it. A task marked for a single target is left out when several
// objects are selected.
#include <QAction>
#include <cstdint>
#include <vector>

#include "core/InterfaceLists.h"
#include "core/StringLists.h"
#include "document/ParallelSlideShowObject.h"
#include "streams/plugins/TaskInt.h"

class QMenu;
class QWidget;

namespace qb {

class TPlugins;
namespace controls {
class TSubImageList;
}

// What the task menus need of the editor's docking view manager: the widget that owns the
// menus (its bar manager) and the bar images. The docking view manager answers it.
struct ITaskMenuHost : IInterface {
  QB_INTERFACE(ITaskMenuHost, IInterface, "{3C0F6B7E-2A14-4B55-9E0B-6D8E41C7A2F9}")
  virtual QWidget* GetBarManager() = 0;
  virtual controls::TSubImageList* GetBarImages() = 0;
};

struct IPopupTaskMenu : IInterface {
  QB_INTERFACE(IPopupTaskMenu, IInterface, "{C7F13DF1-B2BE-47BA-95AA-35777A402E12}")
  virtual QMenu* GetPopupMenu() = 0;
  // Appends an entry for Item and answers it.
  virtual QAction* Add(QAction* Item) = 0;
};

struct ITaskMenu : IInterface {
  QB_INTERFACE(ITaskMenu, IInterface, "{74C0D8B8-2353-40D4-8433-7B5C036C0D3C}")
  // Does nothing.
  virtual void Add(const Guid& Task) = 0;
  // The number of entries (separators not counted).
  virtual int32_t Count() = 0;
};

struct IJoinedTaskProvider : IInterface {
  QB_INTERFACE(IJoinedTaskProvider, IInterface, "{E9D99AB5-35CC-4CFA-9073-6D00550F9C70}")
  virtual void AddProvider(ITaskProvider* Provider) = 0;
};

// The property of an entry that begins a group (a separator stands before it).
inline constexpr const char* kBeginGroupProperty = "BeginGroup";
// The property holding an entry's image index in the bar images.
inline constexpr const char* kImageIndexProperty = "ImageIndex";

class TPopupTaskMenu : public Implements<TInterfacedObject, IPopupTaskMenu, ITaskMenu> {
  QB_CLASS(TPopupTaskMenu, TInterfacedObject)
 public:
  // Menu is not owned: its creator frees it.
  explicit TPopupTaskMenu(QMenu* Menu = nullptr) : FMenu(Menu) {}
  QMenu* GetPopupMenu() override { return FMenu; }
  QAction* Add(QAction* Item) override;
  void Add(const Guid&) override {}
  int32_t Count() override;

 private:
  QMenu* FMenu;
};

// An entry's action: runs the handler (which may fill in the parameters), then the task.
class TTaskAction : public QAction {
 public:
  TTaskAction(QObject* Owner, TTaskCapability ExecMode, const Guid& Task, TPlugins* Plugins);
  bool Execute();
  const Guid& Task() const { return FTask; }
  TTaskCapability ExecMode() const { return FExecMode; }

  TOnExecuteTask FOnExecuteTask;

 private:
  Guid FTask;
  TTaskCapability FExecMode;
  Ref<IInterface> FParameters;
  TPlugins* FPlugins;  // not owned
};

// The task providers of several objects as one: tasks are their union (first occurrence kept),
// a task is supported when every member supports it. Answers the plain interface list with its
// members.
class TJoinedTaskProviderImplement
    : public Implements<TInterfacedObject, ITaskInfo, IJoinedTaskProvider, ITaskProvider> {
  QB_CLASS(TJoinedTaskProviderImplement, TInterfacedObject)
 public:
  TJoinedTaskProviderImplement();
  HResult QueryInterface(const Guid& iid, void** out) noexcept override;
  void AddProvider(ITaskProvider* Provider) override;
  bool SupportsTask(const Guid& Task) override;
  Ref<IGUIDList> QueryTasks() override;
  // Asks the first member that supports the task and answers ITaskInfo.
  bool QueryTaskInfo(const Guid& ATask, TTaskInformation InfoID, TTaskInfoBuffer* Info) override;

 private:
  Ref<IInterfaceList<IInterface>> FProviders;
};

// A popup menu owned by the view manager's bar manager, wrapped; false when ViewManager is no
// docking view manager (ITaskMenuHost).
bool CreatePopupTaskMenu(IInterface* ViewManager, Ref<IPopupTaskMenu>& Out);
// Fills Menu with the tasks of Target (see the file comment); Handler runs before each task.
void BuildTaskMenu(TPlugins* Registry, IPopupTaskMenu* Menu, IInterface* Target, const TOnExecuteTask& Handler);
// The task lists of the groups (by the tasks' own GroupID), in order of first appearance or,
// with SortGroups, by GroupID ascending. Tasks without plug-in or information are dropped.
Ref<IInterfaceList<IGUIDList>> GroupTasks(TPlugins* Registry, IGUIDList* Tasks, bool SortGroups);
// Sorts by the tasks' own ItemPreference, lower first (not stable).
void SortTasksByPreference(TPlugins* Registry, IGUIDList* Tasks);
// The first registered task plug-in whose ID is Task; nil when none.
Ref<ITask> FindTaskPlugin(TPlugins* Registry, const Guid& Task);
// Runs that task's Execute; false when no task has the GUID.
bool ExecuteTask(TPlugins* Registry, const Guid& Task, TTaskCapability ExecMode, IInterface* Parameters);
void RemoveTasksByID(const std::vector<Guid>& Tasks, IGUIDList* List);

// The menu-item information of Object for Task (a record of the right size); false when it has
// none. The task's own information: Object = the task plug-in, Task = GUID_NULL.
bool QueryMenuItemInfo(IInterface* Object, const Guid& Task, TTaskMenuItemInfoV1& Info);

}  // namespace qb
