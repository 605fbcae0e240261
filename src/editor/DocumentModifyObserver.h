#pragma once
// Turns the document's "DocModified" messages into a modified state and an event that fires
// only when that state really changes.
#include "core/ChangeNotificationAggregator.h"
#include "core/NotificationBroker.h"
#include "editor/EditorIntf.h"

namespace qb {

class TDocumentModifyObserver : public Implements<TInterfacedObject, IDocumentModifyObserver> {
  QB_CLASS(TDocumentModifyObserver, TInterfacedObject)
 public:
  // Subscribes "DocModified", "DocDestroying" and "DocInstanceChanging" of the document's
  // broker; the document is held weakly (it must derive from TWeakReferenceable).
  explicit TDocumentModifyObserver(IDocument* Document);
  ~TDocumentModifyObserver() override;

  bool IsModified() override { return FModified; }
  Ref<IChangeNotify> GetOnModifyStateChanged() override { return FOnModifyStateChanged; }

  // Unsubscribes and forgets the document while it is held; otherwise nothing.
  void Detach();

 private:
  void OnDocModified(IChangeNotification* Notification);
  void OnDocInstanceChanging(IChangeNotification* Notification);
  void OnDocDestroying(IChangeNotification* Notification);

  Ref<IDataContainer<Ref<IDocument>>> FDocument;
  Ref<INotificationBroker> FBroker;  // the document's, for unsubscribing
  bool FModified = false;
  Ref<IChangeNotify> FOnModifyStateChanged;
};

}  // namespace qb
