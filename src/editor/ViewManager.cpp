/*
 * Keeps the list of open editor views, keyed by GUID, and announces its changes on the manager's
 * own notification broker. AddView finds or creates a view, wraps it in an item, lets a descendant
 * host it and passes it to SuperviseView, which lists it and hooks its caption messages;
 * RemoveView undoes those hooks before it erases the entry. The free functions at the end move a
 * layout between a manager and a stream or registry value: they put a chunked stream over the raw
 * one and call the manager's SaveToStream or LoadFromStream, which bracket the virtual layout body
 * with notifications.
 */
#include "editor/ViewManager.h"

#include <algorithm>

#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "core/PluginInterfaceFactory.h"
#include "core/ScopeGuard.h"
#include "editor/ViewFrame.h"

namespace qb {

namespace {

// Walks a snapshot of the items, so views can be added or removed during a loop without disturbing
// it; the counted references keep the items alive until the enumerator goes.
class TViewEnum : public Implements<TInterfacedObject, IViewItemEnumerator> {
  QB_CLASS(TViewEnum, TInterfacedObject)
 public:
  explicit TViewEnum(std::vector<Ref<IViewItem>> AItems) : FItems(std::move(AItems)) {}
  bool MoveNext() override { return ++FIndex < FItems.size(); }
  Ref<IViewItem> GetCurrent() override { return FIndex < FItems.size() ? FItems[FIndex] : nullptr; }

