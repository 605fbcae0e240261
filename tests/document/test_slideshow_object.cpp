// The object base: record bytes and their reading (V6 and V5), change codes, duration scaling,
// tracks, paths, information queries, assignment and clones.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "DocumentTestUtil.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "streams/chunked/Streams.h"

namespace qb {
namespace {

using namespace qb::test;

// Pins down how a slide show object identifies itself, stores itself and reacts to changes. Much
// of it works on raw bytes: a record is saved, altered or cut at a known offset, and loaded into a
// fresh object, either directly with LoadFromKVFStream or by class name through
// CreateObjectFromStream. The file format version has to be set on the stream before loading,
// because it decides which layout is read. The remaining tests work in memory, on durations,
// information queries, copies and the tracks of a chapter's children.
class SlideShowObjectTest : public ::testing::Test {
 protected:
  // Declared before classes, so the units are constructed first and destroyed last, around the
  // lifetime of the class registrations.
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit};
  DocumentClasses classes;
};

// A new object has no parent and no name yet, but already has a GUID and an identifier; the second
// object shows that neither is shared.
TEST_F(SlideShowObjectTest, NewObjectDefaults) {
  Owned<TTestObject> o(New<TTestObject>());
  EXPECT_TRUE(o->GetEnabled());
  EXPECT_EQ(o->GetTrack(), 0);
  EXPECT_EQ(o->GetDuration(), 0);
  EXPECT_EQ(o->PathString(), "");
  EXPECT_EQ(o->Level(), 0);
  EXPECT_EQ(o->GetParent(), nullptr);
  EXPECT_EQ(o->LastTrack(), 0);
  EXPECT_FALSE(o->GetGUID().IsNull());
  EXPECT_EQ(o->ObjectCaption(), "ohne Namen");
  Owned<TTestObject> p(New<TTestObject>());
  EXPECT_GT(p->UniqueIdentifier(), o->UniqueIdentifier());
  EXPECT_NE(p->GetGUID(), o->GetGUID());
}

// Objects made on several threads at once all get identifiers of their own; on each thread
// they rise in the order made.
TEST_F(SlideShowObjectTest, UniqueIdentifiersOfObjectsMadeOnSeveralThreads) {
  constexpr int kThreads = 4, kEach = 700;
  // The outer vector has its full size before a thread starts and a thread appends only to its own
  // element, so no lock is needed.
  std::vector<std::vector<int32_t>> ids(kThreads);
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&ids, t] {
        for (int i = 0; i < kEach; ++i) {
          Owned<TTestObject> o(New<TTestObject>());
          ids[static_cast<std::size_t>(t)].push_back(o->UniqueIdentifier());
        }
      });
    // The lists are read only after the join, when no thread can still be writing.
    for (std::thread& th : threads) th.join();
  }
  std::vector<int32_t> all;
  for (const std::vector<int32_t>& mine : ids) {
    // is_sorted would accept equal neighbours; the check for duplicates over the merged list
    // excludes them. With the order known, a first value above 0 covers the others too.
    EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
    EXPECT_GT(mine.front(), 0);
    all.insert(all.end(), mine.begin(), mine.end());
  }
  // Sorting 4 * 700 = 2800 identifiers brings equal ones together, so comparing neighbours finds
  // duplicates across threads.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

