#pragma once
// Counted generic lists of interface references: IList<T>, IInterfaceList<T> and the class
// library's plain view IInterfaceList<> (items as IInterface); the family TInterfacedList<T> ->
// TListImp<T> -> TInterfaceList<T>; and the non-generic counted pointer list TInterfacedList<>
// with TInterfacedListEx, the base of lists of plain records.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "core/CountedObjects.h"
#include "core/SmallBlockPool.h"

namespace qb {

QB_RESOURCESTRING(SArgumentOutOfRange, "Argument out of range")

QB_RESOURCESTRING(SInvalidListItem, "Interface not supported")
QB_RESOURCESTRING(SListIndexError, "List index out of bounds (%d)")
QB_RESOURCESTRING(SListCapacityError, "List capacity out of bounds (%d)")

[[noreturn]] void RaiseArgumentOutOfRange();
// EInvalidCast: an item offered to a typed list does not answer the list's item type.
[[noreturn]] void RaiseInvalidListItem();
// EListError "List index out of bounds (n)": the index error of the class library's lists.
[[noreturn]] void RaiseListIndexError(int32_t Index);

template <class T>
struct IListEnumerator : IInterface {
  QB_INTERFACE(IListEnumerator, IInterface, "{9C6A9B11-4E0B-4B5E-8E3A-0F8C1C2B7A51}")
  virtual bool MoveNext() = 0;
  virtual Ref<T> GetCurrent() = 0;
};

namespace detail {
// The interface GUID of a list of T: the base GUID mixed with T's IID, so that a list asked for
// a list of another item type answers "no interface". Lists of IInterface keep the base GUID.
constexpr Guid MixGuid(Guid base, const Guid& item) {
  if (item == IInterface::IID) return base;
  base.D1 ^= item.D1;
  base.D2 ^= item.D2;
  base.D3 ^= item.D3;
  for (int i = 0; i < 8; ++i) base.D4[i] ^= item.D4[i];
  return base;
}
}  // namespace detail

template <class T>
struct IList : IInterface {
  using Parent = IInterface;
  static constexpr Guid IID = detail::MixGuid("{31E7D47E-3BF9-46DB-AD84-632A6DFD6B5A}"_guid, T::IID);
  virtual Ref<T> Get(int32_t Index) = 0;
  virtual int32_t GetCount() = 0;
  virtual void Put(int32_t Index, const Ref<T>& Item) = 0;
  virtual void Clear() = 0;
  virtual void Delete(int32_t Index) = 0;
  virtual void Exchange(int32_t Index1, int32_t Index2) = 0;
  virtual Ref<T> First() = 0;
  virtual int32_t IndexOf(T* Item) = 0;
  virtual int32_t Add(const Ref<T>& Item) = 0;
  virtual void Insert(int32_t Index, const Ref<T>& Item) = 0;
  virtual void Move(int32_t FromIndex, int32_t ToIndex) = 0;
  virtual Ref<T> Last() = 0;
  virtual int32_t Remove(T* Item) = 0;
  virtual bool Exists(T* Item) = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual Ref<IListEnumerator<T>> GetEnumerator() = 0;

