#pragma once
// A thread-safe cache of named items with an optional bound on their total size and an expiry
// per item. Expired items are purged on access, at most once per purge interval; when the items
// are larger in total than the bound, those that expire soonest are evicted first, items that
// never expire last, and items without a size (or of size 0) never.
//
// Every walk and change of the item list runs under the list's recursive lock. A change outside
// an update bracket runs the purge check and the size check on the changing thread while it
// still holds the lock.
//
// Ticks are 64-bit monotonic milliseconds (GetTickCount64), so nothing wraps.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/CountedObjects.h"
#include "streams/services/Lockable.h"

namespace qb {

enum TValidToType : uint8_t {
  vttAlways = 0,       // never expires
  vttTime = 1,         // expires at ValidTo
  vttTimeRefresh = 2,  // expires at ValidTo, which each use pushes forward
};

// When an item expires.
class TCacheItemValidInfo : public TObject {
  QB_CLASS(TCacheItemValidInfo, TObject)
 public:
  // Always valid.
  TCacheItemValidInfo() = default;
  // Valid for ValidDuration ms from now; with Refresh each use grants that duration again.
  TCacheItemValidInfo(uint32_t AValidDuration, bool Refresh);
  // Explicit values.
  TCacheItemValidInfo(TValidToType AValidType, uint64_t AValidTo, uint32_t AValidDuration)
      : ValidType(AValidType), ValidDuration(AValidDuration), ValidTo(AValidTo) {}

  // The tick now.
  virtual uint64_t CurrentTick() const;

  TValidToType ValidType = vttAlways;
  uint32_t ValidDuration = 0;  // ms granted by each use (refresh kind)
  uint64_t ValidTo = 0;        // tick until which the item is valid
};

class TBaseCacheItem;

struct IBaseCacheItem : IInterface {
  QB_INTERFACE(IBaseCacheItem, IInterface, "{B13DCF95-B994-40BC-9897-7FB382B6C80B}")
  virtual TBaseCacheItem* GetItem() = 0;
};

// One item. Its validity is read and changed under the cache's lock.
class TBaseCacheItem : public Implements<TInterfacedObject, IBaseCacheItem> {
  QB_CLASS(TBaseCacheItem, TInterfacedObject)
 public:
  TBaseCacheItem();

  TBaseCacheItem* GetItem() override { return this; }
  // Bytes the item occupies; -1 when it gives no size.
  virtual int64_t GetSize() { return -1; }
  virtual bool IsValid();
  virtual bool HasValidInfo() { return static_cast<bool>(FValidInfo); }
  // Refresh kind only: the item stays valid for its duration from now (never shortened).
  virtual void UpdateValidTo();

  int64_t Size() { return GetSize(); }
  uint64_t CreationTime() const noexcept { return FCreationTime; }
  // Made always-valid on first read.
  TCacheItemValidInfo* ValidInfo();
  // Takes ownership; frees the previous one.
  void SetValidInfo(TCacheItemValidInfo* Value);

  std::string Name;  // the key, compared exactly

 private:
  uint64_t FCreationTime;
  Owned<TCacheItemValidInfo> FValidInfo;
};

// The items as counted references, with an update bracket: inside it a change only notes that
// something changed, and the outermost EndUpdate reports it once.
class TBaseCacheInternalList : public TObject {
  QB_CLASS(TBaseCacheInternalList, TObject)
 public:
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  TBaseCacheItem* Items(int32_t Index) const { return FItems[static_cast<std::size_t>(Index)]->GetItem(); }
  const Ref<IBaseCacheItem>& ItemRef(int32_t Index) const { return FItems[static_cast<std::size_t>(Index)]; }
  void Add(Ref<IBaseCacheItem> Item);
  void Delete(int32_t Index);
  void Clear();
  // Stable: items of the same rank keep their order.
  void Sort(const std::function<bool(TBaseCacheItem*, TBaseCacheItem*)>& Less);

