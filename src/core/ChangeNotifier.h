#pragma once
// The multicast event of the system: TMulticastEvent<T> over a callback type T, and its first
// instance, the change notifier, whose subscribers are pointer methods, interface methods or
// anonymous procedures. TThreadSafeChangeNotifier delivers every pass on the main thread.
//
// A delivery pass calls the subscriptions that exist when the pass starts, in subscription
// order, under the notifier's re-entrant lock. A subscription removed during the pass is not
// called any more; one added during the pass is first called by the next pass. A failing
// subscriber is skipped silently.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "core/SmallBlockPool.h"
#include "core/CountedObjects.h"
#include "core/InterfaceLists.h"
#include "core/Methods.h"

namespace qb {

// One subscription of a multicast event.
template <class T>
struct IEventItem : IInterface {
  QB_INTERFACE(IEventItem, IInterface, "{0B206F2A-70B1-4517-AC3C-FF8A140FBDD2}")
  virtual T GetCallback() = 0;
  virtual void SetCallback(const T& Value) = 0;
  virtual Ref<IInterface> GetUserData() = 0;
  virtual void SetUserData(IInterface* Value) = 0;
};

// The record of one delivery pass: the subscription being called and the sender.
template <class T>
struct IEventData : IInterface {
  QB_INTERFACE(IEventData, IInterface, "{C3292B4C-9EB6-496F-9B09-0F19CE456D0F}")
  virtual Ref<IEventItem<T>> GetItem() = 0;
  virtual void SetItem(IEventItem<T>* Value) = 0;
  virtual Ref<IInterface> GetSender() = 0;
  virtual void SetSender(IInterface* Value) = 0;
};

// The same GUID for every T.
template <class T>
struct IMulticastEvent : IInterface {
  QB_INTERFACE(IMulticastEvent, IInterface, "{EA6116DE-C6B9-4B6D-ACA4-C5C247CCFBB3}")
  // Subscribes CallBack; when the same callback is subscribed already, that subscription only
  // takes the new user data (its position stays) and is returned.
  virtual Ref<IEventItem<T>> AddCallback(const T& CallBack, IInterface* UserData) = 0;
  // Removes the first subscription of the same callback, if any.
  virtual void RemoveCallback(const T& CallBack) = 0;
  // Removes that subscription (by identity).
  virtual void RemoveCallback(IEventItem<T>* EventItem) = 0;
  virtual void ClearCallbacks() = 0;
};

// A counted box around one value. The same GUID for every T.
template <class T>
struct IDataContainer : IInterface {
  QB_INTERFACE(IDataContainer, IInterface, "{1C55BE7D-CF4F-41B2-9972-21D33BF80C42}")
  virtual T GetValue() = 0;
  virtual void SetValue(const T& AValue) = 0;
};

template <class T>
class TDataContainer : public Implements<TInterfacedObject, IDataContainer<T>> {
 public:
  static const MetaClass& StaticClass() {
    static const TypedMeta<TDataContainer> meta("TDataContainer<T>", &TInterfacedObject::StaticClass());
    return meta;
  }
  const MetaClass& ClassType() const override { return StaticClass(); }

  TDataContainer() = default;
  explicit TDataContainer(const T& AValue) : FValue(AValue) {}
  T GetValue() override { return FValue; }
  void SetValue(const T& AValue) override { FValue = AValue; }

 private:
  T FValue{};
};

template <class T>
class TEventItem : public Implements<TInterfacedObject, IEventItem<T>> {
 public:
  static const MetaClass& StaticClass() {
    static const TypedMeta<TEventItem> meta("TEventItem<T>", &TInterfacedObject::StaticClass());
    return meta;
  }
  const MetaClass& ClassType() const override { return StaticClass(); }

  T GetCallback() override { return FCallback; }
  void SetCallback(const T& Value) override { FCallback = Value; }
  Ref<IInterface> GetUserData() override { return FUserData; }
  void SetUserData(IInterface* Value) override { FUserData = Ref<IInterface>(Value); }

