#pragma once
// The download manager fetches files by address into the web cache and tells its callers when
// a file is there. A request is answered from the cache when a valid entry with its file exists
// and its daily check is not due; otherwise the entry is downloaded at once in the caller's
// thread (synchronous operations) or by the manager's one download thread, which reports
// through the entry's change notifier on the main thread (asynchronous operations).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "core/ChangeNotifier.h"
#include "core/CountedObjects.h"
#include "core/Units.h"
#include "web/WebCache.h"
#include "streams/services/ErrorCounter.h"
#include "streams/services/Progress.h"

namespace qb {

struct IDownloadManager : IInterface {
  QB_INTERFACE(IDownloadManager, IInterface, "{ABD129EE-A512-47DF-AA01-9F65BDA30D9B}")
  // Asynchronous: returns after queueing, or after calling the callback at once for a usable
  // cached entry. The callback runs on the main thread with the entry as sender and its state
  // as event data.
  virtual Ref<IDMCacheEntry> DownloadFile(const std::string& Url, TDMCacheType CacheType,
                                          const TMethodNotifyCallBack& OnDownloadFinished) = 0;
  virtual Ref<IDMCacheEntry> DownloadFileTo(const std::string& Url, const std::string& DestinationName,
                                            TDMCacheType CacheType, const TMethodNotifyCallBack& OnDownloadFinished) = 0;
  // Synchronous: downloads in the caller's thread when needed.
  virtual Ref<IDMCacheEntry> DownloadFile(const std::string& Url, TDMCacheType CacheType) = 0;
  virtual Ref<IDMCacheEntry> DownloadFileTo(const std::string& Url, const std::string& DestinationName,
                                            TDMCacheType CacheType) = 0;
  virtual Ref<IProgress2> GetProgress() = 0;
  virtual Ref<IErrorCounter> GetErrorCounter() = 0;
  // Removes the callback from every live entry's notifier.
  virtual void UnregisterCallback(const TMethodNotifyCallBack& Callback) = 0;
  // Empties the queue, then the cache.
  virtual void Clear() = 0;
};

struct IDownloadManagerCreator : IInterface {
  QB_INTERFACE(IDownloadManagerCreator, IInterface, "{63DF8D72-EA04-42D7-AB21-B0265A306C1F}")
  virtual Ref<IDownloadManager> CreateDownloadManager() = 0;
  virtual Ref<IDownloadManager> CreateDownloadManager(IProgress2* AProgress) = 0;
};

struct IDownloadQueue : IInterface {
  QB_INTERFACE(IDownloadQueue, IInterface, "{08A6639E-207E-43F9-97A2-AB283753EA1D}")
  virtual void Add(IDMCacheEntry* Entry) = 0;
  // The queued entry of exactly this address, or nil.
  virtual Ref<IDMCacheEntry> Lookup(const std::string& Url) = 0;
  virtual void Clear() = 0;
  virtual int32_t Count() = 0;
};

// The entries waiting for download, in request order, and the one thread that works through
// them (started with the first entry): it takes the first, downloads it outside the lock,
// removes it, then notifies.
class TDownloadQueue : public Implements<TInterfacedObject, IDownloadQueue> {
  QB_CLASS(TDownloadQueue, TInterfacedObject)
 public:
  explicit TDownloadQueue(Ref<IProgress2> Progress);
  // Stops the thread: the entry being downloaded finishes first.
  ~TDownloadQueue() override;

  void Add(IDMCacheEntry* Entry) override;
  Ref<IDMCacheEntry> Lookup(const std::string& Url) override;
  void Clear() override;
  int32_t Count() override;
  std::mutex& Lock() noexcept { return FLock; }

 private:
  void Execute();
  std::mutex FLock;
  std::condition_variable FWake;
  std::deque<Ref<IDMCacheEntry>> FItems;
  Ref<IProgress2> FProgress;
  bool FTerminated = false;
  std::thread FThread;
};

class TDownloadManager : public Implements<TInterfacedObject, IDownloadManager> {
  QB_CLASS(TDownloadManager, TInterfacedObject)
 public:
  // A new progress object from the interface factory.
  TDownloadManager();
  explicit TDownloadManager(IProgress2* AProgress);
  ~TDownloadManager() override;

  Ref<IDMCacheEntry> DownloadFile(const std::string& Url, TDMCacheType CacheType,
                                  const TMethodNotifyCallBack& OnDownloadFinished) override;
  Ref<IDMCacheEntry> DownloadFileTo(const std::string& Url, const std::string& DestinationName, TDMCacheType CacheType,
                                    const TMethodNotifyCallBack& OnDownloadFinished) override;
  Ref<IDMCacheEntry> DownloadFile(const std::string& Url, TDMCacheType CacheType) override;
  Ref<IDMCacheEntry> DownloadFileTo(const std::string& Url, const std::string& DestinationName,
                                    TDMCacheType CacheType) override;
  Ref<IProgress2> GetProgress() override { return FProgress; }
  Ref<IErrorCounter> GetErrorCounter() override { return FErrorCounter; }
  void UnregisterCallback(const TMethodNotifyCallBack& Callback) override;
  void Clear() override;

 private:
  enum class TLookup { Use, Download, Create };
  TLookup LookupExisting(const std::string& Url, TDMCacheType CacheType, const TMethodNotifyCallBack& Callback,
                         Ref<IDMCacheEntry>& Entry);
  Ref<IDMCacheEntry> DoDownload(const std::string& Url, const std::string& DestinationName, TDMCacheType CacheType,
                                const TMethodNotifyCallBack& Callback, bool Async);

  Ref<IProgress2> FProgress;
  Ref<IErrorCounter> FErrorCounter;
  Ref<IDMCache> FCache;
  Ref<TDownloadQueue> FDownloadQueue;
};

class TDownloadManagerCreator : public Implements<TInterfacedObject, IDownloadManagerCreator> {
  QB_CLASS(TDownloadManagerCreator, TInterfacedObject)
 public:
  Ref<IDownloadManager> CreateDownloadManager() override;
  Ref<IDownloadManager> CreateDownloadManager(IProgress2* AProgress) override;
};

}  // namespace qb
