/*
 * Keeps a list of plug-in classes, each entry making its shared instance when first asked, and a
 * second, simpler list that pairs objects with module handles. Registering a class tests for its
 * name, builds an entry and appends it; lookups scan from the front, so the earliest matching
 * entry wins. Filtered lists hold the same entry pointers as their source and must not be used
 * after those entries are freed. Units make and free the process-wide registry and register the
 * object service.
 */
#include "core/Plugins.h"

#include <algorithm>

#include "core/ScopeGuard.h"

namespace qb {

namespace {
QB_RESOURCESTRING(SListIndexError, "List index out of bounds (%d)")
QB_RESOURCESTRING(SInvalidCast, "Invalid class typecast")

[[noreturn]] void ListIndexError(int32_t Index) { throw EListError(ResFmt(SListIndexError, Index)); }

// The class library's case-insensitive text comparison: only A to Z are folded.
int CompareText(const std::string& a, const std::string& b) noexcept {
  // The shared length is compared first, and a shorter text sorts before a longer one that starts
  // with it: "Tab" against "TABLE" matches for three characters, then 3 < 5 gives -1.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

const MetaClass& CheckPluginClass(const MetaClass& cls) {
  if (!cls.InheritsFrom(TPlugin::StaticClass())) throw EInvalidCast(LoadResString(SInvalidCast));
  return cls;
}
}  // namespace

// ---- TPluginListItem ----------------------------------------------------------------------

TPluginListItem::TPluginListItem(const MetaClass& APluginClass, bool RegisterClass)
    : FPluginClass(&CheckPluginClass(APluginClass)) {
  if (RegisterClass) {
    ClassRegistry::RegisterClass(*FPluginClass);
    FRegisteredClass = true;
  }
}

// Goes through the class constructor, so the instance's class is checked too. FPlugin is set last:
// if that constructor raises, the instance still belongs to the caller.
TPluginListItem::TPluginListItem(TPlugin* APlugin, bool RegisterClass)
    : TPluginListItem(APlugin->ClassType(), RegisterClass) {
  FPlugin = APlugin;
}

// The instance goes before its class leaves the class registry. Nothing may escape from FreePlugin
// here, since an exception leaving a destructor ends the program.
TPluginListItem::~TPluginListItem() {
  try {
    FreePlugin();
  } catch (...) {
    // The instance refused to go (still referenced); it is left alive.
  }
  if (FRegisteredClass && FPluginClass) ClassRegistry::UnRegisterClass(*FPluginClass);
}

TPlugin* TPluginListItem::GetPlugin() {
  std::lock_guard lock(FLock);
  // After RemovePlugin there is no class left, so the result is null. The lock is held while the
  // constructor runs, which makes a second thread wait and receive the same instance.
  if (!FPlugin && FPluginClass) {
    TObject* made = FPluginClass->Create();
    FPlugin = dynamic_cast<TPlugin*>(made);
  }
  return FPlugin;
}

void TPluginListItem::FreePlugin() {
  std::lock_guard lock(FLock);
  if (TPlugin* p = FPlugin) {
    p->Free();  // raises (and keeps the instance) when it refuses destruction
    FPlugin = nullptr;
  }
}

// Leaves the destructor nothing to free or unregister; this is how a registry that does not own
// its plug-ins lets go of them.
void TPluginListItem::RemovePlugin() {
  std::lock_guard lock(FLock);
  FPluginClass = nullptr;
  FPlugin = nullptr;
  FRegisteredClass = false;
}

bool TPluginListItem::PluginCreated() {
  std::lock_guard lock(FLock);
  return FPlugin != nullptr;
}

// ---- TPlugins -----------------------------------------------------------------------------

TPlugins::~TPlugins() {
  // The entries are moved out so that they are freed without holding the lock. RemovePlugin has to
  // come before Free, because freeing an entry that still knows its instance destroys that
  // instance as well.
  std::vector<TPluginListItem*> items;
  {
    std::lock_guard lock(FLock);
    items.swap(List);
  }
  if (!FOwnsPlugins)
    for (TPluginListItem* item : items) item->RemovePlugin();
  if (FListOwnsItems)
    for (TPluginListItem* item : items) item->Free();
}

void TPlugins::Append(TPluginListItem* item) {
  std::lock_guard lock(FLock);
  auto freeItem = OnFailure([&] { item->Free(); });
  List.push_back(item);
  freeItem.Dismiss();
}

void TPlugins::RegisterPlugin(const MetaClass& PluginClass) {
  // Held across test and append so that two threads cannot both add the class. PluginExists and
  // Append lock again, which works because FLock is recursive.
  std::lock_guard lock(FLock);
  if (PluginExists(PluginClass)) return;
  Append(New<TPluginListItem>(PluginClass, false));
}

void TPlugins::RegisterPluginAndClass(const MetaClass& PluginClass) {
  std::lock_guard lock(FLock);
  if (PluginExists(PluginClass)) return;
  Append(New<TPluginListItem>(PluginClass, true));
}

void TPlugins::RegisterPluginInstance(TPlugin* Plugin) {
  if (!Plugin) return;
  Append(New<TPluginListItem>(Plugin, false));
}

void TPlugins::UnregisterPlugin(const MetaClass& PluginClass) {
  std::vector<TPluginListItem*> gone;
  {
    std::lock_guard lock(FLock);
    // Runs backwards because erase shifts only what lies behind: with matches at 1 and 3, entry 3
    // goes first and index 1 stays valid.
    for (std::size_t i = List.size(); i-- > 0;) {
      if (List[i]->FPluginClass == &PluginClass) {
        gone.push_back(List[i]);
        List.erase(List.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  // Freed outside the lock: an instance's destructor may use the registry.
  if (FListOwnsItems)
    for (TPluginListItem* item : gone) item->Free();
}

// Compares names, whereas UnregisterPlugin and GetPlugin compare the class object itself; a
// different class with a registered name therefore counts as present.
bool TPlugins::PluginExists(const MetaClass& PluginClass) { return FindPluginByName(PluginClass.ClassName()) != nullptr; }

TPluginListItem* TPlugins::FindPluginByName(std::string_view Classname) {
  std::lock_guard lock(FLock);
  for (TPluginListItem* item : List)
    if (item->FPluginClass && item->FPluginClass->ClassNameIs(Classname)) return item;
  return nullptr;
}

const MetaClass* TPlugins::FindClass(std::string_view Classname) {
  TPluginListItem* item = FindPluginByName(Classname);
  return item ? item->FPluginClass : nullptr;
}

TPlugin* TPlugins::GetPlugin(const MetaClass& PluginClass) {
  TPluginListItem* found = nullptr;
  {
    std::lock_guard lock(FLock);
    for (TPluginListItem* item : List)
      if (item->FPluginClass == &PluginClass) {
        found = item;
        break;
      }
  }
  return found ? found->GetPlugin() : nullptr;
}

Owned<TPlugins> TPlugins::Filter(const MetaClass& PluginsClass, const std::function<bool(const MetaClass&)>& match) {
  Owned<TPlugins> result;
  std::lock_guard lock(FLock);
  for (TPluginListItem* item : List) {
    if (!item->FPluginClass || !match(*item->FPluginClass)) continue;
    // Made at the first match only, so without a match the result is null and PluginsClass is not
    // even checked.
    if (!result) {
      if (!PluginsClass.InheritsFrom(TPlugins::StaticClass()))
        throw EInvalidCast(LoadResString(SInvalidCast));
      result.Reset(static_cast<TPlugins*>(PluginsClass.Create()));
      // Set before anything is pushed: should a push raise, the half-filled list is destroyed
      // without freeing entries that belong to this registry.
      result->FListOwnsItems = false;
    }
    result->List.push_back(item);
  }
  return result;
}

Owned<TPlugins> TPlugins::GetPluginsWithSpecialPluginsClass(const MetaClass& PluginClass, const MetaClass& PluginsClass,
                                                            bool /*CheckAcceptance*/) {
  return Filter(PluginsClass, [&](const MetaClass& c) { return c.InheritsFrom(PluginClass); });
}

Owned<TPlugins> TPlugins::GetPlugins(const MetaClass& PluginClass) {
  return GetPluginsWithSpecialPluginsClass(PluginClass, TPlugins::StaticClass(), false);
}

Owned<TPlugins> TPlugins::GetPlugins(const MetaClass& PluginClass, const Guid& SupportsInterface) {
  return Filter(TPlugins::StaticClass(), [&](const MetaClass& c) {
    return c.InheritsFrom(PluginClass) && c.ImplementsInterface(SupportsInterface);
  });
}

Owned<TPlugins> TPlugins::GetPlugins(const Guid& PluginClassIntf) {
  return Filter(TPlugins::StaticClass(), [&](const MetaClass& c) { return c.ImplementsInterface(PluginClassIntf); });
}

int32_t TPlugins::GetCount() {
  std::lock_guard lock(FLock);
  return static_cast<int32_t>(List.size());
}

TPluginListItem* TPlugins::GetItem(int32_t Index) {
  std::lock_guard lock(FLock);
  if (Index < 0 || Index >= static_cast<int32_t>(List.size())) ListIndexError(Index);
  return List[static_cast<std::size_t>(Index)];
}

bool TPlugins::AcceptPlugin(const MetaClass&) { return true; }

void TPlugins::Sort() {
  Sort([](TPluginListItem* a, TPluginListItem* b) {
    return CompareText(a->FPluginClass ? a->FPluginClass->Caption() : std::string(),
                       b->FPluginClass ? b->FPluginClass->Caption() : std::string());
  });
}

void TPlugins::Sort(const TPluginListCompare& Compare) {
  std::lock_guard lock(FLock);
  // Compare answers negative, zero or positive; std::sort needs a consistent strict order and may
  // reorder entries that compare equal.
  std::sort(List.begin(), List.end(), [&](TPluginListItem* a, TPluginListItem* b) { return Compare(a, b) < 0; });
}

// ---- the process-wide registry ------------------------------------------------------------

namespace {
std::mutex gPluginsLock;
TPlugins* gPlugins = nullptr;
}  // namespace

TPlugins* Plugins() {
  std::lock_guard lock(gPluginsLock);
  return gPlugins;
}

Unit PluginsUnit{"Plugins",
                 [] {
                   Owned<TPlugins> made = NewOwned<TPlugins>();
                   std::lock_guard lock(gPluginsLock);
                   if (!gPlugins) gPlugins = made.Release();
                 },
                 [] {
                   // Declared before the lock and thus destroyed after it is released: a plug-in
                   // destructor that calls Plugins() then gets null, where it would otherwise
                   // deadlock on the non-recursive mutex.
                   Owned<TPlugins> gone;
                   std::lock_guard lock(gPluginsLock);
                   gone.Reset(std::exchange(gPlugins, nullptr));
                 }};

// ---- THandleObjectList --------------------------------------------------------------------

THandleObjectList::TObjectRecord& THandleObjectList::At(int32_t Index) {
  // The caller must hold FLock, a plain mutex, so locking it again here would deadlock. The
  // reference is good only until the list changes.
  if (Index < 0 || Index >= static_cast<int32_t>(List.size())) ListIndexError(Index);
  return List[static_cast<std::size_t>(Index)];
}

void THandleObjectList::AddObject(TObject* Obj, TModuleHandle Handle) {
  std::lock_guard lock(FLock);
  List.push_back({Obj, Handle});
}

void THandleObjectList::Delete(int32_t Index) {
  std::lock_guard lock(FLock);
  // Called only for its range check, since erase does not check the position.
  At(Index);
  List.erase(List.begin() + Index);
}

void THandleObjectList::Remove(TObject* Obj) {
  std::lock_guard lock(FLock);
  auto it = std::find_if(List.begin(), List.end(), [&](const TObjectRecord& r) { return r.Obj == Obj; });
  if (it != List.end()) List.erase(it);
}

int32_t THandleObjectList::IndexOf(TObject* Obj) {
  std::lock_guard lock(FLock);
  for (std::size_t i = 0; i < List.size(); ++i)
    if (List[i].Obj == Obj) return static_cast<int32_t>(i);
  return -1;
}

int32_t THandleObjectList::Count() {
  std::lock_guard lock(FLock);
  return static_cast<int32_t>(List.size());
}

TObject* THandleObjectList::GetObject(int32_t Index, TModuleHandle Handle) {
  std::lock_guard lock(FLock);
  const TObjectRecord& r = At(Index);
  // For a pair stored with handle 5, asking with 0 or 5 gives the object and asking with 7 gives
  // null.
  return Handle == 0 || Handle == r.Handle ? r.Obj : nullptr;
}

void THandleObjectList::SetObject(int32_t Index, TObject* Obj, TModuleHandle Handle) {
  std::lock_guard lock(FLock);
  At(Index) = {Obj, Handle};
}

// ---- the object-plug-ins service ----------------------------------------------------------

void RegisterObjectPlugins() {
  // Both tests run again when the call comes from the queue, so a service registered in the
  // meantime is not replaced.
  if (!InterfaceFactoryAssigned() || IsInterfaceRegistered(IObjectPlugins::IID)) return;
  GetInterfaceFactory()->RegisterSingleton(IObjectPlugins::IID, New<TObjectPlugins>()->AsIInterface(), HInstance());
}

Unit ObjectPluginsUnit{"ObjectPlugins",
                       [] {
                         if (InterfaceFactoryAssigned()) RegisterObjectPlugins();
                         else GetAfterInitialization()->AddProcedure(&RegisterObjectPlugins);
                       },
                       nullptr};

}  // namespace qb
