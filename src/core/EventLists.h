#pragma once
// Object lists with change events: the class library's object list, TObjectListEvent (events,
// update brackets, two lifetime modes), TOwnerList (owner links of the objects it owns) and
// THasOwnerImplement (a stand-alone IHasOwner that classes delegate that interface to).
//
// The non-generic forms are the <> instantiations: TObjectListEvent<> and TOwnerList<> hold
// TObject items.
#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/CountedObjects.h"
#include "core/InterfaceLists.h"
#include "core/ScopeGuard.h"

namespace qb {

// Event bound to an object: unassigned events are empty functions and are skipped.
using TNotifyEvent = std::function<void(TObject* Sender)>;
using TOnItemChangeEvent = std::function<void(TObject* Sender, int32_t Index)>;

QB_RESOURCESTRING(SObjectListStillReferenced, "Interface wird noch referenziert! %d Klasse: %s")

// The class library's object list. While it owns its objects, an object is freed when its
// entry is deleted or replaced (not when it is extracted) and when the list is destroyed.
template <class T = TObject>
class TObjectList : public TObject {
  QB_CLASS(TObjectList, TObject)
 public:
  explicit TObjectList(bool AOwnsObjects = true) : FOwnsObjects(AOwnsObjects) {}
  ~TObjectList() override {
    std::vector<T*> items = std::move(FList);
    FList.clear();
    if (!FOwnsObjects) return;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      if (!*it) continue;
      try {
        (*it)->Free();
      } catch (...) {
        // An object that refuses destruction (references still out) stays alive.
      }
    }
  }

  int32_t Count() const noexcept { return static_cast<int32_t>(FList.size()); }
  T* GetItem(int32_t Index) const {
    CheckIndex(Index);
    return FList[static_cast<std::size_t>(Index)];
  }
  // Replaces an entry; the replaced object is notified as removed (freed when owned). Putting
  // the object that is already there changes nothing.
  void SetItem(int32_t Index, T* AObject) {
    CheckIndex(Index);
    T* old = FList[static_cast<std::size_t>(Index)];
    if (old == AObject) return;
    FList[static_cast<std::size_t>(Index)] = AObject;
    if (old) Notify(old, TCollectionNotification::cnRemoved);
    if (AObject) Notify(AObject, TCollectionNotification::cnAdded);
  }
  int32_t Add(T* AObject) {
    FList.push_back(AObject);
    if (AObject) Notify(AObject, TCollectionNotification::cnAdded);
    return Count() - 1;
  }
  void Insert(int32_t Index, T* AObject) {
    if (Index < 0 || Index > Count()) RaiseListIndexError(Index);
    FList.insert(FList.begin() + Index, AObject);
    if (AObject) Notify(AObject, TCollectionNotification::cnAdded);
  }
  void Delete(int32_t Index) {
    CheckIndex(Index);
    T* old = FList[static_cast<std::size_t>(Index)];
    FList.erase(FList.begin() + Index);
    if (old) Notify(old, TCollectionNotification::cnRemoved);
  }
  // Removes the first entry of the object; its former index, or -1.
  int32_t Remove(T* AObject) {
    const int32_t i = IndexOf(AObject);
    if (i >= 0) Delete(i);
    return i;
  }
  // Takes the object out without freeing it; null when absent.
  T* Extract(T* AObject) {
    const int32_t i = IndexOf(AObject);
    if (i < 0) return nullptr;
    FList.erase(FList.begin() + i);
    if (AObject) Notify(AObject, TCollectionNotification::cnExtracted);
    return AObject;
  }
  // Deletes every entry, from the last to the first.
  virtual void Clear() {
    while (!FList.empty()) Delete(Count() - 1);
  }
  int32_t IndexOf(const T* AObject) const {
    for (std::size_t i = 0; i < FList.size(); ++i)
      if (FList[i] == AObject) return static_cast<int32_t>(i);
    return -1;
  }
  void Exchange(int32_t Index1, int32_t Index2) {
    CheckIndex(Index1);
    CheckIndex(Index2);
    std::swap(FList[static_cast<std::size_t>(Index1)], FList[static_cast<std::size_t>(Index2)]);
  }
  // The object at CurIndex ends at NewIndex.
  void Move(int32_t CurIndex, int32_t NewIndex) {
    CheckIndex(CurIndex);
    CheckIndex(NewIndex);
    if (CurIndex == NewIndex) return;
    T* item = FList[static_cast<std::size_t>(CurIndex)];
    FList.erase(FList.begin() + CurIndex);
    FList.insert(FList.begin() + NewIndex, item);
  }
  bool OwnsObjects() const noexcept { return FOwnsObjects; }
  void SetOwnsObjects(bool Value) noexcept { FOwnsObjects = Value; }

  auto begin() const { return FList.begin(); }
  auto end() const { return FList.end(); }