// The expected bytes are written out by hand, so a change of layout that saving and loading made
// together would still be noticed.
TEST_F(SlideShowObjectTest, RecordBytesOfANewObjectAndReadingThemBack) {
  Owned<TTestObject> o(New<TTestObject>());
  const Guid g = o->GetGUID();
  TMemoryStream mem;
  ASSERT_TRUE(o->SaveToStream(mem));
  // Lengths include their own four bytes: 8 for the header, and 0x2A = 42 for the base, made up of
  // 8 for length and version, 9 metadata, 1 enabled, 4 track, 16 GUID and 4 for the empty store.
  // The 0x80 in the highest length byte marks a versioned sub-chunk.
  std::vector<uint8_t> expected = {0x08, 0, 0, 0, 0, 0, 0, 0,                 // header sub-chunk: version 0
                                   0x2A, 0, 0, 0x80, 1, 0, 0, 0,              // base sub-chunk, version 1
                                   0x09, 0, 0, 0, 0, 0, 0, 0, 0,              // metadata: none
                                   0x01,                                      // enabled
                                   0, 0, 0, 0};                               // track
  const auto gb = GuidBytes(g);
  expected.insert(expected.end(), gb.begin(), gb.end());
  expected.insert(expected.end(), {0x04, 0, 0, 0});  // empty named-interface store
  EXPECT_EQ(Bytes(mem), expected);
  ASSERT_EQ(expected.size(), 50u);

  // Reading back, also with bytes a newer writer appended to the base sub-chunk.
  for (bool extended : {false, true}) {
    std::vector<uint8_t> rec = expected;
    // Byte 8 is the low byte of the base length, right after the 8-byte header. 0x2D = 45
    // announces the three extra bytes appended below.
    rec[0 + 8] = extended ? 0x2D : 0x2A;  // base sub-chunk three bytes longer
    if (extended) rec.insert(rec.end(), {0xEE, 0xEE, 0xEE});
    rec[rec.size() - (extended ? 7 : 4)] = 0x04;
    // Offset 25 is 8 header + 8 length and version + 9 metadata; the track starts one byte later.
    // Both get values a new object does not have.
    rec[25] = 0;                 // disabled
    rec[26] = 3;                 // track 3
    TMemoryStream in;
    in.WriteBuffer(rec.data(), static_cast<int32_t>(rec.size()));
    in.SetPosition(0);
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&in, ssSimpleStream));
    kvf->SetFileFormatVersion(KFD_VERSION);
    Owned<TTestObject> r(New<TTestObject>());
    EXPECT_TRUE(r->LoadFromKVFStream(*kvf)) << extended;
    EXPECT_FALSE(r->GetEnabled());
    EXPECT_EQ(r->GetTrack(), 3);
    EXPECT_EQ(r->GetGUID(), g);
    // The reader must stop at the end of the sub-chunk and not after the last field it knows;
    // otherwise the three extra bytes would be taken for the next data.
    EXPECT_EQ(kvf->GetStreamPosition(), static_cast<int64_t>(rec.size()));
  }
}

// In the older layout the version alone tells which parts are present: neither at 775, metadata at
// 776, metadata and GUID at 777.
TEST_F(SlideShowObjectTest, V5RecordsGateMetadataAndGuidByVersion) {
  const Guid g = "{11111111-2222-4333-8444-555555555555}"_guid;
  struct Case {
    int32_t version;
    bool metadata, guid;
  };
  for (const Case& c : {Case{776, true, false}, Case{775, false, false}, Case{777, true, true}}) {
    TMemoryStream mem;
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&mem, ssSimpleStream));
    kvf->SetFileFormatVersion(c.version);
    if (c.metadata) {
      kvf->BeginSubChunk(0);
      kvf->WriteBool(false);
      kvf->WriteInteger(0);
      kvf->EndSubChunk();
    }
    if (c.guid) {
      kvf->BeginSubChunk(0);
      WriteGUID(kvf.get(), g);
      kvf->EndSubChunk();
    }
    kvf->WriteBool(false);
    // A known number behind the base fields. Reading it back correctly shows that the base class
    // consumed exactly its own bytes; one part too many or too few would shift it.
    kvf->WriteInteger(0x7777);  // the derived class's fields follow directly
    kvf->Seek(0);
    Owned<TTestObject> r(New<TTestObject>());
    const Guid before = r->GetGUID();
    EXPECT_TRUE(r->LoadFromKVFStream(*kvf));
    EXPECT_FALSE(r->GetEnabled());
    // Where the record has no GUID, the object keeps the one it had before loading.
    EXPECT_EQ(r->GetGUID(), c.guid ? g : before) << c.version;
    EXPECT_EQ(kvf->ReadInteger(), 0x7777) << c.version;
  }
}

