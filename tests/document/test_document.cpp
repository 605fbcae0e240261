// The document: chunk order of its file, load results by format and version, kept extra-data
// chunks, GUID repair, version fix-ups, shuffling and saving that never destroys the old file.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "DocumentTestUtil.h"
#include "document/SlideShowProperties.h"
#include "core/InterfaceFactory.h"
#include "core/Random.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/detail/GuidSet.h"
#include "streams/settings/SlideShowInfoProperties.h"
#include "streams/chunked/Streams.h"
#include "streams/services/ErrorCounter.h"
#include "streams/services/LoadReport.h"

namespace qb {
namespace {

using namespace qb::test;

// An object whose record cannot be written.
class TFailingObject : public TTestObject {
  QB_CLASS(TFailingObject, TTestObject)
 public:
  bool SaveToKVFStream(TKVFStreamWinTypes&, TPropertyHeader&) override { return false; }
};

class DocumentTest : public ::testing::Test {
 protected:
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit};
  DocumentClasses classes;

  static std::vector<uint8_t> Save(TSlideShow& show, int32_t Format = KFD_FORMAT, int32_t Version = KFD_VERSION) {
    TMemoryStream mem;
    {
      Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&mem, ssStreamCreate));
      kvf->SetFormat(Format);
      kvf->SetFileFormatVersion(Version);
      EXPECT_TRUE(show.SaveToStream(*kvf));
      kvf->Close();
    }
    return Bytes(mem);
  }
  static TSlideShowLoadResult Load(TSlideShow& show, const std::vector<uint8_t>& bytes) {
    TMemoryStream mem;
    if (!bytes.empty()) mem.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    mem.SetPosition(0);
    return show.LoadFromStream(mem);
  }
  struct Chunk {
    uint32_t type;
    int32_t length;
    int64_t start;
  };
  static std::vector<Chunk> TopChunks(const std::vector<uint8_t>& b) {
    std::vector<Chunk> r;
    std::size_t pos = 32;
    while (pos + 12 <= b.size()) {
      Chunk c;
      std::memcpy(&c.type, &b[pos + 4], 4);
      std::memcpy(&c.length, &b[pos + 8], 4);
      c.start = static_cast<int64_t>(pos);
      r.push_back(c);
      pos += static_cast<std::size_t>(c.length);
    }
    return r;
  }
};

TEST_F(DocumentTest, EmptyDocumentChunkOrderAndReload) {
  TSlideShow show;
  ASSERT_EQ(show.PluginProperties().GetCount(), 4);  // playback, information, logo and watermark sheets
  const auto bytes = Save(show);
  int32_t format, version;
  std::memcpy(&format, &bytes[12], 4);
  std::memcpy(&version, &bytes[20], 4);
  EXPECT_EQ(format, 0x501);
  EXPECT_EQ(version, 0x502);
  std::vector<uint32_t> types;
  for (const Chunk& c : TopChunks(bytes)) types.push_back(c.type);
  EXPECT_EQ(types, (std::vector<uint32_t>{512, 513, 1040, 514, 1040, 1040, 1040, 515, 1026, 516, 517, 518, 1280, 1537}));
  const Chunk extra = TopChunks(bytes)[12];
  EXPECT_EQ(extra.length, 12 + 32);  // an embedded stream header and nothing else
  EXPECT_EQ(std::memcmp(&bytes[extra.start + 12], &bytes[0], 4), 0);  // the same stream ID
  TSlideShow back;
  EXPECT_EQ(Load(back, bytes), LoadResult(sslrOk));
}

TEST_F(DocumentTest, LoadResultsByFormatAndVersion) {
  TSlideShow show;
  show.Objects()->Add(New<TTestObject>());
  struct Case {
    int32_t format, version;
    TSlideShowLoadResult result;
    int32_t objects;
  };
  for (const Case& c : {Case{KFD_FORMAT, 700, 2, 0}, Case{KFD_FORMAT, 1300, 5, 1}, Case{0x777, KFD_VERSION, 0, 0},
                        Case{KFD_FORMAT, KFD_VERSION, 1, 1}}) {
    TSlideShow back;
    EXPECT_EQ(Load(back, Save(show, c.format, c.version)), c.result) << c.version;
    EXPECT_EQ(back.Objects()->Count(), c.objects) << c.version;
  }
  TSlideShow garbage;
  EXPECT_EQ(Load(garbage, {1, 2, 3}), 0);
}

