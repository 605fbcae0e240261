// Downloads and the web cache against their strongest references on this machine:
// - a 100 MB download from a local server through the download manager's thread, against libcurl
//   alone writing the same bytes to a file ("throughput_ratio" = curl's time / the manager's;
//   the target is at least 0.9), with the longest time the main thread spent in one round of
//   delivering the thread's calls ("main_stall_ms"; the target is at most 50);
// - a look-up among 10,000 cache entries against a bare prepared, indexed SELECT on the same
//   file ("lookup_ratio" = the cache's time / the bare one's; the target is at most 2).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "platform/Dispatcher.h"
#include "web/DownloadManager.h"
#include "web/WebCache.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/ErrorCounter.h"
#include "streams/services/Progress.h"
#include "streams/services/TempDir.h"

using namespace qb;
namespace fs = std::filesystem;

namespace {

// 100 MiB, or 104,857,600 bytes. Dividing by the same 1 << 20 later makes manager_MB read exactly
// 100 for a complete download.
constexpr std::size_t kSize = 100u << 20;

double Seconds(std::chrono::steady_clock::time_point Since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
}

// A private temp base and the services the cache needs, for the whole program.
struct Environment {
  // mkdtemp fills in the X's in place, so the template has to be a writable array. TMPDIR is
  // changed for the whole process, which is why the benchmarks call Env() before they start any
  // unit.
  Environment() {
    char folder[] = "/tmp/qb-bench-web-XXXXXX";
    Base = ::mkdtemp(folder);
    ::setenv("TMPDIR", Base.c_str(), 1);
  }
  ~Environment() {
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    fs::remove_all(Base, ec);
  }
  std::string Base;
};

// Built on the first call and destroyed at program exit, after the units of both benchmarks have
// gone out of scope.
Environment& Env() {
  static Environment env;
  return env;
}

class Server {
 public:
  Server() : FData(kSize, 'x') {
    FServer.Get("/big.bin", [this](const httplib::Request&, httplib::Response& Res) {
      Res.set_content_provider(FData.size(), "application/octet-stream",
                               [this](size_t Offset, size_t Length, httplib::DataSink& Sink) {
                                 // Sends at most 1 MiB per call; the library calls again with a
                                 // new Offset until the full size is out.
                                 Sink.write(FData.data() + Offset, std::min<size_t>(Length, 1 << 20));
                                 return true;
                               });
    });
    // Binding happens before the thread starts, so Url() has its port as soon as the constructor
    // returns.
    FPort = FServer.bind_to_any_port("127.0.0.1");
    FThread = std::thread([this] { FServer.listen_after_bind(); });
  }
  // stop() has an effect only on a running server. Without the wait, a stop that came before the
  // thread began listening would be lost and join() would block forever.
  ~Server() {
    while (!FServer.is_running()) std::this_thread::yield();
    FServer.stop();
    FThread.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/big.bin"; }

 private:
  std::string FData;
  httplib::Server FServer;
  int FPort = 0;
  std::thread FThread;
};

double CurlAlone(const std::string& Url, const std::string& File) {
  std::FILE* f = std::fopen(File.c_str(), "wb");
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, Url.c_str());
  // curl_easy_setopt is variadic, so the plus sign is needed to turn the lambda into a plain
  // function pointer.
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
    // curl passes a size of 1, so the item count returned equals the bytes taken; a smaller count
    // makes curl abort the transfer.
    return std::fwrite(d, s, n, static_cast<std::FILE*>(u));
  });
  curl_easy_setopt(c, CURLOPT_WRITEDATA, f);
  const auto t0 = std::chrono::steady_clock::now();
  curl_easy_perform(c);
  // Closing inside the timed part charges curl for flushing the buffered tail of the file.
  std::fclose(f);
  const double t = Seconds(t0);
  curl_easy_cleanup(c);
  std::remove(File.c_str());
  return t;
}

struct Finished {
  void Done(IInterface*, void*, void*) { Flag = true; }
  bool Flag = false;
};