 private:
  T FCallback{};
  Ref<IInterface> FUserData;
};

template <class T>
class TEventData : public Implements<TInterfacedObject, IEventData<T>> {
 public:
  static const MetaClass& StaticClass() {
    static const TypedMeta<TEventData> meta("TEventData<T>", &TInterfacedObject::StaticClass());
    return meta;
  }
  const MetaClass& ClassType() const override { return StaticClass(); }

  Ref<IEventItem<T>> GetItem() override { return FItem; }
  void SetItem(IEventItem<T>* Value) override { FItem = Ref<IEventItem<T>>(Value); }
  Ref<IInterface> GetSender() override { return FSender; }
  void SetSender(IInterface* Value) override { FSender = Ref<IInterface>(Value); }

  // A new record assigned from this one.
  virtual Ref<IEventData<T>> Clone() {
    Ref<IEventData<T>> copy(New<TEventData>());
    static_cast<TEventData*>(copy.get())->Assign(this);
    return copy;
  }
  // Copies item and sender of Source.
  virtual void Assign(IEventData<T>* Source) {
    if (!Source) return;
    FItem = Source->GetItem();
    FSender = Source->GetSender();
  }

 private:
  Ref<IEventItem<T>> FItem;
  Ref<IInterface> FSender;
};

// The generic multicast event. Descendants say when two callbacks are the same and how one
// subscription is called.
template <class T>
class TMulticastEvent : public Implements<TInterfacedObject, IMulticastEvent<T>> {
 public:
  static const MetaClass& StaticClass() {
    static const TypedMeta<TMulticastEvent> meta("TMulticastEvent<T>", &TInterfacedObject::StaticClass());
    return meta;
  }
  const MetaClass& ClassType() const override { return StaticClass(); }

  TMulticastEvent() : FNotifier(NewInterfaceList<IEventItem<T>>()) {}

  // The delivery pass: calls every subscription that exists now, in order.
  virtual void DoNotify(IEventData<T>* EventData) {
    std::lock_guard lock(FLock);
    // The snapshot of the subscriptions: on the stack for the few that most events have.
    constexpr int32_t kInline = 4;
    Ref<IEventItem<T>> inlineItems[kInline];
    std::vector<Ref<IEventItem<T>>> heapItems;
    const int32_t n = FNotifier->GetCount();
    Ref<IEventItem<T>>* items = inlineItems;
    if (n > kInline) {
      heapItems.resize(static_cast<std::size_t>(n));
      items = heapItems.data();
    }
    for (int32_t i = 0; i < n; ++i) items[i] = FNotifier->Get(i);
    const uint64_t removals = FRemovals;
    for (int32_t k = 0; k < n; ++k) {
      const Ref<IEventItem<T>>& item = items[k];
      try {
        // Only when something was removed since the pass began, look whether this one was.
        if (FRemovals != removals && !Subscribed(item.get())) continue;
        EventData->SetItem(item.get());
        CallCallback(EventData);
      } catch (const Exception&) {
        // A failing subscriber does not stop the pass and is not reported.
      }
    }
  }
  virtual Ref<IEventItem<T>> CreateEventItem() { return Ref<IEventItem<T>>(New<TEventItem<T>>()); }
  virtual bool SameCallback(const T& A, const T& B) = 0;
  // Calls the one subscription that EventData holds.
  virtual void CallCallback(IEventData<T>* EventData) = 0;

  int32_t Count() {
    std::lock_guard lock(FLock);
    return FNotifier->GetCount();
  }

