/*
 * Keeps counted references to property objects and writes or reads their states as a count block
 * followed by one block for each property, led by its GUID. Loading goes the other way through
 * GetProperty, which finds the reader of a block by that GUID, so the list has to be filled before
 * it is loaded. The global list is made under a lock by GetGlobalPropertyList and let go by the
 * finaliser of PropertyListUnit.
 */
#include "catalog/PropertyList.h"

#include <mutex>

#include "core/Logging.h"
#include "core/Units.h"

namespace qb {

namespace {
Guid PropertyGUID(IProperty* Prop) {
  Ref<IItemGUID> id = Query<IItemGUID>(Prop);
  return id ? id->GetGUID() : Guid{};
}
}  // namespace

// The pointer leads into List's own storage, so it is good only until an item is added or removed.
// Of several entries for one object the first is found.
TPropertyList::TPropertyItem* TPropertyList::FindItem(IProperty* Prop) {
  for (TPropertyItem& item : List)
    if (SameInterfaceObject(item.Prop.get(), Prop)) return &item;
  return nullptr;
}

void TPropertyList::AddProperty(IProperty* Prop) { List.push_back({Ref<IProperty>(Prop), {}}); }

void TPropertyList::RemoveProperty(IProperty* Prop) {
  for (auto it = List.begin(); it != List.end(); ++it) {
    if (SameInterfaceObject(it->Prop.get(), Prop)) {
      List.erase(it);
      return;
    }
  }
}

void TPropertyList::SetCategory(IProperty* Prop, const std::string& Category) {
  if (TPropertyItem* item = FindItem(Prop)) item->Category = Category;
}

std::string TPropertyList::GetCategory(IProperty* Prop) {
  TPropertyItem* item = FindItem(Prop);
  return item ? item->Category : std::string();
}

Ref<IProperty> TPropertyList::GetProperty(const Guid& G) {
  for (TPropertyItem& item : List)
    if (item.Prop && PropertyGUID(item.Prop.get()) == G) return item.Prop;
  return nullptr;
}

Ref<IInterface> TPropertyList::Clone() {
  Ref<TPropertyList> copy(static_cast<TPropertyList*>(ClassType().Create()));
  for (TPropertyItem& item : List) copy->AddProperty(item.Prop ? item.Prop->Clone().get() : nullptr);
  return Ref<IInterface>(static_cast<IPropertyList*>(copy.get()));
}

bool TPropertyList::SaveToStream(IKVFStream* Stream) {
  try {
    Stream->BeginSubChunk(0);
    Stream->WriteInteger(PropertyCount());
    Stream->EndSubChunk();
    for (TPropertyItem& item : List) {
      Stream->BeginSubChunk(0);
      WriteGUID(Stream, PropertyGUID(item.Prop.get()));
      if (!item.Prop->SaveToStream(Stream)) return false;
      Stream->EndSubChunk();
    }
    return true;
  } catch (...) {
    LogSwallowedException("TPropertyList.SaveToStream: the properties are not saved");
    return false;
  }
}

bool TPropertyList::LoadFromStream(IKVFStream* Stream) {
  try {
    Stream->BeginReadSubChunk();
    const int32_t count = Stream->ReadInteger();
    Stream->SkipSubChunk();
    for (int32_t i = 0; i < count; ++i) {
      Stream->BeginReadSubChunk();
      Guid g;
      ReadGUID(Stream, g);
      // Blocks are placed by GUID, not by position: with A and B in the list, blocks stored as B,
      // A still reach the right properties. What was read before a failure stays changed.
      Ref<IProperty> prop = GetProperty(g);
      // A block of a property the list does not hold cannot be placed: the load ends there.
      if (!prop) return false;
      if (!prop->LoadFromStream(Stream)) return false;
      Stream->SkipSubChunk();
    }
    return true;
  } catch (...) {
    LogSwallowedException("TPropertyList.LoadFromStream: the properties are not restored");
    return false;
  }
}

namespace {
std::mutex gGlobalLock;
Ref<IPropertyList> gGlobalList;
}  // namespace

Ref<IPropertyList> GetGlobalPropertyList() {
  std::lock_guard<std::mutex> lock(gGlobalLock);
  if (!gGlobalList) gGlobalList = Ref<IPropertyList>(New<TPropertyList>());
  return gGlobalList;
}

Unit PropertyListUnit{"PropertyListUnit", [] {},
                      [] {
                        // The reference is taken out under the lock and released after the unlock,
                        // when old goes out of scope: a destructor asking for the global list
                        // while the lock was held would block on the non-recursive mutex.
                        Ref<IPropertyList> old;
                        {
                          std::lock_guard<std::mutex> lock(gGlobalLock);
                          old = std::move(gGlobalList);
                        }
                      }};

}  // namespace qb