TEST_F(DocumentTest, TreeSettingsAndUnknownObjectsRoundTrip) {
  TSlideShow show;
  auto* chapter = New<TTestChapter>();
  show.Objects()->Add(Make<TTestObject>(1500));
  show.Objects()->Add(chapter);
  chapter->CreateCollection()->Add(Make<TTestObject>(100, 0));
  chapter->CreateCollection()->Add(New<TFailingObject>());
  static_cast<TSlideShowLogoProperties*>(show.LogoProperties())->SetLogoDuration(4242);
  static_cast<TSlideShowInfoProperties*>(show.InfoProperties())->Title = "Urlaub";
  // A failing record stops the saving.
  TMemoryStream sink;
  EXPECT_FALSE(show.SaveToStream(sink));
  chapter->Collection()->Delete(1);
  ClassRegistry::RegisterClass(TFailingObject::StaticClass());
  auto bytes = Save(show);
  TSlideShow back;
  EXPECT_EQ(Load(back, bytes), LoadResult(sslrOk));
  EXPECT_EQ(back.GetObjectCount(), 3);
  EXPECT_EQ(static_cast<TSlideShowLogoProperties*>(back.LogoProperties())->GetLogoDuration(), 4242);
  EXPECT_EQ(static_cast<TSlideShowInfoProperties*>(back.InfoProperties())->Title, "Urlaub");
  EXPECT_EQ(show.GetDocumentLength(), 1500);  // the test chapter has no length of its own
  // The same with an unknown class: the object goes, the document still loads.
  ClassRegistry::UnRegisterClass(TTestObject::StaticClass());
  TSlideShow partial;
  EXPECT_EQ(Load(partial, bytes), LoadResult(sslrOk) | LoadResult(sslrObjectsNotSupported));
  EXPECT_EQ(partial.Objects()->Count(), 1);
  EXPECT_EQ(partial.Objects()->First()->GetChildren()->Count(), 0);
  ClassRegistry::RegisterClass(TTestObject::StaticClass());
  ClassRegistry::UnRegisterClass(TFailingObject::StaticClass());
}

TEST_F(DocumentTest, ABrokenObjectListIsAFailedLoad) {
  TSlideShow show;
  auto* coll = New<TTestCollection>();
  show.Objects()->Add(coll);
  for (int i = 0; i < 3; ++i) coll->CreateCollection()->Add(New<TTestObject>());
  auto bytes = Save(show);
  // Damage the length of the last child chunk so that it reaches beyond the file.
  const auto chunks = TopChunks(bytes);
  const Chunk last = chunks[9 + 3];  // list, collection, child list, three children
  ASSERT_EQ(last.type, KFD_CHUNK_OBJECT);
  const int32_t huge = 0x7000000;
  std::memcpy(&bytes[last.start + 8], &huge, 4);
  TSlideShow back;
  EXPECT_FALSE(Load(back, bytes) & LoadResult(sslrOk));
}

// A first settings chunk whose length is shorter than a chunk header (0, -1, 11) ends the reading
// there: the chapter with its three children after it is not read, so the load is no success.
TEST_F(DocumentTest, AChunkShorterThanItsHeaderBreaksTheLoadOff) {
  TSlideShow show;
  auto* chapter = New<TTestChapter>();
  show.Objects()->Add(chapter);
  for (int i = 0; i < 3; ++i) chapter->CreateCollection()->Add(New<TTestObject>());
  const auto bytes = Save(show);
  const auto chunks = TopChunks(bytes);
  const auto settings = std::find_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.type == KFD_CHUNK_SETTINGS; });
  ASSERT_NE(settings, chunks.end());
  TSlideShow whole;
  ASSERT_EQ(Load(whole, bytes), LoadResult(sslrOk));
  ASSERT_EQ(whole.GetObjectCount(), 4);
  for (int32_t length : {0, -1, 11}) {
    auto damaged = bytes;
    std::memcpy(&damaged[settings->start + 8], &length, 4);
    TSlideShow back;
    const TSlideShowLoadResult result = Load(back, damaged);
    EXPECT_FALSE(result & LoadResult(sslrOk)) << length;
    EXPECT_EQ(back.GetObjectCount(), 0) << length;
  }
}