  int32_t IndexOf(const Ref<T>& Item) { return IndexOf(Item.get()); }
  int32_t Remove(const Ref<T>& Item) { return Remove(Item.get()); }
  bool Exists(const Ref<T>& Item) { return Exists(Item.get()); }
};

// The comparer a list uses for IndexOf, Remove, Exists and sorting.
template <class T>
struct IComparer : IInterface {
  using Parent = IInterface;
  static constexpr Guid IID = detail::MixGuid("{6E0B5F3A-2C41-4D8E-9A17-3B5C8E2F4D60}"_guid, T::IID);
  // <0 when Left orders before Right, 0 when they are equal, >0 otherwise.
  virtual int32_t Compare(T* Left, T* Right) = 0;
};

template <class T = void>
struct IInterfaceList : IList<T> {
  using Parent = IList<T>;
  static constexpr Guid IID = detail::MixGuid("{0E63672D-99F3-44C8-9C9C-8EB30DA58ACF}"_guid, T::IID);
};

// The class library's plain list of interfaces.
template <>
struct IInterfaceList<void> : IInterface {
  QB_INTERFACE(IInterfaceList, IInterface, "{285DEA8A-B865-11D1-AAA7-00C04FB17A72}")
  virtual Ref<IInterface> Get(int32_t Index) = 0;
  virtual int32_t GetCapacity() = 0;
  virtual int32_t GetCount() = 0;
  virtual void Put(int32_t Index, IInterface* Item) = 0;
  virtual void SetCapacity(int32_t NewCapacity) = 0;
  virtual void SetCount(int32_t NewCount) = 0;
  virtual void Clear() = 0;
  virtual void Delete(int32_t Index) = 0;
  virtual void Exchange(int32_t Index1, int32_t Index2) = 0;
  virtual Ref<IInterface> First() = 0;
  virtual int32_t IndexOf(IInterface* Item) = 0;
  virtual int32_t Add(IInterface* Item) = 0;
  virtual void Insert(int32_t Index, IInterface* Item) = 0;
  virtual Ref<IInterface> Last() = 0;
  virtual int32_t Remove(IInterface* Item) = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

enum class TCollectionNotification { cnAdded, cnRemoved, cnExtracted };

// Base generic list with reference counting (no object mode: freed by its last reference).
template <class T = void>
class TInterfacedList : public TInterfaceImp {
 public:
  template <class U>
  using MetaOf = TypedMeta<U>;
  static const MetaClass& StaticClass() {
    static const TypedMeta<TInterfacedList> meta("TInterfacedList<T>", &TInterfaceImp::StaticClass());
    return meta;
  }
  const MetaClass& ClassType() const override { return StaticClass(); }

  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  const Ref<T>& Item(int32_t Index) const {
    Check(Index);
    return FItems[static_cast<std::size_t>(Index)];
  }
  // A copy of the items (for iteration that may change the list).
  std::vector<Ref<T>> Snapshot() const { return FItems; }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

  // Sorts with a comparer returning <0, 0, >0; stable.
  void Sort(const std::function<int(const Ref<T>&, const Ref<T>&)>& cmp) {
    std::stable_sort(FItems.begin(), FItems.end(),
                     [&](const Ref<T>& a, const Ref<T>& b) { return cmp(a, b) < 0; });
  }

 protected:
  void Check(int32_t Index) const {
    if (Index < 0 || Index >= Count()) RaiseArgumentOutOfRange();
  }
  // Called on every insertion and removal.
  virtual void Notify(const Ref<T>& /*Item*/, TCollectionNotification /*Action*/) {}

  std::vector<Ref<T>> FItems;
};

enum TListNotification { lnAdded, lnExtracted, lnDeleted };

// The non-generic counted list of plain pointers (the counted base of lists of records).
// Interface lifetime only: freed by its last reference.
template <>
class TInterfacedList<void> : public TInterfaceImp {
 public:
  static const MetaClass& StaticClass() {
    static const TypedMeta<TInterfacedList> meta("TInterfacedList", &TInterfaceImp::StaticClass());
    return meta;
  }
  const MetaClass& ClassType() const override { return StaticClass(); }

  int32_t Count() const noexcept { return static_cast<int32_t>(FList.size()); }
  void* Get(int32_t Index) const;
  void Put(int32_t Index, void* Item);
  int32_t Add(void* Item);
  void Insert(int32_t Index, void* Item);
  void Delete(int32_t Index);
  void Clear();
  int32_t IndexOf(void* Item) const;
  int32_t Remove(void* Item);
  void Exchange(int32_t Index1, int32_t Index2);
  void Move(int32_t CurIndex, int32_t NewIndex);

