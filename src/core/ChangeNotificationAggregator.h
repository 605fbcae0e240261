#pragma once
// The change-notification aggregator: publishers hand it messages (owner, sender, data), its
// subscribers receive them as notifications of one or more messages in order of arrival.
//
// Outside an update bracket every message is delivered at once in a notification of its own.
// Inside brackets the messages are held back and, by the flag of the innermost open bracket,
// collected, discarded, or reduced to the first or the last one; the closing of the outermost
// bracket delivers them together. Call sends a message past every bracket. A message is marked
// delivered after all subscribers of its notification have been called, which runs the
// procedure a publisher attached to it.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "core/ChangeNotifier.h"

namespace qb {

QB_RESOURCESTRING(SUnbalancedOperation, "Unbalanced stack or queue operation")

// What a message does that arrives while the innermost open bracket has the flag.
enum TChangeNotificationFlag : uint8_t {
  cfCollect,    // appended to the pending messages
  cfDiscard,    // dropped
  cfFirstOnly,  // appended only when nothing is pending, else dropped
  cfLastOnly,   // appended when nothing is pending, else it replaces the last pending message
};

struct IMessage;
struct IChangeNotification;

// A subscriber of an aggregator: a method with one parameter, the notification.
using TChangeNotifyCallback = TMethod<IChangeNotification*>;
// The procedure a publisher attaches to a message; it runs once the message is delivered.
using TMessageAfterCallProc = std::function<void(IMessage* Msg)>;

struct IMessage : IInterface {
  QB_INTERFACE(IMessage, IInterface, "{8FF7C497-DE9F-4ABD-9B9C-8290A3F0EF34}")
  virtual Ref<IInterface> GetOwner() = 0;
  virtual Ref<IInterface> GetSender() = 0;
  virtual Ref<IInterface> GetData() = 0;
  virtual TMessageAfterCallProc GetOnAfterCall() = 0;
  virtual void SetData(IInterface* P) = 0;
  virtual void SetOwner(IInterface* P) = 0;
  virtual void SetSender(IInterface* P) = 0;
  // When the message has been delivered already, a set Value runs at once.
  virtual void SetOnAfterCall(const TMessageAfterCallProc& Value) = 0;
};

struct IMessageDelivery : IInterface {
  QB_INTERFACE(IMessageDelivery, IInterface, "{89D586C2-42B6-4EB9-89C7-9A6386484D48}")
  virtual bool GetDelivered() = 0;
  // Becoming true runs the after-call procedure once.
  virtual void SetDelivered(bool Value) = 0;
};

struct IMessageList : IInterfaceList<IMessage> {
  QB_INTERFACE(IMessageList, IInterfaceList<IMessage>, "{51A828E5-ABDC-451A-B2E0-0DCC02A8912D}")
};

struct IChangeNotification : IInterface {
  QB_INTERFACE(IChangeNotification, IInterface, "{B362578A-02E1-423A-906F-B83D49D69A13}")
  // The user data of the subscription being called.
  virtual Ref<IInterface> GetUserData() = 0;
  // The messages in order of arrival.
  virtual Ref<IMessageList> GetNotifications() = 0;
  virtual Ref<IMessage> GetFirstMessage() = 0;
  virtual Ref<IMessage> GetLastMessage() = 0;
};

// The aggregator.
struct IChangeNotify : IInterface {
  QB_INTERFACE(IChangeNotify, IInterface, "{30D152C4-8DD6-434F-8E5A-1B63D9C1A775}")
  virtual void BeginUpdate(TChangeNotificationFlag Flags) = 0;
  // Closes the innermost bracket; closing the outermost delivers the pending messages.
  // Raises EListError when no bracket is open.
  virtual void EndUpdate() = 0;
  // Sends a new message and answers it (an after-call procedure may be attached to it).
  virtual Ref<IMessage> Notify(IInterface* Owner, IInterface* Sender, IInterface* Data) = 0;
  virtual void Notify(IMessage* Msg) = 0;
  // Delivers at once in a notification of its own, whatever brackets are open.
  virtual void Call(IInterface* Owner, IInterface* Sender, IInterface* Data) = 0;
  virtual void Call(IMessage* Msg) = 0;
  virtual void AddCallback(const TChangeNotifyCallback& NotifyMethod, IInterface* UserData) = 0;
  virtual void RemoveCallback(const TChangeNotifyCallback& NotifyMethod) = 0;
  virtual void ClearCallbacks() = 0;
  // Raised for every message that arrives while a bracket is open (event data = the message,
  // sender = the aggregator), before the bracket's flag is applied.
  virtual Ref<IChangeNotifierIntf> OnQueue() = 0;
};

struct IChangeNotificationMulticastEvent : IMulticastEvent<TChangeNotifyCallback> {
  QB_INTERFACE(IChangeNotificationMulticastEvent, IMulticastEvent<TChangeNotifyCallback>,
               "{2175CF62-8292-4A55-975C-D68DB23B9478}")
  virtual void Notify(IChangeNotification* Msg) = 0;
};

class TMessage : public Implements<TInterfacedObject, IMessageDelivery, IMessage> {
  QB_CLASS(TMessage, TInterfacedObject)
 public:
  TMessage() = default;
  TMessage(IInterface* AnOwner, IInterface* ASender, IInterface* AData)
      : FOwner(AnOwner), FSender(ASender), FData(AData) {}