void BM_Download100MB(benchmark::State& state) {
  Env();
  // Declared first so that it is destroyed last, after the server, the dispatcher and the
  // references taken below.
  UnitScope units{&InterfaceFactoryUnit, &ApplicationInfoUnit, &TempDirUnit, &ProgressUnit, &ErrorCounterUnit,
                  &platform::DispatcherUnit, &WebCacheUnit};
  Server server;
  Ref<platform::IDispatcher> dispatcher = platform::GetDispatcher();
  double curl = 0, manager = 0, stall = 0, bytes = 0;
  for (auto _ : state) {
    // The better of two runs, one before and one after (the first transfer warms the server).
    curl = CurlAlone(server.Url(), Env().Base + "/curl.bin");
    Ref<IDownloadManager> m(New<TDownloadManager>());
    m->Clear();
    Finished finished;
    const auto t0 = std::chrono::steady_clock::now();
    Ref<IDMCacheEntry> entry = m->DownloadFile(server.Url(), ctFullyManaged, TMethodNotifyCallBack(&finished, &Finished::Done));
    while (!finished.Flag) {
      const auto r0 = std::chrono::steady_clock::now();
      dispatcher->ProcessPending();
      // Only the delivery round is measured; the sleep that follows counts towards the manager's
      // total time but not towards the stall.
      stall = std::max(stall, Seconds(r0));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    manager = Seconds(t0);
    std::error_code ec;
    // On failure file_size returns the largest unsigned value instead of throwing, so an absurdly
    // large manager_MB means the file could not be read.
    bytes = static_cast<double>(fs::file_size(entry->GetCachedFilename(), ec));
    m->Clear();
    curl = std::min(curl, CurlAlone(server.Url(), Env().Base + "/curl.bin"));
  }
  state.counters["curl_s"] = curl;
  state.counters["manager_s"] = manager;
  state.counters["manager_MB"] = bytes / (1 << 20);
  // Above 1 the manager is faster: 0.9 s for curl against 1.0 s for the manager gives 0.9.
  state.counters["throughput_ratio"] = curl / manager;
  state.counters["main_stall_ms"] = stall * 1e3;
}

void BM_LookUpAmong10000(benchmark::State& state) {
  Env();
  UnitScope units{&InterfaceFactoryUnit, &ApplicationInfoUnit, &TempDirUnit, &ProgressUnit, &ErrorCounterUnit,
                  &platform::DispatcherUnit, &WebCacheUnit};
  Ref<IDMCache> cache(New<TCache>());
  cache->Clear();
  {
    Ref<IDatabase> db = GetCacheDatabase();
    // One transaction spares a commit per row, and it must be committed before the second
    // connection below can see the rows.
    db->GetDatabase()->ExecSQL("BEGIN");
    for (int i = 0; i < 10000; ++i)
      db->GetDatabase()->ExecSQL("INSERT INTO cache_entries ([state], [url]) VALUES (3, ?)",
                                 {"http://h/file" + std::to_string(i) + ".zip"});
    db->GetDatabase()->ExecSQL("COMMIT");
  }
  const std::string file = TDatabaseSingleton::CacheFolder() + "Cache.db";
  sqlite3* raw = nullptr;
  sqlite3_open(file.c_str(), &raw);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(raw, "SELECT [id] FROM cache_entries WHERE [url] = ?", -1, &st, nullptr);
  constexpr int kLookUps = 20000;
  double bare = 0, ours = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    int64_t sum = 0;
    for (int i = 0; i < kLookUps; ++i) {
      // 7 and 10000 share no factor, so the 20,000 steps visit every URL exactly twice in a
      // scattered order; i = 1429 gives 10003 % 10000 = 3.
      const std::string url = "http://h/file" + std::to_string(i * 7 % 10000) + ".zip";
      // SQLITE_TRANSIENT makes SQLite copy the text, since url dies at the end of each pass.
      sqlite3_bind_text(st, 1, url.data(), static_cast<int>(url.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW) sum += sqlite3_column_int64(st, 0);
      // A stepped statement must be reset before it can be bound again.
      sqlite3_reset(st);
    }
    bare = Seconds(t0);
    benchmark::DoNotOptimize(sum);
    t0 = std::chrono::steady_clock::now();
    // The same URLs in the same order, built the same way, so string building weighs equally on
    // both sides.
    for (int i = 0; i < kLookUps; ++i) {
      Ref<IDMCacheEntry> e = cache->LookUp("http://h/file" + std::to_string(i * 7 % 10000) + ".zip");
      benchmark::DoNotOptimize(e.get());
    }
    ours = Seconds(t0);
  }
  // The statement goes first: sqlite3_close refuses to close a connection that still has one.
  sqlite3_finalize(st);
  sqlite3_close(raw);
  // Seconds per look-up in microseconds: 0.1 s over 20,000 look-ups is 5.
  state.counters["bare_us"] = bare / kLookUps * 1e6;
  state.counters["cache_us"] = ours / kLookUps * 1e6;
  state.counters["lookup_ratio"] = ours / bare;
}

}  // namespace

// A single iteration, because the timings are overwritten on each pass and the counters would show
// only the last.
BENCHMARK(BM_Download100MB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookUpAmong10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