// What a load found out about class names holds for that load only: a class registered after it
// is made by the next load of the same bytes, and one removed is missing there.
TEST_F(DocumentTest, EachLoadAsksForTheClassesRegisteredThen) {
  TSlideShow show;
  for (int i = 0; i < 3; ++i) show.Objects()->Add(Make<TTestObject>(1000 + i));
  const auto bytes = Save(show);
  struct Step {
    bool Registered;
    int32_t Objects;
    TSlideShowLoadResult Result;
  } steps[] = {{false, 0, LoadResult(sslrOk) | LoadResult(sslrObjectsNotSupported)},
               {true, 3, LoadResult(sslrOk)},
               {false, 0, LoadResult(sslrOk) | LoadResult(sslrObjectsNotSupported)}};
  for (const Step& s : steps) {
    if (!s.Registered) ClassRegistry::UnRegisterClass(TTestObject::StaticClass());
    TSlideShow back;
    EXPECT_EQ(Load(back, bytes), s.Result) << s.Registered;
    EXPECT_EQ(back.GetObjectCount(), s.Objects) << s.Registered;
    ClassRegistry::RegisterClass(TTestObject::StaticClass());
  }
}

// Classes no program registers (an object's, a settings sheet's) are passed over as the format
// allows, but the load says so: the flag of unknown classes, and an entry for each in the error
// counter of the caller's load report, naming a class of a newer program by its stored name and
// one garbled by damage by its kind. A record read only in part is reported too.
TEST_F(DocumentTest, UnknownClassesAndPartlyReadRecordsAreReported) {
  TSlideShow show;
  show.Objects()->Add(Make<TTestObject>(1500));
  show.Objects()->Add(New<TTestCollection>());
  static_cast<TSlideShowLogoProperties*>(show.LogoProperties())->SetLogoDuration(4242);
  auto bytes = Save(show);
  const std::string from = "TSlideShowLogoProperties", to = "TSlideShowLogoPropertiez";
  const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
  ASSERT_NE(at, bytes.end());
  std::copy(to.begin(), to.end(), at);
  ClassRegistry::UnRegisterClass(TTestObject::StaticClass());
  Ref<IErrorCounter> errors(New<TErrorCounterImp>());
  TSlideShow back;
  TSlideShowLoadResult result = 0;
  {
    TLoadReportScope report(errors.get());
    result = Load(back, bytes);
    EXPECT_EQ(report.UnknownClasses(), 2);
  }
  ClassRegistry::RegisterClass(TTestObject::StaticClass());
  EXPECT_EQ(result, LoadResult(sslrOk) | LoadResult(sslrObjectsNotSupported));
  EXPECT_EQ(back.Objects()->Count(), 1);
  ASSERT_EQ(errors->ErrorCount(etWarning), 2);
  std::string text;
  int32_t code = 0;
  TObject* data = nullptr;
  ASSERT_TRUE(errors->GetError(0, etWarning, text, code, data));
  // A registered name with one letter changed is damage: named by its kind, with the byte where
  // it was met, never by the garbled name.
  EXPECT_EQ(text.rfind("Bei Byte ", 0), 0u) << text;
  EXPECT_NE(text.find("die Datei ist hier beschädigt, ein Teil der Einstellungen fehlt"), std::string::npos) << text;
  EXPECT_EQ(text.find("TSlideShowLogoPropertie"), std::string::npos) << text;
  EXPECT_EQ(code, LoadErrUnknownClass);
  ASSERT_TRUE(errors->GetError(1, etWarning, text, code, data));
  EXPECT_NE(text.find("\"TTestObject\""), std::string::npos) << text;

  // Without a scope of the caller the flag still tells; a whole document gives no entry.
  TSlideShow again;
  EXPECT_EQ(Load(again, bytes), LoadResult(sslrOk) | LoadResult(sslrObjectsNotSupported));
  Ref<IErrorCounter> none(New<TErrorCounterImp>());
  {
    TLoadReportScope report(none.get());
    TSlideShow whole;
    EXPECT_EQ(Load(whole, Save(show)), LoadResult(sslrOk));
  }
  EXPECT_EQ(none->ErrorCount(etWarning), 0);
}

