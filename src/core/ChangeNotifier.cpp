/*
 * Reduces three kinds of subscriber to one callback record and delivers change notifications to
 * them. Adding a subscriber stores its callback and user data as a subscription. Notifying fills a
 * pass record and gives it to the virtual DoNotify, which runs CallCallback for the subscriptions
 * one after another. The thread-synchronising notifier overrides DoNotify: off the main thread it
 * wraps the pass in a TSynchronizedEvent, whose Run enters DoNotify again from the dispatcher.
 */
#include "core/ChangeNotifier.h"

#include <memory>

#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "core/MainThreadDispatcher.h"

namespace qb {

using TMultiCallback = TMultiMethodCallback;

// ---- TMultiMethodEventData ----------------------------------------------------------------

Ref<IEventData<TMultiCallback>> TMultiMethodEventData::Clone() {
  // The copy must be of this class, since a plain TEventData has no place for the two event data
  // fields.
  Ref<IEventData<TMultiCallback>> copy(New<TMultiMethodEventData>());
  static_cast<TMultiMethodEventData*>(copy.get())->Assign(this);
  return copy;
}

void TMultiMethodEventData::Assign(IEventData<TMultiCallback>* Source) {
  TEventData<TMultiCallback>::Assign(Source);
  // From a record of another class only item and sender are taken, and the event data fields here
  // keep their earlier values. A null Source changes nothing.
  if (auto* src = dynamic_cast<TMultiMethodEventData*>(Source)) {
    EventDataP = src->EventDataP;
    EventDataIntf = src->EventDataIntf;
  }
}

// ---- TChangeNotifier ----------------------------------------------------------------------

void TChangeNotifier::AddChangeNotifier(const TMethodNotifyCallBack& NotifyCallBack, void* UserData) {
  // A subscription keeps its user data as a counted interface, so the raw pointer travels in a
  // box. The subscription keeps the box alive, but not what the pointer refers to.
  Ref<IDataContainer<void*>> box(New<TDataContainer<void*>>(UserData));
  TMultiCallback cb;
  cb.MethodCallBack = NotifyCallBack;
  AddCallback(cb, box.get());
}

void TChangeNotifier::AddChangeNotifier(const TMethodNotifyCallBackIntf& NotifyCallBack, IInterface* UserData) {
  TMultiCallback cb;
  cb.MethodCallBackIntf = NotifyCallBack;
  AddCallback(cb, UserData);
}

void TChangeNotifier::AddChangeNotifier(const TNotifyCallBackProc& NotifyCallBack, IInterface* UserData) {
  TMultiCallback cb;
  cb.MethodCallBackTProc = NotifyCallBack;
  AddCallback(cb, UserData);
}

void TChangeNotifier::RemoveChangeNotifier(const TMethodNotifyCallBack& NotifyCallBack) {
  TMultiCallback cb;
  cb.MethodCallBack = NotifyCallBack;
  RemoveCallback(cb);
}

void TChangeNotifier::RemoveChangeNotifier(const TMethodNotifyCallBackIntf& NotifyCallBack) {
  TMultiCallback cb;
  cb.MethodCallBackIntf = NotifyCallBack;
  RemoveCallback(cb);
}

void TChangeNotifier::Notify(void* EventData, IInterface* Sender) {
  // A pass without subscribers calls nothing: no pass record is made for it.
  if (Count() == 0) return;
  Ref<TMultiMethodEventData> data(New<TMultiMethodEventData>());
  data->SetSender(Sender);
  // The item stays unset here, because the pass sets it before each call.
  data->EventDataP = EventData;
  DoNotify(data.get());
}

void TChangeNotifier::Notify(IInterface* EventData, IInterface* Sender) {
  if (Count() == 0) return;
  Ref<TMultiMethodEventData> data(New<TMultiMethodEventData>());
  data->SetSender(Sender);
  data->EventDataIntf = Ref<IInterface>(EventData);
  DoNotify(data.get());
}

// The procedure field takes no part, as two std::function objects cannot be compared. A procedure
// is therefore removed through its event item or by ClearCallbacks.
bool TChangeNotifier::SameCallback(const TMultiCallback& A, const TMultiCallback& B) {
  return SameMethod(A.MethodCallBack, B.MethodCallBack) ||
         SameMethod(A.MethodCallBackIntf, B.MethodCallBackIntf);
}

void TChangeNotifier::CallCallback(IEventData<TMultiCallback>* EventData) {
  auto* data = dynamic_cast<TMultiMethodEventData*>(EventData);
  Ref<IEventItem<TMultiCallback>> item = EventData->GetItem();
  if (!data || !item) return;
  // Callback, sender and user data are held by this frame, so a subscriber may remove itself or
  // subscribe again with other user data during its own call.
  const TMultiCallback cb = item->GetCallback();
  Ref<IInterface> sender = EventData->GetSender();
  Ref<IInterface> userData = item->GetUserData();
  // Pointer methods see only EventDataP, the other two kinds only EventDataIntf. After Notify with
  // a raw pointer, an interface method is thus called with null event data.
  if (cb.MethodCallBack) {
    Ref<IDataContainer<void*>> box = Query<IDataContainer<void*>>(userData);
    cb.MethodCallBack(sender.get(), data->EventDataP, box ? box->GetValue() : nullptr);
  }
  if (cb.MethodCallBackIntf) cb.MethodCallBackIntf(sender.get(), data->EventDataIntf.get(), userData.get());
  if (cb.MethodCallBackTProc) cb.MethodCallBackTProc(sender.get(), data->EventDataIntf.get(), userData.get());
}

// ---- TThreadSyncChangeNotifier ------------------------------------------------------------

void TThreadSyncChangeNotifier::DoNotify(IEventData<TMultiCallback>* EventData) {
  // Nothing is handed over for a notifier without subscribers. The count is read under the
  // lock, which is given up again: a worker holds no lock of the notifier while it waits.
  if (Count() == 0) return;
  Ref<IMainThreadDispatcher> dispatcher;
  try {
    dispatcher = TryCreateInterfaceOf<IMainThreadDispatcher>();
  } catch (const Exception&) {
    // A failure to create the dispatcher counts as having none, so the pass runs on the calling
    // thread.
    dispatcher = nullptr;
  }
  // This branch also ends the hand-over: when Run enters DoNotify on the main thread, the
  // subscribers are called here instead of the pass being handed over again.
  if (!dispatcher || dispatcher->IsMainThread()) {
    TChangeNotifier::DoNotify(EventData);
    return;
  }
  try {
    (void)TSynchronizedEvent::SynchronizeEvent(*dispatcher, this, EventData, !AsyncDelivery());
  } catch (const Exception&) {
    // Notifications never report a failure.
  }
}

// ---- TSynchronizedEvent -------------------------------------------------------------------

TSynchronizedEvent::TSynchronizedEvent(TThreadSyncChangeNotifier* ANotifier, IEventData<TMultiCallback>* AEventData)
    : EventData(AEventData), Notifier(static_cast<IChangeNotifierIntf*>(ANotifier)), FTarget(ANotifier) {}

// The event's counted references keep notifier and pass record alive until the call has run.
// EventDataP is a bare pointer, so without Wait its target must stay valid until then too.
bool TSynchronizedEvent::SynchronizeEvent(IMainThreadDispatcher& Dispatcher, TThreadSyncChangeNotifier* Notifier,
                                          IEventData<TMultiCallback>* EventData, bool Wait) {
  auto event = std::make_shared<TSynchronizedEvent>(Notifier, EventData);
  if (Wait) {
    // The caller's frame keeps the event alive while it waits.
    return Dispatcher.InvokeAndWait([&event] { event->Run(); });
  }
  // The queued call owns the event; it goes (releasing both references) after it ran or when
  // the dispatcher drops it.
  return Dispatcher.Post([event = std::move(event)] { event->Run(); });
}

void TSynchronizedEvent::Run() {
  try {
    // Subscribers are looked up only now: one added while the event was queued is called, one
    // removed meanwhile is not.
    FTarget->DoNotify(EventData.get());
  } catch (const Exception&) {
    LogSwallowedException("TSynchronizedEvent.Run: a queued notification failed");
  }
}

// ---- creation -----------------------------------------------------------------------------

Ref<IInterface> TIChangeNotifierCreator::CreateInterface() { return Ref<IInterface>(New<TChangeNotifier>()); }

Ref<IChangeNotifierIntf> NewChangeNotifier() { return Ref<IChangeNotifierIntf>(New<TChangeNotifier>()); }

Ref<IChangeNotifierIntf> NewThreadSafeChangeNotifier() {
  return Ref<IChangeNotifierIntf>(New<TThreadSafeChangeNotifier>());
}

}  // namespace qb