// An object whose constructor makes a part of its own, as composite objects do.
class TGuidTestObjectWithPart : public TTestObject {
  QB_CLASS(TGuidTestObjectWithPart, TTestObject)
 public:
  // The part is constructed while the outer object is still being made. A GUID meant for the outer
  // object must not end up in it.
  TGuidTestObjectWithPart() : FPart(New<TTestObject>()) {}
  Owned<TTestObject> FPart;
};

// The class name and the record of Source.
std::vector<uint8_t> NamedRecord(TSlideShowObject& Source) {
  TMemoryStream mem;
  Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&mem, ssSimpleStream));
  kvf->SetFileFormatVersion(KFD_VERSION);
  // Writes the class name ahead of the record, the form CreateObjectFromStream needs to find out
  // which class to make.
  EXPECT_TRUE(Source.SaveWithClassName(*kvf));
  kvf->Close();
  return Bytes(mem);
}

// A record of the older layout (file format versions below 0x400): metadata from version 776,
// the GUID from 777.
std::vector<uint8_t> NamedV5Record(const std::string& ClassName, int32_t Version, const Guid& G) {
  TMemoryStream mem;
  Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&mem, ssSimpleStream));
  kvf->SetFileFormatVersion(Version);
  kvf->WriteString(ClassName);
  // Metadata is written without looking at the version, so this helper fits versions from 776 up
  // to just below 0x400, that is 1024.
  kvf->BeginSubChunk(0);
  kvf->WriteBool(false);
  kvf->WriteInteger(0);
  kvf->EndSubChunk();
  if (Version > 776) {
    kvf->BeginSubChunk(0);
    WriteGUID(kvf.get(), G);
    kvf->EndSubChunk();
  }
  kvf->WriteBool(true);
  kvf->Close();
  return Bytes(mem);
}

// Makes an object from a named record. The caller owns the result; an exception from the stream or
// the class lookup becomes null, so a test can treat both kinds of failure alike.
TSlideShowObject* ObjectFromRecord(const std::vector<uint8_t>& Record, int32_t Version) {
  TMemoryStream in;
  // An empty vector may have no data pointer, so nothing is written and the reader meets an empty
  // stream.
  if (!Record.empty()) in.WriteBuffer(Record.data(), static_cast<int32_t>(Record.size()));
  in.SetPosition(0);
  Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&in, ssSimpleStream));
  kvf->SetFileFormatVersion(Version);
  try {
    return CreateObjectFromStream(*kvf);
  } catch (const Exception&) {
    return nullptr;
  }
}