  Ref<IEventItem<T>> AddCallback(const T& CallBack, IInterface* UserData) override {
    std::lock_guard lock(FLock);
    const int32_t n = FNotifier->GetCount();
    for (int32_t i = 0; i < n; ++i) {
      Ref<IEventItem<T>> item = FNotifier->Get(i);
      if (SameCallback(item->GetCallback(), CallBack)) {
        item->SetUserData(UserData);
        return item;
      }
    }
    Ref<IEventItem<T>> item = CreateEventItem();
    item->SetCallback(CallBack);
    item->SetUserData(UserData);
    FNotifier->Add(item);
    return item;
  }
  void RemoveCallback(const T& CallBack) override {
    std::lock_guard lock(FLock);
    const int32_t n = FNotifier->GetCount();
    for (int32_t i = 0; i < n; ++i) {
      if (SameCallback(FNotifier->Get(i)->GetCallback(), CallBack)) {
        DeleteAt(i);
        return;
      }
    }
  }
  void RemoveCallback(IEventItem<T>* EventItem) override {
    std::lock_guard lock(FLock);
    const int32_t i = IndexOfItem(EventItem);
    if (i >= 0) DeleteAt(i);
  }
  void ClearCallbacks() override {
    std::lock_guard lock(FLock);
    if (FNotifier->GetCount() == 0) return;
    ++FRemovals;
    FNotifier->Clear();
  }

 protected:
  std::recursive_mutex FLock;
  // The subscriptions in order of subscription.
  Ref<IInterfaceList<IEventItem<T>>> FNotifier;

 private:
  int32_t IndexOfItem(IEventItem<T>* EventItem) {
    const int32_t n = FNotifier->GetCount();
    for (int32_t i = 0; i < n; ++i)
      if (FNotifier->Get(i).get() == EventItem) return i;
    return -1;
  }
  bool Subscribed(IEventItem<T>* EventItem) { return IndexOfItem(EventItem) >= 0; }
  void DeleteAt(int32_t i) {
    ++FRemovals;
    FNotifier->Delete(i);
  }

  // Counts removals, so that a pass knows whether its snapshot may hold removed items.
  uint64_t FRemovals = 0;
};

// ---- the change notifier ------------------------------------------------------------------

// Subscriber kinds. Parameters in call order: Sender, EventData, UserData.
using TMethodNotifyCallBack = TMethod<IInterface*, void*, void*>;
using TMethodNotifyCallBackIntf = TMethod<IInterface*, IInterface*, IInterface*>;
// An anonymous procedure; every subscription of one is a subscription of its own.
using TNotifyCallBackProc = std::function<void(IInterface* Sender, IInterface* EventData, IInterface* UserData)>;

struct IChangeNotifier : IInterface {
  QB_INTERFACE(IChangeNotifier, IInterface, "{5E15835D-DD00-4C77-B65E-7FCA6E98C2F7}")
  virtual void AddChangeNotifier(const TMethodNotifyCallBack& NotifyCallBack, void* UserData) = 0;
  virtual void RemoveChangeNotifier(const TMethodNotifyCallBack& NotifyCallBack) = 0;
  virtual void ClearCallbacks() = 0;
  virtual void Notify(void* EventData, IInterface* Sender) = 0;
};

struct IChangeNotifierIntf : IChangeNotifier {
  QB_INTERFACE(IChangeNotifierIntf, IChangeNotifier, "{4658BD7D-8CE7-4DFF-BEBD-512F99FB9680}")
  using IChangeNotifier::AddChangeNotifier;
  using IChangeNotifier::Notify;
  using IChangeNotifier::RemoveChangeNotifier;
  virtual void AddChangeNotifier(const TMethodNotifyCallBackIntf& NotifyCallBack, IInterface* UserData) = 0;
  virtual void AddChangeNotifier(const TNotifyCallBackProc& NotifyCallBack, IInterface* UserData) = 0;
  virtual void RemoveChangeNotifier(const TMethodNotifyCallBackIntf& NotifyCallBack) = 0;
  virtual void Notify(IInterface* EventData, IInterface* Sender) = 0;
};

// The callback of one change-notifier subscription; exactly one field is set.
struct TMultiMethodCallback {
  TMethodNotifyCallBack MethodCallBack;
  TMethodNotifyCallBackIntf MethodCallBackIntf;
  TNotifyCallBackProc MethodCallBackTProc;
};

// The pass record of a change notifier: one of the two event data fields is filled.
class TMultiMethodEventData : public TEventData<TMultiMethodCallback> {
  QB_CLASS(TMultiMethodEventData, TEventData<TMultiMethodCallback>)
 public:
  Ref<IEventData<TMultiMethodCallback>> Clone() override;
  void Assign(IEventData<TMultiMethodCallback>* Source) override;

