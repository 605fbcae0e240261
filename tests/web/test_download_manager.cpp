/*
 * Tests the download manager and its cache against a local HTTP server whose answers the test
 * changes between requests. A request without a callback comes back with its entry finished; one
 * with a callback may go on in a background thread, so the test pumps the main thread's calls
 * until the Recorder has counted the result. Serve() and the handlers share the answer under Lock,
 * and the /slow handler uses HalfSent and GoOn to hold a transfer at a known point. The fixed
 * clock decides when a cached file must be checked again.
 */
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>

#include "WebTestUtil.h"
#include "web/DownloadManager.h"

using namespace qb;
using namespace qbwebtest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kModified = "Sun, 06 Nov 1994 08:49:37 GMT";

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string ReadAll(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Records the download callbacks and the thread they ran on.
struct Recorder {
  void Finished(IInterface* Sender, void* Data, void*) {
    Ref<IDMCacheEntry> entry = Query<IDMCacheEntry>(Ref<IInterface>(Sender));
    States.push_back(entry ? entry->GetState() : cesError);
    EventData.push_back(static_cast<int>(reinterpret_cast<intptr_t>(Data)));
    OnMainThread = OnMainThread && std::this_thread::get_id() == Main;
    // Raised last, so a test that sees the count finds the state, event data and thread check
    // already recorded.
    ++Count;
  }
  TMethodNotifyCallBack Callback() { return TMethodNotifyCallBack(this, &Recorder::Finished); }
  std::thread::id Main = std::this_thread::get_id();
  std::vector<TDMCacheEntryState> States;
  std::vector<int> EventData;
  bool OnMainThread = true;
  std::atomic<int> Count{0};
};

class DownloadManagerTest : public WebFixture {
 protected:
  DownloadManagerTest() {
    Server.Server().Get("/file.zip", [this](const httplib::Request&, httplib::Response& Res) {
      std::lock_guard lock(Lock);
      Res.status = Status;
      if (Status == 200) {
        Res.set_header("Last-Modified", LastModified);
        Res.set_content(Body, "application/zip");
      }
    });
    Server.Server().Get("/redirect", [](const httplib::Request&, httplib::Response& Res) {
      Res.set_redirect("/file.zip");
    });
    // Sends half of its body, then waits until the test lets it go on.
    Server.Server().Get("/slow", [this](const httplib::Request&, httplib::Response& Res) {
      // The length is announced as 131072 bytes. The call at offset 0 sends 65536 and blocks until
      // GoOn; the next, at offset 65536, sends the rest. GoOn is not reset, so later requests in
      // the same test would not wait.
      Res.set_content_provider(2 * 65536, "application/octet-stream",
                               [this](size_t Offset, size_t, httplib::DataSink& Sink) {
                                 const std::string chunk(65536, 's');
                                 if (Offset == 0) {
                                   Sink.write(chunk.data(), chunk.size());
                                   std::unique_lock lock(Lock);
                                   HalfSent = true;
                                   Wake.notify_all();
                                   Wake.wait(lock, [this] { return GoOn; });
                                   return true;
                                 }
                                 Sink.write(chunk.data(), chunk.size());
                                 return true;
                               });
    });
    Server.Start();
  }
  // A test that stops early may leave the /slow handler waiting. It must be released here, before
  // the members go, because stopping the server waits for its threads and would hang.
  ~DownloadManagerTest() override {
    {
      std::lock_guard lock(Lock);
      GoOn = true;
    }
    Wake.notify_all();
  }
  Ref<IDownloadManager> NewManager() { return Ref<IDownloadManager>(New<TDownloadManager>()); }
  void Serve(int AStatus, std::string ABody, std::string AModified = kModified) {
    std::lock_guard lock(Lock);
    Status = AStatus;
    Body = std::move(ABody);
    LastModified = std::move(AModified);
  }
  // A valid entry of /file.zip downloaded now with "hello".
  Ref<IDMCacheEntry> ValidEntry(IDownloadManager& M) {
    Serve(200, "hello");
    Ref<IDMCacheEntry> e = M.DownloadFile(Server.Url("/file.zip"), ctFullyManaged);
    EXPECT_EQ(e->GetState(), cesValid);
    return e;
  }
  // Files in the cache folder other than the database.
  std::vector<std::string> CacheFiles() {
    std::vector<std::string> files;
    // The test is for a name that begins with "Cache.db", so files the database keeps beside it
    // under a longer name are left out too. The cache folder must exist, or the iterator throws.
    for (const auto& f : fs::recursive_directory_iterator(CacheFolder()))
      if (f.is_regular_file() && f.path().filename().string().rfind("Cache.db", 0) != 0)
        files.push_back(f.path().string());
    return files;
  }

  std::mutex Lock;
  std::condition_variable Wake;
  bool HalfSent = false, GoOn = false;
  int Status = 200;
  std::string Body = "hello";
  std::string LastModified = kModified;
  TestServer Server;  // stopped before the members its handlers use go
};

TEST_F(DownloadManagerTest, ADownloadStoresTheFileItsTimesAndItsAddress) {
  Ref<IDownloadManager> m = NewManager();
  Ref<IDMCacheEntry> e = ValidEntry(*m);
  EXPECT_EQ(ReadAll(e->GetCachedFilename()), "hello");
  EXPECT_EQ(e->GetCachedFilename().substr(e->GetCachedFilename().size() - 4), ".zip");
  EXPECT_EQ(e->GetFinalUrl(), Server.Url("/file.zip"));
  auto* entry = static_cast<TCacheEntry*>(e.get());
  // kModified as seconds since 1970 in UTC: 9075 days * 86400 + 31777 s (08:49:37) = 784111777.
  EXPECT_EQ(DateTimeToStored(entry->GetLastModified()), 784111777);
  // The expected time takes the same way through the stored form and back, so both sides carry the
  // same rounding.
  EXPECT_DOUBLE_EQ(entry->GetLastCheck(), StoredToDateTime(DateTimeToStored(Now.Get())));
  EXPECT_EQ(CacheFiles().size(), 1u);  // no temporary file left
}

TEST_F(DownloadManagerTest, AValidEntryCheckedTodayAnswersAtOnceWithoutAsking) {
  Ref<IDownloadManager> m = NewManager();
  ValidEntry(*m);
  // From 12:00 on 10 March to 11:00 on the 11th: the date has changed, but fewer than 24 hours
  // have passed, so the entry still counts as checked.
  Now.AddHours(23);
  Recorder r;
  m->DownloadFile(Server.Url("/file.zip"), ctFullyManaged, r.Callback());
  EXPECT_EQ(r.Count, 1);  // before the request returned
  EXPECT_EQ(r.States, std::vector<TDMCacheEntryState>{cesValid});
  EXPECT_EQ(Server.Gets("/file.zip"), 1);
}

TEST_F(DownloadManagerTest, AfterADayAnUnchangedFileIsConfirmedWithoutReadingItsBody) {
  Ref<IDownloadManager> m = NewManager();
  ValidEntry(*m);
  Now.AddHours(24);
  // The body differs but Last-Modified stays the same, so the cached "hello" must survive. The
  // second GET shows that the server was asked, and the time alone decided.
  Serve(200, "changed body, same time");
  Recorder r;
  Ref<IDMCacheEntry> e = m->DownloadFile(Server.Url("/file.zip"), ctFullyManaged, r.Callback());
  ASSERT_TRUE(PumpUntil([&] { return r.Count == 1; }));
  EXPECT_EQ(Server.Gets("/file.zip"), 2);
  EXPECT_EQ(r.States, std::vector<TDMCacheEntryState>{cesValid});
  EXPECT_EQ(r.EventData, std::vector<int>{cesValid});
  EXPECT_TRUE(r.OnMainThread);
  EXPECT_EQ(ReadAll(e->GetCachedFilename()), "hello");
  EXPECT_FALSE(e->NeedsUpdateCheck());

  // A newer time brings the new body.
  Now.AddHours(24);
  Serve(200, "new", "Mon, 07 Nov 1994 08:49:37 GMT");
  e = m->DownloadFile(Server.Url("/file.zip"), ctFullyManaged);
  EXPECT_EQ(ReadAll(e->GetCachedFilename()), "new");
}

// Failures: the table of what a new entry and a valid entry are left with.
TEST_F(DownloadManagerTest, FailuresLeaveNewEntriesFailedAndValidEntriesValid) {
  // Announces 1000 bytes but sends 11 and closes, so the missing rest must be noticed. The other
  // server sends a complete answer with no body, which counts as a failure as well.
  RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nonly a part");
  RawServer empty("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  struct Case {
    const char* Name;
    // Called twice per case, for the new entry and for the re-check, because the fixture's server
    // must be set to fail before either request.
    std::function<std::string()> Url;  // sets the server up, answers the address
    TDMCacheEntryState NewState;
  };
  const Case cases[] = {
      {"404", [&] { Serve(404, ""); return Server.Url("/file.zip"); }, cesPageNotFound},
      {"403", [&] { Serve(403, ""); return Server.Url("/file.zip"); }, cesForbidden},
      {"500", [&] { Serve(500, ""); return Server.Url("/file.zip"); }, cesError},
      {"cut body", [&] { return cut.Url("/file.zip"); }, cesError},
      {"empty body", [&] { return empty.Url("/file.zip"); }, cesError},
      {"nobody listening", [&] { return std::string("http://127.0.0.1:1/file.zip"); }, cesError},
      {"scheme not allowed", [&] { return std::string("ftp://127.0.0.1/file.zip"); }, cesError},
  };
  Ref<IDownloadManager> m = NewManager();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new entry.
    const std::string url = c.Url();
    Ref<IDMCacheEntry> e = m->DownloadFile(url, ctFullyManaged);
    EXPECT_EQ(e->GetState(), c.NewState);
    EXPECT_FALSE(fs::exists(e->GetCachedFilename()));
    // A valid entry of the same address whose re-check fails keeps its file.
    Ref<IDatabase> db = GetCacheDatabase();
    {
      Ref<IDMCacheEntry> valid(New<TCacheEntry>(db, -1));
      auto* v = static_cast<TCacheEntry*>(valid.get());
      // The failed entry is removed first, so that the hand-made valid one is what the manager
      // finds for this address.
      Ref<IDMCache>(New<TCache>())->Invalidate(url);
      valid->SetUrl(url);
      std::ofstream(valid->GetCachedFilename()) << "kept";
      v->SetState(cesValid);
      // Times count in days, so this is 48 hours ago and the re-check is due; a fresh time would
      // answer from the cache and never reach the failure.
      v->SetLastCheck(Now.Get() - 2);
    }
    (void)c.Url();
    e = m->DownloadFile(url, ctFullyManaged);
    EXPECT_EQ(e->GetState(), cesValid);
    EXPECT_EQ(ReadAll(e->GetCachedFilename()), "kept");
    // Removes the entry and its file. Several cases share one address, so a leftover valid entry
    // would spoil the next case's "new entry" half.
    Ref<IDMCache>(New<TCache>())->Invalidate(url);
    EXPECT_TRUE(CacheFiles().empty());
  }
}

