/*
 * Exercises the download cache on a real SQLite file: how its tables are made and migrated, what
 * entries keep and delete, and how it acts with several threads or a locked database. The tests
 * work through TCache and its entries, which share one connection as long as somebody holds it.
 * RawDb opens a second one beside it to prepare old files, inspect tables or hold a lock. The last
 * test covers helpers for dates, extensions and file names, which need no database.
 */
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "WebTestUtil.h"
#include "core/Clock.h"

using namespace qb;
using namespace qbwebtest;
namespace fs = std::filesystem;

namespace {

// A second connection of the test's own, as another process would hold one.
struct RawDb {
  explicit RawDb(const std::string& File) { EXPECT_EQ(sqlite3_open(File.c_str(), &Db), SQLITE_OK); }
  ~RawDb() { sqlite3_close(Db); }
  void Exec(const std::string& Sql) {
    char* error = nullptr;
    // One call may run several statements. SQLite allocates the error text, so sqlite3_free
    // releases it; without an error the pointer is null and the call does nothing.
    EXPECT_EQ(sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << Sql;
    sqlite3_free(error);
  }
  // Gives the first column of the last row as text. A NULL value reads "NULL" and a query without
  // rows gives an empty string, so the two can be told apart.
  std::string One(const std::string& Sql) {
    std::string out;
    sqlite3_exec(
        Db, Sql.c_str(),
        [](void* u, int, char** v, char**) {
          *static_cast<std::string*>(u) = v[0] ? v[0] : "NULL";
          // Zero lets SQLite go on; any other value would break off the query.
          return 0;
        },
        &out, nullptr);
    return out;
  }
  sqlite3* Db = nullptr;
};

class WebCacheTest : public WebFixture {
 protected:
  std::string DbFile() { return CacheFolder() + "Cache.db"; }
  // Every call makes another cache object, so what one test call finds of another's work comes
  // from the database and not from the object.
  Ref<IDMCache> Cache() { return Ref<IDMCache>(New<TCache>()); }
  TCacheEntry* AsEntry(const Ref<IDMCacheEntry>& E) { return static_cast<TCacheEntry*>(E.get()); }
};

TEST_F(WebCacheTest, FirstOpenMakesTheFolderBothTablesBothIndexesAndVersionThree) {
  ASSERT_FALSE(fs::exists(DbFile()));
  // Held until the end of the test, since the last check expects a second call to give this same
  // object.
  Ref<IDatabase> db = GetCacheDatabase();
  ASSERT_TRUE(fs::exists(DbFile()));
  RawDb raw(DbFile());
  // SQLite keeps the statement's text without its closing semicolon.
  EXPECT_EQ(raw.One("SELECT sql FROM sqlite_master WHERE name = 'cache_entries'") + ";",
            "CREATE TABLE cache_entries ([id] INTEGER PRIMARY KEY,[state] INTEGER NULL,[url] VARCHAR "
            "(1024),[final_url] VARCHAR (1024),[cached_filename] VARCHAR (255),[cache_type] INTEGER "
            "NULL,[last_modified] INTEGER NULL,[last_check] INTEGER NULL);");
  EXPECT_EQ(raw.One("SELECT sql FROM sqlite_master WHERE name = 'cache_entries_id'") + ";",
            "CREATE INDEX cache_entries_id ON [cache_entries]([id]);");
  EXPECT_EQ(raw.One("SELECT sql FROM sqlite_master WHERE name = 'cache_entries_url'") + ";",
            "CREATE INDEX cache_entries_url ON [cache_entries]([url]);");
  EXPECT_EQ(raw.One("SELECT sql FROM sqlite_master WHERE name = 'cache_entries_schema'") + ";",
            "CREATE TABLE cache_entries_schema ([version] INTEGER NULL);");
  // group_concat joins all rows, so a plain "3" also proves that there is just one version row.
  EXPECT_EQ(raw.One("SELECT group_concat(version) FROM cache_entries_schema"), "3");
  // The same object while somebody holds it.
  EXPECT_EQ(GetCacheDatabase().get(), db.get());
}

// Older files, and files whose version row is missing or nonsense, open at version 3 with
// their rows kept.
TEST_F(WebCacheTest, OlderAndOddSchemasMigrateKeepingTheirRows) {
  struct Case {
    const char* Name;
    std::string Setup;
  };
  // The oldest form has no version table and lacks final_url, last_modified and last_check. The
  // next one lacks only final_url. Both carry the same row, so the checks in the loop fit every
  // case.
  const std::string v1 =
      "CREATE TABLE cache_entries ([id] INTEGER PRIMARY KEY,[state] INTEGER NULL,[url] VARCHAR (1024),"
      "[cached_filename] VARCHAR (255),[cache_type] INTEGER NULL);"
      "INSERT INTO cache_entries VALUES (7, 3, 'http://h/a', '/x/a', 2);";
  const std::string v2 =
      "CREATE TABLE cache_entries ([id] INTEGER PRIMARY KEY,[state] INTEGER NULL,[url] VARCHAR (1024),"
      "[cached_filename] VARCHAR (255),[cache_type] INTEGER NULL,[last_modified] INTEGER NULL,[last_check] "
      "INTEGER NULL);INSERT INTO cache_entries VALUES (7, 3, 'http://h/a', '/x/a', 2, 5, 6);"
      "CREATE TABLE cache_entries_schema ([version] INTEGER NULL);";
  // Version 2 without a row and version 1 with an empty schema table look alike in the version
  // table and differ only in the columns of cache_entries. The columns are needed to tell them
  // apart.
  const Case cases[] = {
      {"version 1", v1},
      {"version 2", v2 + "INSERT INTO cache_entries_schema VALUES (2);"},
      {"version 2 without row", v2},
      {"version 2 with row 0", v2 + "INSERT INTO cache_entries_schema VALUES (0);"},
      {"version 2 with row -4", v2 + "INSERT INTO cache_entries_schema VALUES (-4);"},
      {"version 1 with empty schema table", v1 + "CREATE TABLE cache_entries_schema ([version] INTEGER NULL);"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The connection of the round before has to go first; it would otherwise keep working on the
    // file removed below.
    ReleaseCacheDatabase();
    fs::create_directories(CacheFolder());
    fs::remove(DbFile());
    {
      // The block closes the test's own connection before the cache opens the file and alters its
      // tables.
      RawDb raw(DbFile());
      raw.Exec(c.Setup);
    }
    Ref<IDMCacheEntry> entry;
    ASSERT_NO_THROW(entry = Cache()->LookUp("http://h/a"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->GetCachedFilename(), "/x/a");
    EXPECT_EQ(entry->GetState(), cesValid);
    // The migrated row has no final address of its own yet, so the plain one is given. Setting it
    // afterwards shows that the new column is really there.
    EXPECT_EQ(entry->GetFinalUrl(), "http://h/a");
    entry->SetFinalUrl("http://h/b");
    EXPECT_EQ(entry->GetFinalUrl(), "http://h/b");
    RawDb raw(DbFile());
    EXPECT_EQ(raw.One("SELECT group_concat(version) FROM cache_entries_schema"), "3");
  }
}

TEST_F(WebCacheTest, ADamagedFileIsMovedAsideAndMadeAnew) {
  fs::create_directories(CacheFolder());
  // A full page of 'x' has no SQLite header, so the file opens but cannot be read as a database.
  std::ofstream(DbFile(), std::ios::binary) << std::string(4096, 'x');
  Ref<IDMCacheEntry> entry;
  ASSERT_NO_THROW(entry = Cache()->AddEntry());
  EXPECT_GT(AsEntry(entry)->Id(), 0);
  EXPECT_TRUE(fs::exists(DbFile() + ".damaged"));
  // The size shows that the old content was moved away as it was and not replaced by the new
  // database.
  EXPECT_EQ(fs::file_size(DbFile() + ".damaged"), 4096u);
}

TEST_F(WebCacheTest, AddressesAreExactTextsAndQuotesAreStoredAsTheyAre) {
  Ref<IDMCache> cache = Cache();
  // The first two differ only in case and must remain two entries. The others contain quotes and
  // even a whole SQL statement, which has to be stored as plain text and leave the table in place.
  const std::string addresses[] = {"http://h/File.zip", "http://h/file.zip", "http://h/a\"b.zip",
                                   "http://h/it's \" ] ; DROP TABLE cache_entries; --"};
  std::set<int64_t> ids;
  for (const std::string& a : addresses) {
    Ref<IDMCacheEntry> e = cache->AddEntry();
    e->SetUrl(a);
    ids.insert(AsEntry(e)->Id());
  }
  EXPECT_EQ(ids.size(), 4u);
  for (const std::string& a : addresses) {
    SCOPED_TRACE(a);
    Ref<IDMCacheEntry> found = cache->LookUp(a);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetUrl(), a);
    EXPECT_EQ(found->GetFinalUrl(), a);
  }
  EXPECT_FALSE(cache->LookUp("HTTP://H/FILE.ZIP"));
}

TEST_F(WebCacheTest, ANewEntryIsPreparingFullyManagedWithABracedGuidName) {
  Ref<IDMCacheEntry> e = Cache()->AddEntry();
  EXPECT_EQ(e->GetState(), cesPreparing);
  EXPECT_EQ(e->GetCacheType(), ctFullyManaged);
  EXPECT_EQ(e->GetUrl(), "");
  const std::string name = e->GetCachedFilename();
  // A GUID in braces has 38 characters: 32 digits, 4 hyphens and the 2 braces.
  ASSERT_EQ(name.size(), CacheFolder().size() + 38);
  EXPECT_EQ(name.substr(0, CacheFolder().size()), CacheFolder());
  Guid g;
  EXPECT_TRUE(Guid::TryParse(name.substr(CacheFolder().size()), g));
  EXPECT_TRUE(e->NeedsUpdateCheck());  // never checked
}

TEST_F(WebCacheTest, ACheckIsDueAfterOneWholeDay) {
  Ref<IDMCacheEntry> e = Cache()->AddEntry();
  auto* entry = AsEntry(e);
  entry->SetLastCheck(Now.Get());
  EXPECT_FALSE(e->NeedsUpdateCheck());
  Now.AddHours(23);
  EXPECT_FALSE(e->NeedsUpdateCheck());
  // Now exactly 24 hours after the check: the limit itself already counts as due, while 23 hours
  // did not.
  Now.AddHours(1);
  EXPECT_TRUE(e->NeedsUpdateCheck());
  // A clock set back counts the same.
  Now.AddHours(-48);
  // From 24 hours after the check the clock went back 48, so it stands 24 hours before it. The
  // distance counts, whichever way it lies.
  EXPECT_TRUE(e->NeedsUpdateCheck());
}

TEST_F(WebCacheTest, DeleteAndClearRemoveOnlyTheFilesOfFullyManagedEntries) {
  Ref<IDMCache> cache = Cache();
  std::map<TDMCacheType, std::string> files;
  for (TDMCacheType type : {ctNone, ctCacheButDontDelete, ctFullyManaged, ctFullyManagedNoUpdateCheck}) {
    Ref<IDMCacheEntry> e = cache->AddEntry();
    e->SetCacheType(type);
    e->SetUrl("http://h/" + std::to_string(type));
    std::ofstream(e->GetCachedFilename()) << "x";
    files[type] = e->GetCachedFilename();
  }
  Ref<IDMCacheEntry> managed = cache->LookUp("http://h/2");
  cache->Invalidate(managed.get());
  EXPECT_FALSE(fs::exists(files[ctFullyManaged]));
  EXPECT_FALSE(cache->LookUp("http://h/2"));
  // The reference keeps the object alive after its row is gone, and the negative number marks it
  // as having none.
  EXPECT_LT(AsEntry(managed)->Id(), 0);
  managed->Delete();  // no row any more: nothing happens

  // All remaining rows go, but a file goes only if its type is managed. The version row must
  // survive, or the next opening would have to work out the schema again.
  cache->Clear();
  EXPECT_TRUE(fs::exists(files[ctNone]));
  EXPECT_TRUE(fs::exists(files[ctCacheButDontDelete]));
  EXPECT_FALSE(fs::exists(files[ctFullyManagedNoUpdateCheck]));
  for (int t = 0; t < 4; ++t) EXPECT_FALSE(cache->LookUp("http://h/" + std::to_string(t)));
  RawDb raw(DbFile());
  EXPECT_EQ(raw.One("SELECT group_concat(version) FROM cache_entries_schema"), "3");
}

TEST_F(WebCacheTest, AnEntryWithoutARowReadsDefaults) {
  // Made directly with a number that no row has: the getters answer defaults instead of throwing.
  Ref<IDMCacheEntry> e(New<TCacheEntry>(GetCacheDatabase(), 4711));
  EXPECT_EQ(e->GetState(), cesError);
  EXPECT_EQ(e->GetCacheType(), ctNone);
  EXPECT_EQ(e->GetUrl(), "");
  EXPECT_EQ(e->GetFinalUrl(), "");
  EXPECT_TRUE(e->NeedsUpdateCheck());
}

// Inserts from several threads on the one connection get distinct rows of their own.
TEST_F(WebCacheTest, ConcurrentInsertsEachGetTheirOwnRow) {
  Ref<IDMCache> cache = Cache();
  // The added row never gets an address and is not in the list below, so it does not disturb the
  // count.
  cache->AddEntry();  // opens the database on this thread
  std::mutex lock;
  std::vector<std::pair<int64_t, std::string>> made;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        Ref<IDMCacheEntry> e = cache->AddEntry();
        const std::string url = "http://h/" + std::to_string(t) + "/" + std::to_string(i);
        e->SetUrl(url);
        // Guards only the shared list. AddEntry and SetUrl run outside it, so the inserts of the
        // threads can really overlap.
        std::lock_guard g(lock);
        made.emplace_back(static_cast<TCacheEntry*>(e.get())->Id(), url);
      }
    });
  // After the joins no thread writes to the list any more, so it can be read without the lock.
  for (auto& t : threads) t.join();
  std::set<int64_t> ids;
  for (const auto& [id, url] : made) {
    ids.insert(id);
    Ref<IDMCacheEntry> found = cache->LookUp(url);
    ASSERT_TRUE(found);
    EXPECT_EQ(static_cast<TCacheEntry*>(found.get())->Id(), id);
  }
  // Four threads with 25 entries each; a number handed out twice would make the set smaller.
  EXPECT_EQ(ids.size(), 100u);
}