 protected:
  // Runs after an item was added and after one was deleted (Clear deletes from the last).
  // Descendants that own records free them here; destructors of such descendants call Clear.
  virtual void Notify(void* /*Ptr*/, TListNotification /*Action*/) {}
  void CheckIndex(int32_t Index) const;
  std::vector<void*> FList;
};

class TInterfacedListEx : public TInterfacedList<> {
 public:
  static const MetaClass& StaticClass() {
    static const TypedMeta<TInterfacedListEx> meta("TInterfacedListEx", &TInterfacedList<>::StaticClass());
    return meta;
  }
  const MetaClass& ClassType() const override { return StaticClass(); }
  // Orders two entries: <0, 0, >0.
  virtual int32_t CompareItems(int32_t Index1, int32_t Index2) = 0;
};

template <class T>
class TListEnumerator;

// Implements IInterfaceList<T> (and so IList<T>); not instantiated directly.
template <class T>
class TListImp : public Implements<TInterfacedList<T>, IInterfaceList<T>> {
  QB_SMALL_BLOCK_ALLOCATION

 public:
  static const MetaClass& StaticClass() {
    static const TypedMeta<TListImp> meta("TListImp<T>", &TInterfacedList<T>::StaticClass());
    return meta;
  }
  const MetaClass& ClassType() const override { return StaticClass(); }

  using TEnumerator = TListEnumerator<T>;

  // Compares the two item references themselves as addresses (no query for IInterface).
  class TComparer : public Implements<TInterfacedObject, IComparer<T>> {
   public:
    int32_t Compare(T* Left, T* Right) override {
      const auto l = reinterpret_cast<std::intptr_t>(Left), r = reinterpret_cast<std::intptr_t>(Right);
      return l < r ? -1 : (l > r ? 1 : 0);
    }
  };

  // The comparer of this list; runs once, after construction (so a descendant's override is
  // the one called).
  virtual Ref<IComparer<T>> CreateComparer() { return Ref<IComparer<T>>(New<TComparer>()); }

  void AfterConstruction() override {
    FComparer = CreateComparer();  // the construction hold still protects the list here
    TInterfacedList<T>::AfterConstruction();
  }

  Ref<T> Get(int32_t Index) override { return this->Item(Index); }
  int32_t GetCount() override { return this->Count(); }
  void Put(int32_t Index, const Ref<T>& Item) override {
    this->Check(Index);
    Ref<T> old = std::exchange(this->FItems[static_cast<std::size_t>(Index)], Item);
    if (old) this->Notify(old, TCollectionNotification::cnRemoved);
    if (Item) this->Notify(Item, TCollectionNotification::cnAdded);
  }
  void Clear() override {
    while (!this->FItems.empty()) Delete(this->Count() - 1);
  }
  void Delete(int32_t Index) override {
    this->Check(Index);
    Ref<T> old = std::move(this->FItems[static_cast<std::size_t>(Index)]);
    this->FItems.erase(this->FItems.begin() + Index);
    this->Notify(old, TCollectionNotification::cnRemoved);
  }
  void Exchange(int32_t Index1, int32_t Index2) override {
    Ref<T> a = Get(Index1), b = Get(Index2);
    Put(Index1, b);
    Put(Index2, a);
  }
  Ref<T> First() override { return this->FItems.empty() ? nullptr : this->FItems.front(); }
  Ref<T> Last() override { return this->FItems.empty() ? nullptr : this->FItems.back(); }
  int32_t IndexOf(T* Item) override {
    for (int32_t i = 0; i < this->Count(); ++i)
      if (Compare(this->FItems[static_cast<std::size_t>(i)].get(), Item) == 0) return i;
    return -1;
  }
  int32_t Add(const Ref<T>& Item) override {
    this->FItems.push_back(Item);
    this->Notify(Item, TCollectionNotification::cnAdded);
    return this->Count() - 1;
  }
  void Insert(int32_t Index, const Ref<T>& Item) override {
    if (Index < 0 || Index > this->Count()) RaiseArgumentOutOfRange();
    this->FItems.insert(this->FItems.begin() + Index, Item);
    this->Notify(Item, TCollectionNotification::cnAdded);
  }
  // Moving forward places the item before the one that was at ToIndex; ToIndex = count moves it
  // to the end. Both indices are checked before anything changes, so a bad move loses nothing.
  void Move(int32_t FromIndex, int32_t ToIndex) override {
    this->Check(FromIndex);
    if (ToIndex < 0 || ToIndex > this->Count()) RaiseArgumentOutOfRange();
    if (FromIndex == ToIndex) return;
    Ref<T> item = Get(FromIndex);
    Delete(FromIndex);
    Insert(ToIndex > FromIndex ? ToIndex - 1 : ToIndex, item);
  }
  int32_t Remove(T* Item) override {
    const int32_t i = IndexOf(Item);
    if (i >= 0) Delete(i);
    return i;
  }
  bool Exists(T* Item) override { return IndexOf(Item) >= 0; }
  void Lock() override {}
  void Unlock() override {}
  Ref<IListEnumerator<T>> GetEnumerator() override;

