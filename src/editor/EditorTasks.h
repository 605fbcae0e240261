#pragma once
// Editor tasks: named actions on slideshow objects (a double-click action, an entry of the
// objects' context menu, a plug-in module's command). A task is a registered plug-in class
// identified by its task GUID; objects name the task GUIDs they support (ITaskProvider) and the
// task menus ask each task for its caption, picture and place.
//
// A task class declares its GUID and capabilities beside QB_CLASS:
//   QB_TASK_ID(TMyTask, "{...}")  QB_TASK_CAPABILITIES(TMyTask, tcMenuItem, tcSingleTarget)
// The declarations belong to that class only: a descendant without its own has none.
#include <string>
#include <type_traits>

#include "core/Plugin.h"
#include "document/ParallelSlideShowObject.h"
#include "streams/plugins/MenuItemIntf.h"
#include "streams/plugins/TaskInt.h"

class QWidget;

namespace qb {

namespace controls {
class TSubImageList;
}

#define QB_TASK_ID(Self, guidText)                                              \
 public:                                                                        \
  using TaskIDOwner_ = Self;                                                    \
  static const ::qb::TTaskIDAttribute& TaskIDAttribute_() {                     \
    static const ::qb::TTaskIDAttribute attribute(guidText);                    \
    return attribute;                                                           \
  }                                                                             \
                                                                                \
 private:

#define QB_TASK_CAPABILITIES(Self, ...)                                                        \
 public:                                                                                       \
  using TaskCapabilitiesOwner_ = Self;                                                         \
  static const ::qb::TTaskCapabilitiesAttribute& TaskCapabilitiesAttribute_() {                \
    static const ::qb::TTaskCapabilitiesAttribute attribute(::qb::TTaskCapabilities{__VA_ARGS__}); \
    return attribute;                                                                          \
  }                                                                                            \
                                                                                               \
 private:

// The attributes declared on a class (not inherited); nil when it has none.
const TTaskIDAttribute* TaskIDAttributeOf(const MetaClass& Class);
const TTaskCapabilitiesAttribute* TaskCapabilitiesAttributeOf(const MetaClass& Class);
void SetTaskAttributes(const MetaClass& Class, const TTaskIDAttribute* ID, const TTaskCapabilitiesAttribute* Caps);

// The meta-class of task classes: enters the class's own attributes into the table.
template <class T>
class TTaskMeta : public TypedMeta<T> {
 public:
  TTaskMeta(const char* Name, const MetaClass* Parent) : TypedMeta<T>(Name, Parent) {
    const TTaskIDAttribute* id = nullptr;
    const TTaskCapabilitiesAttribute* caps = nullptr;
    if constexpr (requires { typename T::TaskIDOwner_; }) {
      if constexpr (std::is_same_v<typename T::TaskIDOwner_, T>) id = &T::TaskIDAttribute_();
    }
    if constexpr (requires { typename T::TaskCapabilitiesOwner_; }) {
      if constexpr (std::is_same_v<typename T::TaskCapabilitiesOwner_, T>) caps = &T::TaskCapabilitiesAttribute_();
    }
    SetTaskAttributes(*this, id, caps);
  }
};

struct IGUIDList;

class TTask : public Implements<TInterfacedPlugin, ITaskInfo, ITask> {
  QB_CLASS(TTask, TInterfacedPlugin)
 public:
  template <class T>
  using MetaOf = TTaskMeta<T>;

  TTask() = default;
  // ---- ITask
  // The GUID of the class's own task-ID attribute; GUID_NULL without one.
  Guid GetID() override;
  // The class's own capabilities attribute; empty without one.
  TTaskCapabilities GetCapabilities() override;
  // True without doing anything.
  bool Execute(TTaskCapability ExecutionMode, IInterface* Params) override;
  std::string GetDescription() override { return {}; }
  std::string GetCaption() override { return {}; }
  // A new empty list.
  Ref<IGUIDList> QuerySubTasks() override;
  // ---- ITaskInfo: false.
  bool QueryTaskInfo(const Guid& ATask, TTaskInformation InfoID, TTaskInfoBuffer* Info) override;

  static bool ClassImplements(const Guid& iid) noexcept {
    return iid == ITask::IID || iid == ITaskInfo::IID || TInterfacedPlugin::ClassImplements(iid);
  }
};

class TSlideShowTask : public TTask {
  QB_CLASS(TSlideShowTask, TTask)
 public:
  TSlideShowTask() = default;
  // The objects a task acts on: an object as a list of it, a list itself, a selection's selected
  // items; nil for anything else.
  virtual Ref<IInterfaceList<IInterface>> GetTargets(IInterface* Params);
};

// The task of a plug-in module's menu item.
class TPluginTask : public TSlideShowTask {
  QB_CLASS(TPluginTask, TSlideShowTask)
 public:
  TPluginTask() = default;
  TPluginTask(IMenuItem* MenuItem, const Guid& TaskID);
  // A fresh GUID for the task.
  explicit TPluginTask(IMenuItem* MenuItem);

  Guid GetID() override { return FTaskID; }
  std::string GetCaption() override { return {}; }
  std::string GetDescription() override { return {}; }
  const Ref<IMenuItem>& MenuItem() const { return FMenuItem; }
  // Runs the menu item with the main window as parent; true.
  bool Execute(TTaskCapability ExecutionMode, IInterface* Params) override;
  // Runs the menu item without parent window.
  void Execute();
  // tiMenuItem: caption and hint of the menu item, group 6, group preference 1000, item
  // preference 0, execution tcExecuteDialog, its glyph in the bar images under the braced task
  // GUID (added once). False for a buffer too small or without the editor's bar images.
  bool QueryTaskInfo(const Guid& ATask, TTaskInformation InfoID, TTaskInfoBuffer* Info) override;

 private:
  Ref<IMenuItem> FMenuItem;
  Guid FTaskID;
};

// The anchor of the plug-in commands offered with an object's editing tasks.
inline constexpr const char* kObjectAfterDefaultEditAnchor = "ObjectAfterDefaultEditAnchor";

// Adds the task GUID of every registered plug-in task (registry order) whose menu item names the
// anchor "ObjectAfterDefaultEditAnchor"; nothing when Include is false.
void AddDefaultEditPluginTasks(IGUIDList* List, bool Include);

// The editor's bar images (the docking view manager's), where plug-in tasks put their glyphs;
// nil without one. The docking host answers ITaskMenuHost for it (task menus).
controls::TSubImageList* EditorBarImages();
// The main window the tasks run their dialogs over; nil before there is one.
void SetTaskMainWindow(QWidget* Window);
QWidget* TaskMainWindow();

// Installs AddDefaultEditPluginTasks as the slideshow objects' plug-in task source; the
// finalisation removes it.
extern Unit EditorTasksUnit;

}  // namespace qb