  Ref<IInterface> GetOwner() override;
  Ref<IInterface> GetSender() override;
  Ref<IInterface> GetData() override;
  TMessageAfterCallProc GetOnAfterCall() override;
  void SetData(IInterface* P) override;
  void SetOwner(IInterface* P) override;
  void SetSender(IInterface* P) override;
  void SetOnAfterCall(const TMessageAfterCallProc& Value) override;
  bool GetDelivered() override;
  void SetDelivered(bool Value) override;

 private:
  std::mutex FLock;  // the fields may be read and set while another thread delivers
  Ref<IInterface> FOwner, FSender, FData;
  bool FDelivered = false;
  TMessageAfterCallProc FOnAfterCall;
};

namespace detail {
// Answers the operations of a list interface I derived from IInterfaceList<Item> (a second
// copy of the list interface in the object) through the list class Base.
template <class Item, class Base, class I>
class TListAs : public Implements<Base, I> {
 public:
  Ref<Item> Get(int32_t Index) override { return Base::Get(Index); }
  int32_t GetCount() override { return Base::GetCount(); }
  void Put(int32_t Index, const Ref<Item>& Value) override { Base::Put(Index, Value); }
  void Clear() override { Base::Clear(); }
  void Delete(int32_t Index) override { Base::Delete(Index); }
  void Exchange(int32_t Index1, int32_t Index2) override { Base::Exchange(Index1, Index2); }
  Ref<Item> First() override { return Base::First(); }
  int32_t IndexOf(Item* Value) override { return Base::IndexOf(Value); }
  int32_t Add(const Ref<Item>& Value) override { return Base::Add(Value); }
  void Insert(int32_t Index, const Ref<Item>& Value) override { Base::Insert(Index, Value); }
  void Move(int32_t FromIndex, int32_t ToIndex) override { Base::Move(FromIndex, ToIndex); }
  Ref<Item> Last() override { return Base::Last(); }
  int32_t Remove(Item* Value) override { return Base::Remove(Value); }
  bool Exists(Item* Value) override { return Base::Exists(Value); }
  void Lock() override { Base::Lock(); }
  void Unlock() override { Base::Unlock(); }
  Ref<IListEnumerator<Item>> GetEnumerator() override { return Base::GetEnumerator(); }
};
}  // namespace detail

class TMessageList : public detail::TListAs<IMessage, TInterfaceList<IMessage>, IMessageList> {
  QB_CLASS(TMessageList, TInterfaceList<IMessage>)
};

// A new empty message list.
Ref<IMessageList> NewMessageList();

class TChangeNotification : public Implements<TInterfacedObject, IChangeNotification> {
  QB_CLASS(TChangeNotification, TInterfacedObject)
 public:
  explicit TChangeNotification(IMessageList* ANotifications) : FNotifications(ANotifications) {}