  void BeginUpdate() noexcept { ++FUpdateCount; }
  void EndUpdate();

  // Called for every change outside a bracket and once when a bracket that saw changes closes.
  std::function<void()> OnChange;

 private:
  void Notify();

  std::vector<Ref<IBaseCacheItem>> FItems;
  int32_t FUpdateCount = 0;
  bool FChanged = false;
};

// The item list behind its recursive lock; owns the list.
class TBaseCacheItemList : public TLockableObject<TBaseCacheInternalList> {
  QB_CLASS(TBaseCacheItemList, TLockableObject<TBaseCacheInternalList>)
 public:
  TBaseCacheItemList();
  // Puts the items in eviction order: soonest expiry first, never-expiring items last.
  void Sort();
};

// Eviction order: true when A is evicted before B.
bool CacheItemEvictedBefore(TBaseCacheItem* A, TBaseCacheItem* B);

// Control of a cache's bounds.
struct ICacheControl : IInterface {
  QB_INTERFACE(ICacheControl, IInterface, "{280B8579-CB9E-4483-8403-7243B89C5649}")
  virtual int64_t GetMaxSize() = 0;
  // Sets the bound (0: none), then evicts down to it.
  virtual void SetMaxSize(int64_t Value) = 0;
  virtual bool GetAllowItemsGreaterThanMaxSize() = 0;
  virtual void SetAllowItemsGreaterThanMaxSize(bool Value) = 0;
  virtual uint32_t GetFreeInterval() = 0;
  virtual void SetFreeInterval(uint32_t Value) = 0;
  virtual bool HasCacheItem(const std::string& Name) = 0;
  // Purges expired items when the purge interval has passed since the last purge.
  virtual void FreeInvalidItems() = 0;
  // Purges expired items now.
  virtual void ForceFreeInvalidItems() = 0;
  // Evicts items while the total size is above the bound.
  virtual void CheckSize() = 0;
  // The total size of the items that give one.
  virtual int64_t CacheSize() = 0;
  virtual void Clear() = 0;
};

class TBaseCache : public Implements<TCreateableObject, ICacheControl> {
  QB_CLASS(TBaseCache, TCreateableObject)
 public:
  TBaseCache();
  ~TBaseCache() override;

  int64_t GetMaxSize() override { return FMaxSize.load(); }
  void SetMaxSize(int64_t Value) override;
  // Kept and reported; the cache does not read it.
  bool GetAllowItemsGreaterThanMaxSize() override { return FAllowItemsGreaterThanMaxSize.load(); }
  void SetAllowItemsGreaterThanMaxSize(bool Value) override { FAllowItemsGreaterThanMaxSize = Value; }
  uint32_t GetFreeInterval() override { return FFreeInterval.load(); }
  void SetFreeInterval(uint32_t Value) override { FFreeInterval = Value; }
  bool HasCacheItem(const std::string& Name) override;
  void FreeInvalidItems() override;
  void ForceFreeInvalidItems() override;
  void CheckSize() override;
  int64_t CacheSize() override;
  void Clear() override;

  // The first item of that name in list order, or null.
  virtual Ref<IBaseCacheItem> CacheItem(const std::string& Name);
  virtual void SortItems();
  virtual void MarkUnsorted();
  // The list's change event: the order is lost, then the purge check and the size check run.
  virtual void Changed();

  // Appends an item (a change).
  void AddCacheItem(Ref<IBaseCacheItem> Item);
  TBaseCacheItemList& CacheItems() noexcept { return *FCacheItems; }
  int32_t Count();

 private:
  std::atomic<int64_t> FMaxSize{0};
  std::atomic<bool> FAllowItemsGreaterThanMaxSize{true};
  std::atomic<uint32_t> FFreeInterval{10000};
  Owned<TBaseCacheItemList> FCacheItems;
  // Guarded by the list's lock.
  bool Sorted = true;
  uint64_t LastFreeInvalidItems;
};

}  // namespace qb