// Checks that a stored GUID goes to the object it belongs to, that an object without one gets its
// own, and that a failed attempt has no effect on later objects.
TEST_F(SlideShowObjectTest, ObjectsMadeForRecordsTakeTheRecordsGUIDOrANewOne) {
  ClassRegistry::RegisterClass(TGuidTestObjectWithPart::StaticClass());
  const Guid g = "{0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3}"_guid;
  Owned<TTestObject> plain(New<TTestObject>());
  Owned<TGuidTestObjectWithPart> withPart(New<TGuidTestObjectWithPart>());
  plain->SetGUID(g);
  withPart->SetGUID(g);
  // A V6 record cut right before its GUID (the object stays, with what its record gave).
  std::vector<uint8_t> cut = NamedRecord(*plain);
  const auto gb = GuidBytes(g);
  // Finds the GUID by its bytes and drops it with everything behind it, which spares the test a
  // fixed offset that would depend on the length of the class name.
  cut.erase(std::search(cut.begin(), cut.end(), gb.begin(), gb.end()), cut.end());
  struct Case {
    const char* what;
    std::vector<uint8_t> record;
    int32_t version;
    bool stored;  // the object has the record's GUID, else a new one
  };
  const Case cases[] = {
      {"V6 record", NamedRecord(*plain), KFD_VERSION, true},
      {"V6 record of an object with a part", NamedRecord(*withPart), KFD_VERSION, true},
      {"V5 record with a GUID", NamedV5Record("TTestObject", 777, g), 777, true},
      {"V5 record before GUIDs", NamedV5Record("TTestObject", 776, g), 776, false},
      {"V6 record cut before the GUID", cut, KFD_VERSION, false},
  };
  std::vector<Guid> made;
  for (const Case& c : cases) {
    Owned<TSlideShowObject> o(ObjectFromRecord(c.record, c.version));
    ASSERT_TRUE(o) << c.what;
    const Guid got = o->GetGUID();
    EXPECT_FALSE(got.IsNull()) << c.what;
    EXPECT_EQ(got == g, c.stored) << c.what;
    // A GUID made because the record had none must be made once; a second call has to give the
    // same value.
    EXPECT_EQ(o->GetGUID(), got) << c.what << ": asked twice";
    made.push_back(got);
    if (auto* w = dynamic_cast<TGuidTestObjectWithPart*>(o.get())) {
      EXPECT_FALSE(w->FPart->GetGUID().IsNull()) << c.what;
      // The part was created during the outer object's construction and must have a GUID of its
      // own, not the one from the record.
      EXPECT_NE(w->FPart->GetGUID(), g) << c.what;
    }
  }
  // Rows 3 and 4 are the two without a stored GUID; their new ones must differ from each other.
  EXPECT_NE(made[3], made[4]);
  // Records that make no object leave nothing behind for the next object made.
  for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{}, NamedRecord(*plain)}) {
    std::vector<uint8_t> record = bad;
    // Bytes 0 to 3 are the string's length, so byte 4 is the first of its content; changing it
    // leaves the length valid and makes the lookup fail.
    if (!record.empty()) record[4] = 'X';  // an unknown class name
    EXPECT_EQ(ObjectFromRecord(record, KFD_VERSION), nullptr);
    // Had the failed attempt left a pending null or stored GUID, this object would be the one to
    // pick it up.
    Owned<TTestObject> next(New<TTestObject>());
    EXPECT_FALSE(next->GetGUID().IsNull());
  }
  ClassRegistry::UnRegisterClass(TGuidTestObjectWithPart::StaticClass());
}

// A direct load reports a short record by returning false, and an exception would fail the test.
TEST_F(SlideShowObjectTest, DamagedRecordsFailWithoutRaising) {
  Owned<TTestObject> o(New<TTestObject>());
  TMemoryStream mem;
  ASSERT_TRUE(o->SaveToStream(mem));
  const auto full = Bytes(mem);
  // The cuts fall at nothing at all, inside the first length, after the length of the base
  // sub-chunk, right before the GUID (8 + 8 + 9 + 1 + 4 = 30), and one byte before the end.
  for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{12}, std::size_t{30}, full.size() - 1}) {
    TMemoryStream in;
    if (cut) in.WriteBuffer(full.data(), static_cast<int32_t>(cut));
    in.SetPosition(0);
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&in, ssSimpleStream));
    kvf->SetFileFormatVersion(KFD_VERSION);
    Owned<TTestObject> r(New<TTestObject>());
    EXPECT_FALSE(r->LoadFromKVFStream(*kvf)) << cut;
  }
}

