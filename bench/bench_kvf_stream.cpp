// Chunked-stream throughput: a 53 MB document-like stream (a million records of small values in
// nested versioned sub-chunks, a thousand records per chunk) written and read back through
// TKVFStream, against the same bytes written and read by a plain loop (memcpy into a
// std::vector; stdio with a 64 KB buffer for files). Each iteration times both, so the
// reported "ratio" (chunked stream time / plain time) comes from one run on one machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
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

template <class Put>
void PlainDocument(Put&& put) {
  const int32_t header[8] = {0x4652564B, 0, 0x00010002, 1281, 0, 0, 0, 0};
  put(header, 32);
  for (int c = 0; c < kChunks; ++c) {
    int32_t chunkLength = 12;
    for (int r = 0; r < kRecordsPerChunk; ++r)
      chunkLength += 44 + static_cast<int32_t>(std::strlen(kNames[(c * kRecordsPerChunk + r) & 3]));
    const int32_t chunk[3] = {0x4B4E4843, 257, chunkLength};
    put(chunk, 12);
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
    }
  }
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
      name.resize(static_cast<std::size_t>(count));
      get(name.data(), static_cast<std::size_t>(count));
      name.erase(0, 3);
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

void BM_KVFStreamMemory(benchmark::State& state) {
  double kvfTime = 0, plainTime = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    TMemoryStream ms;
    {
      TKVFStream w(&ms, ssStreamCreate);
      WriteDocument(w);
      w.Close();
    }
    int64_t sum;
    {
      TKVFStream r(&ms, ssStreamOpenRead);
      sum = ReadDocument(r);
    }
    auto t1 = Clock::now();
    std::vector<uint8_t> v;
    std::size_t n = 0;
    PlainDocument([&](const void* p, std::size_t k) {
      if (n + k > v.size()) v.resize(std::max<std::size_t>(v.size() * 2, 1 << 16));
      std::memcpy(v.data() + n, p, k);
      n += k;
    });
    std::size_t at = 0;
    const int64_t plainSum = PlainRead([&](void* p, std::size_t k) { std::memcpy(p, v.data() + at, k); at += k; },
                                       static_cast<int64_t>(n));
    auto t2 = Clock::now();
    kvfTime += Seconds(t0, t1);
    plainTime += Seconds(t1, t2);
    bytes = ms.GetSize();
    Check(sum == Expected() && plainSum == sum && static_cast<int64_t>(n) == bytes, state, "results differ");
    Check(std::memcmp(static_cast<uint8_t*>(ms.Memory()) + 32, v.data() + 32, n - 32) == 0, state, "bytes differ");
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["ratio"] = kvfTime / plainTime;
}
BENCHMARK(BM_KVFStreamMemory)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_KVFStreamFile(benchmark::State& state) {
  const std::string kvfPath = "/tmp/qb_bench_kvf.kvf", plainPath = "/tmp/qb_bench_plain.bin";
  double kvfTime = 0, plainTime = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    {
      TKVFFile w(kvfPath, ssStreamCreate);
      WriteDocument(w);
      w.Close();
    }
    int64_t sum;
    {
      TKVFFile r(kvfPath, ssStreamOpenRead);
      sum = ReadDocument(r);
      bytes = r.GetSize();
    }
    auto t1 = Clock::now();
    int64_t n = 0;
    {
      std::FILE* f = std::fopen(plainPath.c_str(), "wb");
      std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
      PlainDocument([&](const void* p, std::size_t k) { std::fwrite(p, 1, k, f); n += static_cast<int64_t>(k); });
      std::fclose(f);
    }
    int64_t plainSum;
    {
      std::FILE* f = std::fopen(plainPath.c_str(), "rb");
      std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
      plainSum = PlainRead([&](void* p, std::size_t k) { benchmark::DoNotOptimize(std::fread(p, 1, k, f)); }, n);
      std::fclose(f);
    }
    auto t2 = Clock::now();
    kvfTime += Seconds(t0, t1);
    plainTime += Seconds(t1, t2);
    Check(sum == Expected() && plainSum == sum && n == bytes, state, "results differ");
  }
  std::remove(kvfPath.c_str());
  std::remove(plainPath.c_str());
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["ratio"] = kvfTime / plainTime;
}
BENCHMARK(BM_KVFStreamFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