 private:
  std::vector<Ref<IViewItem>> FItems;
  // Stands before the first item: the largest size_t wraps to 0 on the first MoveNext, and until
  // then GetCurrent fails its range test and returns null.
  std::size_t FIndex = static_cast<std::size_t>(-1);
};

Ref<IMemoryStream> NewMemoryStream() { return Query<IMemoryStream>(New<TMemoryStreamImp>()->AsIInterface()); }

}  // namespace

// ---- TViewItem --------------------------------------------------------------------------------

Ref<IfraView> TViewItem::GetView() { return FView ? FView->GetValue() : nullptr; }

void TViewItem::SetView(IfraView* Value) {
  FView = Value ? Ref<IDataContainer<Ref<IfraView>>>(New<TWeakRefDataContainer<IfraView>>(Value)) : nullptr;
}

// ---- TsvcViewManager --------------------------------------------------------------------------

TsvcViewManager::TsvcViewManager() : FNotificationBroker(NewNotificationBroker()) {}

void TsvcViewManager::BeforeDestruction() {
  // The removals announce the manager as sender: hold it meanwhile.
  ++FRefCount;
  try {
    Clear();
  } catch (...) {
    // Teardown: the manager goes whether or not every view could be removed.
  }
  // Lowered directly rather than through a release, so that getting back to the old count does not
  // start a second destruction.
  --FRefCount;
  inherited::BeforeDestruction();
}

// The broker takes its payload as an interface, so the item travels inside a data container, which
// the local reference keeps alive during the call.
void TsvcViewManager::NotifyItem(const char* Channel, IViewItem* Item) {
  Ref<IInterface> data(New<TDataContainer<Ref<IViewItem>>>(Ref<IViewItem>(Item)));
  FNotificationBroker->Notify(Channel, data.get(), Self());
}

bool TsvcViewManager::DoSaveToStream(IKVFStream* Stream) {
  Stream->SetFormat(LayoutFormat());
  Stream->SetFileFormatVersion(LayoutVersion());
  return true;
}

// The version is not compared, so a layout of any version passes here as long as its format
// matches.
bool TsvcViewManager::DoLoadFromStream(IKVFStream* Stream) { return Stream->GetFormat() == LayoutFormat(); }

// Takes the first registered class whose object is a TfraView and frees the objects that are not.
// With no match View stays null and the result is still true, so AddView goes on to
// PrepareViewItem with an item that has no view.
bool TsvcViewManager::CreateViewForGUID(const Guid& ClassGUID, Ref<IfraView>& View) {
  View = nullptr;
  for (const MetaClass* c : ViewClassesWithGUID(ClassGUID)) {
    TObject* obj = c->Create();
    if (auto* frame = dynamic_cast<TfraView*>(obj)) {
      View = frame->AsIfraView();
      return true;
    }
    obj->Free();
  }
  return true;
}

Ref<IViewItem> TsvcViewManager::AddView(const Guid& ClassGUID) {
  // There is one view per GUID: asking again returns the listed item, with no new frame and no
  // notification.
  if (Ref<IViewItem> found = FindView(ClassGUID)) return found;
  Ref<IfraView> view;
  if (!CreateViewForGUID(ClassGUID, view)) return nullptr;
  Ref<IViewItem> item = CreateViewItem();
  item->SetView(view.get());
  item->SetClassGUID(ClassGUID);
  if (!PrepareViewItem(item.get())) {
    // Refused: a frame no host took is not kept.
    if (TfraView* frame = ViewFrameOf(view.get()); frame && !frame->parent()) delete frame;
    return nullptr;
  }
  // Listed and announced only once PrepareViewItem has accepted it, so listeners do not hear of a
  // refused view.
  SuperviseView(item.get());
  return item;
}

bool TsvcViewManager::SuperviseView(IViewItem* Item) {
  Ref<IfraView> view = Item->GetView();
  Ref<IInterfaceIdent> ident = Query<IInterfaceIdent>(view);
  if (!ident) throw EInvalidCast(LoadResString(SIntfCastError));
  // The key comes from the view itself, not from the item's ClassGUID. This check and the
  // duplicate check come before any change, so a throw from either leaves the list as it was.
  const Guid key = ident->InterfaceIdent();
  if (FindView(key)) throw EListError("Duplicates not allowed");
  FViews.emplace_back(key, Ref<IViewItem>(Item));
  view->GetNotificationBroker()->GetBroker("ViewCaptionChanged")->AddCallback(
      TChangeNotifyCallback(this, &TsvcViewManager::DoViewCaptionChanged), nullptr);
  view->AdviseViewManager(Self());
  // The virtual hook runs before the broadcast, so a descendant has done its own work by the time
  // listeners hear of the view.
  DoViewAdded(Item);
  NotifyItem("ViewManagerAddedView", Item);
  return true;
}

bool TsvcViewManager::RemoveView(const Guid& ClassGUID) {
  // This reference keeps the item alive past the erase, for the last notification and
  // AfterRemoveView.
  Ref<IViewItem> item = FindView(ClassGUID);
  if (!item) return false;
  NotifyItem("ViewManagerDeletingView", item.get());
  // After a refusal listeners have already heard ViewManagerDeletingView, but no
  // ViewManagerDeletedView follows.
  if (!BeforeRemoveView(item.get())) return false;
  // The item holds its view weakly, so the view may be gone already; then there is nothing to
  // detach and only the entry is removed.
  if (Ref<IfraView> view = item->GetView()) {
    view->AdviseViewManager(nullptr);
    if (Ref<INotificationBroker> broker = view->GetNotificationBroker())
      broker->GetBroker("ViewCaptionChanged")->RemoveCallback(
          TChangeNotifyCallback(this, &TsvcViewManager::DoViewCaptionChanged));
  }
  FViews.erase(std::find_if(FViews.begin(), FViews.end(), [&](const auto& e) { return e.first == ClassGUID; }));
  NotifyItem("ViewManagerDeletedView", item.get());
  AfterRemoveView(item.get());
  return true;
}

Ref<IViewItem> TsvcViewManager::FindView(const Guid& ClassGUID) {
  for (const auto& e : FViews)
    if (e.first == ClassGUID) return e.second;
  return nullptr;
}

void TsvcViewManager::Clear() {
  // The keys are copied first because RemoveView erases from FViews, which would invalidate an
  // iterator over it. A view whose removal is refused stays listed.
  std::vector<Guid> keys;
  for (const auto& e : FViews) keys.push_back(e.first);
  for (const Guid& k : keys) RemoveView(k);
}

Ref<IViewItemEnumerator> TsvcViewManager::GetEnumerator() {
  std::vector<Ref<IViewItem>> items;
  for (const auto& e : FViews) items.push_back(e.second);
  return Ref<IViewItemEnumerator>(New<TViewEnum>(std::move(items)));
}

Ref<IViewItem> TsvcViewManager::CreateViewItem() {
  TObject* obj = ViewItemClass().Create();
  Ref<IViewItem> item = Query<IViewItem>(obj->ObjectIdentity());
  if (!item) {
    Ref<IInterface> drop(obj->ObjectIdentity());  // frees a counted object that is no item
    // Without an interface identity there is no reference whose release could free the object, so
    // it is freed directly.
    if (!drop) obj->Free();
  }
  return item;
}

bool TsvcViewManager::SaveToStream(IKVFStream* Stream) {
  FNotificationBroker->Notify("ViewManagerSavingLayout", nullptr, Self());
  // Armed only after the opening message went out, so a throw from that message sends no closing
  // one.
  auto saved = Finally([&] { FNotificationBroker->Notify("ViewManagerSavedLayout", nullptr, Self()); });
  return DoSaveToStream(Stream);
}

bool TsvcViewManager::LoadFromStream(IKVFStream* Stream) {
  FNotificationBroker->Notify("ViewManagerLoadingLayout", nullptr, Self());
  auto loaded = Finally([&] { FNotificationBroker->Notify("ViewManagerLoadedLayout", nullptr, Self()); });
  return DoLoadFromStream(Stream);
}

// ---- layout storage ---------------------------------------------------------------------------

bool SaveViewManagerToStream(IInterface* Manager, IStream* Memory) {
  Ref<IKVFStreamable> streamable = Query<IKVFStreamable>(Manager);
  if (!streamable) return false;
  Ref<IKVFStream> kvf = CreateInterfaceOf<IKVFStream>();
  kvf->SetBaseStream(Memory, ssStreamCreate);
  // A false result is kept instead of returned at once, because the stream still has to be closed.
  const bool result = streamable->SaveToStream(kvf.get());
  // Finishing writes the header; its failures propagate.
  if (auto* stream = dynamic_cast<TKVFStream*>(kvf.get())) stream->Close();
  return result;
}

bool SaveViewManagerToRegistry(IInterface* Manager, platform::HKEY RootKey, const std::string& KeyPath,
                               const std::string& ValueName) {
  try {
    platform::TRegistry registry;
    registry.SetRootKey(RootKey);
    if (!registry.OpenKey(KeyPath, true)) return false;
    // The layout is built in memory and stored with one write at the end, so a save that fails
    // before it leaves the old value in place.
    Ref<IMemoryStream> memory = NewMemoryStream();
    if (!SaveViewManagerToStream(Manager, memory.get())) return false;
    registry.WriteBinaryData(ValueName, memory->GetMemory(), static_cast<int32_t>(memory->GetSize()));
    return true;
  } catch (...) {
    LogSwallowedException("SaveViewManagerToRegistry: the view layout is not saved");
    return false;
  }
}

bool LoadViewManagerFromStream(IInterface* Manager, IStream* Stream) {
  try {
    Ref<IKVFStreamable> streamable = Query<IKVFStreamable>(Manager);
    if (!streamable) return false;
    Ref<IKVFStream> kvf = CreateInterfaceOf<IKVFStream>();
    kvf->SetBaseStream(Stream, ssStreamOpenRead);
    return streamable->LoadFromStream(kvf.get());
  } catch (...) {
    LogSwallowedException("LoadViewManagerFromStream: the view layout is not restored");
    return false;
  }
}

bool LoadViewManagerFromRegistry(IInterface* Manager, platform::HKEY RootKey, const std::string& KeyPath,
                                 const std::string& ValueName) {
  try {
    platform::TRegistry registry;
    registry.SetRootKey(RootKey);
    if (!registry.OpenKeyReadOnly(KeyPath)) return false;
    if (!registry.ValueExists(ValueName)) return false;
    const std::vector<uint8_t> data = registry.ReadBinaryData(ValueName);
    Ref<IMemoryStream> memory = NewMemoryStream();
    if (!data.empty()) memory->WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    // Writing left the position behind the data; loading has to start at the header.
    memory->SetPosition(0);
    // This call logs and swallows its own exceptions, so the handler below sees only those from
    // the registry and the memory stream.
    return LoadViewManagerFromStream(Manager, memory.get());
  } catch (...) {
    LogSwallowedException("LoadViewManagerFromRegistry: the view layout is not restored");
    return false;
  }
}

Ref<IsvcViewManager> GetMainViewManager() {
  Ref<IMainApplication> app = GetMainApplication();
  return app ? FindService<IsvcViewManager>(app.get()) : nullptr;
}

}  // namespace qb