TEST_F(DocumentTest, DuplicateGuidsFirstInPreOrderKeepsIt) {
  TSlideShow show;
  auto* coll = New<TTestCollection>();
  auto* a = New<TTestObject>();
  auto* b = New<TTestObject>();
  show.Objects()->Add(coll);
  coll->CreateCollection()->Add(a);
  show.Objects()->Add(b);
  const Guid g = coll->GetGUID();
  a->SetGUID(g);
  b->SetGUID(g);
  TSlideShow back;
  ASSERT_EQ(Load(back, Save(show)), LoadResult(sslrOk));
  TSlideShowObject* c2 = back.Objects()->GetSlideShowObject(0);
  TSlideShowObject* a2 = c2->GetChildren()->First();
  TSlideShowObject* b2 = back.Objects()->GetSlideShowObject(1);
  EXPECT_EQ(c2->GetGUID(), g);
  EXPECT_NE(a2->GetGUID(), g);
  EXPECT_NE(b2->GetGUID(), g);
  EXPECT_NE(a2->GetGUID(), b2->GetGUID());
}

// The read compares the GUIDs' hashes first: two different GUIDs of equal hash both stay.
TEST_F(DocumentTest, DifferentGuidsOfEqualHashBothStay) {
  // The hash starts from the first half xor the second times a constant: (A, 0) and
  // (A xor K, 1) give the same value.
  const uint64_t a = 0x0123456789ABCDEFull, k = 0x9E3779B97F4A7C15ull;
  const uint64_t halves[2][2] = {{a, 0}, {a ^ k, 1}};
  Guid g[2];
  std::memcpy(&g[0], halves[0], 16);
  std::memcpy(&g[1], halves[1], 16);
  ASSERT_NE(g[0], g[1]);
  ASSERT_EQ(detail::MixedGuidHash(g[0]), detail::MixedGuidHash(g[1]));
  TSlideShow show;
  for (const Guid& each : g) {
    auto* o = New<TTestObject>();
    show.Objects()->Add(o);
    o->SetGUID(each);
  }
  TSlideShow back;
  ASSERT_EQ(Load(back, Save(show)), LoadResult(sslrOk));
  ASSERT_EQ(back.Objects()->Count(), 2);
  EXPECT_EQ(back.Objects()->GetSlideShowObject(0)->GetGUID(), g[0]);
  EXPECT_EQ(back.Objects()->GetSlideShowObject(1)->GetGUID(), g[1]);
}

// The check over the recorded hashes: equal hashes anywhere are found; hashes that agree in
// many bits but not all are told apart.
TEST(GuidHashCheck, FindsEqualHashesAndTellsNearlyEqualOnesApart) {
  std::vector<uint64_t> many;
  for (uint64_t i = 1; i <= 5000; ++i) many.push_back(i * 0x9E3779B97F4A7C15ull);
  std::vector<uint64_t> manyAndOneAgain = many;
  manyAndOneAgain.push_back(many[1234]);
  const uint64_t h = 0xF00DFACE12345678ull;
  struct Case {
    const char* what;
    std::vector<uint64_t> hashes;
    bool distinct;
  } cases[] = {
      {"none", {}, true},
      {"one", {h}, true},
      {"the same twice", {h, 7, h}, false},
      {"the lowest bit apart", {h, h ^ 1}, true},
      {"a middle bit apart", {h, h ^ (1ull << 40)}, true},
      {"a top bit apart", {h, h ^ (1ull << 63)}, true},
      {"many", many, true},
      {"many, one of them again", manyAndOneAgain, false},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::AllHashesDistinct(c.hashes), c.distinct) << c.what;
}