  Ref<IInterface> GetUserData() override { return FUserData; }
  Ref<IMessageList> GetNotifications() override { return FNotifications; }
  Ref<IMessage> GetFirstMessage() override;
  Ref<IMessage> GetLastMessage() override;
  // Set by the multicast before each subscriber is called.
  void SetUserData(IInterface* Value) { FUserData = Ref<IInterface>(Value); }

 private:
  Ref<IMessageList> FNotifications;
  Ref<IInterface> FUserData;
};

class TChangeNotificationEventData : public TEventData<TChangeNotifyCallback> {
  QB_CLASS(TChangeNotificationEventData, TEventData<TChangeNotifyCallback>)
 public:
  Ref<IEventData<TChangeNotifyCallback>> Clone() override;
  void Assign(IEventData<TChangeNotifyCallback>* Source) override;

  Ref<IChangeNotification> NotificationMessage;
};

// The subscribers of an aggregator. A pass calls them in order of subscription (a failing one
// is skipped), then marks the notification's messages delivered.
class TChangeNotificationMulticastEvent
    : public Implements<TMulticastEvent<TChangeNotifyCallback>, IChangeNotificationMulticastEvent> {
  QB_CLASS(TChangeNotificationMulticastEvent, TMulticastEvent<TChangeNotifyCallback>)
 public:
  using T = TChangeNotifyCallback;
  using Multicast = TMulticastEvent<T>;

  Ref<IEventItem<T>> AddCallback(const T& CallBack, IInterface* UserData) override {
    return Multicast::AddCallback(CallBack, UserData);
  }
  void RemoveCallback(const T& CallBack) override { Multicast::RemoveCallback(CallBack); }
  void RemoveCallback(IEventItem<T>* EventItem) override { Multicast::RemoveCallback(EventItem); }
  void ClearCallbacks() override { Multicast::ClearCallbacks(); }
  void Notify(IChangeNotification* Msg) override;

  void DoNotify(IEventData<T>* EventData) override;
  bool SameCallback(const T& A, const T& B) override { return SameMethod(A, B); }
  void CallCallback(IEventData<T>* EventData) override;
};

class TChangeNotificationAggregator : public Implements<TInterfacedObject, IChangeNotify> {
  QB_CLASS(TChangeNotificationAggregator, TInterfacedObject)
 public:
  struct TUpdateItem {
    TChangeNotificationFlag Flags;
  };

  explicit TChangeNotificationAggregator(IInterface* Owner = nullptr);

  void BeginUpdate(TChangeNotificationFlag Flags) override;
  void EndUpdate() override;
  Ref<IMessage> Notify(IInterface* Owner, IInterface* Sender, IInterface* Data) override;
  void Notify(IMessage* Msg) override;
  void Call(IInterface* Owner, IInterface* Sender, IInterface* Data) override;
  void Call(IMessage* Msg) override;
  void AddCallback(const TChangeNotifyCallback& NotifyMethod, IInterface* UserData) override;
  void RemoveCallback(const TChangeNotifyCallback& NotifyMethod) override;
  void ClearCallbacks() override;
  Ref<IChangeNotifierIntf> OnQueue() override { return FOnQueue; }

  // The owner given at creation.
  Ref<IInterface> Owner() const { return FOwner; }
  // Runs for every message that arrives while a bracket is open, before OnQueue is raised and
  // under the aggregator's lock: the maker of the aggregator (the broker) follows its queue so
  // without a subscription and a pass of OnQueue per message. Empty = none.
  void SetQueueWatch(std::function<void()> Watch);

 private:
  // Delivers the list held by List (the pending list or the single message of a Call).
  void DeliverList(Ref<IMessageList>& List);

  Ref<IChangeNotificationMulticastEvent> FMulticastEvent;
  std::vector<TUpdateItem> FUpdateStack;  // innermost on top
  Ref<IMessageList> FNotifications;       // the pending messages
  std::recursive_mutex FStateLock;
  Ref<IInterface> FOwner;
  Ref<IChangeNotifierIntf> FOnQueue;
  std::function<void()> FQueueWatch;
};

// A new aggregator with the given owner.
Ref<IChangeNotify> NewChangeNotificationAggregator(IInterface* Owner = nullptr);

}  // namespace qb
