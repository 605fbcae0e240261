/*
 * Keeps a persistent record of fetched files in one SQLite table and hands out entry objects that
 * stand for its rows. A TCache finds or creates a row through the shared database, and the
 * TCacheEntry it returns holds just the row id, so two entry objects for one address see each
 * other's changes at once. Opening the database also repairs or upgrades the file before anyone
 * can query it. Row writes go through a retry loop because other users of the file may hold it
 * locked, while failed reads turn into default values. The date and name helpers convert what
 * servers send into forms that can be stored.
 */
#include "web/WebCache.h"

#include <sqlite3.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "core/Guid.h"
#include "core/InterfaceFactory.h"
#include "platform/FilePaths.h"
#include "streams/chunked/StreamBase.h"
#include "streams/chunked/Streams.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/TempDirIntf.h"

namespace qb {

// Holds the columns of schema version 3, so a new file needs no migration. A further column has to
// be added here and as a step in CheckSchema, with WebCacheSchemaVersion raised. As INTEGER
// PRIMARY KEY, id is SQLite's own row id, which is why InsertRecord can take it from
// LastInsertRowId.
const char* const SCreateCacheEntries =
    "CREATE TABLE cache_entries ([id] INTEGER PRIMARY KEY,[state] INTEGER NULL,[url] VARCHAR (1024),[final_url] "
    "VARCHAR (1024),[cached_filename] VARCHAR (255),[cache_type] INTEGER NULL,[last_modified] INTEGER "
    "NULL,[last_check] INTEGER NULL);";
const char* const SCreateCacheEntriesIdIndex = "CREATE INDEX cache_entries_id ON [cache_entries]([id]);";
// LookUp searches by address, so this index spares it a scan of the table.
const char* const SCreateCacheEntriesUrlIndex = "CREATE INDEX cache_entries_url ON [cache_entries]([url]);";
const char* const SCreateCacheEntriesSchema = "CREATE TABLE cache_entries_schema ([version] INTEGER NULL);";

// ---- time -----------------------------------------------------------------------------------

namespace {

std::mutex gNowLock;
TWebNowHook gNowHook;

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // The year is counted from March, which puts the leap day at its end and gives the month formula
  // a regular pattern. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 *
  // 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  // Integer division truncates toward zero; subtracting 399 first makes it round down for negative
  // years, so yoe stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

TWebDateTime SystemNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // The calendar fields stop at whole seconds, so the milliseconds are added separately as a
  // fraction of a day.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return EncodeWebDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           local.tm_sec) +
         static_cast<double>(ms) / 86400000.0;
}

}  // namespace

TWebDateTime WebNow() {
  TWebNowHook hook;
  {
    // The hook is copied under the lock and called after its release, so a hook may itself call
    // SetWebNowHook without blocking.
    std::lock_guard lock(gNowLock);
    hook = gNowHook;
  }
  return hook ? hook() : SystemNow();
}

TWebNowHook SetWebNowHook(TWebNowHook Hook) {
  std::lock_guard lock(gNowLock);
  std::swap(gNowHook, Hook);
  return Hook;
}

// 25569 is the day number of 1970-01-01 counted from 1899-12-30. Rounding matters because a day
// fraction is rarely exact in a double and truncation could lose a second. For example, 25570.5 is
// stored as 1.5 * 86400 = 129600.
int64_t DateTimeToStored(TWebDateTime Value) { return static_cast<int64_t>(std::nearbyint((Value - 25569.0) * 86400.0)); }

TWebDateTime StoredToDateTime(int64_t Stored) { return static_cast<double>(Stored) / 86400.0 + 25569.0; }

TWebDateTime EncodeWebDateTime(int32_t Year, int32_t Month, int32_t Day, int32_t Hour, int32_t Minute,
                               int32_t Second) {
  return static_cast<double>(DaysFromCivil(Year, Month, Day) + 25569) +
         (Hour * 3600.0 + Minute * 60.0 + Second) / 86400.0;
}

// ---- names ----------------------------------------------------------------------------------

namespace {

// The ranges are compared by hand, so the result doesn't depend on the locale, and the bytes of
// non-ASCII characters are dropped.
bool SafeChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '_' ||
         c == '-';
}

std::string KeepSafeChars(const std::string& S) {
  std::string out;
  for (char c : S)
    if (SafeChar(c)) out += c;
  return out;
}

}  // namespace