  int32_t IndexOf(const Ref<T>& Item) { return IndexOf(Item.get()); }
  int32_t Remove(const Ref<T>& Item) { return Remove(Item.get()); }
  bool Exists(const Ref<T>& Item) { return Exists(Item.get()); }

  // Compares two items with the list's comparer.
  virtual int Compare(T* Left, T* Right) const { return ListComparer()->Compare(Left, Right); }
  const Ref<IComparer<T>>& Comparer() const { return ListComparer(); }

  using TInterfacedList<T>::Sort;
  // Sorts with the list's comparer (default) or the given one; stable.
  void Sort(const Ref<IComparer<T>>& AComparer = nullptr) {
    IComparer<T>* c = AComparer ? AComparer.get() : ListComparer().get();
    this->Sort([c](const Ref<T>& a, const Ref<T>& b) { return c->Compare(a.get(), b.get()); });
  }
  // Binary search in a list sorted by the comparer (the list's by default). FoundIndex receives
  // the first index of an equal item, or the index at which Item would be inserted.
  bool BinarySearch(T* Item, int32_t& FoundIndex, const Ref<IComparer<T>>& AComparer = nullptr) const {
    IComparer<T>* c = AComparer ? AComparer.get() : ListComparer().get();
    int32_t lo = 0, hi = this->Count() - 1;
    bool found = false;
    while (lo <= hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      const int32_t r = c->Compare(this->FItems[static_cast<std::size_t>(mid)].get(), Item);
      if (r < 0) {
        lo = mid + 1;
      } else {
        hi = mid - 1;
        if (r == 0) found = true;
      }
    }
    FoundIndex = lo;
    return found;
  }

 private:
  // Made after construction; made here for a descendant whose AfterConstruction skipped it.
  const Ref<IComparer<T>>& ListComparer() const {
    if (!FComparer) FComparer = const_cast<TListImp*>(this)->CreateComparer();
    return FComparer;
  }
  mutable Ref<IComparer<T>> FComparer;
};

template <class T>
class TListEnumerator : public Implements<TInterfaceImp, IListEnumerator<T>> {
 public:
  explicit TListEnumerator(IList<T>* Model) : Model(Model) {}
  bool MoveNext() override { return ++Index < Model->GetCount(); }
  Ref<T> GetCurrent() override { return Model->Get(Index); }
  int32_t Index = -1;
  Ref<IList<T>> Model;
};

template <class T>
Ref<IListEnumerator<T>> TListImp<T>::GetEnumerator() {
  return Ref<IListEnumerator<T>>(New<TListEnumerator<T>>(static_cast<IList<T>*>(this)));
}

// Compares object identities (IInterface) as unsigned addresses.
int CompareIdentities(IInterface* Left, IInterface* Right) noexcept;

// The concrete generic list: equality by object identity, and the plain IInterfaceList<> view.
template <class T>
class TInterfaceList : public TListImp<T> {
  using Base = TListImp<T>;

 public:
  static const MetaClass& StaticClass() {
    static const TypedMeta<TInterfaceList> meta("TInterfaceList<T>", &TListImp<T>::StaticClass());
    return meta;
  }
  const MetaClass& ClassType() const override { return StaticClass(); }