TEST_F(DownloadManagerTest, AFailedEntryIsDownloadedAnewOnTheNextRequest) {
  Ref<IDownloadManager> m = NewManager();
  Serve(404, "");
  Ref<IDMCacheEntry> first = m->DownloadFile(Server.Url("/file.zip"), ctFullyManaged);
  EXPECT_EQ(first->GetState(), cesPageNotFound);
  Serve(200, "there now");
  // The clock has not moved: a failed entry is not held back for a day as a valid one is.
  Ref<IDMCacheEntry> second = m->DownloadFile(Server.Url("/file.zip"), ctFullyManaged);
  EXPECT_EQ(second->GetState(), cesValid);
  EXPECT_EQ(ReadAll(second->GetCachedFilename()), "there now");
  EXPECT_EQ(Server.Gets("/file.zip"), 2);
}

TEST_F(DownloadManagerTest, TwoRequestsBeforeTheDownloadMakeOneGetAndTwoCallbacks) {
  Ref<IDownloadManager> m = NewManager();
  Recorder a, b;
  // The server holds this transfer at its half until GoOn, so the second request surely comes
  // before the download ends and has to join it.
  m->DownloadFile(Server.Url("/slow"), ctFullyManaged, a.Callback());
  m->DownloadFile(Server.Url("/slow"), ctFullyManaged, b.Callback());
  {
    std::lock_guard lock(Lock);
    GoOn = true;
  }
  Wake.notify_all();
  ASSERT_TRUE(PumpUntil([&] { return a.Count == 1 && b.Count == 1; }));
  EXPECT_EQ(Server.Gets("/slow"), 1);
  EXPECT_EQ(a.States, std::vector<TDMCacheEntryState>{cesValid});
  EXPECT_EQ(b.States, std::vector<TDMCacheEntryState>{cesValid});
  // Removing a callback reaches every live entry.
  m->UnregisterCallback(a.Callback());
}

