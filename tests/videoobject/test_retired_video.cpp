// The video object of older documents: the list reader hands its record to the converter, which
// makes a video object of today from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>

#include "../fuzz/RetiredRecordsHarness.h"
#include "common/RetiredRecords.h"
#include "common/DamagedInputs.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "transitions/TransitionUnits.h"
#include "document/KVFDeserializer.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SlideShowDocument.h"
#include "effects/BitmapFX.h"
#include "media/sound/MusicPlayList.h"
#include "videoobject/VideoSlideShowObject.h"
#include "objects/PictureSlideShowObject.h"
#include "objects/TextSlideShowObject.h"
#include "pictureobjects/MergeSlideShowObject.h"
#include "vectortext/PathTextEffects.h"
#include "vectortext/VectorTextEffects.h"
#include "streams/chunked/Streams.h"

namespace qb {
namespace {

using namespace qb::test;

// Builds records of retired classes in memory, feeds them to the list reader, the document loader
// or the fuzz entry point, and checks the objects that come out. OldListStream frames records as
// an object list: its count goes in first, then Object adds one named record per call, then Load
// reads them back. OldDocument puts such a list into a whole document, LoadDocument reads that,
// and ClassTree turns the result into a string to compare. RetiredInput instead packs a bare
// record behind two selector bytes for the damage test.
class RetiredVideoTest : public ::testing::Test {
 protected:
  // FUnits is a member, so it is constructed before this body runs and the list runs with the
  // units already in place.
  RetiredVideoTest() { GetAfterInitialization()->RunList(false); }
  // gtest makes a new fixture object for each test, so this scope is opened and closed around each
  // test separately.
  UnitScope FUnits{&InterfaceFactoryUnit,  &StreamsUnit,           &AfterInitializationUnit,
                   &BitmapFXUnit,          &PluginsUnit,           &ObjectPluginsUnit,
                   &DocumentUnit,          &ParallelSlideShowObjectUnit, &PathTextEffectsUnit,
                   &VectorTextEffectsUnit, &TextSlideShowObjectUnit, &PicSlideShowObjectUnit,
                   &MergeSlideShowObjectUnit, &MusicPlayListUnit,  &SoundSlideShowObjectUnit,
                   &PictureSlideShowObjectUnit, &VideoSlideShowObjectUnit,
                   // The pictures' default (random) transition: without it, a reload misses it.
                   &TransitionPluginUnit};
};

TEST_F(RetiredVideoTest, OldVideoBecomesVideoObject) {
  // Fill is the raw byte in the record and Expected the mode after conversion. Its meaning depends
  // on the version: 1 at 0x300 and 2 at 0x309 both give fbOff, while 0 at 0x305 gives fbOn.
  struct Case {
    int32_t Version;
    uint8_t Fill;
    TFillbackgroundMode Expected;
  } cases[] = {
      {0x300, 1, fbOff},  // older videos stored "no fill" as 1
      {0x305, 0, fbOn},
      {0x306, 1, fbOff},  // the draw-persistent sub-chunk appears
      {0x309, 2, fbOff},  // metadata and identity in the head
  };
  for (const Case& c : cases) {
    // The last argument is the object count of the list and has to match the Object calls that
    // follow, here two.
    OldListStream s(KFD_FORMAT, c.Version, 2);
    OldVideo v;
    v.Fill = c.Fill;
    s.Object("TSimpleVideoSlideShowObject", [&](TKVFStreamWinTypes& W) { WriteOldVideo(W, v); });
    // Both lambdas capture v by reference. The first record still holds the old name because
    // Object has already run its lambda when it returns.
    v.File = "zwei.mpg";
    s.Object("tsimplevideoslideshowobject", [&](TKVFStreamWinTypes& W) { WriteOldVideo(W, v); });
    Owned<TSlideShowObjectList> list(New<TSlideShowObjectList>(nullptr));
    TKFDLoadStatus status = 0;
    EXPECT_GT(s.Load(*list, status), 0);
    ASSERT_EQ(list->Count(), 2) << c.Version;
    // The status is a set of bits. A clear bit here means that neither of the two records was
    // passed over as unknown.
    EXPECT_EQ(status & KFDStatus(lsObjectsNotSupported), 0);
    auto* a = dynamic_cast<TSimpleVideoSlideShowObject*>(list->GetSlideShowObject(0));
    auto* b = dynamic_cast<TSimpleVideoSlideShowObject*>(list->GetSlideShowObject(1));
    // Stops the test here if a cast failed, because the lines below dereference both pointers.
    ASSERT_TRUE(a && b) << c.Version;
    EXPECT_EQ(a->GetRawFilename(), "Filme\\urlaub.avi");
    EXPECT_EQ(b->GetRawFilename(), "zwei.mpg");  // the lower-case class name converts too
    EXPECT_EQ(a->GetFillBackgroundMode(), c.Expected) << c.Version;
    EXPECT_EQ(a->GetFillColor(), 0xFF102030u);
    EXPECT_EQ(a->GetKeepProportions(), smKeepRatio);
    EXPECT_EQ(a->GetPlacementMode(), static_cast<TPlacementMode>(2));
    EXPECT_TRUE(a->GetStretch());
    EXPECT_EQ(a->GetMoveable()->Count(), 1);
    const TDoubleRect p = a->GetPlacement();  // through centre and size: equal up to rounding
    EXPECT_NEAR(p.Left, v.Placement.Left, 1e-12);
    EXPECT_NEAR(p.Top, v.Placement.Top, 1e-12);
    EXPECT_NEAR(p.Right, v.Placement.Right, 1e-12);
    EXPECT_NEAR(p.Bottom, v.Placement.Bottom, 1e-12);
    EXPECT_FLOAT_EQ(a->Volume(), 0.5f);
    EXPECT_FALSE(a->UseVideoLength());
    EXPECT_FALSE(a->FadeBackgroundMusic());
    // -1 stands for a length not yet known, so the duration checked next is the object's own one
    // from the record.
    EXPECT_EQ(a->GetTotalLength(), -1.0);
    EXPECT_EQ(a->ObjectDuration(), 9000);
    EXPECT_EQ(a->GetStartTime(), 1500);
    EXPECT_EQ(a->GetKeywords(), "video");
    EXPECT_EQ(a->UsedEvents(), nullptr);  // an empty event list is not kept
    // Stored off from 0x306 on; before, the new object's setting.
    EXPECT_EQ(a->GetDrawPersistent(), c.Version < 0x306 && Owned<TSimpleVideoSlideShowObject>(New<TSimpleVideoSlideShowObject>())->GetDrawPersistent()) << c.Version;
  }
}

TEST_F(RetiredVideoTest, NotConvertedOutsideOldDocuments) {
  // From 0x400 on, and in a stream of another format (an undo step's), the name is today's class.
  for (auto [format, version] : {std::pair{KFD_FORMAT, 0x400}, std::pair{1284, 0x300}}) {
    OldListStream s(format, version, 1);
    // Starts as true so that the false expected below can only come from the call itself.
    bool found = true;
    // A null result alone could also mean a broken record. Only found tells "not a retired class
    // here" from "retired, but unreadable", so both are checked.
    EXPECT_EQ(DeserializeRetired("tsimplevideoslideshowobject", *s.kvf, nullptr, found), nullptr);
    EXPECT_FALSE(found) << format << " " << version;
  }
}

TEST_F(RetiredVideoTest, BrokenRecordGivesNoObjectAndTheReaderGoesOn) {
  // Holds one bare record without list framing, from which the loop below takes its shortened
  // copies.
  TMemoryStream full;
  {
    Owned<TKVFStreamWinTypes> w(New<TKVFStreamWinTypes>(&full, ssSimpleStream));
    w->SetFileFormatVersion(0x306);
    WriteOldVideo(*w, OldVideo{});
  }
  const auto* bytes = static_cast<const uint8_t*>(full.Memory());
  const auto size = static_cast<int32_t>(full.GetSize());
  // The cuts fall after the first byte, near the start, in the middle and 40 bytes before the end,
  // so reading breaks off at different depths of the record.
  for (int32_t cut : {1, 20, size / 2, size - 40}) {
    OldListStream s(KFD_FORMAT, 0x306, 2);
    // Only the record's content is short. Object still frames it as a complete list entry, which
    // lets the reader find the intact record behind it.
    s.Object("TSimpleVideoSlideShowObject", [&](TKVFStreamWinTypes& W) { W.WriteData(bytes, cut); });
    s.Object("TSimpleVideoSlideShowObject", [](TKVFStreamWinTypes& W) { WriteOldVideo(W, OldVideo{}); });
    Owned<TSlideShowObjectList> list(New<TSlideShowObjectList>(nullptr));
    TKFDLoadStatus status = 0;
    // The returned value is left aside: the list and the status bits show what happened to each
    // record.
    s.Load(*list, status);
    // The half-built video was freed (ASan reports it otherwise); the next one loads.
    ASSERT_EQ(list->Count(), 1) << cut;
    auto* v = dynamic_cast<TSimpleVideoSlideShowObject*>(list->GetSlideShowObject(0));
    ASSERT_NE(v, nullptr) << cut;
    EXPECT_EQ(v->GetRawFilename(), "Filme\\urlaub.avi") << cut;
    // The bit stays set although the second record loaded, so a partial loss remains visible to
    // the caller.
    EXPECT_NE(status & KFDStatus(lsObjectsNotSupported), 0) << cut;
  }
}

// Old records as the object list of a document of version 0x300: an empty document written
// with that version, its list chunk replaced by the list Write makes.
std::vector<uint8_t> OldDocument(int32_t Count, const std::function<void(OldListStream&)>& Write) {
  TSlideShow empty;
  TMemoryStream mem;
  {
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&mem, ssStreamCreate));
    // Format and version have to be set before saving, since the document is to be written as one
    // of version 0x300.
    kvf->SetFormat(KFD_FORMAT);
    kvf->SetFileFormatVersion(0x300);
    EXPECT_TRUE(empty.SaveToStream(*kvf));
    // The stream is closed before its bytes are copied below, so that nothing the writer still has
    // to finish is missing from the copy.
    kvf->Close();
  }
  const auto* b = static_cast<const uint8_t*>(mem.Memory());
  std::vector<uint8_t> bytes(b, b + mem.GetSize());
  OldListStream list(KFD_FORMAT, 0x300, Count);
  Write(list);
  const auto* l = static_cast<const uint8_t*>(list.mem.Memory());
  // The top-level chunks after the 32-byte stream header: ID, type, length (with the header).
  for (std::size_t pos = 32; pos + 12 <= bytes.size();) {
    uint32_t type;
    int32_t length;
    // The fields are copied out with memcpy because a chunk may start at an offset that is not
    // aligned for a 32-bit read.
    std::memcpy(&type, &bytes[pos + 4], 4);
    std::memcpy(&length, &bytes[pos + 8], 4);
    if (type == KFD_CHUNK_LIST) {
      // The length counts the 12 header bytes too, so this removes the whole chunk. The inserted
      // bytes bring their own chunk header and may differ in size, which is why the function
      // returns at once instead of walking on with old offsets.
      bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                  bytes.begin() + static_cast<std::ptrdiff_t>(pos) + length);
      bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(pos), l, l + list.mem.GetSize());
      return bytes;
    }
    // Goes to the next header: a chunk of length 40 at offset 32 puts the next one at 72.
    pos += static_cast<std::size_t>(length);
  }
  // Does not end the test. The caller gets the document with its list unreplaced, and the test is
  // marked as failed.
  ADD_FAILURE() << "no object list in the document";
  return bytes;
}

