#pragma once
// The web cache: files fetched from web (and "file://") addresses, remembered in the SQLite
// database "Cache.db" below the temp folder "kv_WebCache/<internal name><main major version>/",
// one row per address. Every value of an entry lives in its row: each getter runs a query, each
// setter an update, all with bound values. The download manager (DownloadManager.h) is the
// cache's client; it creates entries, fills them (IDMCacheEntryDownload) and hands them out.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "core/ChangeNotifier.h"
#include "core/CountedObjects.h"
#include "core/Units.h"
#include "web/SQLite.h"

namespace qb {

struct IStream;
struct IProgress2;
struct ISingleProgress;

// A point in time as the program counts it: days since 1899-12-30, the fraction the time.
using TWebDateTime = double;

enum TDMCacheType : uint8_t {
  ctNone = 0,                       // the file is kept when the entry goes; daily check
  ctCacheButDontDelete = 1,         // as ctNone
  ctFullyManaged = 2,               // the file goes with the entry; daily check
  ctFullyManagedNoUpdateCheck = 3,  // the file goes with the entry; a valid entry is never checked
};

enum TDMCacheEntryState : uint8_t {
  cesPreparing = 0,
  cesNotStarted = 1,
  cesDownloading = 2,
  cesValid = 3,
  cesPageNotFound = 4,
  cesForbidden = 5,
  cesError = 6,
};

enum TCacheEntryDownloadResult : uint8_t {
  cedrOk = 0,
  cedrPageNotFound = 1,
  cedrForbidden = 2,
  cedrError = 3,
  cedrManualAbort = 4,
  cedrOkButUpdateCheckFailed = 5,
};

// ---- time -----------------------------------------------------------------------------------

// Local time now as a date-time; tests install a fixed clock.
TWebDateTime WebNow();
using TWebNowHook = std::function<TWebDateTime()>;
// Installs a clock (null: the system's local time again); answers the previous one.
TWebNowHook SetWebNowHook(TWebNowHook Hook);
// Stored form: Round((DateTime - 25569) * 86400), read back as Stored / 86400 + 25569.
int64_t DateTimeToStored(TWebDateTime Value);
TWebDateTime StoredToDateTime(int64_t Stored);
// The date-time of a calendar date and time of day (no time-zone conversion).
TWebDateTime EncodeWebDateTime(int32_t Year, int32_t Month, int32_t Day, int32_t Hour, int32_t Minute, int32_t Second);

// ---- names ----------------------------------------------------------------------------------

// The file extension of an address: walking back from its end, the characters up to and
// including the first "." met; a "/" met first gives none; cut before its first "?". Only
// letters, digits and "._-" are kept, so that a server's text never leaves the cache folder.
std::string UrlFileExtension(const std::string& Url);
// A file name a server suggested, made safe: its last component over "/" and "\", only letters,
// digits and "._-" kept; "", "." and ".." are refused (empty answer).
std::string SafeFileNameFromServer(const std::string& Name);
// "JAN".."DEC" (any case) give 1..12, anything else 0.
int32_t MonthFromName(const std::string& Name);
// "Sun, 06 Nov 1994 08:49:37 GMT" (the time as written, no zone conversion).
bool ParseHTTPDate(const std::string& Text, TWebDateTime& Value);

// ---- the database ---------------------------------------------------------------------------

inline constexpr int32_t WebCacheSchemaVersion = 3;
extern const char* const SCreateCacheEntries;
extern const char* const SCreateCacheEntriesIdIndex;
extern const char* const SCreateCacheEntriesUrlIndex;
extern const char* const SCreateCacheEntriesSchema;

struct IDatabase : IInterface {
  QB_INTERFACE(IDatabase, IInterface, "{30E16947-A134-4924-B1A9-9FE2CA2FEAA9}")
  virtual TSQLiteDatabase* GetDatabase() = 0;
  // Drops both tables and creates the schema anew.
  virtual void Clear() = 0;
  // Kept for callers that bracket related writes; no transaction is opened.
  virtual void BeginTransaction() = 0;
  virtual void EndTransaction() = 0;
};

// How a statement that meets a busy or locked database is retried: pause, then try again, until
// the limit has passed since the first attempt (then the error is raised). Tests install a
// pause that advances their clock.
struct TBusyRetry {
  int32_t PauseMs = 50;
  int32_t GiveUpMs = 60000;
  std::function<void(int32_t Ms)> Pause;  // null: the thread sleeps
};
void SetWebCacheBusyRetry(const TBusyRetry& Retry);
TBusyRetry GetWebCacheBusyRetry();
// The busy time-out the connection waits inside SQLite per attempt (5000 ms unless a test set
// another before the database opened).
void SetWebCacheBusyTimeout(int32_t Milliseconds);

class TDatabaseSingleton : public Implements<TInterfacedObject, IDatabase> {
  QB_CLASS(TDatabaseSingleton, TInterfacedObject)
 public:
  // Opens FileName and brings its schema to the current version. A file that is no database,
  // or a damaged one, is moved aside (FileName + ".damaged", numbered when taken) and made anew.
  explicit TDatabaseSingleton(const std::string& FileName);
  TSQLiteDatabase* GetDatabase() override { return FDatabase.get(); }
  void Clear() override;
  void BeginTransaction() override {}
  void EndTransaction() override {}

  // Executes with the busy retry (inserts, updates and deletes of rows).
  void ExecSQLRetrying(const std::string& Sql, const TSQLiteValues& Values);
  // 1 without a schema table; a table without a usable row answers what the columns show
  // (final_url: 3, last_check: 2, else 1).
  int32_t GetSchemaVersion();
  void SetSchemaVersion(int32_t Version);
  void CheckSchema();

  // The folder "kv_WebCache/" + internal name + main major version, with "/" (created).
  static std::string CacheFolder();