std::string UrlFileExtension(const std::string& Url) {
  std::string ext;
  for (std::size_t i = Url.size(); i-- > 0;) {
    if (Url[i] == '/') return {};
    if (Url[i] == '.') {
      ext = Url.substr(i);
      break;
    }
  }
  const auto q = ext.find('?');
  if (q != std::string::npos) ext.resize(q);
  return KeepSafeChars(ext);
}

std::string SafeFileNameFromServer(const std::string& Name) {
  const auto slash = Name.find_last_of("/\\");
  const std::string last = slash == std::string::npos ? Name : Name.substr(slash + 1);
  std::string safe = KeepSafeChars(last);
  // The test comes after the filtering because dropping characters can create these names: ". ."
  // turns into "..". A name ending in a slash is refused here too, as nothing follows its last
  // separator.
  if (safe.empty() || safe == "." || safe == "..") return {};
  return safe;
}

int32_t MonthFromName(const std::string& Name) {
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  const std::string upper = platform::UpperCaseAscii(Name);
  for (int32_t i = 0; i < 12; ++i)
    if (upper == kMonths[i]) return i + 1;
  return 0;
}

bool ParseHTTPDate(const std::string& Text, TWebDateTime& Value) {
  static const std::regex re(R"(([\w]+), ([\d]+) ([\w]+) (\d\d\d\d) (\d\d):(\d\d):(\d\d) ([\w]+))");
  std::smatch m;
  // The pattern is searched for, not matched against the whole text, so other text may surround
  // the date. Value is left untouched when the answer is false.
  if (!std::regex_search(Text, m, re)) return false;
  auto number = [&](int group) {
    int32_t v = -1;
    const std::string s = m[group].str();
    const auto [p, error] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Digits that overflow the integer give -1, which the range check below refuses for the day.
    return (error == std::errc() && p == s.data() + s.size()) ? v : -1;
  };
  const int32_t day = number(2), month = MonthFromName(m[3].str()), year = number(4);
  const int32_t hour = number(5), minute = number(6), second = number(7);
  if (month == 0 || day < 1 || day > 31 || year < 1 || hour > 23 || minute > 59 || second > 59) return false;
  // "Sun, 06 Nov 1994 08:49:37 GMT" gives day 34644 plus 31777 / 86400, about 34644.3678.
  Value = EncodeWebDateTime(year, month, day, hour, minute, second);
  return true;
}

// ---- the database ---------------------------------------------------------------------------

namespace {

std::mutex gRetryLock;
TBusyRetry gRetry;
// Read when a database is opened; a later change doesn't reach a connection that is already open.
std::atomic<int32_t> gBusyTimeout{5000};

std::mutex gDatabaseLock;
Ref<IDatabase> gDatabase;

bool IsBusy(int32_t Code) { return Code == SQLITE_BUSY || Code == SQLITE_LOCKED; }
bool IsDamaged(int32_t Code) { return Code == SQLITE_CORRUPT || Code == SQLITE_NOTADB; }

}  // namespace

void SetWebCacheBusyRetry(const TBusyRetry& Retry) {
  std::lock_guard lock(gRetryLock);
  gRetry = Retry;
}

TBusyRetry GetWebCacheBusyRetry() {
  std::lock_guard lock(gRetryLock);
  return gRetry;
}

void SetWebCacheBusyTimeout(int32_t Milliseconds) { gBusyTimeout = Milliseconds; }

TDatabaseSingleton::TDatabaseSingleton(const std::string& FileName) : FFileName(FileName) { Open(); }

