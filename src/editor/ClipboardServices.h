#pragma once
// The clipboard service (copy, cut, paste and delete of the document controller's selected
// objects through the system clipboard, with a broker that tells when the clipboard starts or
// stops holding objects of the program) and the selection service (select all, invert).
//
// The clipboard is QClipboard; its dataChanged signal stands for the clipboard-viewer chain.
#include <memory>

#include "core/NotificationBroker.h"
#include "editor/EditorIntf.h"
#include "editor/EditorServiceRegistration.h"

class QObject;

namespace qb {

class TSlideShowObjectList;
class TSlideShow;

struct IsvcClipboard : IInterface {
  QB_INTERFACE(IsvcClipboard, IInterface, "{14ED8248-9F88-4865-B445-1A7B72A08BF9}")
  // Empties the system clipboard; true.
  virtual bool Clear() = 0;
  virtual bool Copy() = 0;
  virtual bool Cut() = 0;
  virtual bool Delete() = 0;
  virtual bool Paste() = 0;
  // Whether the system clipboard offers the object-list format.
  virtual bool HasData() = 0;
  // "SvcClipboardContentPut" and "SvcClipboardContentCleared" (no sender, no data).
  virtual Ref<INotificationBroker> NotificationBroker() = 0;
};

struct IsvcSelection : IInterface {
  QB_INTERFACE(IsvcSelection, IInterface, "{ACD232B9-F8C2-48E6-A5A2-E9901A09C110}")
  virtual void SelectAll() = 0;
  virtual void Invert() = 0;
};

// Base of clipboard services over a model T: the broker and the window that follows the
// clipboard's changes.
template <class T>
class TsvcClipboard : public Implements<TsvcAbstractModel<T>, IsvcClipboard> {
 public:
  static const MetaClass& StaticClass() {
    static const TypedMeta<TsvcClipboard> meta("TsvcClipboard<T>", &TsvcAbstractModel<T>::StaticClass());
    return meta;
  }
  const MetaClass& ClassType() const override { return StaticClass(); }

  TsvcClipboard();
  ~TsvcClipboard() override;

  virtual void ClipboardChanged() = 0;
  bool Clear() override;
  Ref<INotificationBroker> NotificationBroker() override { return FNotificationBroker; }

 protected:
  Ref<INotificationBroker> FNotificationBroker;
  // Receives the clipboard's change signal; destroying it leaves the chain.
  std::unique_ptr<QObject> FClipboardViewerWindow;
};

class TsvcSlideShowClipboard : public TsvcClipboard<ISlideShowDocumentController> {
  QB_CLASS(TsvcSlideShowClipboard, TsvcClipboard<ISlideShowDocumentController>)
 public:
  TsvcSlideShowClipboard() = default;

  void ClipboardChanged() override;
  bool Copy() override;
  bool Cut() override;
  bool Delete() override;
  bool Paste() override;
  bool HasData() override;

  // The controller's selection in its order, as a new list that does not own its objects;
  // with TopOnly without the objects whose ancestor is in the list too.
  TSlideShowObjectList* CollectSelection(bool TopOnly);
  // Puts the list on the clipboard; false when the payload could not be made.
  bool WriteToClipboard(TSlideShowObjectList* List);
  // The clipboard's objects as a new owning list; nil when it holds none of ours.
  TSlideShowObjectList* ReadFromClipboard();

 private:
  TSlideShow* SlideShow();
  Ref<ISlideShowDocument> Document();
  bool DeleteObjects(TSlideShowObjectList* List);
};

class TsvcSelection : public Implements<TsvcAbstractModel<ISlideShowDocumentController>, IsvcSelection> {
  QB_CLASS(TsvcSelection, TsvcAbstractModel<ISlideShowDocumentController>)
 public:
  TsvcSelection() = default;
  void SelectAll() override;
  void Invert() override;

 private:
  void SelectWhere(bool OnlyUnselected);
};

// The slideshow of a document (nil without one).
TSlideShow* SlideShowOfDocument(IInterface* Document);

}  // namespace qb
