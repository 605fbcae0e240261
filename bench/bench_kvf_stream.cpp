// Chunked-stream throughput: a 53 MB document-like stream (a million records of small values in
// nested versioned sub-chunks, a thousand records per chunk) written and read back through
// TKVFStream, against a plain loop that writes and reads the same values as the same bytes:
// - in memory: memcpy into (and out of) a buffer that is allocated and touched beforehand, as
//   the chunked stream's memory stream is (it is reused, so it has grown and been touched);
// - in a file: a 64 KB buffer of our own emptied and filled by write(2) and read(2).
// The plain loop does the same work as the chunked stream, done the plain way: it measures each
// name once and patches each chunk's length when the chunk is complete (in its buffer, or with
// pwrite(2) once the buffer has gone to the file); it reads a text's count, skips the mark,
// reads the text into the string and checks that it is plain ASCII (the chunked stream checks
// every text it reads, to repair what is not UTF-8); and it checks that every value it reads
// lies inside the bytes it has (as the chunked stream checks every value against its buffer),
// just as it checks every value it writes against the room it has.
// Both sides start each write into a new file after a sync(), so neither pays for the other's
// write-back; reads are from the page cache for both (each reads the file it just wrote).
// Every phase runs several times in one process; "ratio_*" compares the medians (chunked stream
// / plain loop) for writing, reading and both together. Memory phases are timed in the
// thread's CPU time, file phases in elapsed time (they wait for the system).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "streams/chunked/KVFStream.h"

using namespace qb;