 private:
  void Open();
  std::string FFileName;
  std::unique_ptr<TSQLiteDatabase> FDatabase;
};

// The process-wide database, opened on first request in CacheFolder().
Ref<IDatabase> GetCacheDatabase();
// Lets the process-wide database go (it closes when its last holder lets it go).
void ReleaseCacheDatabase();

// ---- entries --------------------------------------------------------------------------------

struct IDMCacheEntry : IInterface {
  QB_INTERFACE(IDMCacheEntry, IInterface, "{403DADCF-C7AE-428B-A4E7-880E4370263A}")
  virtual TDMCacheEntryState GetState() = 0;
  virtual TDMCacheType GetCacheType() = 0;
  virtual void SetCacheType(TDMCacheType Value) = 0;
  virtual std::string GetUrl() = 0;
  // final_url, or the address when there was no redirect.
  virtual std::string GetFinalUrl() = 0;
  virtual void Delete() = 0;
  virtual void SetUrl(const std::string& Value) = 0;
  virtual void SetFinalUrl(const std::string& Value) = 0;
  virtual std::string GetCachedFilename() = 0;
  virtual void SetCachedFilename(const std::string& Value) = 0;
  virtual Ref<IChangeNotifierIntf> GetChangenotifier() = 0;
  // A stream over the cached file opened for reading; raises when it cannot be opened.
  virtual Ref<IStream> GetStream() = 0;
  // True when a whole day or more lies between now and the last check (or there was none).
  virtual bool NeedsUpdateCheck() = 0;
};

struct IDMCacheEntryDownload : IInterface {
  QB_INTERFACE(IDMCacheEntryDownload, IInterface, "{D0145A7A-F98B-4A63-A6FD-FD39E21B6824}")
  virtual TCacheEntryDownloadResult Download(IProgress2* Progress) = 0;
  // Notifies the entry's notifier with the current state as event data and the entry as sender.
  virtual void Notify() = 0;
  virtual bool GetDownloadManuallyAborted() = 0;
};

class TCacheEntry : public Implements<TInterfacedObject, IDMCacheEntry, IDMCacheEntryDownload> {
  QB_CLASS(TCacheEntry, TInterfacedObject)
 public:
  // Id -1: inserts a new row (state cesPreparing, type ctFullyManaged, a fresh file name).
  TCacheEntry(Ref<IDatabase> Database, int64_t Id);
  ~TCacheEntry() override;

  int64_t Id() const noexcept { return FId; }

  TDMCacheEntryState GetState() override;
  TDMCacheType GetCacheType() override;
  void SetCacheType(TDMCacheType Value) override;
  std::string GetUrl() override;
  std::string GetFinalUrl() override;
  void Delete() override;
  void SetUrl(const std::string& Value) override;
  void SetFinalUrl(const std::string& Value) override;
  std::string GetCachedFilename() override;
  void SetCachedFilename(const std::string& Value) override;
  // Made on first use: most entries are looked up and let go without anybody subscribing.
  Ref<IChangeNotifierIntf> GetChangenotifier() override;
  Ref<IStream> GetStream() override;
  bool NeedsUpdateCheck() override;

  TWebDateTime GetLastCheck();
  void SetLastCheck(TWebDateTime Value);
  TWebDateTime GetLastModified();
  void SetLastModified(TWebDateTime Value);
  void SetState(TDMCacheEntryState Value);
  void Lock() {}
  void Unlock() {}

  TCacheEntryDownloadResult Download(IProgress2* Progress) override;
  void Notify() override;
  bool GetDownloadManuallyAborted() override { return FManualAbort; }

  // Every live entry's notifier (the download manager removes callbacks from all of them).
  static void ForEachChangeNotifier(const std::function<void(IChangeNotifierIntf*)>& Proc);

 private:
  bool ReadField(const char* Column, std::string& Value);
  bool ReadInteger(const char* Column, int64_t& Value);
  void WriteValue(const char* Column, const TSQLiteValue& Value);
  void InsertRecord();
  TDatabaseSingleton* Db();
  TCacheEntryDownloadResult DownloadFile(const std::string& Source, const std::string& CachedName);
  TCacheEntryDownloadResult DownloadHttp(const std::string& Url, const std::string& CachedName, IProgress2* Progress);

  Ref<IDatabase> FDatabase;
  int64_t FId = -1;
  std::mutex FNotifierLock;
  Ref<IChangeNotifierIntf> FNotifier;
  std::atomic<bool> FManualAbort{false};
};

struct IDMCache : IInterface {
  QB_INTERFACE(IDMCache, IInterface, "{497F7BAD-A020-413C-A9D2-D03BC3BD0DC1}")
  // The entry of exactly this address (case-sensitive), or nil.
  virtual Ref<IDMCacheEntry> LookUp(const std::string& Url) = 0;
  virtual void Invalidate(IDMCacheEntry* Entry) = 0;
  virtual void Invalidate(const std::string& Url) = 0;
  virtual Ref<IDMCacheEntry> AddEntry() = 0;
  // Deletes every entry (the files of fully managed ones with them) and recreates the tables.
  virtual void Clear() = 0;
};

class TCache : public Implements<TInterfacedObject, IDMCache> {
  QB_CLASS(TCache, TInterfacedObject)
 public:
  Ref<IDMCacheEntry> LookUp(const std::string& Url) override;
  void Invalidate(IDMCacheEntry* Entry) override;
  void Invalidate(const std::string& Url) override;
  Ref<IDMCacheEntry> AddEntry() override;
  void Clear() override;

 private:
  Ref<IDatabase> Database();
  Ref<IDatabase> FDatabase;
};

// Releases the process-wide database at the end.
extern Unit WebCacheUnit;

}  // namespace qb
