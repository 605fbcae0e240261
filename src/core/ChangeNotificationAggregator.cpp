/*
 * Carries messages from publishers to subscribers and holds them back while update brackets are
 * open. Notify adds a message to the pending list or goes on to DeliverList, which wraps the list
 * in a notification for the multicast event; that calls the subscribers, then marks the messages
 * delivered, which fires their after-call procedures. The bracket stack and the pending list share
 * one recursive lock that is held during delivery, so a subscriber can send again on its own
 * thread while other threads wait. BeginUpdate must be paired with EndUpdate, because emptying the
 * stack is what releases the pending messages.
 */
#include "core/ChangeNotificationAggregator.h"

#include "core/Logging.h"
#include "core/ScopeGuard.h"

namespace qb {

using T = TChangeNotifyCallback;

// ---- TMessage -----------------------------------------------------------------------------

Ref<IInterface> TMessage::GetOwner() {
  std::lock_guard lock(FLock);
  return FOwner;
}

Ref<IInterface> TMessage::GetSender() {
  std::lock_guard lock(FLock);
  return FSender;
}

Ref<IInterface> TMessage::GetData() {
  std::lock_guard lock(FLock);
  return FData;
}

TMessageAfterCallProc TMessage::GetOnAfterCall() {
  std::lock_guard lock(FLock);
  return FOnAfterCall;
}

void TMessage::SetData(IInterface* P) {
  // Declared before the lock, so the old reference is released after the unlock: its destructor
  // may come back to this message, and the mutex is not recursive. SetOwner and SetSender rely on
  // the same order.
  Ref<IInterface> value(P), old;
  std::lock_guard lock(FLock);
  old = std::exchange(FData, std::move(value));
}

void TMessage::SetOwner(IInterface* P) {
  Ref<IInterface> value(P), old;
  std::lock_guard lock(FLock);
  old = std::exchange(FOwner, std::move(value));
}

void TMessage::SetSender(IInterface* P) {
  Ref<IInterface> value(P), old;
  std::lock_guard lock(FLock);
  old = std::exchange(FSender, std::move(value));
}

void TMessage::SetOnAfterCall(const TMessageAfterCallProc& Value) {
  bool delivered;
  {
    std::lock_guard lock(FLock);
    FOnAfterCall = Value;
    // Read under the same lock that stores the procedure, so a concurrent SetDelivered(true)
    // either picks up Value itself or is seen here; the procedure is neither missed nor run by
    // both.
    delivered = FDelivered;
  }
  // Runs outside the lock: the procedure may use the message.
  if (delivered && Value) Value(this);
}

bool TMessage::GetDelivered() {
  std::lock_guard lock(FLock);
  return FDelivered;
}

void TMessage::SetDelivered(bool Value) {
  TMessageAfterCallProc proc;
  {
    std::lock_guard lock(FLock);
    // Marking a delivered message again does nothing; only a change from false to true runs the
    // procedure.
    if (FDelivered == Value) return;
    FDelivered = Value;
    if (!Value) return;
    proc = FOnAfterCall;
  }
  if (proc) proc(this);
}

// ---- lists and notifications --------------------------------------------------------------

Ref<IMessageList> NewMessageList() { return Ref<IMessageList>(New<TMessageList>()); }

Ref<IMessage> TChangeNotification::GetFirstMessage() {
  return FNotifications ? FNotifications->First() : nullptr;
}

Ref<IMessage> TChangeNotification::GetLastMessage() {
  return FNotifications ? FNotifications->Last() : nullptr;
}

Ref<IEventData<T>> TChangeNotificationEventData::Clone() {
  Ref<IEventData<T>> copy(New<TChangeNotificationEventData>());
  static_cast<TChangeNotificationEventData*>(copy.get())->Assign(this);
  return copy;
}

void TChangeNotificationEventData::Assign(IEventData<T>* Source) {
  TEventData<T>::Assign(Source);
  // Copies the reference, so a clone shares the notification with its source. Event data of
  // another class leaves the field as it was.
  if (auto* src = dynamic_cast<TChangeNotificationEventData*>(Source)) NotificationMessage = src->NotificationMessage;
}

// ---- TChangeNotificationMulticastEvent ----------------------------------------------------

void TChangeNotificationMulticastEvent::Notify(IChangeNotification* Msg) {
  Ref<TChangeNotificationEventData> data(New<TChangeNotificationEventData>());
  data->NotificationMessage = Ref<IChangeNotification>(Msg);
  DoNotify(data.get());
}

void TChangeNotificationMulticastEvent::DoNotify(IEventData<T>* EventData) {
  std::lock_guard lock(FLock);
  Multicast::DoNotify(EventData);
  auto* data = dynamic_cast<TChangeNotificationEventData*>(EventData);
  if (!data || !data->NotificationMessage) return;
  Ref<IMessageList> messages = data->NotificationMessage->GetNotifications();
  if (!messages) return;
  // After the last subscriber, also when there is none. An after-call procedure that fails is
  // passed over like a failing subscriber; the messages behind it are still marked.
  for (int32_t i = 0; i < messages->GetCount(); ++i) {
    try {
      if (Ref<IMessageDelivery> delivery = Query<IMessageDelivery>(messages->Get(i))) delivery->SetDelivered(true);
    } catch (const Exception&) {
      LogSwallowedException("TChangeNotificationAggregator: an after-call procedure failed");
    }
  }
}

void TChangeNotificationMulticastEvent::CallCallback(IEventData<T>* EventData) {
  auto* data = dynamic_cast<TChangeNotificationEventData*>(EventData);
  Ref<IEventItem<T>> item = EventData->GetItem();
  if (!data || !item) return;
  Ref<IChangeNotification> info = data->NotificationMessage;
  // One notification object serves all subscribers of a pass, so its user data is overwritten
  // before each call and holds good only during that call.
  if (auto* own = dynamic_cast<TChangeNotification*>(info.get())) own->SetUserData(item->GetUserData().get());
  item->GetCallback()(info.get());
}

// ---- TChangeNotificationAggregator --------------------------------------------------------

TChangeNotificationAggregator::TChangeNotificationAggregator(IInterface* Owner)
    : FMulticastEvent(New<TChangeNotificationMulticastEvent>()),
      FNotifications(NewMessageList()),
      FOwner(Owner),
      FOnQueue(NewChangeNotifier()) {}

void TChangeNotificationAggregator::BeginUpdate(TChangeNotificationFlag Flags) {
  std::lock_guard lock(FStateLock);
  FUpdateStack.push_back({Flags});
}

void TChangeNotificationAggregator::EndUpdate() {
  std::lock_guard lock(FStateLock);
  if (FUpdateStack.empty()) throw EListError(LoadResString(SUnbalancedOperation));
  FUpdateStack.pop_back();
  // DeliverList opens and closes a bracket of its own and so comes back here; the recursion ends
  // when it finds the pending list empty.
  if (FUpdateStack.empty()) DeliverList(FNotifications);
}

Ref<IMessage> TChangeNotificationAggregator::Notify(IInterface* Owner, IInterface* Sender, IInterface* Data) {
  Ref<IMessage> msg(New<TMessage>(Owner, Sender, Data));
  Notify(msg.get());
  // With no bracket open the message has already been delivered here, so a procedure the caller
  // attaches to it runs at once.
  return msg;
}

void TChangeNotificationAggregator::Notify(IMessage* Msg) {
  if (!Msg) return;
  Ref<IMessage> msg(Msg);
  Ref<IChangeNotify> self(this);  // a subscriber may drop the last other reference
  std::lock_guard lock(FStateLock);
  if (!FUpdateStack.empty()) {
    if (FQueueWatch) FQueueWatch();
    FOnQueue->Notify(static_cast<IInterface*>(msg.get()), AsIInterface());
    // A watcher of the queue may have closed the last bracket meanwhile; then the message
    // goes out as if no bracket had been open.
    if (!FUpdateStack.empty()) {
      // Counted after the watchers have run, since they may have queued messages themselves.
      const int32_t pending = FNotifications->GetCount();
      // The pending list is common to all nested brackets. With A and B collected by an outer
      // bracket, an inner cfLastOnly bracket that gets C and then D leaves A, D, while an inner
      // cfFirstOnly bracket drops both.
      switch (FUpdateStack.back().Flags) {
        case cfCollect:
          FNotifications->Add(msg);
          break;
        case cfDiscard:
          break;
        case cfFirstOnly:
          if (pending == 0) FNotifications->Add(msg);
          break;
        case cfLastOnly:
          if (pending == 0)
            FNotifications->Add(msg);
          else
            FNotifications->Put(pending - 1, msg);
          break;
      }
      return;
    }
  }
  FNotifications->Add(msg);
  DeliverList(FNotifications);
}

void TChangeNotificationAggregator::Call(IInterface* Owner, IInterface* Sender, IInterface* Data) {
  Ref<IMessage> msg(New<TMessage>(Owner, Sender, Data));
  Call(msg.get());
}

void TChangeNotificationAggregator::Call(IMessage* Msg) {
  if (!Msg) return;
  Ref<IMessageList> single = NewMessageList();
  single->Add(Ref<IMessage>(Msg));
  Ref<IChangeNotify> self(this);
  std::lock_guard lock(FStateLock);
  // Only the local list is delivered, so messages pending in open brackets stay where they are.
  // Replies sent by subscribers join the pending list and wait for the outermost bracket to close.
  DeliverList(single);
}

void TChangeNotificationAggregator::DeliverList(Ref<IMessageList>& List) {
  if (List->GetCount() == 0) return;
  // Messages that subscribers send during the delivery are collected, not delivered inside it.
  BeginUpdate(cfCollect);
  // If the delivery throws, the bracket is taken off without a new delivery; left open, it would
  // hold back all later messages.
  auto dropBracket = OnFailure([&] {
    if (!FUpdateStack.empty()) FUpdateStack.pop_back();
  });
  while (List->GetCount() > 0) {
    Ref<IChangeNotification> info(New<TChangeNotification>(List.get()));
    // For the pending list, the fresh list collects from now on; what subscribers send
    // meanwhile lands there and goes out in a further notification of this loop.
    List = NewMessageList();
    FMulticastEvent->Notify(info.get());
  }
  // Dismissed first because EndUpdate pops the bracket itself; a second pop on failure would
  // remove a caller's bracket.
  dropBracket.Dismiss();
  EndUpdate();
}

void TChangeNotificationAggregator::SetQueueWatch(std::function<void()> Watch) {
  std::lock_guard lock(FStateLock);
  FQueueWatch = std::move(Watch);
}

void TChangeNotificationAggregator::AddCallback(const TChangeNotifyCallback& NotifyMethod, IInterface* UserData) {
  FMulticastEvent->AddCallback(NotifyMethod, UserData);
}

void TChangeNotificationAggregator::RemoveCallback(const TChangeNotifyCallback& NotifyMethod) {
  FMulticastEvent->RemoveCallback(NotifyMethod);
}

void TChangeNotificationAggregator::ClearCallbacks() { FMulticastEvent->ClearCallbacks(); }

Ref<IChangeNotify> NewChangeNotificationAggregator(IInterface* Owner) {
  return Ref<IChangeNotify>(New<TChangeNotificationAggregator>(Owner));
}

}  // namespace qb