TEST_F(DownloadManagerTest, CancellingDuringTheTransferAbortsAndDeletesTheTemporaryFile) {
  Ref<IDownloadManager> m = NewManager();
  Recorder r;
  Ref<IDMCacheEntry> e = m->DownloadFile(Server.Url("/slow"), ctFullyManaged, r.Callback());
  {
    std::unique_lock lock(Lock);
    Wake.wait(lock, [this] { return HalfSent; });
  }
  // Cancelled while the handler is still held at half the body, so the transfer cannot have
  // finished. GoOn follows afterwards to let the server's thread leave the handler.
  m->GetProgress()->Cancel();
  {
    std::lock_guard lock(Lock);
    GoOn = true;
  }
  Wake.notify_all();
  ASSERT_TRUE(PumpUntil([&] { return r.Count == 1; }));
  EXPECT_EQ(r.States, std::vector<TDMCacheEntryState>{cesError});
  // The state is cesError as for other failures; this flag tells a cancel apart from them.
  EXPECT_TRUE(Query<IDMCacheEntryDownload>(e)->GetDownloadManuallyAborted());
  EXPECT_TRUE(CacheFiles().empty());
}

TEST_F(DownloadManagerTest, FileAddressesAreCopied) {
  Ref<IDownloadManager> m = NewManager();
  const std::string source = Env.Scratch().Dir("src") + "picture.png";
  fs::create_directories(Env.Scratch().Dir("src"));
  std::ofstream(source) << "png";
  Ref<IDMCacheEntry> e = m->DownloadFile("file://" + source, ctFullyManaged);
  EXPECT_EQ(e->GetState(), cesValid);
  EXPECT_EQ(ReadAll(e->GetCachedFilename()), "png");
  EXPECT_EQ(fs::path(e->GetCachedFilename()).extension(), ".png");
  e = m->DownloadFile("FILE://" + source + ".missing", ctFullyManaged);
  EXPECT_EQ(e->GetState(), cesError);
}

