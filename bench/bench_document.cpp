// Document save and load: a document of 20,000 objects in nested chapters saved into memory and
// loaded back through TSlideShow, against the very same bytes written and read by TKVFStream
// alone (the plain way: the same chunk and sub-chunk calls in a loop, read into an array of
// records, no objects). The writer's output is checked byte for byte against the document's
// once before timing. Each iteration times both ways; the counters are ratios of the medians
// over the iterations: "save_ratio" and "load_ratio" are document time / plain time,
// "scale_ratio" is the load time of 20,000 objects over that of 10,000 (times are the thread's
// processor time, page faults included). The document side times the load alone (the document
// is made before and freed after the clock), after the process's first load; what that first
// load costs once is "first_load_once_ms".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstring>
#include <string>
#include <vector>

#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/SlideShow.h"
#include "streams/chunked/Streams.h"

using namespace qb;

namespace {

// Both classes have a constructor of their own, as the object classes of real documents have:
// without one, New<T>() value-initialises the object, zero-filling all of it before its
// constructors run, a cost no real record pays.
class TBenchObject : public TSlideShowObject {
  QB_CLASS(TBenchObject, TSlideShowObject)
 public:
  TBenchObject() {}  // NOLINT(modernize-use-equals-default): "= default" would zero-fill again
};

class TBenchChapter : public Implements<TSlideShowObject, ICollection, IChapter> {
  QB_CLASS(TBenchChapter, TSlideShowObject)
 public:
  TBenchChapter() {}  // NOLINT(modernize-use-equals-default)
  ~TBenchChapter() override {
    if (FChildren) FChildren->Free();
  }
  TSlideShowObjectList* Collection() override { return FChildren; }
  TSlideShowObjectList* CreateCollection() override {
    if (!FChildren) FChildren = New<TSlideShowObjectList>(this);
    return FChildren;
  }
  std::string GetName() override { return {}; }
  void SetName(const std::string&) override {}