  TInterfaceList() : FPlain(this) {}

  HResult QueryInterface(const Guid& iid, void** out) noexcept override {
    if (out && iid == IInterfaceList<>::IID) {
      *out = static_cast<IInterfaceList<>*>(&FPlain);
      this->_AddRef();
      return S_OK;
    }
    return Base::QueryInterface(iid, out);
  }

  // Compares object identities: two references to one object through different interfaces
  // are equal.
  class TInterfaceComparer : public Implements<TInterfacedObject, IComparer<T>> {
    QB_SMALL_BLOCK_ALLOCATION
   public:
    int32_t Compare(T* Left, T* Right) override { return CompareIdentities(AsIntf(Left), AsIntf(Right)); }
  };
  Ref<IComparer<T>> CreateComparer() override { return Ref<IComparer<T>>(New<TInterfaceComparer>()); }

 private:
  class PlainView : public Implements<TAggregatedObject, IInterfaceList<>> {
   public:
    explicit PlainView(TInterfaceList* owner) : Implements(owner->AsIInterface()), FOwner(owner) {}
    Ref<IInterface> Get(int32_t Index) override { return Query<IInterface>(FOwner->Get(Index)); }
    int32_t GetCapacity() override { return FOwner->GetCount(); }
    int32_t GetCount() override { return FOwner->GetCount(); }
    void Put(int32_t Index, IInterface* Item) override { FOwner->Put(Index, Item_(Item)); }
    void SetCapacity(int32_t) override {}
    void SetCount(int32_t) override {}
    void Clear() override { FOwner->Clear(); }
    void Delete(int32_t Index) override { FOwner->Delete(Index); }
    void Exchange(int32_t Index1, int32_t Index2) override { FOwner->Exchange(Index1, Index2); }
    Ref<IInterface> First() override { return Query<IInterface>(FOwner->First()); }
    int32_t IndexOf(IInterface* Item) override {
      Ref<T> item;
      return Lookup(Item, item) ? FOwner->IndexOf(item.get()) : -1;
    }
    int32_t Add(IInterface* Item) override { return FOwner->Add(Item_(Item)); }
    void Insert(int32_t Index, IInterface* Item) override { FOwner->Insert(Index, Item_(Item)); }
    Ref<IInterface> Last() override { return Query<IInterface>(FOwner->Last()); }
    int32_t Remove(IInterface* Item) override {
      Ref<T> item;
      return Lookup(Item, item) ? FOwner->Remove(item.get()) : -1;
    }
    void Lock() override {}
    void Unlock() override {}

   private:
    // Callers of the plain view pass references of the list's item type; the reference is
    // asked for T so that an identity pointer of such an object works as well. False for an
    // object that does not answer T (it cannot be in the list).
    static bool Lookup(IInterface* p, Ref<T>& out) noexcept {
      if constexpr (std::is_same_v<T, IInterface>) {
        out = Ref<T>(p);
        return true;
      } else {
        out = Query<T>(p);
        return !p || out;
      }
    }
    // An item to store: refuses an object that does not answer T instead of storing a pointer
    // of the wrong type.
    static Ref<T> Item_(IInterface* p) {
      Ref<T> item;
      if (!Lookup(p, item)) RaiseInvalidListItem();
      return item;
    }
    TInterfaceList* FOwner;
  };
  PlainView FPlain;
};

// A list of plain IInterface items (the class library's TInterfaceList).
using TIInterfaceList = TInterfaceList<IInterface>;

template <class T>
Ref<IInterfaceList<T>> NewInterfaceList() {
  return Ref<IInterfaceList<T>>(static_cast<IInterfaceList<T>*>(New<TInterfaceList<T>>()));
}
// A new plain interface list.
Ref<IInterfaceList<>> NewPlainInterfaceList();
// A new interface list holding that one item.
void CreateSingleItemInterfaceList(IInterface* Item, Ref<IInterfaceList<>>& List);

}  // namespace qb