TEST_F(DownloadManagerTest, RedirectsAndDestinationNames) {
  Ref<IDownloadManager> m = NewManager();
  // A bare name is placed in a folder of its own one level below the cache folder, open to the
  // owner alone. The entry keeps the requested address beside the one the redirect led to.
  Ref<IDMCacheEntry> e = m->DownloadFileTo(Server.Url("/redirect"), "setup.exe", ctFullyManaged);
  ASSERT_EQ(e->GetState(), cesValid);
  EXPECT_EQ(e->GetUrl(), Server.Url("/redirect"));
  EXPECT_EQ(e->GetFinalUrl(), Server.Url("/file.zip"));
  const fs::path file = e->GetCachedFilename();
  EXPECT_EQ(file.filename(), "setup.exe");
  EXPECT_EQ(file.parent_path().parent_path().string() + "/", CacheFolder());
  struct stat st {};
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const std::string full = Env.Scratch().Dir("elsewhere") + "x.bin";
  // A full path is used as it stands. Clear() then removes the fully managed setup.exe but leaves
  // this file, as ctCacheButDontDelete asks.
  e = m->DownloadFileTo(Server.Url("/file.zip"), full, ctCacheButDontDelete);
  EXPECT_EQ(e->GetCachedFilename(), full);
  EXPECT_EQ(ReadAll(full), "hello");
  m->Clear();
  EXPECT_TRUE(fs::exists(full));  // not managed: kept
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
