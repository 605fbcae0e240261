/*
 * Keeps the attributes that task classes declare in one locked table, answers the default task
 * queries from it, and turns plug-in menu items into tasks. The TTaskMeta constructor fills the
 * table through SetTaskAttributes, and TTask reads it back by the object's run-time class. Plug-in
 * tasks bypass the table: they carry their own GUID, and the unit's hook offers them to the
 * slideshow objects. Their glyphs go into the image list reached from the main application through
 * its view manager.
 */
#include "editor/EditorTasks.h"

#include <QPointer>
#include <QWidget>
#include <map>
#include <mutex>

#include "controls/SubImageList.h"
#include "core/Plugins.h"
#include "document/SlideShow.h"
#include "editor/EditorIntf.h"
#include "editor/TaskMenus.h"
#include "streams/plugins/EditorServices.h"

namespace qb {

namespace {

// Neither pointer is owned. TTaskMeta passes the addresses of function-local statics of the task
// class, or null for an attribute the class does not declare itself.
struct TClassAttributes {
  const TTaskIDAttribute* ID = nullptr;
  const TTaskCapabilitiesAttribute* Caps = nullptr;
};
std::mutex gAttributesLock;
// A function-local static, because meta-classes may register while other statics are still being
// initialised; a plain global map might not be constructed by then.
std::map<const MetaClass*, TClassAttributes>& AttributeTable() {
  static std::map<const MetaClass*, TClassAttributes> table;
  return table;
}

// QPointer turns null when the widget is destroyed, so a task run late gets no parent instead of a
// dangling one.
QPointer<QWidget>& MainWindow() {
  static QPointer<QWidget> window;
  return window;
}

}  // namespace

// Runs inside the TTaskMeta constructor, so only the address of Class is used, as the key. A
// second call for the same class replaces both attributes.
void SetTaskAttributes(const MetaClass& Class, const TTaskIDAttribute* ID, const TTaskCapabilitiesAttribute* Caps) {
  std::lock_guard lock(gAttributesLock);
  AttributeTable()[&Class] = TClassAttributes{ID, Caps};
}

const TTaskIDAttribute* TaskIDAttributeOf(const MetaClass& Class) {
  std::lock_guard lock(gAttributesLock);
  auto it = AttributeTable().find(&Class);
  return it == AttributeTable().end() ? nullptr : it->second.ID;
}

const TTaskCapabilitiesAttribute* TaskCapabilitiesAttributeOf(const MetaClass& Class) {
  std::lock_guard lock(gAttributesLock);
  auto it = AttributeTable().find(&Class);
  return it == AttributeTable().end() ? nullptr : it->second.Caps;
}

// ---- TTask

Guid TTask::GetID() {
  // ClassType is virtual, so this base method looks up the most derived class.
  const TTaskIDAttribute* a = TaskIDAttributeOf(ClassType());
  return a ? a->ID() : GUID_NULL;
}

TTaskCapabilities TTask::GetCapabilities() {
  const TTaskCapabilitiesAttribute* a = TaskCapabilitiesAttributeOf(ClassType());
  return a ? a->Capabilities() : TTaskCapabilities{};
}

bool TTask::Execute(TTaskCapability, IInterface*) { return true; }

Ref<IGUIDList> TTask::QuerySubTasks() { return Ref<IGUIDList>(New<TGUIDList>()); }

bool TTask::QueryTaskInfo(const Guid&, TTaskInformation, TTaskInfoBuffer*) { return false; }

// ---- TSlideShowTask

Ref<IInterfaceList<IInterface>> TSlideShowTask::GetTargets(IInterface* Params) {
  if (!Params) return nullptr;
  // The order of the tests decides: something that is both an object and a list counts as a single
  // object.
  if (Ref<ISlideShowObject> o = Query<ISlideShowObject>(Params)) {
    Ref<IInterfaceList<IInterface>> list = NewInterfaceList<IInterface>();
    list->Add(Ref<IInterface>(Params));
    return list;
  }
  // The caller gets the list itself, not a copy, so changing the result changes the list passed
  // in.
  if (Ref<IInterfaceList<IInterface>> list = Query<IInterfaceList<IInterface>>(Params)) return list;
  if (Ref<IItemSelection> selection = Query<IItemSelection>(Params)) return selection->GetSelectedItems();
  return nullptr;
}

// ---- TPluginTask

TPluginTask::TPluginTask(IMenuItem* MenuItem, const Guid& TaskID) : FMenuItem(MenuItem), FTaskID(TaskID) {}

TPluginTask::TPluginTask(IMenuItem* MenuItem) : FMenuItem(MenuItem), FTaskID(CreateGUID()) {}

bool TPluginTask::Execute(TTaskCapability, IInterface*) {
  // Without a main window the menu item runs with handle 0, as in the overload without parameters.
  QWidget* main = TaskMainWindow();
  if (FMenuItem) FMenuItem->Execute(main ? static_cast<TWindowHandle>(main->winId()) : 0);
  return true;
}

void TPluginTask::Execute() {
  if (FMenuItem) FMenuItem->Execute(0);
}

bool TPluginTask::QueryTaskInfo(const Guid& ATask, TTaskInformation InfoID, TTaskInfoBuffer* Info) {
  if (InfoID != tiMenuItem) return TSlideShowTask::QueryTaskInfo(ATask, InfoID, Info);
  // Size must be filled in by the caller; it is what justifies the cast to TTaskInfoMenuItem
  // below. Each failing test comes before the first write, so false leaves the buffer untouched.
  if (!Info || Info->Size < static_cast<int32_t>(sizeof(TTaskInfoMenuItem)) || !FMenuItem) return false;
  controls::TSubImageList* images = EditorBarImages();
  if (!images) return false;
  TTaskMenuItemInfoV1& item = static_cast<TTaskInfoMenuItem*>(Info)->Item;
  const QString name = QString::fromStdString(FTaskID.ToString());
  int index = images->IndexOf(name);
  if (index == -1) {
    // The glyph enters the base list under the task's name before the sub-list is asked for that
    // same name. Later queries find the index and skip this.
    if (const Ref<IImageList>& shared = images->BaseImageList())
      if (Ref<IBitmap32> glyph = FMenuItem->Glyph()) shared->AddImage(glyph, name.toStdString());
    index = images->AddImage(name);
  }
  item.SmallImageIndex = index;
  item.LargeImageIndex = -1;
  item.Caption = FMenuItem->Caption();
  item.Description = FMenuItem->Hint();
  item.GroupID = 6;
  item.GroupPreference = 1000;
  item.ItemPreference = 0;
  item.ExecutionPreference = tcExecuteDialog;
  return true;
}

void AddDefaultEditPluginTasks(IGUIDList* List, bool Include) {
  if (!List || !Include) return;
  Owned<TPlugins> tasks = Plugins()->GetPlugins(TPluginTask::StaticClass());
  // A null result ends the loop at once. Tasks built by the default constructor have no menu item
  // and are passed over.
  for (int32_t i = 0; tasks && i < tasks->GetCount(); ++i) {
    auto* task = dynamic_cast<TPluginTask*>(tasks->GetItem(i)->GetPlugin());
    if (task && task->MenuItem() && task->MenuItem()->MenuAnchorName() == kObjectAfterDefaultEditAnchor)
      List->Add(task->GetID());
  }
}

controls::TSubImageList* EditorBarImages() {
  // Nothing is cached: each call walks from the application to the current host.
  Ref<IMainApplication> app = GetMainApplication();
  if (!app) return nullptr;
  Ref<IsvcViewManager> manager = FindService<IsvcViewManager>(app.get());
  Ref<ITaskMenuHost> host = Query<ITaskMenuHost>(manager);
  return host ? host->GetBarImages() : nullptr;
}

void SetTaskMainWindow(QWidget* Window) { MainWindow() = Window; }
QWidget* TaskMainWindow() { return MainWindow().data(); }

// The hook passes just a list, so the lambda fixes Include to true.
Unit EditorTasksUnit{"EditorTasks",
                     [] { SetAddDefaultEditPluginTasksHook([](IGUIDList* List) { AddDefaultEditPluginTasks(List, true); }); },
                     [] { SetAddDefaultEditPluginTasksHook(nullptr); }};

}  // namespace qb