TSlideShowLoadResult LoadDocument(TSlideShow& Show, const std::vector<uint8_t>& Bytes) {
  TMemoryStream mem;
  mem.WriteBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  // Writing leaves the position at the end, and loading would find nothing there.
  mem.SetPosition(0);
  return Show.LoadFromStream(mem);
}

// The classes of a list and its chapters' lists, depth first ("(" and ")" around a chapter's).
std::string ClassTree(TSlideShowObjectList* List) {
  std::string r;
  for (int32_t i = 0; i < List->Count(); ++i) {
    TSlideShowObject* o = List->GetSlideShowObject(i);
    // The blank goes only between entries. A chapter holding B, followed by C, reads "A (B) C".
    r += (r.empty() ? "" : " ") + o->ClassName();
    if (auto* c = dynamic_cast<TParallelSlideShowObject*>(o); c && c->Collection())
      r += " (" + ClassTree(c->Collection()) + ")";
  }
  return r;
}

TEST_F(RetiredVideoTest, OldDocumentLoadsIntoCurrentObjectsAndSavesInTodaysVersion) {
  // The four counts top-level objects only: chapter, second video, picture and composite. The
  // video inside the chapter belongs to the nested list with its own count of one.
  const std::vector<uint8_t> old = OldDocument(4, [](OldListStream& L) {
    L.Object("TContainerSlideShowObject", [](TKVFStreamWinTypes& W) {
      WriteOldHead(W, 7000, "kapitel");
      W.WriteString("Urlaub");
    });
    // The chapter's children follow its record as a further list chunk. The chunk holds just the
    // count and is closed before the child object is written.
    L.kvf->BeginChunk(KFD_CHUNK_LIST);
    L.kvf->WriteInteger(1);
    L.kvf->EndChunk();
    L.Object("TSimpleVideoSlideShowObject", [](TKVFStreamWinTypes& W) { WriteOldVideo(W, OldVideo{}); });
    OldVideo second;
    second.File = "zwei.mpg";
    L.Object("TSimpleVideoSlideShowObject", [&](TKVFStreamWinTypes& W) { WriteOldVideo(W, second); });
    L.Object("TExtPicSlideShowObject", [](TKVFStreamWinTypes& W) { WriteOldExtPic(W, OldPicture{}); });
    L.Object("TPicTextSoundCompositeSlideShowObject",
             [](TKVFStreamWinTypes& W) { WriteOldComposite(W, OldComposite{}); });
  });
  const std::string expected =
      "TParallelSlideShowObject (TSimpleVideoSlideShowObject) TSimpleVideoSlideShowObject TPictureSlideShowObject "
      "TPictureSlideShowObject";
  TSlideShow show;
  const TSlideShowLoadResult result = LoadDocument(show, old);
  // Tests one bit, so the first load may report other things besides success. The reload below
  // must return exactly sslrOk and nothing else.
  EXPECT_NE(result & LoadResult(sslrOk), 0);
  EXPECT_EQ(result & LoadResult(sslrObjectsNotSupported), 0);
  EXPECT_EQ(ClassTree(show.Objects()), expected);

  TMemoryStream saved;
  ASSERT_TRUE(show.SaveToStream(saved));
  int32_t format = 0, version = 0;
  // In the stream header the format lies at byte 12 and the version at byte 20, both four bytes
  // long.
  std::memcpy(&format, static_cast<const uint8_t*>(saved.Memory()) + 12, 4);
  std::memcpy(&version, static_cast<const uint8_t*>(saved.Memory()) + 20, 4);
  EXPECT_EQ(format, KFD_FORMAT);
  // Saving uses the current version, not the 0x300 the document was loaded from.
  EXPECT_EQ(version, 0x502);
  saved.SetPosition(0);
  TSlideShow back;
  EXPECT_EQ(back.LoadFromStream(saved), LoadResult(sslrOk));
  EXPECT_EQ(ClassTree(back.Objects()), expected);
  // Index 1 is the second video. The first one sits inside the chapter at index 0.
  auto* video = dynamic_cast<TSimpleVideoSlideShowObject*>(back.Objects()->GetSlideShowObject(1));
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->GetRawFilename(), "zwei.mpg");
  EXPECT_EQ(video->GetFillBackgroundMode(), fbOff);
  auto* picture = dynamic_cast<TPictureSlideShowObject*>(back.Objects()->GetSlideShowObject(2));
  auto* composite = dynamic_cast<TPictureSlideShowObject*>(back.Objects()->GetSlideShowObject(3));
  ASSERT_TRUE(picture && composite);
  EXPECT_EQ(picture->PictureComponent()->GetRawFilename(), OldPicture{}.File);
  EXPECT_EQ(picture->PictureComponent()->GetFillBackgroundMode(), fbOn);
  // The old composite's picture, text and sound end up as components of a single picture object.
  EXPECT_EQ(composite->TextComponent()->GetText(), OldComposite{}.Text);
  EXPECT_EQ(composite->SoundComponent()->GetRawFilename(), OldComposite{}.Sound);
}

