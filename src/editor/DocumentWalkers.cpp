#include "editor/DocumentWalkers.h"

#include <malloc.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>
#include <algorithm>

#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "document/MetaData.h"
#include "document/MetaDataMedia.h"
#include "document/SlideShow.h"
#include "document/SlideShowThumbnail.h"
#include "platform/Dispatcher.h"
#include "streams/files/Filenames.h"

namespace qb {

namespace {

std::mutex gHookLock;
std::function<void()> gBeforeSynchronizeHook;

// One step of the dispatcher's queue on the main thread.
void RunPendingMainThreadCalls() {
  if (Ref<platform::IDispatcher> d = platform::GetDispatcher())
    if (d->IsMainThread()) d->ProcessPending();
}

bool OnMainThread() {
  Ref<platform::IDispatcher> d = platform::GetDispatcher();
  return d && d->IsMainThread();
}

}  // namespace

// ---- tree helpers

Ref<ITreeItem> NextTreeItem(ITree* Tree, ITreeItem* Item) {
  if (!Tree) return nullptr;
  auto firstOf = [](const Ref<ITreeItemList>& List, int32_t From) -> Ref<ITreeItem> {
    for (int32_t i = From; List && i < List->Count(); ++i)
      if (Ref<ITreeItem> it = List->GetItem(i)) return it;
    return nullptr;
  };
  if (!Item) return firstOf(Tree->GetItems(), 0);
  if (Item->HasChildren())
    if (Ref<ITreeItem> child = firstOf(Item->GetItems(), 0)) return child;
  Ref<ITreeItem> item(Item);
  while (item) {
    Ref<ITreeItemList> list = Query<ITreeItemList>(item->GetOwner());
    if (!list) return nullptr;
    const int32_t index = list->IndexOf(item.get());
    if (index < 0) return nullptr;
    if (Ref<ITreeItem> next = firstOf(list, index + 1)) return next;
    item = Query<ITreeItem>(list->GetOwner());
  }
  return nullptr;
}

TTreePlace TreePlaceOf(ITreeItem* Item) {
  TTreePlace place;
  Ref<ITreeItem> item(Item);
  for (int depth = 0; item && depth < 100000; ++depth) {
    Ref<ITreeItemList> list = Query<ITreeItemList>(item->GetOwner());
    if (!list) break;
    place.Steps.emplace_back(Query<IInterface>(item).get(), list->IndexOf(item.get()));
    item = Query<ITreeItem>(list->GetOwner());
  }
  std::reverse(place.Steps.begin(), place.Steps.end());
  return place;
}

Ref<ITreeItem> FindTreePlace(ITree* Tree, const TTreePlace& Place) {
  if (!Tree || Place.Empty()) return nullptr;
  Ref<ITreeItemList> list = Tree->GetItems();
  Ref<ITreeItem> found;
  for (std::size_t d = 0; d < Place.Steps.size(); ++d) {
    if (!list) return nullptr;
    const auto& [identity, index] = Place.Steps[d];
    found = nullptr;
    auto at = [&, wanted = identity](int32_t i) -> Ref<ITreeItem> {
      Ref<ITreeItem> it = list->GetItem(i);
      return it && Query<IInterface>(it).get() == wanted ? it : nullptr;
    };
    const int32_t count = list->Count();
    if (index >= 0 && index < count) found = at(index);
    for (int32_t i = 0; !found && i < count; ++i) found = at(i);
    if (!found) return nullptr;
    if (d + 1 < Place.Steps.size()) list = found->GetItems();
  }
  return found;
}

// ---- TInterfacedThread

TInterfacedThread::~TInterfacedThread() {
  if (FThread.joinable()) {
    // Only reached when the body has returned (it holds a reference while it runs).
    if (FThread.get_id() == std::this_thread::get_id())
      FThread.detach();
    else
      FThread.join();
  }
}

void TInterfacedThread::Start() {
  if (FThread.joinable()) return;
  Ref<IInterface> self(AsIInterface());
  FThread = std::thread([this, self]() mutable {
    SetThreadNameFromClass(*this);
    {
      // A thread told to terminate gives up the picture it decodes: nobody takes the result.
      // (The flag is the object's: the scope ends before the object may go.)
      TAbandonScope abandon(FTerminated);
      try {
        Execute();
      } catch (const EWorkAbandoned&) {
        // Terminated in the middle of an item: the walk ends as it would after the item.
      } catch (...) {
        // A body that fails ends the thread; the walk is lost, the program goes on.
        LogSwallowedException("TInterfacedThread: the thread's work failed");
      }
    }
    FFinished.SetEvent();
    self = nullptr;  // may free the object on this thread
  });
  FThreadId = FThread.get_id();
}

void TInterfacedThread::WaitForThread() {
  if (FThread.joinable() && FThread.get_id() == std::this_thread::get_id()) return;
  if (OnMainThread()) {
    // A thread that posted its main-thread call after the last look still gets it run: the
    // queue is looked at again every few milliseconds until the thread has ended.
    for (;;) {
      RunPendingMainThreadCalls();
      if (FFinished.WaitFor(2)) break;
    }
  } else {
    FFinished.WaitFor(INFINITE_WAIT);
  }
  if (FThread.joinable()) FThread.join();
}

// ---- TWalkerThread

TWalkerThread::TWalkerThread(TDocumentWalkerOwner* Owner, IDocument* Document) : FOwner(Owner), FDocument(Document) {}

TWalkerThread::~TWalkerThread() {
  if (FInfo) {
    try {
      FInfo->Free();
    } catch (...) {
      // Refused destruction (references still out): the information stays rather than dangle.
    }
    FInfo = nullptr;
  }
}

void TWalkerThread::SetBeforeSynchronizeHook(std::function<void()> Hook) {
  std::lock_guard lock(gHookLock);
  gBeforeSynchronizeHook = std::move(Hook);
}

bool TWalkerThread::SetState(TWalkerThreadState Value) {
  std::lock_guard lock(FStateLock);
  FThreadState = Terminated() ? wtsTerminationAcknowledged : Value;
  return FThreadState != wtsTerminationAcknowledged;
}

TWalkerThreadState TWalkerThread::State() {
  std::lock_guard lock(FStateLock);
  return FThreadState;
}

bool TWalkerThread::AtRest() {
  std::lock_guard stateLock(FStateLock);
  std::lock_guard jobLock(FJobLock);
  return FThreadState == wtsSleeping && !FStartPending;
}

void TWalkerThread::StartNewJob(ITreeItem* Item) {
  TTreePlace place = TreePlaceOf(Item);
  {
    std::lock_guard lock(FJobLock);
    FStartFromPlace = std::move(place);
    FStartPending = true;
  }
  FStopJob = false;
  FNewJobEvent.SetEvent();
}

void TWalkerThread::StopJob() {
  FStopJob = true;
  std::lock_guard lock(FJobLock);
  FStartFromPlace = TTreePlace();
  FStartPending = false;
}

void TWalkerThread::Shutdown() {
  Terminate();
  std::lock_guard lock(FStateLock);
  Pause(false, false);
  if (FThreadState == wtsSleeping) StartNewJob(nullptr);
  if (FThreadState == wtsSynchronizing) RunPendingMainThreadCalls();
}

void TWalkerThread::Pause(bool Enter, bool Wait) {
  if (!Enter) {
    FEnterPause = false;
    FWaitPauseEvent.SetEvent();
    return;
  }
  FPauseAcknowledgedEvent.ResetEvent();
  FWaitPauseEvent.ResetEvent();
  FEnterPause = true;
  if (!Wait) return;
  FEnterPauseEvent.SetEvent();
  // The thread may wait for a main-thread call before it reaches its pause point.
  while (!FPauseAcknowledgedEvent.WaitFor(20) && !Finished()) RunPendingMainThreadCalls();
  FEnterPauseEvent.ResetEvent();
}

void TWalkerThread::HonourPause() {
  if (!FEnterPause.exchange(false)) return;
  FPauseAcknowledgedEvent.SetEvent();
  FWaitPauseEvent.WaitFor(INFINITE_WAIT);
}

bool TWalkerThread::Synchronize(const std::function<void()>& Proc) {
  Ref<IMainThreadDispatcher> d = platform::GetDispatcher();
  if (!d || !d->InvokeAndWait(Proc)) {
    Terminate();
    return false;
  }
  return true;
}

ITreeItem* TWalkerThread::GetNextItem(bool HasItem, bool Notify) {
  if (!SetState(wtsSynchronizing)) return nullptr;
  {
    std::function<void()> hook;
    {
      std::lock_guard lock(gHookLock);
      hook = gBeforeSynchronizeHook;
    }
    if (hook) hook();
  }
  ITreeItem* result = nullptr;
  Synchronize([&] {
    if (Terminated()) return;
    Ref<ITree> tree = Query<ITree>(FDocument);
    // The item in work is dropped when it left the tree meanwhile.
    Ref<ITreeItem> item = HasItem ? FindTreePlace(tree.get(), FCurrentPlace) : nullptr;
    if (item && Notify) FOwner->AfterWorkOnItem(item.get(), FInfo);
    bool pending = false;
    TTreePlace start;
    {
      std::lock_guard lock(FJobLock);
      if (FStartPending) {
        pending = true;
        start = std::move(FStartFromPlace);
        FStartFromPlace = TTreePlace();
        FStartPending = false;
      }
    }
    Ref<ITreeItem> next;
    if (pending)
      next = start.Empty() ? nullptr : FindTreePlace(tree.get(), start);
    // A start item that left the tree starts the walk from the beginning.
    if (!next) next = NextTreeItem(tree.get(), pending ? nullptr : item.get());
    FCurrentPlace = TreePlaceOf(next.get());
    FOwner->GetItemInfo(next.get(), FInfo);
    if (next) FOwner->BeforeWorkOnItem(next.get(), FInfo);
    result = next.get();
  });
  return result;
}

// A walk leaves the memory of its decoded pictures free in the malloc arenas of its thread and
// of the resampling workers, and glibc keeps it from the system until asked: it is given back
// once the walk runs dry. Not during the walk: a trim holds the arenas' locks while it returns
// the pages, and the main thread's allocations would wait for it.
void TWalkerThread::Execute() {
  bool untrimmed = false;
  while (!Terminated() && SetState(wtsWorking)) {
    bool startPending;
    {
      std::lock_guard lock(FJobLock);
      startPending = FStartPending;
    }
    if (!FCurrentItem || startPending) FCurrentItem = GetNextItem(false, false);
    if (FCurrentItem && !FStopJob) {
      if (!SetState(wtsWorking)) break;
      bool notify = false;
      FOwner->WorkOnItemInBackgroundThread(this, FCurrentItem, notify, FInfo);
      untrimmed = true;
      HonourPause();
      FCurrentItem = GetNextItem(true, notify);
    }
    HonourPause();
    if (!FCurrentItem || FStopJob) {
      FCurrentItem = nullptr;
      if (untrimmed) {
        ::malloc_trim(0);
        untrimmed = false;
      }
      if (!SetState(wtsSleeping)) break;
      if (Event::WaitAny({&FNewJobEvent, &FEnterPauseEvent}) == 0) FStopJob = false;
    }
  }
  SetState(wtsTerminationAcknowledged);
  FCurrentItem = nullptr;
}

// ---- the continuous walker's restart rule

bool UpdatesRestartWalk(IDocument* Document, TObject* Walker) {
  Ref<ITree> tree = Query<ITree>(Document);
  auto* show = tree ? dynamic_cast<TSlideShow*>(tree->Self()) : nullptr;
  if (!show) return false;
  const TUpdateList& updates = show->Updates();
  const TUpdateItemMoreInfo content = UpdateItemMoreSet({uimFullUpdate, uimContentChanged});
  for (int32_t i = 0; i < updates.Count(); ++i) {
    const TUpdateItem& u = updates.Item(i);
    if (Walker && u.Sender == Walker) continue;
    if (u.UpdateType == utAdded || u.UpdateType == utInserted) return true;
    if (u.UpdateType == utModified && (u.More & content) != 0) return true;
  }
  return false;
}

// ---- TsvcThumbnailThread

namespace {
// How long the files stay still before their thumbnails are looked at again.
constexpr int kThumbnailFileSettleMs = 300;
}  // namespace

TsvcThumbnailThread::TsvcThumbnailThread() = default;

TsvcThumbnailThread::~TsvcThumbnailThread() = default;

void TsvcThumbnailThread::ModelChanged() {
  const bool first = !FWalkerThread;
  inherited::ModelChanged();
  if (first && FWalkerThread) Subscribe("DocInstanceChanged", &TsvcThumbnailThread::ForgetWatchedFiles);
}

void TsvcThumbnailThread::StopWalking() {
  if (FWalkerThread) Unsubscribe("DocInstanceChanged", &TsvcThumbnailThread::ForgetWatchedFiles);
  inherited::StopWalking();
  FRecheckTimer.reset();
  FWatcher.reset();
  FWatched.clear();
  FChanged.clear();
}

void TsvcThumbnailThread::ForgetWatchedFiles(IChangeNotification*) {
  if (FWatcher && !FWatched.empty()) {
    QStringList files;
    for (const std::string& f : FWatched) files.push_back(QString::fromStdString(f));
    FWatcher->removePaths(files);
  }
  FWatched.clear();
  FChanged.clear();
}

void TsvcThumbnailThread::WatchFile(const std::string& File) {
  // Virtual names ("?...") name no file on disk; without Qt's event loop nothing is watched.
  if (File.empty() || File[0] == '?' || FWatched.count(File) || !QCoreApplication::instance()) return;
  if (!FWatcher) {
    FWatcher = std::make_unique<QFileSystemWatcher>();
    QObject::connect(FWatcher.get(), &QFileSystemWatcher::fileChanged,
                     [this](const QString& Path) { FileChanged(Path.toStdString()); });
    FRecheckTimer = std::make_unique<QTimer>();
    FRecheckTimer->setSingleShot(true);
    FRecheckTimer->setInterval(kThumbnailFileSettleMs);
    QObject::connect(FRecheckTimer.get(), &QTimer::timeout, [this] { RecheckChangedFiles(); });
  }
  const QString path = QString::fromStdString(File);
  if (QFileInfo::exists(path) && FWatcher->addPath(path)) FWatched.insert(File);
}

void TsvcThumbnailThread::FileChanged(const std::string& File) {
  FChanged.insert(File);
  FRecheckTimer->start();  // again from the last change
}

void TsvcThumbnailThread::RecheckChangedFiles() {
  // A file replaced by another (written beside and renamed over it) is a new file: its watch is
  // set up again on it, else a later change would go unseen.
  for (const std::string& f : FChanged) {
    const QString path = QString::fromStdString(f);
    FWatcher->removePath(path);
    if (!QFileInfo::exists(path) || !FWatcher->addPath(path)) FWatched.erase(f);
  }
  FChanged.clear();
  if (FWalkerThread) FWalkerThread->StartNewJob(nullptr);
}

void TsvcThumbnailThread::GetItemInfo(ITreeItem* Item, TObject*& Info) {
  inherited::GetItemInfo(Item, Info);
  if (!Item) return;
  TSlideShowObject* obj = SlideShowObjectOf(Item);
  if (!obj) return;
  if (Ref<IFilename> file = Query<IFilename>(obj->AsIInterface())) WatchFile(file->GetFilename());
  if (!Info) Info = New<TSlideShowThumbnailInfo>();
  if (auto* info = dynamic_cast<TSlideShowThumbnailInfo*>(Info)) {
    info->Clear();
    info->Init(obj);
    // The copy gets the object's thumbnail (also where a class's copy leaves it out), so that
    // one that is up to date is seen as such.
    Ref<IThumbnail> from = Query<IThumbnail>(obj->AsIInterface());
    Ref<IThumbnail> to = Query<IThumbnail>(info->SlideShowObjectCopy);
    if (from && to) to->AssignThumbnail(from.get());
  }
}

void TsvcThumbnailThread::WorkOnItemInBackgroundThread(TWalkerThread* Thread, ITreeItem*, bool& Notify, TObject*& Info) {
  Notify = false;
  auto* info = dynamic_cast<TSlideShowThumbnailInfo*>(Info);
  Ref<IThumbnail> thumbnail = info ? Query<IThumbnail>(info->SlideShowObjectCopy) : nullptr;
  if (!thumbnail || thumbnail->IsThumbnailUpToDate(info)) return;
  if (thumbnail->CanCreateThumbnailThreadSave())
    thumbnail->CreateThumbnail(info);
  else
    Thread->Synchronize([&] { thumbnail->CreateThumbnail(info); });
  Notify = true;
}

void TsvcThumbnailThread::AfterWorkOnItem(ITreeItem* Item, TObject*& Info) {
  auto* info = dynamic_cast<TSlideShowThumbnailInfo*>(Info);
  TSlideShowObject* obj = SlideShowObjectOf(Item);
  if (!info || !obj || !info->SlideShowObjectCopy) return;
  IInterface* copy = info->SlideShowObjectCopy.get();
  Ref<IThumbnail> from = Query<IThumbnail>(copy), to = Query<IThumbnail>(obj->AsIInterface());
  if (from && to) to->AssignThumbnail(from.get());
  // The picture's size before scaling, each side under its container's lock.
  Ref<IThreadSafeContainer> fromMeta = Query<IThreadSafeContainer>(copy),
                            toMeta = Query<IThreadSafeContainer>(obj->AsIInterface());
  if (fromMeta && toMeta) {
    Ref<IInterface> fromC, toC;
    Ref<IMetaDataContainerLock> fromLock = fromMeta->GetContainerThreadSafe(IOriginalImageSizeMetaData::IID, fromC);
    Ref<IMetaDataContainerLock> toLock = toMeta->GetContainerThreadSafe(IOriginalImageSizeMetaData::IID, toC);
    Ref<IOriginalImageSizeMetaData> fromSize = Query<IOriginalImageSizeMetaData>(fromC),
                                    toSize = Query<IOriginalImageSizeMetaData>(toC);
    if (fromSize && toSize) {
      toSize->SetOriginalWidth(fromSize->GetOriginalWidth());
      toSize->SetOriginalHeight(fromSize->GetOriginalHeight());
      toSize->SetOriginalSizeAvailable(fromSize->GetOriginalSizeAvailable());
    }
  }
  obj->Change(UpdateItemMoreSet(uimThumbnailChanged), this);
}

}  // namespace qb