void TDatabaseSingleton::Open() {
  // Runs a second time after a damaged file was moved away. CheckSchema belongs inside it because
  // SQLite reads a file lazily, so damage may show only when the first statements run.
  auto openOnce = [this] {
    FDatabase = std::make_unique<TSQLiteDatabase>(FFileName);
    FDatabase->ExecSQL("PRAGMA synchronous = ON;");
    // The later setting holds: SQLite no longer waits for data to reach the disk. That makes
    // writes fast, but a power failure can damage the file, a case the handler below deals with by
    // starting a new cache.
    FDatabase->ExecSQL("PRAGMA synchronous = OFF;");
    FDatabase->SetBusyTimeout(gBusyTimeout.load());
    CheckSchema();
  };
  try {
    openOnce();
  } catch (const ESQLiteException& e) {
    if (!IsDamaged(e.Code)) throw;
    // A damaged file is kept for inspection beside the new one.
    FDatabase.reset();
    std::string aside = FFileName + ".damaged";
    // Looks for the first free name: ".damaged", then ".damaged2", ".damaged3" and so on, so
    // earlier copies aren't overwritten.
    for (int n = 2; platform::FileExistsNotDir(aside); ++n) aside = FFileName + ".damaged" + std::to_string(n);
    std::error_code ec;
    std::filesystem::rename(FFileName, aside, ec);
    // If the file can't be renamed it is deleted, since the second attempt needs the name to be
    // free.
    if (ec) std::filesystem::remove(FFileName, ec);
    // Side files left behind belong to the old database; SQLite could otherwise try to apply them
    // to the new one.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) std::filesystem::remove(FFileName + suffix, ec);
    openOnce();
  }
}

std::string TDatabaseSingleton::CacheFolder() {
  Ref<IApplicationInfo> info = GetApplicationInfo();
  Ref<ITempDir> temp = CreateInterfaceOf<ITempDir>();
  return temp->GetTempDir("kv_WebCache/" + info->ApplicationInternalName() + info->MainMajorVersion(), true);
}

void TDatabaseSingleton::ExecSQLRetrying(const std::string& Sql, const TSQLiteValues& Values) {
  // The settings are copied once, so a change made meanwhile doesn't affect a running loop.
  const TBusyRetry retry = GetWebCacheBusyRetry();
  const int64_t start = GetClock().NowMilliseconds();
  for (;;) {
    try {
      FDatabase->ExecSQL(Sql, Values);
      return;
    } catch (const ESQLiteException& e) {
      if (!IsBusy(SQLiteResultCodeOf(e.Message()))) throw;
      // The limit is tested after a failed attempt, so the statement is tried at least once. With
      // the defaults, if each attempt waits the full 5000 ms inside SQLite and 50 ms pass between
      // attempts, the twelfth failure ends at 60550 ms and is raised.
      if (GetClock().NowMilliseconds() - start >= retry.GiveUpMs) throw;
      if (retry.Pause)
        retry.Pause(retry.PauseMs);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(retry.PauseMs));
    }
  }
}

int32_t TDatabaseSingleton::GetSchemaVersion() {
  if (!FDatabase->TableExists("cache_entries_schema")) return 1;
  const TSQLiteTable t = FDatabase->GetTable("SELECT [version] FROM cache_entries_schema");
  int32_t version = 0;
  if (t.RowCount() > 0) {
    const std::string text = t.FieldAsString(0, 0);
    const auto [p, error] = std::from_chars(text.data(), text.data() + text.size(), version);
    // from_chars accepts leading digits, so "2x" would leave 2 behind; the reset sends such a row
    // to the column test.
    if (error != std::errc() || p != text.data() + text.size()) version = 0;
  }
  if (version >= 1) return version;
  // No usable row: what the columns show.
  const std::vector<std::string> columns = FDatabase->ColumnNames("cache_entries");
  auto has = [&](const char* name) { return std::find(columns.begin(), columns.end(), name) != columns.end(); };
  // The newest column is tested first, because a version 3 table has last_check as well.
  if (has("final_url")) return 3;
  if (has("last_check")) return 2;
  return 1;
}

// Deleting before inserting keeps the table at one row. An interruption between the two leaves it
// empty, which GetSchemaVersion answers from the columns.
void TDatabaseSingleton::SetSchemaVersion(int32_t Version) {
  FDatabase->ExecSQL("DELETE FROM cache_entries_schema");
  FDatabase->ExecSQL("INSERT INTO cache_entries_schema ([version]) VALUES (" + std::to_string(Version) + ")");
}