 protected:
  // Runs after each insertion, removal and extraction. A removed object is freed here when
  // the list owns its objects.
  virtual void Notify(T* Ptr, TCollectionNotification Action) {
    if (Ptr && FOwnsObjects && Action == TCollectionNotification::cnRemoved) Ptr->Free();
  }
  void CheckIndex(int32_t Index) const {
    if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
  }

  std::vector<T*> FList;
  bool FOwnsObjects;
};

// Object list that reports its changes through events. Inside an update bracket the added,
// deleted and modified events are not raised; one change event is raised when the outermost
// bracket closes after a change. Starts in object mode (count 1, held by its owner);
// ActAsInterface hands it to references.
template <class T = TObject>
class TObjectListEvent : public TObjectList<T>, public IInterface {
  QB_CLASS(TObjectListEvent, TObjectList<T>)
 public:
  TObjectListEvent() : TObjectListEvent(true) {}
  explicit TObjectListEvent(bool AOwnsObjects) : TObjectList<T>(AOwnsObjects) { InitEvents(); }

  // IInterface
  HResult QueryInterface(const Guid& iid, void** out) noexcept override {
    if (!out) return E_POINTER;
    if (iid == IInterface::IID) {
      *out = AsIInterface();
      _AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  int32_t _AddRef() noexcept override { return ++FRefCount; }
  int32_t _Release() noexcept override {
    const int32_t n = --FRefCount;
    if (n == 0) {
      try {
        this->Free();
      } catch (...) {
        // refused: the list stays rather than dangle
      }
    }
    return n;
  }
  IInterface* ObjectIdentity() noexcept override { return AsIInterface(); }
  IInterface* AsIInterface() noexcept { return static_cast<IInterface*>(this); }
  int32_t RefCount() const noexcept { return FRefCount.load(); }
  bool GetActAsInterface() const noexcept { return FActAsInterface; }

  // Switches to interface mode (dropping the owner's hold) and answers the list.
  Ref<IInterface> ActAsInterface() {
    if (!FActAsInterface) {
      FActAsInterface = true;
      --FRefCount;
    }
    return Ref<IInterface>(AsIInterface());
  }
  // Switches to object mode (the caller becomes the owner).
  TObjectListEvent* ActAsObject() {
    if (FActAsInterface) {
      FActAsInterface = false;
      ++FRefCount;
    }
    return this;
  }
  bool SupportsInterface(const Guid& IID) {
    void* out = nullptr;
    if (QueryInterface(IID, &out) != S_OK || !out) return false;
    static_cast<IInterface*>(out)->_Release();
    return true;
  }

  // Unassigns the events, then refuses destruction while references other than the mode's
  // own are out.
  void BeforeDestruction() override {
    ClearAllEvents();
    const int32_t n = FRefCount.load();
    if (FActAsInterface ? n != 0 : n > 1)
      throw Exception(ResFmt(SObjectListStillReferenced, n, this->ClassName()));
  }

  int32_t Add(T* AObject) {
    const int32_t i = TObjectList<T>::Add(AObject);
    DoInitObject(i);
    DoAdded(i);
    return i;
  }
  void Insert(int32_t Index, T* AObject) {
    TObjectList<T>::Insert(Index, AObject);
    DoInitObject(Index);
    DoAdded(Index);
  }
  void SetItem(int32_t Index, T* AObject) {
    TObjectList<T>::SetItem(Index, AObject);
    DoInitObject(Index);
    DoModified(Index);
  }
  // The deleted event comes first, while the object is still at its index.
  void Delete(int32_t Index) {
    this->CheckIndex(Index);
    DoDeleted(Index);
    TObjectList<T>::Delete(Index);
  }
  int32_t Remove(T* AObject) {
    const int32_t i = this->IndexOf(AObject);
    if (i < 0) return -1;
    DoDeleted(i);
    TObjectList<T>::Delete(i);
    return i;
  }
  void Exchange(int32_t Index1, int32_t Index2) {
    TObjectList<T>::Exchange(Index1, Index2);
    DoChange();
  }
  void Move(int32_t CurIndex, int32_t NewIndex) {
    TObjectList<T>::Move(CurIndex, NewIndex);
    DoChange();
  }
  // One bracket around the whole clear: no deleted event per object, one change event.
  void Clear() override {
    BeginUpdate();
    auto endUpdate = Finally([&] {
      DoChange();
      EndUpdate();
    });
    TObjectList<T>::Clear();
  }

  virtual void BeginUpdate() {
    if (BeginUpdateCount == 0) {
      if (FOnBeginUpdate) FOnBeginUpdate(this);
      Changed = false;
    }
    ++BeginUpdateCount;
  }
  // An unbalanced call (no open bracket) is ignored.
  virtual void EndUpdate() {
    if (BeginUpdateCount <= 0) return;
    if (--BeginUpdateCount == 0) {
      if (FOnEndUpdate) FOnEndUpdate(this);
      if (Changed) {
        DoChange();
        Changed = false;
      }
    }
  }
  int32_t GetBeginUpdateCount() const noexcept { return BeginUpdateCount; }

  void ClearAllEvents() {
    FOnChange = nullptr;
    FOnAdded = nullptr;
    FOnDeleted = nullptr;
    FOnModified = nullptr;
    FOnInitObject = nullptr;
    FOnBeginUpdate = nullptr;
    FOnEndUpdate = nullptr;
  }

  TNotifyEvent& OnChange() noexcept { return FOnChange; }
  TOnItemChangeEvent& OnAdded() noexcept { return FOnAdded; }
  TOnItemChangeEvent& OnDeleted() noexcept { return FOnDeleted; }
  TOnItemChangeEvent& OnModified() noexcept { return FOnModified; }
  TOnItemChangeEvent& OnInitObject() noexcept { return FOnInitObject; }
  TNotifyEvent& OnBeginUpdate() noexcept { return FOnBeginUpdate; }
  TNotifyEvent& OnEndUpdate() noexcept { return FOnEndUpdate; }

 protected:
  virtual void DoChange() {
    if (BeginUpdateCount == 0 && FOnChange) FOnChange(this);
    Changed = true;
  }
  virtual void DoAdded(int32_t Index) { ItemEvent(FOnAdded, Index); }
  virtual void DoDeleted(int32_t Index) { ItemEvent(FOnDeleted, Index); }
  virtual void DoModified(int32_t Index) { ItemEvent(FOnModified, Index); }
  // Raised also inside a bracket; records no change.
  virtual void DoInitObject(int32_t Index) {
    if (FOnInitObject) FOnInitObject(this, Index);
  }
  virtual void InitEvents() {
    BeginUpdateCount = 0;
    Changed = false;
    FOnChange = nullptr;
    FOnAdded = nullptr;
    FOnDeleted = nullptr;
    FOnModified = nullptr;
  }

  TNotifyEvent FOnChange;
  TOnItemChangeEvent FOnAdded;
  TOnItemChangeEvent FOnDeleted;
  TOnItemChangeEvent FOnModified;
  TOnItemChangeEvent FOnInitObject;
  TNotifyEvent FOnBeginUpdate;
  TNotifyEvent FOnEndUpdate;
  int32_t BeginUpdateCount = 0;
  bool Changed = false;  // something changed since the outermost bracket began
  std::atomic<int32_t> FRefCount{1};
  bool FActAsInterface = false;

 private:
  void ItemEvent(const TOnItemChangeEvent& event, int32_t Index) {
    if (BeginUpdateCount == 0 && event) event(this, Index);
    DoChange();
  }
};

namespace detail {
// The IHasOwner of an object, when it answers one. Objects in lists are held by pointer, so an
// object asked here must not be in interface mode with no reference out (the temporary
// reference of the query would free it).
template <class T>
Ref<IHasOwner> HasOwnerOf(T* Obj) noexcept {
  if (!Obj) return nullptr;
  return Query<IHasOwner>(Obj->ObjectIdentity());
}
}  // namespace detail

// Object list whose owned objects know it as their owner while they are in it.
template <class T = TObject>
class TOwnerList : public TObjectListEvent<T> {
  QB_CLASS(TOwnerList, TObjectListEvent<T>)
 public:
  using TObjectListEvent<T>::TObjectListEvent;
  TOwnerList() = default;

  // Clears first, so that every owned object drops its owner link (and the reference it holds
  // on this list) and is freed; then the base check of the reference count.
  void BeforeDestruction() override {
    this->ClearAllEvents();
    this->Clear();
    TObjectListEvent<T>::BeforeDestruction();
  }

 protected:
  // The init-object event first (its handlers see the object without its owner link), then
  // the link.
  void DoInitObject(int32_t Index) override {
    TObjectListEvent<T>::DoInitObject(Index);
    if (!this->FOwnsObjects) return;
    if (Ref<IHasOwner> h = detail::HasOwnerOf(this->GetItem(Index))) h->SetOwner(this->AsIInterface());
  }
  void Notify(T* Ptr, TCollectionNotification Action) override {
    if (Ptr && Action == TCollectionNotification::cnRemoved) {
      T* obj = Ptr;
      ReleaseItem(obj);
      if (!obj) return;  // the descendant took over its disposal
      TObjectListEvent<T>::Notify(obj, Action);
      return;
    }
    TObjectListEvent<T>::Notify(Ptr, Action);
  }
  // Runs for every object that is being deleted; setting Obj to null keeps the list from
  // freeing it.
  virtual void ReleaseItem(T*& Obj) {
    if (!this->FOwnsObjects) return;
    if (Ref<IHasOwner> h = detail::HasOwnerOf(Obj)) h->SetOwner(nullptr);
  }
};

// Stand-alone owner link (counted) that classes delegate IHasOwner to.
class THasOwnerImplement : public Implements<TInterfacedObject, IHasOwner> {
  QB_CLASS(THasOwnerImplement, TInterfacedObject)
 public:
  Ref<IInterface> GetOwner() override { return FOwner; }
  void SetOwner(IInterface* Value) override { FOwner = Ref<IInterface>(Value); }

 protected:
  Ref<IInterface> FOwner;
};

}  // namespace qb