// PropertiesChanged turns change codes into a set of flags and, for movement and camera changes,
// also stretches the duration to the later of the two track ends.
TEST_F(SlideShowObjectTest, ChangeCodesBecomeFlagsAndMovementLengthensTheDuration) {
  Owned<TTestVisible> v(Make<TTestVisible>(2000));
  v->Movement.Last = 4500.4;
  v->Camera.Last = 3000;
  // 0x42 is 0x40 for the movement plus 0x2, the flag that 0x10001 gives by itself. The duration
  // becomes the later end, 4500.4 against 3000, without the fraction.
  EXPECT_EQ(v->PropertiesChanged({0x10006}), 0x42u);
  EXPECT_EQ(v->GetDuration(), 4500);
  v->Camera.Last = 6000;
  // The camera code 0x10007 gives the same flags as 0x10006, so the flags alone do not tell which
  // track changed.
  EXPECT_EQ(v->PropertiesChanged({0x10007}), 0x42u);
  EXPECT_EQ(v->GetDuration(), 6000);
  v->Movement.Last = 10;  // never shortened
  v->Camera.Last = 10;
  v->PropertiesChanged({0x10006});
  EXPECT_EQ(v->GetDuration(), 6000);
  v->Movement.Last = 9000;
  EXPECT_EQ(v->PropertiesChanged({0x10001}), 0x2u);  // the duration is left alone
  EXPECT_EQ(v->GetDuration(), 6000);
  // Several codes in one call are merged into one value. The four yield just two bits, so not each
  // code has a flag of its own.
  EXPECT_EQ(v->PropertiesChanged({0x7FFFFFFF, 0x1000D, 0x1000E, 0x10000}), 0x1001u);

  std::vector<TUpdateItemMoreInfo> seen;
  v->FOnChange = [&](TSlideShowObject*, TUpdateItemMoreInfo More, TObject*) { seen.push_back(More); };
  // The cast picks the overload that takes an object. A single entry of 0x10 in seen means the
  // listener is called once, and with flags instead of the raw code.
  v->Notify(static_cast<TObject*>(nullptr), {0x10004});
  EXPECT_EQ(seen, (std::vector<TUpdateItemMoreInfo>{0x10}));
}

// The limits are applied to the new duration first; the tracks are then scaled by the factor that
// results, not by the one asked for.
TEST_F(SlideShowObjectTest, ScaleDurationFollowsTheRules) {
  Owned<TTestVisible> v(Make<TTestVisible>(3000));
  v->Movement.Last = 3000;
  // The rules belong to v. FreeDurationScalingInfo below ends them, after which this pointer must
  // not be used.
  TDurationScalingInfo* rules = v->CreateDurationScalingInfo();
  rules->FMaxDuration = 5000;
  rules->FScaleMovementPath = true;
  // 3000 * 2 = 6000 is held to 5000, so the movement is scaled by 5000 / 3000, about 1.67, and
  // still fits the duration. The camera has no rule set and is not scaled.
  v->ScaleDuration(2.0);
  EXPECT_EQ(v->GetDuration(), 5000);
  ASSERT_EQ(v->Movement.Scales.size(), 1u);
  EXPECT_FLOAT_EQ(v->Movement.Scales[0], static_cast<float>(5000.0 / 3000.0));
  EXPECT_TRUE(v->Camera.Scales.empty());

  // Lower limit; without rules the factor applies as given.
  rules->FMaxDuration = -1;
  rules->FMinDuration = 8000;
  v->ScaleDuration(0.5);
  EXPECT_EQ(v->GetDuration(), 8000);
  v->FreeDurationScalingInfo();
  v->ScaleDuration(0.25);
  EXPECT_EQ(v->GetDuration(), 2000);
}

TEST_F(SlideShowObjectTest, ScaleDurationOfAZeroDurationKeepsTheFactor) {
  // At duration 0 the factor new/duration would be infinite and would wreck the tracks.
  Owned<TTestVisible> v(Make<TTestVisible>(0));
  v->Movement.Last = 1000;
  TDurationScalingInfo* rules = v->CreateDurationScalingInfo();
  rules->FMinDuration = 500;
  rules->FScaleMovementPath = true;
  // 0 * 3 = 0 is raised to 500. As 500 / 0 gives no usable factor, the movement gets the requested
  // 3.0.
  v->ScaleDuration(3.0);
  EXPECT_EQ(v->GetDuration(), 500);
  ASSERT_EQ(v->Movement.Scales.size(), 1u);
  EXPECT_FLOAT_EQ(v->Movement.Scales[0], 3.0f);
  EXPECT_TRUE(std::isfinite(v->Movement.Last));
}