// A write lock held by another connection: the update pauses and tries again until the lock
// goes, and gives up with the error once the limit has passed.
TEST_F(WebCacheTest, ABusyDatabaseIsRetriedWithPausesAndGivenUpAfterTheLimit) {
  // Switches off SQLite's own waiting, so a lock is reported at once and every pause comes from
  // the retry set below.
  SetWebCacheBusyTimeout(0);
  ManualClock clock(1000);
  ScopedClock useClock(clock);
  // Made before the other connection takes the lock, because adding an entry writes too.
  Ref<IDMCacheEntry> e = Cache()->AddEntry();
  RawDb other(DbFile());
  // BEGIN IMMEDIATE takes the write lock right away and keeps it until COMMIT or ROLLBACK.
  other.Exec("BEGIN IMMEDIATE; INSERT INTO cache_entries ([url]) VALUES ('other');");
  int pauses = 0;
  SetWebCacheBusyRetry({50, 60000, [&](int32_t Ms) {
                          EXPECT_EQ(Ms, 50);
                          clock.AdvanceMs(Ms);
                          // Three attempts fail, each followed by a pause; the third pause
                          // releases the lock and the fourth attempt succeeds.
                          if (++pauses == 3) other.Exec("COMMIT;");
                        }});
  EXPECT_NO_THROW(e->SetUrl("http://h/x"));
  EXPECT_EQ(pauses, 3);
  EXPECT_EQ(e->GetUrl(), "http://h/x");

  other.Exec("BEGIN IMMEDIATE; DELETE FROM cache_entries WHERE [url] = 'other';");
  pauses = 0;
  // The lock stays this time. The hook moves the clock that the limit is measured with, so a
  // minute passes without real waiting.
  SetWebCacheBusyRetry({50, 60000, [&](int32_t Ms) {
                          clock.AdvanceMs(Ms);
                          ++pauses;
                        }});
  try {
    e->SetUrl("http://h/y");
    ADD_FAILURE() << "no error";
  } catch (const ESQLiteException& error) {
    EXPECT_EQ(error.Code, SQLITE_BUSY);
    EXPECT_NE(std::string(error.what()).find("Error [5]"), std::string::npos);
  }
  // 60000 milliseconds in steps of 50 make 1200 pauses before the error is passed on.
  EXPECT_EQ(pauses, 1200);
  other.Exec("ROLLBACK;");
  // Both settings outlast the test, so the defaults are restored for those that follow.
  SetWebCacheBusyRetry({});
  SetWebCacheBusyTimeout(5000);
}