void TDatabaseSingleton::CheckSchema() {
  // Clear already holds this lock when it calls here, so the lock must be one that the same thread
  // can take again.
  std::lock_guard lock(FDatabase->Lock());
  if (!FDatabase->TableExists("cache_entries")) {
    FDatabase->ExecSQL(SCreateCacheEntries);
    FDatabase->ExecSQL(SCreateCacheEntriesIdIndex);
    FDatabase->ExecSQL(SCreateCacheEntriesUrlIndex);
    if (!FDatabase->TableExists("cache_entries_schema")) FDatabase->ExecSQL(SCreateCacheEntriesSchema);
    SetSchemaVersion(WebCacheSchemaVersion);
    return;
  }
  for (;;) {
    const int32_t version = GetSchemaVersion();
    // A file with a higher version than this code knows is left as it is.
    if (version >= WebCacheSchemaVersion) return;
    // Each step adds only what is missing, so a half-migrated file goes on where it stopped.
    const std::vector<std::string> columns = FDatabase->ColumnNames("cache_entries");
    auto has = [&](const char* name) { return std::find(columns.begin(), columns.end(), name) != columns.end(); };
    if (version <= 1) {
      if (!has("last_modified")) FDatabase->ExecSQL("ALTER TABLE cache_entries ADD COLUMN [last_modified] INTEGER NULL");
      if (!has("last_check")) FDatabase->ExecSQL("ALTER TABLE cache_entries ADD COLUMN [last_check] INTEGER NULL");
      if (!FDatabase->TableExists("cache_entries_schema")) FDatabase->ExecSQL(SCreateCacheEntriesSchema);
      // The version is written after its columns exist, so an interrupted step is repeated at the
      // next opening. A version 1 file passes through the loop as 1, 2, 3 and then returns.
      SetSchemaVersion(2);
    } else {
      if (!has("final_url"))
        FDatabase->ExecSQL("ALTER TABLE cache_entries ADD COLUMN [final_url] VARCHAR (1024) NULL");
      SetSchemaVersion(3);
    }
  }
}

void TDatabaseSingleton::Clear() {
  std::lock_guard lock(FDatabase->Lock());
  if (FDatabase->TableExists("cache_entries")) FDatabase->ExecSQL("DROP TABLE cache_entries");
  if (FDatabase->TableExists("cache_entries_schema")) FDatabase->ExecSQL("DROP TABLE cache_entries_schema");
  CheckSchema();
}

Ref<IDatabase> GetCacheDatabase() {
  // Held while the file is opened, so two threads can't both open it. If opening raises, gDatabase
  // stays empty and the next call tries again.
  std::lock_guard lock(gDatabaseLock);
  if (!gDatabase) gDatabase = Ref<IDatabase>(New<TDatabaseSingleton>(TDatabaseSingleton::CacheFolder() + "Cache.db"));
  return gDatabase;
}

void ReleaseCacheDatabase() {
  // Declared before the lock and therefore destroyed after it, so a database that closes here does
  // so with gDatabaseLock released.
  Ref<IDatabase> old;
  std::lock_guard lock(gDatabaseLock);
  std::swap(old, gDatabase);
}

// ---- entries --------------------------------------------------------------------------------

