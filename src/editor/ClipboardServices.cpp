/*
 * Moves the selected slideshow objects to and from the system clipboard under a private format,
 * and selects all or the unselected objects of a show. Copy and Cut gather the selection into a
 * non-owning list and serialise it to bytes. Paste reads such bytes back into an owning list and
 * hands it to a TSSOOperation. Both services work through FModel, the controller, and find the
 * show by way of its document. Edits run inside an update bracket on the document, and a change
 * signal from the clipboard is passed on through the notification broker.
 */
#include "editor/ClipboardServices.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QObject>
#include <unordered_set>

#include "core/Logging.h"
#include "document/SSOOperation.h"
#include "document/SlideShow.h"
#include "editor/ClipboardFormats.h"
#include "editor/MainProperties.h"

namespace qb {

namespace {

// Null unless the running application object is a QGuiApplication, since the clipboard needs one;
// callers test for it, so the services also run in a console process.
QClipboard* SystemClipboard() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

// A paste of more objects than this shows the wait cursor while it runs.
constexpr int32_t kWaitCursorObjects = 1000;

class TWaitCursor {
 public:
  // The override cursor needs a GUI application too, so FOn stays false without one even for a
  // large paste.
  explicit TWaitCursor(bool On) : FOn(On && SystemClipboard()) {
    if (FOn) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~TWaitCursor() {
    if (FOn) QGuiApplication::restoreOverrideCursor();
  }

 private:
  // Qt stacks override cursors, so the destructor may pop one only if the constructor pushed it.
  bool FOn;
};

// Closes the document's update bracket on every way out.
class TClipboardServicesUpdate {
 public:
  explicit TClipboardServicesUpdate(ISlideShowDocument* Document) : FDocument(Document) {
    if (FDocument) FDocument->BeginUpdate(cfCollect);
  }
  ~TClipboardServicesUpdate() {
    if (FDocument) FDocument->EndUpdate();
  }