// Many objects in nested lists sharing a handful of GUIDs, read into an empty document (checked
// while the objects are placed) and into one that holds objects already (checked over the whole
// tree afterwards): either way each GUID is left once, with the first object in pre-order that
// had it, and every later one gets a GUID no object had.
TEST_F(DocumentTest, EveryReadLeavesEachGuidOnceWithTheFirstInPreOrder) {
  std::vector<Guid> pool;
  for (int i = 0; i < 7; ++i) pool.push_back(CreateGUID());
  TSlideShow source;
  int next = 0;
  for (int c = 0; c < 10; ++c) {
    auto* coll = New<TTestCollection>();
    source.Objects()->Add(coll);
    coll->SetGUID(pool[static_cast<std::size_t>(next++ % 7)]);
    for (int k = 0; k < 30; ++k) {
      auto* o = New<TTestObject>();
      coll->CreateCollection()->Add(o);
      o->SetGUID(pool[static_cast<std::size_t>(next++ % 7)]);
    }
  }
  const std::vector<uint8_t> bytes = Save(source);
  for (const int held : {0, 2}) {
    SCOPED_TRACE(held);
    TSlideShow show;
    for (int i = 0; i < held; ++i) {
      auto* o = New<TTestObject>();
      show.Objects()->Add(o);
      o->SetGUID(pool[static_cast<std::size_t>(i)]);
    }
    ASSERT_EQ(Load(show, bytes), LoadResult(sslrOk));
    std::vector<Guid> before;  // what each object had before the read, in pre-order
    for (int i = 0; i < held; ++i) before.push_back(pool[static_cast<std::size_t>(i)]);
    for (TSlideShowObject* o = source.GetNextSlideShowObject(nullptr); o; o = source.GetNextSlideShowObject(o))
      before.push_back(o->GetGUID());
    std::set<Guid> seen;
    std::size_t i = 0;
    for (TSlideShowObject* o = show.GetNextSlideShowObject(nullptr); o; o = show.GetNextSlideShowObject(o), ++i) {
      ASSERT_LT(i, before.size());
      const bool first = !seen.count(before[i]);
      if (first) EXPECT_EQ(o->GetGUID(), before[i]) << i;
      else EXPECT_FALSE(std::count(pool.begin(), pool.end(), o->GetGUID())) << i;
      EXPECT_TRUE(seen.insert(o->GetGUID()).second) << i;
      seen.insert(before[i]);
    }
    EXPECT_EQ(i, before.size());
  }
}

TEST_F(DocumentTest, KeptExtraDataChunksAreWrittenBackUnchanged) {
  TSlideShow show;
  for (auto [type, text] : {std::pair{7, "seven"}, std::pair{9, "nine"}}) {
    Owned<TMemoryStream> m = NewOwned<TMemoryStream>();
    m->WriteBuffer(text, static_cast<int32_t>(std::strlen(text)));
    show.KeptExtraData().Add(std::move(m), type);
  }
  int handlerCalls = 0;
  show.FOnSaveExtraData = [&](TKVFStream& s) {
    ++handlerCalls;
    s.BeginChunk(3);
    s.WriteInteger(33);
    s.EndChunk();
  };
  const auto bytes = Save(show);
  EXPECT_EQ(handlerCalls, 1);
  TSlideShow back;
  ASSERT_EQ(Load(back, bytes), LoadResult(sslrOk));
  // Nobody read chunk 3 while loading, so it is kept as well, in the order found.
  ASSERT_EQ(back.KeptExtraData().Count(), 3);
  const auto again = Save(back);
  const auto extra = TopChunks(again)[12];
  ASSERT_EQ(extra.type, KFD_CHUNK_EXTRADATA);
  std::vector<uint8_t> sub(again.begin() + extra.start + 12, again.begin() + extra.start + extra.length);
  std::vector<uint32_t> types;
  for (const Chunk& c : TopChunks(sub)) types.push_back(c.type);
  EXPECT_EQ(types, (std::vector<uint32_t>{3, 7, 9}));
  const Chunk seven = TopChunks(sub)[1];
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sub[seven.start + 12]), 5), "seven");
}

TEST_F(DocumentTest, AKeptChunkNeverCopiesMoreThanTheSubStreamHolds) {
  TSlideShow show;
  Owned<TMemoryStream> m = NewOwned<TMemoryStream>();
  m->WriteBuffer("abcd", 4);
  show.KeptExtraData().Add(std::move(m), 7);
  auto bytes = Save(show);
  const auto extra = TopChunks(bytes)[10];
  const int64_t inner = extra.start + 12 + 32;  // the kept chunk inside the sub-stream
  const int32_t big = 1000;
  std::memcpy(&bytes[inner + 8], &big, 4);
  TSlideShow back;
  Load(back, bytes);
  ASSERT_LE(back.KeptExtraData().Count(), 1);
  if (back.KeptExtraData().Count() == 1) {
    EXPECT_LE(back.KeptExtraData().GetStreamByID(7)->GetSize(), 4);
  }
}

TEST_F(DocumentTest, OldChapterChildrenGoSideBySide) {
  TSlideShow show;
  auto* chapter = New<TTestChapter>();
  show.Objects()->Add(chapter);
  for (int i = 0; i < 3; ++i) chapter->CreateCollection()->Add(New<TTestObject>());
  TSlideShow back;
  EXPECT_EQ(Load(back, Save(show, KFD_FORMAT, 1000)), LoadResult(sslrOk));
  std::vector<int32_t> tracks;
  for (TSlideShowObject* o : *back.Objects()->First()->GetChildren()) tracks.push_back(o->GetTrack());
  EXPECT_EQ(tracks, (std::vector<int32_t>{0, 1, 2}));
}