// A caller can ask for the size first: a buffer that is too small is answered with the number of
// bytes needed, 2 for the modifiers and 1 for the object type.
TEST_F(SlideShowObjectTest, QueryInformationReportsSizesAndFlags) {
  Owned<TTestObject> o(New<TTestObject>());
  int32_t need = -1;
  // Filled with 9 so that the 1 and 0 expected later can only have been written by the query.
  uint8_t buf[4] = {9, 9, 9, 9};
  EXPECT_EQ(o->QueryInformation(soiModifiers, buf, 1, &need), soirBufferTooSmall);
  EXPECT_EQ(need, 2);
  // A null buffer is refused even with a sufficient size, and the pointer for the needed size may
  // itself be null.
  EXPECT_EQ(o->QueryInformation(soiModifiers, nullptr, 4, nullptr), soirInvalidArg);
  EXPECT_EQ(o->QueryInformation(soiModifiers, buf, 2, nullptr), soirOK);
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[1], 0);
  EXPECT_EQ(o->QueryInformation(soiObjectType, buf, 0, &need), soirBufferTooSmall);
  EXPECT_EQ(need, 1);
  EXPECT_EQ(o->QueryInformation(soiIsAnimated, buf, 4, &need), soirNotAvailable);
  // An unavailable answer sets the needed size to 0, so need does not keep the 1 of the query
  // before.
  EXPECT_EQ(need, 0);
}

// Assign copies the content and leaves the target's GUID alone; Clone makes a second object of the
// same class, which must not share the GUID of its source.
TEST_F(SlideShowObjectTest, CloneGetsANewIdentityAssignKeepsItsOwn) {
  Owned<TTestObject> a(Make<TTestObject>(1234, 2));
  a->SetEnabled(false);
  Owned<TTestObject> b(New<TTestObject>());
  const Guid bGuid = b->GetGUID();
  b->Assign(a.get());
  EXPECT_EQ(b->GetGUID(), bGuid);
  EXPECT_EQ(b->GetTrack(), 2);
  EXPECT_FALSE(b->GetEnabled());
  Owned<TSlideShowObject> c(a->Clone());
  EXPECT_NE(c->GetGUID(), a->GetGUID());
  EXPECT_EQ(c->ClassType().ClassName(), "TTestObject");
  EXPECT_EQ(c->GetDuration(), 1234);
}

// Three children of one chapter stand on tracks 0, 2 and 3, which leaves track 1 free for b to
// move to.
TEST_F(SlideShowObjectTest, TracksPathsAndDemotion) {
  Owned<TTestChapter> chapter(New<TTestChapter>());
  // The list belongs to the chapter, and the objects added to it are not freed here.
  TSlideShowObjectList* list = chapter->CreateCollection();
  auto* a = Make<TTestObject>(0, 0);
  auto* b = Make<TTestObject>(0, 2);
  auto* c = Make<TTestObject>(0, 3);
  list->Add(a);
  list->Add(b);
  list->Add(c);
  EXPECT_EQ(b->PathString(), "1.2");  // the chapter itself stands at index 0
  EXPECT_EQ(b->Level(), 1);
  EXPECT_EQ(b->GetParent(), chapter.get());
  a->DemoteFromTrack(false);  // track 0: nothing at all
  EXPECT_EQ(a->GetTrack(), 0);
  EXPECT_EQ(b->GetTrack(), 2);
  b->DemoteFromTrack(false);  // 2 -> 1; track 2 now empty: 3 -> 2
  EXPECT_EQ(b->GetTrack(), 1);
  EXPECT_EQ(c->GetTrack(), 2);
  EXPECT_FALSE(b->HasSameTrackSiblings());
  // b and c now share track 1. b comes first in the list, so c has a prior sibling but no next
  // one, and the sibling count leaves out the object asked.
  c->SetTrack(1);
  EXPECT_TRUE(c->HasSameTrackPriorSibling());
  EXPECT_FALSE(c->HasSameTrackNextSibling());
  EXPECT_EQ(b->SameTrackSiblingsCount(), 1);
  // Moves c off the shared track to the one above, from 1 to 2, undoing the overlap with b.
  c->PromoteToNewTrack(true, false, false);
  EXPECT_EQ(c->GetTrack(), 2);
}

}  // namespace
}  // namespace qb
