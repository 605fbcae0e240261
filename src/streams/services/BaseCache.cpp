/*
 * Keeps named items with a validity and a size, and drops them when they expire or when the total
 * exceeds a limit. A change to the item list calls Changed, through OnChange, which marks the
 * order stale, purges expired items if the interval has passed, and then enforces the size. The
 * cache methods hold the list's lock while they work and call each other while holding it, so that
 * lock has to be re-entrant. Removals in bulk run inside an update bracket, which joins their
 * reports into one.
 */
#include "streams/services/BaseCache.h"

#include <algorithm>

#include "core/Clock.h"
#include "core/ScopeGuard.h"
#include "streams/services/detail/LockHold.h"

namespace qb {

namespace {
using ItemsHold = detail::LockHold<TBaseCacheInternalList>;
}  // namespace

// ---- validity ---------------------------------------------------------------------------------

TCacheItemValidInfo::TCacheItemValidInfo(uint32_t AValidDuration, bool Refresh)
    : ValidType(Refresh ? vttTimeRefresh : vttTime),
      ValidDuration(Refresh ? AValidDuration : 0),
      ValidTo(GetTickCount64() + AValidDuration) {}

uint64_t TCacheItemValidInfo::CurrentTick() const { return GetTickCount64(); }

// ---- items ------------------------------------------------------------------------------------

TBaseCacheItem::TBaseCacheItem() : FCreationTime(GetTickCount64()) {}

TCacheItemValidInfo* TBaseCacheItem::ValidInfo() {
  // Created on first request, so callers such as IsValid can use the result without a nil test.
  if (!FValidInfo) FValidInfo.Reset(New<TCacheItemValidInfo>());
  return FValidInfo.get();
}

void TBaseCacheItem::SetValidInfo(TCacheItemValidInfo* Value) {
  if (Value != FValidInfo.get()) FValidInfo.Reset(Value);
}

bool TBaseCacheItem::IsValid() {
  const TCacheItemValidInfo* info = ValidInfo();
  switch (info->ValidType) {
    case vttTime:
    case vttTimeRefresh:
      // The last tick still counts: with ValidTo 5000 the item is valid at 5000 and expired at
      // 5001.
      return info->CurrentTick() <= info->ValidTo;
    default:
      return true;
  }
}

void TBaseCacheItem::UpdateValidTo() {
  TCacheItemValidInfo* info = ValidInfo();
  if (info->ValidType != vttTimeRefresh) return;
  // An access can only extend the life. With a duration of 5000 and ValidTo 10000, an access at
  // 4000 changes nothing, and one at 7000 moves it to 12000.
  info->ValidTo = std::max(info->ValidTo, info->CurrentTick() + info->ValidDuration);
}

// Orders by expiry, earliest first, with the always valid items last. Testing A first makes two
// always valid items equal, which the sort needs for a consistent order.
bool CacheItemEvictedBefore(TBaseCacheItem* A, TBaseCacheItem* B) {
  const TCacheItemValidInfo* a = A->ValidInfo();
  const TCacheItemValidInfo* b = B->ValidInfo();
  if (a->ValidType == vttAlways) return false;
  if (b->ValidType == vttAlways) return true;
  return a->ValidTo < b->ValidTo;
}

// ---- the item list ----------------------------------------------------------------------------

void TBaseCacheInternalList::Add(Ref<IBaseCacheItem> Item) {
  FItems.push_back(std::move(Item));
  Notify();
}

void TBaseCacheInternalList::Delete(int32_t Index) {
  // The reference is released after the list is consistent again: the item's destructor may
  // run arbitrary code.
  Ref<IBaseCacheItem> item = std::move(FItems[static_cast<std::size_t>(Index)]);
  FItems.erase(FItems.begin() + Index);
  Notify();
}

void TBaseCacheInternalList::Clear() {
  if (FItems.empty()) return;
  std::vector<Ref<IBaseCacheItem>> items;
  // The old items are released when the function ends, after the list is empty and the change is
  // reported.
  items.swap(FItems);
  Notify();
}

void TBaseCacheInternalList::Sort(const std::function<bool(TBaseCacheItem*, TBaseCacheItem*)>& Less) {
  // Items with equal expiry keep their order. No change is reported: Changed would run CheckSize,
  // which would sort again for as long as the cache is over its limit.
  std::stable_sort(FItems.begin(), FItems.end(), [&](const Ref<IBaseCacheItem>& a, const Ref<IBaseCacheItem>& b) {
    return Less(a->GetItem(), b->GetItem());
  });
}

void TBaseCacheInternalList::EndUpdate() {
  if (FUpdateCount > 0 && --FUpdateCount == 0 && FChanged) {
    // Reset before the callback, because the handler may open and close brackets of its own, and
    // those must not report this change again.
    FChanged = false;
    if (OnChange) OnChange();
  }
}

void TBaseCacheInternalList::Notify() {
  if (FUpdateCount > 0) {
    FChanged = true;
  } else if (OnChange) {
    OnChange();
  }
}

TBaseCacheItemList::TBaseCacheItemList()
    : TLockableObject<TBaseCacheInternalList>(New<TBaseCacheInternalList>(), true) {}

void TBaseCacheItemList::Sort() {
  ItemsHold items(*this);
  items->Sort(&CacheItemEvictedBefore);
}

// ---- the cache --------------------------------------------------------------------------------

namespace {
// Runs Work inside an update bracket of the list; the bracket closes also when Work raises.
template <class F>
void InUpdateBracket(TBaseCacheInternalList& List, F Work) {
  List.BeginUpdate();
  auto endUpdate = Finally([&] { List.EndUpdate(); });
  Work();
}
}  // namespace

TBaseCache::TBaseCache() : FCacheItems(New<TBaseCacheItemList>()), LastFreeInvalidItems(GetTickCount64()) {
  FCacheItems->LockedElement()->OnChange = [this] { Changed(); };
}

TBaseCache::~TBaseCache() {
  ItemsHold items(*FCacheItems);
  // The handler holds a plain pointer to this cache, so it is removed before the members go and a
  // late list change cannot call into a destroyed object.
  items->OnChange = nullptr;
}

void TBaseCache::SetMaxSize(int64_t Value) {
  FMaxSize = Value;
  CheckSize();
}

void TBaseCache::AddCacheItem(Ref<IBaseCacheItem> Item) {
  ItemsHold items(*FCacheItems);
  // The report runs the purge and the size check before this returns, so the new item itself may
  // already be evicted.
  items->Add(std::move(Item));
}

int32_t TBaseCache::Count() {
  ItemsHold items(*FCacheItems);
  return items->Count();
}

// Returns the first item of that name without checking its validity, so an expired item is found
// until a purge removes it.
Ref<IBaseCacheItem> TBaseCache::CacheItem(const std::string& Name) {
  ItemsHold items(*FCacheItems);
  for (int32_t i = 0; i < items->Count(); ++i)
    if (items->Items(i)->Name == Name) return items->ItemRef(i);
  return nullptr;
}

bool TBaseCache::HasCacheItem(const std::string& Name) { return static_cast<bool>(CacheItem(Name)); }

void TBaseCache::SortItems() {
  ItemsHold items(*FCacheItems);
  if (Sorted) return;
  items->Sort(&CacheItemEvictedBefore);
  Sorted = true;
}

void TBaseCache::MarkUnsorted() {
  ItemsHold items(*FCacheItems);
  Sorted = false;
}

void TBaseCache::Changed() {
  // Must come before CheckSize, which would otherwise evict in an order that ignores the change.
  MarkUnsorted();
  FreeInvalidItems();
  CheckSize();
}

void TBaseCache::FreeInvalidItems() {
  bool due;
  {
    ItemsHold items(*FCacheItems);
    due = GetTickCount64() - LastFreeInvalidItems >= FFreeInterval.load();
  }
  if (due) ForceFreeInvalidItems();
}

void TBaseCache::ForceFreeInvalidItems() {
  ItemsHold items(*FCacheItems);
  // Noted before the bracket closes, so that the change it reports does not purge again.
  LastFreeInvalidItems = GetTickCount64();
  InUpdateBracket(*items, [&] {
    // Runs backwards so that a deletion does not shift the items still to be visited.
    for (int32_t i = items->Count() - 1; i >= 0; --i)
      if (!items->Items(i)->IsValid()) items->Delete(i);
  });
}

int64_t TBaseCache::CacheSize() {
  ItemsHold items(*FCacheItems);
  int64_t size = 0;
  for (int32_t i = 0; i < items->Count(); ++i) {
    const int64_t s = items->Items(i)->GetSize();
    // A size of -1 does not count towards the total.
    if (s != -1) size += s;
  }
  return size;
}

void TBaseCache::CheckSize() {
  const int64_t maxSize = FMaxSize.load();
  // A limit of 0 means unlimited.
  if (maxSize == 0) return;
  ItemsHold items(*FCacheItems);
  int64_t size = CacheSize();
  if (size <= maxSize) return;
  SortItems();
  // Evicts from the earliest expiry until the total fits: with a limit of 100 and sizes 60, 0, 50
  // and 30, removing the 60 leaves 80 and the loop stops. Closing the bracket runs CheckSize again
  // through Changed; this ends because a further round needs another deletion.
  InUpdateBracket(*items, [&] {
    int32_t i = 0;
    while (i < items->Count() && size > maxSize) {
      const int64_t s = items->Items(i)->GetSize();
      if (s <= 0) {
        ++i;  // items without a size never go
      } else {
        // The index stays, since the next item moves into this place. The size was read beforehand
        // because the item may be gone after this call.
        items->Delete(i);
        size -= s;
      }
    }
  });
}

void TBaseCache::Clear() {
  ItemsHold items(*FCacheItems);
  items->Clear();
}

}  // namespace qb