 private:
  // Holds a reference so that the document still exists when EndUpdate is called.
  Ref<ISlideShowDocument> FDocument;
};

}  // namespace

TSlideShow* SlideShowOfDocument(IInterface* Document) {
  Ref<ISlideShowDocument> doc = Query<ISlideShowDocument>(Document);
  if (!doc) return nullptr;
  Ref<ITree> tree = Query<ITree>(doc->GetSlideShow());
  return tree ? dynamic_cast<TSlideShow*>(tree->Self()) : nullptr;
}

// ---- TsvcClipboard

template <class T>
TsvcClipboard<T>::TsvcClipboard() : FNotificationBroker(NewNotificationBroker()) {
  // Serves as the context object of the connection: once it is destroyed, Qt drops the connection.
  FClipboardViewerWindow = std::make_unique<QObject>();
  if (QClipboard* clipboard = SystemClipboard())
    QObject::connect(clipboard, &QClipboard::dataChanged, FClipboardViewerWindow.get(), [this] { ClipboardChanged(); });
}

template <class T>
TsvcClipboard<T>::~TsvcClipboard() {
  // Disconnects before anything else is torn down. By now the derived part is gone, and a signal
  // would end in the pure virtual ClipboardChanged.
  FClipboardViewerWindow.reset();
}

template <class T>
bool TsvcClipboard<T>::Clear() {
  if (QClipboard* clipboard = SystemClipboard()) clipboard->clear();
  return true;
}

// The template's members are defined in this source file, so other units can link only to the
// instantiation made here.
template class TsvcClipboard<ISlideShowDocumentController>;

// ---- TsvcSlideShowClipboard

Ref<ISlideShowDocument> TsvcSlideShowClipboard::Document() {
  return FModel ? Query<ISlideShowDocument>(FModel->GetDocument()) : nullptr;
}

TSlideShow* TsvcSlideShowClipboard::SlideShow() { return SlideShowOfDocument(Document().get()); }

// Content in a foreign format counts as cleared. Each change signal notifies, even if the answer
// is the same as before.
void TsvcSlideShowClipboard::ClipboardChanged() {
  FNotificationBroker->Notify(HasData() ? "SvcClipboardContentPut" : "SvcClipboardContentCleared", nullptr, nullptr);
}

bool TsvcSlideShowClipboard::HasData() {
  QClipboard* clipboard = SystemClipboard();
  const std::string& format = CF_SLIDESHOWOBJECTLIST();
  if (!clipboard || format.empty()) return false;
  const QMimeData* data = clipboard->mimeData();
  return data && data->hasFormat(QString::fromStdString(format));
}

TSlideShowObjectList* TsvcSlideShowClipboard::CollectSelection(bool TopOnly) {
  Owned<TSlideShowObjectList> list(New<TSlideShowObjectList>(nullptr, false));
  Ref<ISelectionEnumerable> selection = Query<ISelectionEnumerable>(FModel);
  if (selection) {
    Ref<IListEnumerator<IInterface>> e = selection->GetEnumerator();
    while (e && e->MoveNext())
      if (TSlideShowObject* o = SlideShowObjectOf(e->GetCurrent().get())) list->Add(o);
  }
  // Example: with P and its grandchild G selected but not the child C between them, the walk up
  // from G passes C, meets P and drops G.
  if (TopOnly) {
    std::unordered_set<TSlideShowObject*> members;
    for (int32_t i = 0; i < list->Count(); ++i) members.insert(list->GetSlideShowObject(i));
    // Runs backwards so that a deletion does not shift the indexes still to be visited.
    for (int32_t i = list->Count() - 1; i >= 0; --i) {
      for (TSlideShowObject* p = GetParentSlideShowObjectEx(list->GetSlideShowObject(i)); p;
           p = GetParentSlideShowObjectEx(p))
        if (members.count(p)) {
          list->Delete(i, false);
          break;
        }
    }
  }
  return list.Release();
}

bool TsvcSlideShowClipboard::WriteToClipboard(TSlideShowObjectList* List) {
  try {
    QClipboard* clipboard = SystemClipboard();
    if (!clipboard || CF_SLIDESHOWOBJECTLIST().empty()) return false;
    // The payload is written straight into the array the data keeps (the list format holds no
    // references).
    QByteArray bytes;
    if (!WriteSlideShowObjectListPayload(List, bytes)) return false;
    auto data = std::make_unique<TSlideShowMimeData>();
    data->setData(QString::fromStdString(CF_SLIDESHOWOBJECTLIST()), bytes);
    // QByteArray shares its data; this lets go of the local reference and leaves the mime data as
    // holder.
    bytes.clear();
    // The clipboard takes ownership of the mime data, hence the release.
    clipboard->setMimeData(data.release());
    return true;
  } catch (...) {
    LogSwallowedException("TsvcSlideShowClipboard.WriteToClipboard: the objects are not copied");
    return false;
  }
}

TSlideShowObjectList* TsvcSlideShowClipboard::ReadFromClipboard() {
  try {
    QClipboard* clipboard = SystemClipboard();
    if (!clipboard) return nullptr;
    const QMimeData* data = clipboard->mimeData();
    const QString format = QString::fromStdString(CF_SLIDESHOWOBJECTLIST());
    if (!data || format.isEmpty() || !data->hasFormat(format)) return nullptr;
    // Read in place from the array the data answers (it lives until the end of the reading).
    const QByteArray bytes = data->data(format);
    if (bytes.isEmpty()) return nullptr;
    return ReadSlideShowObjectListPayload(bytes.constData(), bytes.size());
  } catch (...) {
    LogSwallowedException("TsvcSlideShowClipboard.ReadFromClipboard: the clipboard holds no readable objects");
    return nullptr;
  }
}

bool TsvcSlideShowClipboard::DeleteObjects(TSlideShowObjectList* List) {
  TSSOOperation op;
  return op.DeleteObjects(SlideShow(), List, nullptr, 0, true, true);
}

bool TsvcSlideShowClipboard::Copy() {
  Owned<TSlideShowObjectList> list(CollectSelection(true));
  return WriteToClipboard(list.get());
}

bool TsvcSlideShowClipboard::Cut() {
  Owned<TSlideShowObjectList> list(CollectSelection(true));
  TClipboardServicesUpdate bracket(Document().get());
  // Written before anything is deleted: if the write fails, the objects stay in the document. The
  // result tells of the write, not of the deletion.
  const bool written = WriteToClipboard(list.get());
  if (written && list->Count() > 0 && SlideShow()) DeleteObjects(list.get());
  return written;
}

bool TsvcSlideShowClipboard::Delete() {
  // Takes the whole selection, descendants of selected objects included, unlike Copy and Cut.
  Owned<TSlideShowObjectList> list(CollectSelection(false));
  TClipboardServicesUpdate bracket(Document().get());
  if (list->Count() > 0 && SlideShow()) DeleteObjects(list.get());
  return true;
}

bool TsvcSlideShowClipboard::Paste() {
  Owned<TSlideShowObjectList> objects(ReadFromClipboard());
  TSlideShow* show = SlideShow();
  if (!objects || !show) return false;
  // 1000 objects keep the normal cursor, 1001 show the wait cursor. Declared before the bracket,
  // it is destroyed after it, so the cursor also covers EndUpdate.
  TWaitCursor wait(objects->Count() > kWaitCursorObjects);

  // These values stand when there is no usable focus: no parent target and no index.
  int32_t time = 0, track = 0, index = -1;
  TSlideShowObject* target = nullptr;
  if (MainProperties() && MainProperties()->InsertFilesAtFocus) {
    Ref<IItemSelection> selection = Query<IItemSelection>(FModel);
    TSlideShowObject* focused = selection ? SlideShowObjectOf(selection->GetFocused().get()) : nullptr;
    if (focused && focused->GetOwnerList()) {
      // Directly behind the focused object: focus at index 4 gives 5. For a focused object without
      // a parent only the index is set; time, track and target keep their defaults.
      index = focused->GetOwnerList()->IndexOf(focused) + 1;
      if (TSlideShowObject* parent = GetParentSlideShowObjectEx(focused)) {
        // Inside a parent, the pasted objects start where the focused one ends, on the same track.
        time = GetRecalculatedEndTime(focused);
        track = focused->GetTrack();
        target = parent;
      }
    }
  }
  for (int32_t i = 0; i < objects->Count(); ++i) objects->GetSlideShowObject(i)->SetOwnerList(show->Objects());

  TClipboardServicesUpdate bracket(Document().get());
  Owned<TSlideShowObjectList> results(New<TSlideShowObjectList>(nullptr, false));
  TSSOOperation op;
  Ref<IItemExpansion> expansion = Query<IItemExpansion>(FModel);
  // Captures the reference by value, so the callback does not depend on the local variable. A
  // model without IItemExpansion reports every object as collapsed.
  op.FIsExpanded = [expansion](ISlideShowObject* Object) {
    return expansion ? expansion->GetExpanded(Object) : false;
  };
  return op.AddObjects(show, time, target, true, target == nullptr, false, track, index, objects.get(), results.get(),
                       SSOModes({ssoMode_ForceInsertForward, ssoMode_CopyAndPaste}), true, true);
}

// ---- TsvcSelection

void TsvcSelection::SelectWhere(bool OnlyUnselected) {
  Ref<ISlideShowObjectSelection> selection = Query<ISlideShowObjectSelection>(FModel);
  TSlideShow* show = FModel ? SlideShowOfDocument(FModel->GetDocument().get()) : nullptr;
  if (!selection || !show) return;
  // Collected in full before the selection is touched, because IsSelected is asked during the
  // walk.
  Ref<IInterfaceList<IInterface>> items = NewInterfaceList<IInterface>();
  for (TSlideShowObject* o = show->Objects()->First(); o; o = show->GetNextSlideShowObject(o))
    if (!OnlyUnselected || !selection->IsSelected(o->AsIInterface())) items->Add(Ref<IInterface>(o->AsIInterface()));
  selection->SetSelectedItems(items.get(), 0);
}

void TsvcSelection::SelectAll() { SelectWhere(false); }

// With A, B and C in the show and A selected, B and C are handed over as the selected items.
void TsvcSelection::Invert() { SelectWhere(true); }

}  // namespace qb