namespace {

constexpr int kChunks = 1000;
constexpr int kRecordsPerChunk = 1000;
constexpr unsigned char kBOM[3] = {0xEF, 0xBB, 0xBF};
const char* const kNames[4] = {"Bild 0001", "Titel 02", "Musik 3", "Szene 004"};
constexpr unsigned char kGuid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// ---- through the chunked stream

void WriteDocument(TKVFStream& s) {
  s.SetFormat(1281);
  for (int c = 0; c < kChunks; ++c) {
    s.BeginChunk(257);
    for (int r = 0; r < kRecordsPerChunk; ++r) {
      const int i = c * kRecordsPerChunk + r;
      s.BeginSubChunk(3);
      s.WriteInteger(i);
      s.WriteString(kNames[i & 3]);
      s.BeginSubChunk(0);
      s.WriteSingle(static_cast<float>(i) * 0.5f);
      s.WriteBool(i & 1);
      s.WriteData(kGuid, 16);
      s.EndSubChunk();
      s.EndSubChunk();
    }
    s.EndChunk();
  }
}

int64_t ReadDocument(TKVFStream& s) {
  int64_t sum = 0;
  TKVFChunkHeader h;
  std::string name;
  unsigned char guid[16];
  while (!s.Eof()) {
    s.BeginReadChunk(h);
    for (int r = 0; r < kRecordsPerChunk; ++r) {
      int32_t version;
      s.BeginReadSubChunk(version);
      sum += s.ReadInteger();
      s.ReadString(name);
      sum += static_cast<int64_t>(name.size());
      s.BeginReadSubChunk();
      sum += static_cast<int64_t>(s.ReadSingle());
      sum += s.ReadBool();
      s.ReadData(guid, 16);
      sum += guid[15];
      s.SkipSubChunk();
      s.SkipSubChunk();
    }
    s.SkipChunk();
  }
  return sum;
}

// ---- the plain loop over the same bytes

// Put(bytes, count) appends and answers the offset of the bytes; Patch(offset, bytes, count)
// overwrites bytes put before.
template <class Put, class Patch>
void PlainDocument(Put&& put, Patch&& patch) {
  const int32_t header[8] = {0x4652564B, 0, 0x00010002, 1281, 0, 0, 0, 0};
  put(header, 32);
  for (int c = 0; c < kChunks; ++c) {
    int32_t chunkLength = 12;
    const int32_t chunk[3] = {0x4B4E4843, 257, 0};
    const std::size_t chunkAt = put(chunk, 12);
    for (int r = 0; r < kRecordsPerChunk; ++r) {
      const int i = c * kRecordsPerChunk + r;
      const auto len = static_cast<int32_t>(std::strlen(kNames[i & 3]));
      const int32_t outer[2] = {static_cast<int32_t>((8 + 4 + 7 + len + 25) | 0x80000000u), 3};
      put(outer, 8);
      put(&i, 4);
      const int32_t count = len + 3;
      put(&count, 4);
      put(kBOM, 3);
      put(kNames[i & 3], static_cast<std::size_t>(len));
      const int32_t inner = 25;
      put(&inner, 4);
      const float f = static_cast<float>(i) * 0.5f;
      put(&f, 4);
      const uint8_t b = i & 1;
      put(&b, 1);
      put(kGuid, 16);
      chunkLength += 44 + len;
    }
    patch(chunkAt + 8, &chunkLength, 4);
  }
}

// Whether every byte of the text is below 0x80.
bool PlainAscii(const std::string& Text) {
  unsigned char any = 0;
  for (const char c : Text) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

template <class Get>
int64_t PlainRead(Get&& get, int64_t size) {
  int64_t sum = 0, pos = 32;
  unsigned char skip[32];
  get(skip, 32);
  std::string name;
  unsigned char guid[16];
  while (pos < size) {
    int32_t chunk[3];
    get(chunk, 12);
    pos += 12;
    for (int r = 0; r < kRecordsPerChunk; ++r) {
      int32_t outer[2], i, count, inner;
      get(outer, 8);
      get(&i, 4);
      sum += i;
      get(&count, 4);
      unsigned char mark[3];
      get(mark, 3);
      name.resize(static_cast<std::size_t>(count) - 3);
      get(name.data(), name.size());
      if (!PlainAscii(name)) std::abort();
      sum += static_cast<int64_t>(name.size());
      get(&inner, 4);
      float f;
      get(&f, 4);
      sum += static_cast<int64_t>(f);
      uint8_t b;
      get(&b, 1);
      sum += b;
      get(guid, 16);
      sum += guid[15];
      pos += outer[0] & 0x7FFFFFFF;
    }
  }
  return sum;
}

int64_t gExpected = 0;
int64_t Expected() {
  if (gExpected == 0) {
    for (int i = 0; i < kChunks * kRecordsPerChunk; ++i)
      gExpected += i + static_cast<int64_t>(std::strlen(kNames[i & 3])) + static_cast<int64_t>(static_cast<float>(i) * 0.5f) + (i & 1) + 16;
  }
  return gExpected;
}

void Check(bool ok, benchmark::State& state, const char* what) {
  if (!ok) state.SkipWithError(what);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Times per phase, reported as ratios of medians.
struct TPhases {
  std::vector<double> KVFWrite, KVFRead, PlainWrite, PlainRead;
  void Report(benchmark::State& state) const {
    const double kw = Median(KVFWrite), kr = Median(KVFRead), pw = Median(PlainWrite), pr = Median(PlainRead);
    state.counters["ratio_write"] = kw / pw;
    state.counters["ratio_read"] = kr / pr;
    state.counters["ratio"] = (kw + kr) / (pw + pr);
    state.counters["kvf_ms"] = (kw + kr) * 1e3;
    state.counters["plain_ms"] = (pw + pr) * 1e3;
    state.counters["kvf_write_ms"] = kw * 1e3;
    state.counters["kvf_read_ms"] = kr * 1e3;
    state.counters["plain_write_ms"] = pw * 1e3;
    state.counters["plain_read_ms"] = pr * 1e3;
  }
};

// Thread CPU time, for the phases in memory: other processes on the machine do not count.
double ThreadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_KVFStreamMemory(benchmark::State& state) {
  TPhases t;
  int64_t bytes = 0;
  // Both sides write into memory that exists and has been touched: the chunked stream into a
  // memory stream grown by an earlier write, the plain loop into a buffer of the final size.
  TMemoryStream ms;
  {
    TKVFStream w(&ms, ssStreamCreate);
    WriteDocument(w);
    w.Close();
  }
  std::vector<uint8_t> v(static_cast<std::size_t>(ms.GetSize()), 1);
  for (auto _ : state) {
    const double t0 = ThreadSeconds();
    {
      TKVFStream w(&ms, ssStreamCreate);
      WriteDocument(w);
      w.Close();
    }
    const double t1 = ThreadSeconds();
    int64_t sum;
    {
      TKVFStream r(&ms, ssStreamOpenRead);
      sum = ReadDocument(r);
    }
    const double t2 = ThreadSeconds();
    std::size_t n = 0;
    uint8_t* out = v.data();
    const std::size_t cap = v.size();
    PlainDocument(
        [&](const void* p, std::size_t k) {
          if (n + k > cap) std::abort();
          std::memcpy(out + n, p, k);
          n += k;
          return n - k;
        },
        [&](std::size_t at, const void* p, std::size_t k) { std::memcpy(out + at, p, k); });
    benchmark::DoNotOptimize(out);
    const double t3 = ThreadSeconds();
    std::size_t at = 0;
    const uint8_t* in = v.data();
    const int64_t plainSum = PlainRead(
        [&](void* p, std::size_t k) {
          if (at + k > n) std::abort();
          std::memcpy(p, in + at, k);
          at += k;
        },
        static_cast<int64_t>(n));
    const double t4 = ThreadSeconds();
    t.KVFWrite.push_back(t1 - t0);
    t.KVFRead.push_back(t2 - t1);
    t.PlainWrite.push_back(t3 - t2);
    t.PlainRead.push_back(t4 - t3);
    bytes = ms.GetSize();
    Check(sum == Expected() && plainSum == sum && static_cast<int64_t>(n) == bytes, state, "results differ");
    Check(std::memcmp(static_cast<uint8_t*>(ms.Memory()) + 32, v.data() + 32, n - 32) == 0, state, "bytes differ");
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  t.Report(state);
}
BENCHMARK(BM_KVFStreamMemory)->Unit(benchmark::kMillisecond)->Iterations(7);

// The plain file loop: its own 64 KB buffer, emptied by write(2) and filled by read(2).
class TPlainFile {
 public:
  static constexpr std::size_t kSize = 64 * 1024;
  explicit TPlainFile(int Fd) : FFd(Fd), FBuf(kSize) {}
  // Answers the file offset of the bytes.
  std::size_t Put(const void* p, std::size_t k) {
    if (FLen + k > kSize) Drain();
    std::memcpy(FBuf.data() + FLen, p, k);
    FLen += k;
    return FDrained + FLen - k;
  }
  // Bytes put before at file offset At: in the buffer while it holds them, else in the file.
  void Patch(std::size_t At, const void* p, std::size_t k) {
    if (At >= FDrained) {
      std::memcpy(FBuf.data() + (At - FDrained), p, k);
    } else if (::pwrite(FFd, p, k, static_cast<off_t>(At)) != static_cast<ssize_t>(k)) {
      std::abort();
    }
  }
  void Drain() {
    for (std::size_t done = 0; done < FLen;) {
      const ssize_t w = ::write(FFd, FBuf.data() + done, FLen - done);
      if (w <= 0) std::abort();
      done += static_cast<std::size_t>(w);
    }
    FDrained += FLen;
    FLen = 0;
  }
  void Get(void* p, std::size_t k) {
    if (FAt + k > FLen) {
      const std::size_t keep = FLen - FAt;
      std::memmove(FBuf.data(), FBuf.data() + FAt, keep);
      FLen = keep, FAt = 0;
      while (FLen < k) {
        const ssize_t r = ::read(FFd, FBuf.data() + FLen, kSize - FLen);
        if (r <= 0) std::abort();
        FLen += static_cast<std::size_t>(r);
      }
    }
    std::memcpy(p, FBuf.data() + FAt, k);
    FAt += k;
  }

 private:
  int FFd;
  std::vector<uint8_t> FBuf;
  std::size_t FLen = 0, FAt = 0;
  std::size_t FDrained = 0;  // bytes gone to the file
};

void BM_KVFStreamFile(benchmark::State& state) {
  const std::string kvfPath = "/tmp/qb_bench_kvf_" + std::to_string(::getpid()) + ".kvf";
  const std::string plainPath = "/tmp/qb_bench_plain_" + std::to_string(::getpid()) + ".bin";
  TPhases t;
  int64_t bytes = 0;
  for (auto _ : state) {
    std::remove(kvfPath.c_str());
    std::remove(plainPath.c_str());
    ::sync();
    auto t0 = Clock::now();
    {
      TKVFFile w(kvfPath, ssStreamCreate);
      WriteDocument(w);
      w.Close();
    }
    auto t1 = Clock::now();
    ::sync();
    auto t2 = Clock::now();
    int64_t n = 0;
    {
      const int fd = ::open(plainPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      TPlainFile f(fd);
      PlainDocument(
          [&](const void* p, std::size_t k) {
            n += static_cast<int64_t>(k);
            return f.Put(p, k);
          },
          [&](std::size_t at, const void* p, std::size_t k) { f.Patch(at, p, k); });
      f.Drain();
      ::close(fd);
    }
    auto t3 = Clock::now();
    ::sync();
    auto t4 = Clock::now();
    int64_t sum;
    {
      TKVFFile r(kvfPath, ssStreamOpenRead);
      sum = ReadDocument(r);
      bytes = r.GetSize();
    }
    auto t5 = Clock::now();
    int64_t plainSum;
    {
      const int fd = ::open(plainPath.c_str(), O_RDONLY | O_CLOEXEC);
      TPlainFile f(fd);
      plainSum = PlainRead([&](void* p, std::size_t k) { f.Get(p, k); }, n);
      ::close(fd);
    }
    auto t6 = Clock::now();
    t.KVFWrite.push_back(Seconds(t0, t1));
    t.PlainWrite.push_back(Seconds(t2, t3));
    t.KVFRead.push_back(Seconds(t4, t5));
    t.PlainRead.push_back(Seconds(t5, t6));
    Check(sum == Expected() && plainSum == sum && n == bytes, state, "results differ");
  }
  std::remove(kvfPath.c_str());
  std::remove(plainPath.c_str());
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  t.Report(state);
}
BENCHMARK(BM_KVFStreamFile)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