namespace {

std::mutex gNotifiersLock;
// Plain pointers without ownership. Each stays valid because the entry that owns the notifier
// removes it here before letting it go.
std::vector<IChangeNotifierIntf*> gNotifiers;

// The whole text must be a number. On a false answer Value may still have changed, as "12x" stores
// 12, so callers use it only after true.
bool ParseInt64(const std::string& Text, int64_t& Value) {
  if (Text.empty()) return false;
  const auto [p, error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return error == std::errc() && p == Text.data() + Text.size();
}

}  // namespace

TCacheEntry::TCacheEntry(Ref<IDatabase> Database, int64_t Id) : FDatabase(std::move(Database)), FId(Id) {
  if (FId == -1) InsertRecord();
}

TCacheEntry::~TCacheEntry() {
  if (!FNotifier) return;
  std::lock_guard lock(gNotifiersLock);
  std::erase(gNotifiers, FNotifier.get());
}

Ref<IChangeNotifierIntf> TCacheEntry::GetChangenotifier() {
  // The entry's own lock is taken before the global one; other code needing both must keep this
  // order to avoid a deadlock.
  std::lock_guard own(FNotifierLock);
  if (!FNotifier) {
    FNotifier = NewThreadSafeChangeNotifier();
    std::lock_guard lock(gNotifiersLock);
    gNotifiers.push_back(FNotifier.get());
  }
  return FNotifier;
}

void TCacheEntry::ForEachChangeNotifier(const std::function<void(IChangeNotifierIntf*)>& Proc) {
  // The lock stays held while Proc runs, so Proc must not create an entry's first notifier or
  // destroy an entry that has one: both take this same lock.
  std::lock_guard lock(gNotifiersLock);
  for (IChangeNotifierIntf* n : gNotifiers) Proc(n);
}

// The cast is unchecked, so the database passed to an entry must be a TDatabaseSingleton.
TDatabaseSingleton* TCacheEntry::Db() { return static_cast<TDatabaseSingleton*>(FDatabase.get()); }

void TCacheEntry::InsertRecord() {
  try {
    const std::string folder = platform::ExtractFilePath(Db()->GetDatabase()->FileName());
    const std::string name = folder + CreateGUID().ToString();
    // The insert and the row id it made form one step on the shared connection.
    std::lock_guard lock(Db()->GetDatabase()->Lock());
    Db()->ExecSQLRetrying(
        "INSERT INTO cache_entries ([state], [url], [cached_filename], [cache_type]) VALUES (?, ?, ?, ?)",
        {int64_t{cesPreparing}, std::string(), name, int64_t{ctFullyManaged}});
    FId = Db()->GetDatabase()->LastInsertRowId();
  } catch (const Exception&) {
    // The failure isn't raised. With a negative id, reads fall back to defaults, writes do nothing
    // and GetState answers cesError.
    FId = -1;
  }
}

// The column name becomes part of the SQL text because names can't be bound; pass fixed literals
// only. A negative id, a vanished row and a failed query all answer false.
bool TCacheEntry::ReadField(const char* Column, std::string& Value) {
  if (FId < 0) return false;
  try {
    const TSQLiteTable t =
        Db()->GetDatabase()->GetTable(std::string("SELECT [") + Column + "] FROM cache_entries WHERE [id] = ?", {FId});
    if (t.RowCount() == 0) return false;
    Value = t.FieldAsString(0, 0);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TCacheEntry::ReadInteger(const char* Column, int64_t& Value) {
  std::string text;
  return ReadField(Column, text) && ParseInt64(text, Value);
}

// Unlike a failed read, a failed write is raised to the caller. If the row has been deleted
// elsewhere, the update simply changes nothing.
void TCacheEntry::WriteValue(const char* Column, const TSQLiteValue& Value) {
  if (FId < 0) return;
  Db()->ExecSQLRetrying(std::string("UPDATE cache_entries SET [") + Column + "] = ? WHERE [id] = ?", {Value, FId});
}

TDMCacheEntryState TCacheEntry::GetState() {
  int64_t v = 0;
  if (!ReadInteger("state", v) || v < cesPreparing || v > cesError) return cesError;
  return static_cast<TDMCacheEntryState>(v);
}

void TCacheEntry::SetState(TDMCacheEntryState Value) { WriteValue("state", int64_t{Value}); }

TDMCacheType TCacheEntry::GetCacheType() {
  int64_t v = 0;
  // An unreadable type counts as ctNone, so in doubt Delete leaves the file on disk.
  if (!ReadInteger("cache_type", v) || v < ctNone || v > ctFullyManagedNoUpdateCheck) return ctNone;
  return static_cast<TDMCacheType>(v);
}

void TCacheEntry::SetCacheType(TDMCacheType Value) { WriteValue("cache_type", int64_t{Value}); }

std::string TCacheEntry::GetUrl() {
  std::string v;
  return ReadField("url", v) ? v : std::string();
}

void TCacheEntry::SetUrl(const std::string& Value) { WriteValue("url", Value); }

std::string TCacheEntry::GetFinalUrl() {
  std::string v;
  if (ReadField("final_url", v) && !v.empty()) return v;
  return GetUrl();
}

void TCacheEntry::SetFinalUrl(const std::string& Value) { WriteValue("final_url", Value); }

std::string TCacheEntry::GetCachedFilename() {
  std::string v;
  return ReadField("cached_filename", v) ? v : std::string();
}

void TCacheEntry::SetCachedFilename(const std::string& Value) { WriteValue("cached_filename", Value); }

TWebDateTime TCacheEntry::GetLastCheck() {
  int64_t v = 0;
  return ReadInteger("last_check", v) ? StoredToDateTime(v) : 0.0;
}

void TCacheEntry::SetLastCheck(TWebDateTime Value) { WriteValue("last_check", DateTimeToStored(Value)); }

TWebDateTime TCacheEntry::GetLastModified() {
  int64_t v = 0;
  return ReadInteger("last_modified", v) ? StoredToDateTime(v) : 0.0;
}

void TCacheEntry::SetLastModified(TWebDateTime Value) { WriteValue("last_modified", DateTimeToStored(Value)); }

bool TCacheEntry::NeedsUpdateCheck() {
  int64_t stored = 0;
  if (!ReadInteger("last_check", stored)) return true;
  // The absolute difference also asks for a check when the clock was set back by a day or more. A
  // gap of 23 hours is 0.958 days, truncated to 0, so no check is due; 25 hours gives 1.
  return std::trunc(std::fabs(WebNow() - StoredToDateTime(stored))) >= 1.0;
}

void TCacheEntry::Delete() {
  if (FId < 0) return;
  // Type and file name live in the row, so they are read before it is deleted.
  const TDMCacheType type = GetCacheType();
  if (type == ctFullyManaged || type == ctFullyManagedNoUpdateCheck) {
    const std::string file = GetCachedFilename();
    if (!file.empty()) ::unlink(file.c_str());
  }
  Db()->ExecSQLRetrying("DELETE FROM cache_entries WHERE [id] = ?", {FId});
  // The negated id, such as -7 for row 7, marks the entry as deleted: later reads, writes and a
  // second Delete stop at their test for a negative id.
  FId = -FId;
}

Ref<IStream> TCacheEntry::GetStream() {
  return Ref<IStream>(New<TTStreamWrapper>(New<TFileStream>(GetCachedFilename(), fmOpenRead | fmShareDenyNone), true));
}

void TCacheEntry::Notify() {
  // The state itself travels in the pointer argument, so a receiver casts it back to a number and
  // must not dereference it. The entry has two interfaces; the cast fixes which one is passed as
  // sender.
  GetChangenotifier()->Notify(reinterpret_cast<void*>(static_cast<intptr_t>(GetState())),
                              static_cast<IDMCacheEntry*>(this));
}

// ---- the cache ------------------------------------------------------------------------------

Ref<IDatabase> TCache::Database() {
  // The reference is kept, so this cache goes on using the same database even after
  // ReleaseCacheDatabase.
  if (!FDatabase) FDatabase = GetCacheDatabase();
  return FDatabase;
}

Ref<IDMCacheEntry> TCache::LookUp(const std::string& Url) {
  Ref<IDatabase> db = Database();
  const TSQLiteTable t = db->GetDatabase()->GetTable("SELECT [id] FROM cache_entries WHERE [url] = ?", {Url});
  int64_t id = 0;
  if (t.RowCount() == 0 || !ParseInt64(t.FieldAsString(0, 0), id)) return nullptr;
  // Each call makes a new object with a notifier of its own, so subscribing on one lookup's entry
  // doesn't hear a Notify on another's.
  return Ref<IDMCacheEntry>(New<TCacheEntry>(db, id));
}

void TCache::Invalidate(IDMCacheEntry* Entry) {
  if (Entry) Entry->Delete();
}

void TCache::Invalidate(const std::string& Url) {
  if (Ref<IDMCacheEntry> entry = LookUp(Url)) entry->Delete();
}

// The result isn't null even when the insert failed; such an entry reports cesError.
Ref<IDMCacheEntry> TCache::AddEntry() { return Ref<IDMCacheEntry>(New<TCacheEntry>(Database(), -1)); }

void TCache::Clear() {
  Ref<IDatabase> db = Database();
  if (db->GetDatabase()->TableExists("cache_entries")) {
    const TSQLiteTable t = db->GetDatabase()->GetTable("SELECT [id] from cache_entries");
    for (int32_t r = 0; r < t.RowCount(); ++r) {
      int64_t id = 0;
      // Entries are deleted one by one before the tables are dropped, because dropping a table
      // would leave the managed files behind.
      if (ParseInt64(t.FieldAsString(r, 0), id)) Ref<TCacheEntry>(New<TCacheEntry>(db, id))->Delete();
    }
  }
  db->Clear();
}

// A cache or entry that still holds a reference keeps the database open beyond this point.
Unit WebCacheUnit{"WebCache", nullptr, [] { ReleaseCacheDatabase(); }};

}  // namespace qb