// The fuzz target's input: version selector, class selector, then the record.
Input RetiredInput(uint8_t VersionIndex, uint8_t ClassIndex, const std::function<void(TKVFStreamWinTypes&)>& Write) {
  TMemoryStream m;
  {
    Owned<TKVFStreamWinTypes> w(New<TKVFStreamWinTypes>(&m, ssSimpleStream));
    // The record is written in the very version that the first selector byte names, so writer and
    // reader agree on its layout.
    w->SetFileFormatVersion(fuzz::kRetiredVersions[VersionIndex]);
    Write(*w);
    w->Close();
  }
  const auto* p = static_cast<const uint8_t*>(m.Memory());
  // The braces make a list of two bytes, the selectors, and the record is appended behind them.
  Input in{VersionIndex, ClassIndex};
  in.insert(in.end(), p, p + m.GetSize());
  return in;
}

// The kept inputs of the old-record fuzz target and damaged variants of records of each retired
// class load cleanly or not at all.
TEST_F(RetiredVideoTest, DamagedOldRecordsLoadCleanlyOrNotAtAll) {
  std::vector<std::pair<std::string, Input>> seeds;
  for (uint8_t version : {0, 6}) {
    // The version appears in decimal in the file name, so 0x300 would read 768.
    const std::string v = std::to_string(fuzz::kRetiredVersions[version]);
    seeds.push_back({"video_" + v + ".bin", RetiredInput(version, 0, [](TKVFStreamWinTypes& W) {
                       WriteOldVideo(W, OldVideo{});
                     })});
    seeds.push_back({"picture_" + v + ".bin", RetiredInput(version, 2, [](TKVFStreamWinTypes& W) {
                       WriteOldExtPic(W, OldPicture{});
                     })});
    seeds.push_back({"composite_" + v + ".bin", RetiredInput(version, 3, [](TKVFStreamWinTypes& W) {
                       WriteOldComposite(W, OldComposite{});
                     })});
    seeds.push_back({"container_" + v + ".bin", RetiredInput(version, 1, [](TKVFStreamWinTypes& W) {
                       WriteOldHead(W, 7000, "kapitel");
                       W.WriteString("Urlaub");
                     })});
  }
  // Seed files are written only when this variable is set, so an ordinary run leaves the test data
  // folder alone.
  if (std::getenv("QB_WRITE_RETIRED_FUZZ_SEEDS")) {
    const std::string dir = std::string(QB_TEST_DATA_DIR) + "/fuzz/retired_records";
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : seeds)
      std::ofstream(dir + "/" + name, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<Input> inputs = FuzzInputs("retired_records");
  // Without this check, a missing or empty folder would silently reduce the test to the seeds
  // built above.
  EXPECT_FALSE(inputs.empty());
  for (const auto& seed : seeds) inputs.push_back(seed.second);
  // The seed number is fixed rather than taken from the clock, so that a failure can be repeated.
  ReplayDamaged(inputs, {.Seed = 42, .Rounds = 60, .MaxEdits = 3}, fuzz::RunRetiredRecordReaders);
  // Every cut of every seed, under each version and class selector.
  for (const auto& seed : seeds) {
    // Works on a copy, because the selector loop below overwrites the first two bytes.
    Input in = seed.second;
    // Starts at length 0, so inputs without one or both selector bytes are covered too. There is
    // nothing to compare: the reader only has to return.
    for (std::size_t n = 0; n < in.size(); ++n) fuzz::RunRetiredRecordReaders(in.data(), n);
    for (uint8_t sel = 0; sel < 32; ++sel) {
      // 32 values cover 8 versions times 4 classes: 13 gives version index 5 and class index 1.
      // Most pairs read a record with the wrong layout on purpose.
      in[0] = sel % 8;
      in[1] = sel / 8;
      fuzz::RunRetiredRecordReaders(in.data(), in.size());
    }
  }
}

}  // namespace
}  // namespace qb
