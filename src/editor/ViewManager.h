#pragma once
// The view manager: the editor service that owns the open views, one item per view class GUID,
// announces every change on its own broker, and writes and reads the arrangement of its views
// (the layout) as a chunked stream. Hosting and the layout body belong to descendants (the
// docking view manager).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/NotificationBroker.h"
#include "editor/EditorIntf.h"
#include "editor/EditorServiceRegistration.h"
#include "platform/Registry.h"
#include "streams/chunked/KVFStream.h"
#include "streams/chunked/Streams.h"

namespace qb {

// One view of a manager: the view, held weakly (the item never keeps it alive), and its class
// GUID.
class TViewItem : public Implements<TInterfacedObject, IKVFStreamable, IViewItem> {
  QB_CLASS(TViewItem, TInterfacedObject)
 public:
  TViewItem() = default;

  Ref<IfraView> GetView() override;
  void SetView(IfraView* Value) override;
  Guid GetClassGUID() override { return FClassGUID; }
  void SetClassGUID(const Guid& Value) override { FClassGUID = Value; }
  void Show() override {}
  bool LoadFromStream(IKVFStream*) override { return true; }
  bool SaveToStream(IKVFStream*) override { return true; }

 private:
  Ref<IDataContainer<Ref<IfraView>>> FView;
  Guid FClassGUID = GUID_NULL;
};

class TsvcViewManager : public Implements<TsvcAbstractModel<IMainApplication>, IKVFStreamable, IsvcViewManager> {
  QB_CLASS(TsvcViewManager, TsvcAbstractModel<IMainApplication>)
 public:
  TsvcViewManager();
  // Removes every view while the manager can still announce it.
  void BeforeDestruction() override;

  // ---- virtual operations
  // The class CreateViewItem makes (TViewItem).
  virtual const MetaClass& ViewItemClass() { return TViewItem::StaticClass(); }
  virtual bool LoadViewItem(IKVFStream*) { return false; }
  virtual bool SaveViewItem(IKVFStream*, IViewItem*) { return false; }
  // Stamps the stream with LayoutFormat and LayoutVersion.
  virtual bool DoSaveToStream(IKVFStream* Stream);
  // True exactly when the stream's format is LayoutFormat.
  virtual bool DoLoadFromStream(IKVFStream* Stream);
  virtual void DoViewAdded(IViewItem*) {}
  // Subscribed to every supervised view's "ViewCaptionChanged".
  virtual void DoViewCaptionChanged(IChangeNotification*) {}
  // Creates a view of a registered view class carrying ClassGUID (nil when none does); true in
  // every case.
  virtual bool CreateViewForGUID(const Guid& ClassGUID, Ref<IfraView>& View);
  // Gives a new item its host; false refuses the view.
  virtual bool PrepareViewItem(IViewItem*) { return false; }
  // False keeps the item.
  virtual bool BeforeRemoveView(IViewItem*) { return true; }
  virtual bool AfterRemoveView(IViewItem*) { return true; }
  virtual int32_t LayoutFormat() = 0;
  virtual int32_t LayoutVersion() = 0;

  // ---- IsvcViewManager
  Ref<IViewItem> AddView(const Guid& ClassGUID) override;
  bool SuperviseView(IViewItem* Item) override;
  bool RemoveView(const Guid& ClassGUID) override;
  int32_t ViewCount() override { return static_cast<int32_t>(FViews.size()); }
  Ref<IViewItem> FindView(const Guid& ClassGUID) override;
  void Clear() override;
  Ref<INotificationBroker> GetNotificationBroker() override { return FNotificationBroker; }
  Ref<IViewItemEnumerator> GetEnumerator() override;
  Ref<IViewItem> CreateViewItem() override;

  // ---- IKVFStreamable: the layout, between "...SavingLayout"/"...SavedLayout" and
  // "...LoadingLayout"/"...LoadedLayout" (the closing message also when the body raises)
  bool SaveToStream(IKVFStream* Stream) override;
  bool LoadFromStream(IKVFStream* Stream) override;

 protected:
  IInterface* Self() { return AsIInterface(); }
  void NotifyItem(const char* Channel, IViewItem* Item);

 private:
  // In insertion order.
  std::vector<std::pair<Guid, Ref<IViewItem>>> FViews;
  Ref<INotificationBroker> FNotificationBroker;
};

// Writes the manager's layout into Memory (a chunked stream with its header); false when the
// manager cannot be streamed. Exceptions pass to the caller.
bool SaveViewManagerToStream(IInterface* Manager, IStream* Memory);
// Stores the layout as one binary value (the key is created when missing); false on any error.
bool SaveViewManagerToRegistry(IInterface* Manager, platform::HKEY RootKey, const std::string& KeyPath,
                               const std::string& ValueName);
// Reads a layout (header checked); false on any error.
bool LoadViewManagerFromStream(IInterface* Manager, IStream* Stream);
// False when the key or value is missing, or on any error.
bool LoadViewManagerFromRegistry(IInterface* Manager, platform::HKEY RootKey, const std::string& KeyPath,
                                 const std::string& ValueName);
// The view manager registered for the current main application; nil when none.
Ref<IsvcViewManager> GetMainViewManager();

}  // namespace qb