  void* EventDataP = nullptr;
  Ref<IInterface> EventDataIntf;
};

class TChangeNotifier : public Implements<TMulticastEvent<TMultiMethodCallback>, IChangeNotifierIntf> {
  QB_CLASS(TChangeNotifier, TMulticastEvent<TMultiMethodCallback>)
 public:
  using T = TMultiMethodCallback;

  void AddChangeNotifier(const TMethodNotifyCallBack& NotifyCallBack, void* UserData) override;
  void AddChangeNotifier(const TMethodNotifyCallBackIntf& NotifyCallBack, IInterface* UserData) override;
  void AddChangeNotifier(const TNotifyCallBackProc& NotifyCallBack, IInterface* UserData) override;
  void RemoveChangeNotifier(const TMethodNotifyCallBack& NotifyCallBack) override;
  void RemoveChangeNotifier(const TMethodNotifyCallBackIntf& NotifyCallBack) override;
  void ClearCallbacks() override { TMulticastEvent<T>::ClearCallbacks(); }
  void Notify(void* EventData, IInterface* Sender) override;
  void Notify(IInterface* EventData, IInterface* Sender) override;

  bool SameCallback(const T& A, const T& B) override;
  void CallCallback(IEventData<T>* EventData) override;
};

// Delivers every pass on the main thread: at once when notified there, else handed to the
// main thread through the dispatcher registered in the interface factory
// (IMainThreadDispatcher). Without a dispatcher there is no message loop, and the pass runs on
// the notifying thread. Once the loop has ended, a pass raised on another thread is dropped.
class TThreadSyncChangeNotifier : public TChangeNotifier {
  QB_CLASS(TThreadSyncChangeNotifier, TChangeNotifier)
 public:
  void DoNotify(IEventData<T>* EventData) override;
  // True: a pass raised on another thread is queued and the thread goes on; false: the thread
  // waits until the main thread has delivered it.
  virtual bool AsyncDelivery() = 0;
};

// The thread-synchronising notifier the system creates: the notifying thread waits.
class TThreadSafeChangeNotifier : public TThreadSyncChangeNotifier {
  QB_CLASS(TThreadSafeChangeNotifier, TThreadSyncChangeNotifier)
  QB_SMALL_BLOCK_ALLOCATION
 public:
  bool AsyncDelivery() override { return false; }
};

struct IMainThreadDispatcher;

// Carries one pass to the main thread; holds notifier and pass record until it has run.
class TSynchronizedEvent {
 public:
  TSynchronizedEvent(TThreadSyncChangeNotifier* ANotifier, IEventData<TMultiMethodCallback>* AEventData);
  // Hands the pass to the main thread, waiting for it when Wait is true. False when the
  // dispatcher refused it (its loop has ended).
  static bool SynchronizeEvent(IMainThreadDispatcher& Dispatcher, TThreadSyncChangeNotifier* Notifier,
                               IEventData<TMultiMethodCallback>* EventData, bool Wait);
  void Run();

  Ref<IEventData<TMultiMethodCallback>> EventData;
  Ref<IChangeNotifier> Notifier;

 private:
  TThreadSyncChangeNotifier* FTarget;  // the object Notifier refers to
};

// Makes a new plain TChangeNotifier per request (registered for IChangeNotifier).
class TIChangeNotifierCreator : public Implements<TInterfacedObject, ICreator> {
  QB_CLASS(TIChangeNotifierCreator, TInterfacedObject)
 public:
  Ref<IInterface> CreateInterface() override;
};

// A new plain change notifier.
Ref<IChangeNotifierIntf> NewChangeNotifier();
// A new TThreadSafeChangeNotifier.
Ref<IChangeNotifierIntf> NewThreadSafeChangeNotifier();

}  // namespace qb
