/*
 * Mirrors a document's modified flag by listening to three named channels of its notification
 * broker. Each "DocModified" message carries a bool that is compared with the stored state, and a
 * difference is stored and passed on through the aggregator. Detach undoes the subscriptions,
 * either when the document announces its destruction or from the destructor.
 */
#include "editor/DocumentModifyObserver.h"

#include "core/WeakReferences.h"

namespace qb {

TDocumentModifyObserver::TDocumentModifyObserver(IDocument* Document)
    : FOnModifyStateChanged(NewChangeNotificationAggregator()) {
  FDocument = Ref<IDataContainer<Ref<IDocument>>>(New<TWeakRefDataContainer<IDocument>>(Document));
  FBroker = Document->GetNotificationBroker();
  FBroker->GetBroker("DocModified")->AddCallback(TChangeNotifyCallback(this, &TDocumentModifyObserver::OnDocModified),
                                                nullptr);
  FBroker->GetBroker("DocDestroying")
      ->AddCallback(TChangeNotifyCallback(this, &TDocumentModifyObserver::OnDocDestroying), nullptr);
  FBroker->GetBroker("DocInstanceChanging")
      ->AddCallback(TChangeNotifyCallback(this, &TDocumentModifyObserver::OnDocInstanceChanging), nullptr);
}

TDocumentModifyObserver::~TDocumentModifyObserver() {
  try {
    Detach();
  } catch (...) {
    // A destructor must not throw: the remaining subscriptions go with their brokers.
  }
}

void TDocumentModifyObserver::Detach() {
  // A second call ends here because the first one cleared FDocument; FBroker is therefore used
  // only while it is still set.
  if (!FDocument || !FDocument->GetValue()) return;
  FBroker->GetBroker("DocModified")->RemoveCallback(TChangeNotifyCallback(this, &TDocumentModifyObserver::OnDocModified));
  FBroker->GetBroker("DocDestroying")
      ->RemoveCallback(TChangeNotifyCallback(this, &TDocumentModifyObserver::OnDocDestroying));
  FBroker->GetBroker("DocInstanceChanging")
      ->RemoveCallback(TChangeNotifyCallback(this, &TDocumentModifyObserver::OnDocInstanceChanging));
  FDocument = nullptr;
  FBroker = nullptr;
}

void TDocumentModifyObserver::OnDocModified(IChangeNotification* Notification) {
  Ref<IMessage> last = Notification->GetLastMessage();
  // Every IDataContainer<T> shares one GUID: the kind of the data is the object's own.
  Ref<IInterface> identity = Query<IInterface>(last ? last->GetData() : nullptr);
  auto* data = identity ? dynamic_cast<IDataContainer<bool>*>(identity.get()) : nullptr;
  // A message without data, or with data other than a bool container, ends in this exception and
  // leaves the state unchanged.
  if (!data) throw EInvalidCast(LoadResString(SIntfCastError));
  const bool value = data->GetValue();
  if (value == FModified) return;
  // Stored before notifying, so a handler that calls IsModified already gets the new value. With
  // messages true, true, false, the event fires for the first and the third.
  FModified = value;
  Ref<IDocument> document = FDocument ? FDocument->GetValue() : nullptr;
  Ref<IInterface> state(New<TDataContainer<bool>>(value));
  FOnModifyStateChanged->Notify(document.get(), AsIInterface(), state.get());
}

// Resets without firing the event: a following false is then no change, while a following true
// fires.
void TDocumentModifyObserver::OnDocInstanceChanging(IChangeNotification*) { FModified = false; }

void TDocumentModifyObserver::OnDocDestroying(IChangeNotification*) { Detach(); }

}  // namespace qb