// Objects a load placed, at any depth, report their changes to the document that read them.
TEST_F(DocumentTest, ChangesOfLoadedObjectsReachTheUpdateList) {
  TSlideShow source;
  auto* coll = New<TTestCollection>();
  source.Objects()->Add(coll);
  coll->CreateCollection()->Add(New<TTestObject>());
  TSlideShow show;
  ASSERT_EQ(Load(show, Save(source)), LoadResult(sslrOk));
  int modified = 0;
  show.FOnModified = [&](TObject*) { ++modified; };
  TSlideShowObject* top = show.Objects()->First();
  for (TSlideShowObject* o : {top, top->GetChildren()->First()}) {
    show.FreeUpdates();
    o->Change(UpdateItemMoreSet(uimContentChanged), nullptr);
    ASSERT_EQ(show.Updates().Count(), 1);
    EXPECT_EQ(SlideShowObjectOf(show.Updates().Item(0).SlideShowObject.get()), o);
  }
  EXPECT_EQ(modified, 2);
}

TEST_F(DocumentTest, ChangesOfObjectsReachTheUpdateList) {
  TSlideShow show;
  int modified = 0;
  show.FOnModified = [&](TObject*) { ++modified; };
  auto* o = New<TTestObject>();
  show.Objects()->Add(o);
  o->Change(UpdateItemMoreSet(uimContentChanged), nullptr);
  EXPECT_EQ(modified, 1);
  ASSERT_EQ(show.Updates().Count(), 1);
  EXPECT_EQ(show.Updates().Item(0).More, UpdateItemMoreSet(uimContentChanged));
  show.FreeUpdates();
  EXPECT_TRUE(show.Updates().Empty());
}

TEST_F(DocumentTest, ShuffleRepeatsWithASeedAndKeepsEveryObject) {
  auto order = [](uint64_t seed) {
    TSlideShow show;
    for (int i = 0; i < 12; ++i) show.Objects()->Add(Make<TTestObject>(i + 1));
    RandSeed(seed);
    show.Shuffle();
    std::vector<int32_t> r;
    for (TSlideShowObject* o : *show.Objects()) r.push_back(o->GetDuration());
    for (int32_t i = 0; i < show.Objects()->Count(); ++i) EXPECT_EQ(show.Objects()->GetSlideShowObject(i)->GetItemIndex(), i);
    return r;
  };
  const auto a = order(7), b = order(7);
  EXPECT_EQ(a, b);
  auto sorted = a;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_NE(a, sorted);
}

TEST(RandomConcurrency, ParallelCallsStayInRange) {
  // Run under the tsan preset this shows that the shared generator is race-free.
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        const int32_t v = Random(10);
        const double d = Random();
        if (v < 0 || v >= 10 || d < 0 || d >= 1) ++bad;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad, 0);
}

TEST_F(DocumentTest, SavingNeverDestroysTheOldFile) {
  const std::string dir = ::testing::TempDir() + "/qb_doc_save";
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/show.kfd";
  TSlideShow show;
  show.Objects()->Add(Make<TTestObject>(1000));
  ASSERT_TRUE(show.SaveToFile(file));
  const auto before = std::filesystem::file_size(file);
  show.Objects()->Add(New<TFailingObject>());
  EXPECT_FALSE(show.SaveToFile(file));
  EXPECT_EQ(std::filesystem::file_size(file), before);
  TSlideShow back;
  EXPECT_EQ(back.LoadFromFile(file), LoadResult(sslrOk));
  EXPECT_EQ(back.GetFilename(), file);
  EXPECT_EQ(back.Objects()->Count(), 1);
  size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++entries;
  EXPECT_EQ(entries, 1u);  // no file left beside it
  // The list file.
  show.Objects()->Delete(1);
  Owned<TSlideShowObjectList> list(New<TSlideShowObjectList>(nullptr));
  EXPECT_FALSE(list->LoadFromFile(dir + "/missing.kfd"));
  EXPECT_TRUE(show.Objects()->SaveToFile(dir + "/list.kfd"));
  EXPECT_TRUE(list->LoadFromFile(dir + "/list.kfd"));
  EXPECT_EQ(list->Count(), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qb