TEST(WebCacheNames, DatesExtensionsAndServerNames) {
  TWebDateTime t = 0;
  ASSERT_TRUE(ParseHTTPDate("Sun, 06 Nov 1994 08:49:37 GMT", t));
  // The stored form is whole seconds since 1970, and converting back gives the same date.
  EXPECT_EQ(DateTimeToStored(t), 784111777);
  EXPECT_DOUBLE_EQ(StoredToDateTime(784111777), t);
  EXPECT_TRUE(ParseHTTPDate("sun, 6 nov 1994 08:49:37 GMT", t));
  // Refused are an empty text, the older form with hyphens and a two-digit year, an unknown month,
  // day 32 and hour 25. A day with one digit and names in lower case are accepted above.
  for (const char* bad : {"", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun, 06 Foo 1994 08:49:37 GMT",
                          "Sun, 32 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT"})
    EXPECT_FALSE(ParseHTTPDate(bad, t)) << bad;
  EXPECT_EQ(MonthFromName("dec"), 12);
  EXPECT_EQ(MonthFromName("Dez"), 0);

  // The query is cut off first, a dot in a folder's name does not count, and only the last dot of
  // the name does. Unsuitable characters are dropped: ".e$x<e" becomes ".exe", and in the last
  // case the text from the last dot, a backslash and an x, becomes ".x".
  const std::pair<const char*, const char*> extensions[] = {
      {"http://h/a/b.zip?x=1", ".zip"}, {"http://h/a.b/c", ""},         {"http://h/a/b.tar.gz", ".gz"},
      {"http://h/a", ""},               {"http://h/a/b.e$x<e", ".exe"}, {"http://h/a.b/..\\..\\x", ".x"},
  };
  for (const auto& [url, ext] : extensions) EXPECT_EQ(UrlFileExtension(url), ext) << url;

  // Slashes and backslashes both end a folder, and only the last part is kept, without blanks or
  // '$'. An empty result means that the text held no usable file name, as with ".." or a closing
  // slash.
  const std::pair<const char*, const char*> names[] = {
      {"setup.exe", "setup.exe"}, {"..\\..\\x.exe", "x.exe"}, {"a/b/../c.exe", "c.exe"}, {"..", ""},
      {".", ""},                  {"", ""},                   {"dir/", ""},             {"s p$a.exe", "spa.exe"},
  };
  for (const auto& [in, out] : names) EXPECT_EQ(SafeFileNameFromServer(in), out) << in;
}

}  // namespace