 private:
  TSlideShowObjectList* FChildren = nullptr;
};

// Every phase works in memory, so it is timed in the thread's processor time (page faults
// included): other processes on a busy machine then do not decide the ratios.
struct Clock {
  using time_point = double;
  static time_point now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
};
double Seconds(Clock::time_point a, Clock::time_point b) { return b - a; }

// Chapters of 10 chapters of leaves until Total objects exist (chapters count as objects).
void Build(TSlideShow& show, int Total) {
  int made = 0;
  while (made < Total) {
    auto* top = New<TBenchChapter>();
    show.Objects()->Add(top);
    ++made;
    for (int c = 0; c < 10 && made < Total; ++c) {
      auto* sub = New<TBenchChapter>();
      top->CreateCollection()->Add(sub);
      ++made;
      for (int l = 0; l < 99 && made < Total; ++l, ++made) sub->CreateCollection()->Add(New<TBenchObject>());
    }
  }
}

// ---- the plain way: the same bytes through TKVFStream calls

struct TNode {
  std::string ClassName;
  Guid G;
  int32_t Track = 0;
  bool Enabled = true;
  std::vector<TNode> Children;
  bool HasList = false;
};

void Collect(TSlideShowObjectList* l, std::vector<TNode>& out) {
  for (TSlideShowObject* o : *l) {
    TNode n;
    n.ClassName = o->ClassName();
    n.G = o->GetGUID();
    n.Track = o->GetTrack();
    n.Enabled = o->GetEnabled();
    if (TSlideShowObjectList* c = o->GetChildren()) {
      n.HasList = true;
      Collect(c, n.Children);
    }
    out.push_back(std::move(n));
  }
}

void Mark(TKVFStream& s, uint32_t Type, int32_t V) {
  s.BeginChunk(Type);
  s.WriteInteger(V);
  s.EndChunk();
}

void WriteList(TKVFStream& s, const std::vector<TNode>& nodes) {
  s.BeginChunk(KFD_CHUNK_LIST);
  s.WriteInteger(static_cast<int32_t>(nodes.size()));
  s.EndChunk();
  uint8_t g[16];
  for (const TNode& n : nodes) {
    s.BeginChunk(KFD_CHUNK_OBJECT);
    s.WriteString(n.ClassName);
    s.BeginSubChunk(0);
    s.WriteInteger(0);
    s.EndSubChunk();
    s.BeginSubChunk(1);
    s.BeginSubChunk(0);
    s.WriteBool(false);
    s.WriteInteger(0);
    s.EndSubChunk();
    s.WriteByte(n.Enabled ? 1 : 0);
    s.WriteInteger(n.Track);
    n.G.ToBytes(g);
    s.WriteData(g, 16);
    s.BeginSubChunk(0);
    s.EndSubChunk();
    s.EndSubChunk();
    s.EndChunk();
    if (n.HasList) WriteList(s, n.Children);
  }
}

void PlainSave(TSlideShow& show, const std::vector<TNode>& nodes, TMemoryStream& out) {
  Owned<TKVFStreamWinTypes> s(New<TKVFStreamWinTypes>(&out, ssStreamCreate));
  s->SetFormat(KFD_FORMAT);
  s->SetFileFormatVersion(KFD_VERSION);
  Mark(*s, 512, 1);
  Mark(*s, 513, 2);
  for (int32_t i = 0; i < show.PluginProperties().GetCount(); ++i) {
    if (i == 1) Mark(*s, 514, 3);
    TProperties* p = show.PluginProperties().GetPropertiesByIndex(i)->Properties;
    s->BeginChunk(KFD_CHUNK_SETTINGS);
    s->WriteString(p->ClassName());
    p->SaveToKVFStream(*s);
    s->EndChunk();
  }
  Mark(*s, 515, 4);
  WriteList(*s, nodes);
  Mark(*s, 516, 5);
  Mark(*s, 517, 6);
  Mark(*s, 518, 7);
  s->BeginChunk(KFD_CHUNK_EXTRADATA);
  {
    Owned<TKVFStream> sub(s->CreateSubStream(cssaWriteKVFHeader, true));
    sub->SetFormat(KFD_FORMAT);
    sub->SetFileFormatVersion(KFD_VERSION);
    s->EndSubStream(sub.Release(), true);
  }
  s->EndChunk();
  s->BeginChunk(KFD_CHUNK_APPINFO);
  s->WriteString("");
  s->WriteString("");
  s->WriteString("");
  s->WriteByte(0);
  s->EndChunk();
  s->Close();
}

// Reads every chunk of the bytes the way a simple loop would: the chunk header, then the
// payload; object records are read field by field into flat records, every other chunk's payload
// is read into a buffer. So the plain side reads the same chunks of the same bytes as the
// document's load.
struct TFlat {
  std::string ClassName;
  uint8_t G[16];
  int32_t Track;
  bool Enabled;
};

void PlainLoad(TMemoryStream& in, std::vector<TFlat>& out, std::vector<uint8_t>& buffer) {
  out.clear();
  in.SetPosition(0);
  Owned<TKVFStreamWinTypes> s(New<TKVFStreamWinTypes>(&in, ssStreamOpenRead));
  const int32_t n = s->NumChunks();
  s->GotoFirstChunk();
  for (int32_t i = 0; i < n; ++i) {
    TKVFChunkHeader h;
    const int64_t start = s->GetStreamPosition();
    s->ReadChunkHeader(h);
    if (h.Type_ == KFD_CHUNK_OBJECT) {
      TFlat f;
      s->ReadString(f.ClassName);
      s->BeginReadSubChunk();
      (void)s->ReadInteger();
      s->SkipSubChunk();
      int32_t v;
      s->BeginReadSubChunk(v);
      s->BeginReadSubChunk();
      (void)s->ReadBool();
      (void)s->ReadInteger();
      s->SkipSubChunk();
      f.Enabled = s->ReadByte() != 0;
      f.Track = s->ReadInteger();
      s->ReadData(f.G, 16);
      s->BeginReadSubChunk();
      s->SkipSubChunk();
      s->SkipSubChunk();
      out.push_back(std::move(f));
    } else if (h.Length > KVF_CHUNK_HEADER_SIZE) {
      const int32_t payload = static_cast<int32_t>(h.Length - KVF_CHUNK_HEADER_SIZE);
      if (buffer.size() < static_cast<std::size_t>(payload)) buffer.resize(static_cast<std::size_t>(payload));
      s->ReadData(buffer.data(), payload);
    }
    s->Seek(start + h.Length);
  }
}

struct Env {
  Env() {
    InitializeUnits({&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit});
    ClassRegistry::RegisterClass(TBenchObject::StaticClass());
    ClassRegistry::RegisterClass(TBenchChapter::StaticClass());
  }
};

double LoadSeconds(TMemoryStream& bytes, int32_t Expected, bool& ok) {
  bytes.SetPosition(0);
  TSlideShow back;
  const auto t0 = Clock::now();
  const TSlideShowLoadResult r = back.LoadFromStream(bytes);
  const auto t1 = Clock::now();
  ok = ok && r == LoadResult(sslrOk) && back.GetObjectCount() == Expected;
  return Seconds(t0, t1);
}

void BM_DocumentSaveLoad(benchmark::State& state) {
  static Env env;
  TSlideShow show, half;
  Build(show, 20000);
  Build(half, 10000);
  std::vector<TNode> nodes;
  Collect(show.Objects(), nodes);
  TMemoryStream docBytes, plainBytes, halfBytes;
  bool ok = show.SaveToStream(docBytes) && half.SaveToStream(halfBytes);
  PlainSave(show, nodes, plainBytes);
  ok = ok && docBytes.GetSize() == plainBytes.GetSize() &&
       std::memcmp(docBytes.Memory(), plainBytes.Memory(), static_cast<std::size_t>(docBytes.GetSize())) == 0;
  if (!ok) {
    state.SkipWithError("the plain writer does not write the document's bytes");
    return;
  }
  // What the process's first load pays once (class look-ups, first-use set-up of the readers),
  // measured apart on a one-object document: its first load against the median of later ones.
  // The timed loads below all come after it.
  double firstLoad = 0, laterLoad = 0;
  {
    TSlideShow one;
    Build(one, 1);
    TMemoryStream oneBytes;
    ok = ok && one.SaveToStream(oneBytes);
    firstLoad = LoadSeconds(oneBytes, 1, ok);
    std::vector<double> later;
    for (int i = 0; i < 9; ++i) later.push_back(LoadSeconds(oneBytes, 1, ok));
    std::sort(later.begin(), later.end());
    laterLoad = later[later.size() / 2];
  }
  std::vector<double> docSave, plainSave, docLoad, plainLoad, halfLoad;
  std::vector<TFlat> flat;
  std::vector<uint8_t> buffer;
  flat.reserve(20000);
  for (auto _ : state) {
    {
      TMemoryStream m;
      const auto t0 = Clock::now();
      ok = ok && show.SaveToStream(m);
      docSave.push_back(Seconds(t0, Clock::now()));
    }
    {
      TMemoryStream m;
      const auto t0 = Clock::now();
      PlainSave(show, nodes, m);
      plainSave.push_back(Seconds(t0, Clock::now()));
    }
    // The two sizes in alternating order, so neither always runs on a fresher heap.
    if (docLoad.size() % 2 == 0) {
      docLoad.push_back(LoadSeconds(docBytes, 20000, ok));
      halfLoad.push_back(LoadSeconds(halfBytes, 10000, ok));
    } else {
      halfLoad.push_back(LoadSeconds(halfBytes, 10000, ok));
      docLoad.push_back(LoadSeconds(docBytes, 20000, ok));
    }
    {
      const auto t0 = Clock::now();
      PlainLoad(plainBytes, flat, buffer);
      plainLoad.push_back(Seconds(t0, Clock::now()));
      ok = ok && flat.size() == 20000;
    }
  }
  if (!ok) state.SkipWithError("a save or load failed");
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["save_ratio"] = median(docSave) / median(plainSave);
  state.counters["load_ratio"] = median(docLoad) / median(plainLoad);
  state.counters["scale_ratio"] = median(docLoad) / median(halfLoad);
  state.counters["load20k_ms"] = median(docLoad) * 1e3;
  state.counters["first_load_once_ms"] = (firstLoad - laterLoad) * 1e3;
  state.counters["MB"] = static_cast<double>(docBytes.GetSize()) / 1e6;
}
BENCHMARK(BM_DocumentSaveLoad)->Unit(benchmark::kMillisecond)->Iterations(25);

}  // namespace

BENCHMARK_MAIN();
