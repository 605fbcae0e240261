/*
 * Serves download requests from a cache, fetching only what is absent, stale or unusable. The
 * manager looks the address up, then reuses the entry, re-checks it or creates a new one, and
 * downloads either in the caller's thread or through a queue with a single worker thread. An entry
 * stays in the queue while it is being downloaded, so a second request for the same address can
 * join it. The queue's lock guards both the list and the moment at which a callback may still be
 * added.
 */
#include "web/DownloadManager.h"

#include <sys/stat.h>

#include <chrono>

#include "core/InterfaceFactory.h"
#include "core/MainThreadDispatcher.h"
#include "platform/Dispatcher.h"
#include "platform/FilePaths.h"
#include "platform/SystemFolders.h"
#include "streams/services/ErrorCounter.h"
#include "streams/services/Progress.h"

namespace qb {

namespace {

// Runs what threads wait to have run on the main thread (only there).
void ProcessSynchronizedCalls() {
  // Off the main thread this does nothing.
  if (Ref<platform::IDispatcher> d = platform::GetDispatcher())
    if (d->IsMainThread()) d->ProcessPending();
}

}  // namespace

// ---- the queue and its thread ---------------------------------------------------------------

// The thread starts with the first queued entry, so that a program that never downloads (the
// saver) runs none.
TDownloadQueue::TDownloadQueue(Ref<IProgress2> Progress) : FProgress(std::move(Progress)) {}

TDownloadQueue::~TDownloadQueue() {
  {
    // Setting the flag under the lock keeps the thread from missing it between testing its wait
    // condition and falling asleep.
    std::lock_guard lock(FLock);
    FTerminated = true;
  }
  FWake.notify_all();
  // The thread may be waiting for the main thread to deliver its last notification: keep
  // delivering while it ends.
  if (!FThread.joinable()) return;
  Ref<platform::IDispatcher> d = platform::GetDispatcher();
  if (d && d->IsMainThread()) {
    std::atomic<bool> done{false};
    // Joining directly would block the main thread while the worker may be waiting for it. A
    // helper does the join instead, and done tells this loop when to stop delivering.
    std::thread joiner([&] {
      FThread.join();
      done = true;
    });
    while (!done) {
      d->ProcessPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The helper uses done, a local, so it must have ended before this block is left.
    joiner.join();
  } else {
    FThread.join();
  }
}

void TDownloadQueue::Add(IDMCacheEntry* Entry) {
  {
    std::lock_guard lock(FLock);
    // The entry is in the list before the thread starts, so a new thread finds work at its first
    // test.
    FItems.emplace_back(Entry);
    if (!FThread.joinable()) FThread = std::thread([this] { Execute(); });
  }
  FWake.notify_all();
}

// Takes no lock itself: the caller must hold Lock() for the call and for as long as it relies on
// the entry still being queued.
Ref<IDMCacheEntry> TDownloadQueue::Lookup(const std::string& Url) {
  for (const Ref<IDMCacheEntry>& e : FItems)
    if (e->GetUrl() == Url) return e;
  return nullptr;
}

void TDownloadQueue::Clear() {
  std::lock_guard lock(FLock);
  // A download in progress is not stopped. Execute holds its own reference to the entry, finishes
  // it and notifies as usual.
  FItems.clear();
}

int32_t TDownloadQueue::Count() {
  std::lock_guard lock(FLock);
  // The entry being downloaded is counted too, as it leaves the list only afterwards.
  return static_cast<int32_t>(FItems.size());
}

// Takes entries one at a time from the front, downloads them without holding the lock, removes
// them and then notifies their listeners.
void TDownloadQueue::Execute() {
  for (;;) {
    Ref<IDMCacheEntry> entry;
    {
      std::unique_lock lock(FLock);
      FWake.wait(lock, [this] { return FTerminated || !FItems.empty(); });
      // Termination is tested before the list, so entries still waiting at shutdown are dropped
      // without download or notification.
      if (FTerminated) return;
      // The entry is copied, not removed, so that LookupExisting can still find it and attach
      // callbacks during the download.
      entry = FItems.front();
    }
    Ref<IDMCacheEntryDownload> download = Query<IDMCacheEntryDownload>(entry);
    if (download) download->Download(FProgress.get());
    {
      std::lock_guard lock(FLock);
      // The entry is searched for by identity because Clear may have emptied the list meanwhile
      // and Add may have put another entry in front.
      for (auto it = FItems.begin(); it != FItems.end(); ++it)
        if (it->get() == entry.get()) {
          FItems.erase(it);
          break;
        }
    }
    try {
      // Notifying comes after the removal and outside the lock, so a callback may itself request
      // downloads without a deadlock on the queue.
      if (download) download->Notify();
    } catch (const std::exception&) {
      // A callback's failure does not end the thread.
    }
  }
}

// ---- the manager ----------------------------------------------------------------------------

TDownloadManager::TDownloadManager() : TDownloadManager(nullptr) {}

TDownloadManager::TDownloadManager(IProgress2* AProgress) {
  // Without a given progress object the manager creates one. It has to exist before the queue,
  // which takes its own reference to it.
  FProgress = AProgress ? Ref<IProgress2>(AProgress) : CreateInterfaceOf<IProgress>();
  FErrorCounter = TryCreateInterfaceOf<IErrorCounter>();
  FCache = Ref<IDMCache>(New<TCache>());
  FDownloadQueue = Ref<TDownloadQueue>(New<TDownloadQueue>(FProgress));
}

TDownloadManager::~TDownloadManager() = default;

// Settles what a cached entry is good for. Use means nothing is left to do and Callback has been
// dealt with; Download means the entry is kept but must be re-checked; Create means Entry is null
// and a new one is needed.
TDownloadManager::TLookup TDownloadManager::LookupExisting(const std::string& Url, TDMCacheType CacheType,
                                                           const TMethodNotifyCallBack& Callback,
                                                           Ref<IDMCacheEntry>& Entry) {
  Entry = FCache->LookUp(Url);
  if (!Entry) return TLookup::Create;
  switch (Entry->GetState()) {
    case cesPreparing:
    case cesNotStarted:
    case cesDownloading: {
      // The lock is held until the callback is added. Execute needs it to remove the entry before
      // notifying, so a callback added here is in place before the notification.
      std::lock_guard lock(FDownloadQueue->Lock());
      if (Ref<IDMCacheEntry> queued = FDownloadQueue->Lookup(Url)) {
        Entry = queued;
        if (Callback) Entry->GetChangenotifier()->AddChangeNotifier(Callback, nullptr);
        return TLookup::Use;
      }
      // A leftover of an earlier run, or an entry another manager is downloading.
      FCache->Invalidate(Url);
      Entry = nullptr;
      return TLookup::Create;
    }
    case cesValid: {
      const std::string file = Entry->GetCachedFilename();
      // The state alone is not enough: the file may have been deleted from outside, and then the
      // entry is discarded and fetched anew.
      if (!platform::FileExistsNotDir(file)) {
        FCache->Invalidate(Entry.get());
        Entry = nullptr;
        return TLookup::Create;
      }
      // The entry is kept for the re-check, so its stored modification date can spare reading the
      // body again.
      if (CacheType != ctFullyManagedNoUpdateCheck && Entry->NeedsUpdateCheck()) return TLookup::Download;
      // Nothing will be downloaded, so the callback is called right here in the caller's thread,
      // before the request returns. The state travels as an integer in the pointer argument.
      if (Callback)
        Callback(static_cast<IInterface*>(Entry.get()), reinterpret_cast<void*>(static_cast<intptr_t>(cesValid)),
                 nullptr);
      return TLookup::Use;
    }
    default:
      // Entries in any other state, such as an earlier failure, are not reused; the next request
      // tries again from the start.
      FCache->Invalidate(Entry.get());
      Entry = nullptr;
      return TLookup::Create;
  }
}

Ref<IDMCacheEntry> TDownloadManager::DoDownload(const std::string& Url, const std::string& DestinationName,
                                                TDMCacheType CacheType, const TMethodNotifyCallBack& Callback,
                                                bool Async) {
  Ref<IDMCacheEntry> entry;
  const TLookup outcome = LookupExisting(Url, CacheType, Callback, entry);
  if (outcome == TLookup::Use) return entry;
  if (outcome == TLookup::Create) {
    entry = FCache->AddEntry();
    // The name a new entry starts with serves as the base. If it is "/c/G", the destination
    // "a.pdf" becomes "/c/G/a.pdf", whereas a destination with a folder is taken as it stands.
    const std::string guidName = entry->GetCachedFilename();
    if (DestinationName.empty()) {
      entry->SetCachedFilename(guidName + UrlFileExtension(Url));
    } else if (platform::ExtractFilePath(DestinationName).empty()) {
      // A folder of its own, private to the user, named after the entry.
      const std::string folder = guidName + "/";
      if (platform::ForceDirectories(folder)) ::chmod(guidName.c_str(), 0700);
      entry->SetCachedFilename(folder + DestinationName);
    } else {
      entry->SetCachedFilename(DestinationName);
    }
    entry->SetUrl(Url);
    entry->SetCacheType(CacheType);
  }
  // The callback must be added before the entry is queued; otherwise the worker could finish and
  // notify without it.
  if (Callback) entry->GetChangenotifier()->AddChangeNotifier(Callback, nullptr);
  if (Async) {
    FDownloadQueue->Add(entry.get());
  } else if (Ref<IDMCacheEntryDownload> download = Query<IDMCacheEntryDownload>(entry)) {
    // The synchronous way does in this thread what Execute does for queued entries. A failure
    // shows only in the state of the returned entry.
    download->Download(FProgress.get());
    download->Notify();
  }
  return entry;
}

Ref<IDMCacheEntry> TDownloadManager::DownloadFile(const std::string& Url, TDMCacheType CacheType,
                                                  const TMethodNotifyCallBack& OnDownloadFinished) {
  return DoDownload(Url, std::string(), CacheType, OnDownloadFinished, true);
}

Ref<IDMCacheEntry> TDownloadManager::DownloadFileTo(const std::string& Url, const std::string& DestinationName,
                                                    TDMCacheType CacheType,
                                                    const TMethodNotifyCallBack& OnDownloadFinished) {
  return DoDownload(Url, DestinationName, CacheType, OnDownloadFinished, true);
}

Ref<IDMCacheEntry> TDownloadManager::DownloadFile(const std::string& Url, TDMCacheType CacheType) {
  // Returns when the download has ended, so no callback is needed.
  return DoDownload(Url, std::string(), CacheType, nullptr, false);
}

Ref<IDMCacheEntry> TDownloadManager::DownloadFileTo(const std::string& Url, const std::string& DestinationName,
                                                    TDMCacheType CacheType) {
  return DoDownload(Url, DestinationName, CacheType, nullptr, false);
}

void TDownloadManager::UnregisterCallback(const TMethodNotifyCallBack& Callback) {
  // Notifications already waiting for the main thread are delivered first, while the callback is
  // still registered.
  ProcessSynchronizedCalls();
  TCacheEntry::ForEachChangeNotifier([&](IChangeNotifierIntf* n) { n->RemoveChangeNotifier(Callback); });
}

void TDownloadManager::Clear() {
  // The queue is emptied first so that the worker does not take up further waiting entries while
  // the cache is cleared.
  FDownloadQueue->Clear();
  FCache->Clear();
}

Ref<IDownloadManager> TDownloadManagerCreator::CreateDownloadManager() {
  // Each call makes a separate manager with its own queue, and so with its own worker thread once
  // something is queued.
  return Ref<IDownloadManager>(New<TDownloadManager>());
}

Ref<IDownloadManager> TDownloadManagerCreator::CreateDownloadManager(IProgress2* AProgress) {
  return Ref<IDownloadManager>(New<TDownloadManager>(AProgress));
}

}  // namespace qb
