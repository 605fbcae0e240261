// The picture-file objects' own record part (after the picture-bearing base's), in the current
// form and in the older form with its EXIF block.
#include <gtest/gtest.h>

#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "document/MetaData.h"
#include "effects/BitmapFX.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/chunked/StreamBase.h"
#include "streams/chunked/Streams.h"

namespace qb::test_pic_file_record {
namespace {

// Streams slide-show picture objects through memory and checks what fresh objects read back: file
// name, placement, EXIF status and thumbnail checksum. Current records go through Save and Load;
// older ones are composed field by field in WriteOldRecord and read through LoadOld. Both writers
// put the integer 0x5EA1 behind the record, so a loader that consumes too much or too little is
// caught even when the fields match. Truncated input must make the loaders return false and still
// leave the object with its basic entries.
class PicFileRecordTest : public ::testing::Test {
 protected:
  PicFileRecordTest() { GetAfterInitialization()->RunList(false); }

  // Saves O's record; Extra, when given, writes more fields into the object's own sub-chunk, as
  // a newer writer would.
  template <class T>
  static void Save(T& O, TMemoryStream& M) {
    Owned<TKVFStreamWinTypes> w = NewOwned<TKVFStreamWinTypes>(&M, ssSimpleStream);
    TPropertyHeader h;
    O.InitHeader(h);
    // A fatal assertion needs a function returning void, so Save reports no result to its caller.
    ASSERT_TRUE(O.SaveToKVFStream(*w, h));
    w->WriteInteger(0x5EA1);  // what follows the record must stay in step
    w->Close();
  }
  // Returns only the loader's own result; a wrong sentinel is recorded as a test failure without
  // changing it.
  template <class T>
  static bool Load(T& O, TMemoryStream& M, bool CheckSentinel = true) {
    // Writing left the position at the end of the data, so it has to be rewound first.
    M.SetPosition(0);
    Owned<TKVFStreamWinTypes> r = NewOwned<TKVFStreamWinTypes>(&M, ssSimpleStream);
    TPropertyHeader h;
    O.InitHeader(h);
    const bool ok = O.DoLoadFromKVFStreamV6(*r, h);
    if (ok && CheckSentinel) {
      EXPECT_EQ(r->ReadInteger(), 0x5EA1);
    }
    return ok;
  }

  // Member initializers run before the constructor body, so these units are in place when RunList
  // is called.
  UnitScope FUnits{&InterfaceFactoryUnit, &StreamsUnit, &AfterInitializationUnit, &BitmapFXUnit};
};

TEST_F(PicFileRecordTest, CurrentRecordKeepsTheStoredName) {
  for (const char* name : {"", "C:\\Bilder\\Urlaub 2009\\Strand.JPG", "?virtual", "relative/ä.png"}) {
    Owned<TExtPicSlideShowObject> a(New<TExtPicSlideShowObject>());
    a->SetFilename(name);
    // Eighths and quarters are exact in binary, which lets the rectangles be compared for equality
    // without a tolerance.
    a->SetPlacement(TDoubleRect{0.125, 0.25, 0.625, 0.75});
    TMemoryStream m;
    Save(*a, m);
    Owned<TExtPicSlideShowObject> b(New<TExtPicSlideShowObject>());
    ASSERT_TRUE(Load(*b, m)) << name;
    EXPECT_EQ(b->GetRawFilename(), name);
    EXPECT_EQ(b->GetPlacement(), (TDoubleRect{0.125, 0.25, 0.625, 0.75}));

    Owned<TPicSlideShowObject> p(New<TPicSlideShowObject>());
    p->SetFilename(name);
    TMemoryStream pm;
    Save(*p, pm);
    Owned<TPicSlideShowObject> q(New<TPicSlideShowObject>());
    ASSERT_TRUE(Load(*q, pm)) << name;
    EXPECT_EQ(q->GetRawFilename(), name);
  }
}

TEST_F(PicFileRecordTest, NewerFieldsInTheSubChunkAreSkipped) {
  // The base's record of a fresh object, then a name sub-chunk with two more fields.
  Owned<TExtPicSlideShowObject> fresh(New<TExtPicSlideShowObject>());
  TMemoryStream m;
  {
    Owned<TKVFStreamWinTypes> w = NewOwned<TKVFStreamWinTypes>(&m, ssSimpleStream);
    TPropertyHeader h;
    fresh->InitHeader(h);
    // The qualified call bypasses the override, so only the base's part is written and the
    // object's own sub-chunk can be built by hand below.
    ASSERT_TRUE(fresh->TBaseExtBitmapSlideShowObject::SaveToKVFStream(*w, h));
    w->BeginSubChunk(0);
    w->WriteString("later.jpg");
    // If the loader stopped right after the name instead of moving to the sub-chunk's end, Load
    // would not find the sentinel next.
    w->WriteInteger(77);
    w->WriteString("a field of a newer version");
    w->EndSubChunk();
    w->WriteInteger(0x5EA1);
    w->Close();
  }
  Owned<TExtPicSlideShowObject> b(New<TExtPicSlideShowObject>());
  ASSERT_TRUE(Load(*b, m));
  EXPECT_EQ(b->GetRawFilename(), "later.jpg");
}

TEST_F(PicFileRecordTest, TruncatedRecordsFailWithoutRaising) {
  Owned<TExtPicSlideShowObject> a(New<TExtPicSlideShowObject>());
  a->SetFilename("some/picture.jpg");
  TMemoryStream full;
  Save(*a, full);
  const int64_t size = full.GetSize();
  // Each cut must reach past the sentinel into the record itself, since losing the sentinel alone
  // would leave a loadable record.
  for (int64_t cut : {size - 6, size - 10, size / 2, int64_t{3}}) {
    TMemoryStream m;
    m.WriteBuffer(full.Memory(), cut);
    Owned<TExtPicSlideShowObject> b(New<TExtPicSlideShowObject>());
    EXPECT_FALSE(Load(*b, m, false)) << cut;
    EXPECT_GE(b->GetMoveable()->Count(), 1);
  }
}

// The older record: the inherited fields, the plain base's fields, for the effects class its
// five sub-chunks, then the object's own part written by Own.
template <class F>
void WriteOldRecord(TMemoryStream& M, bool Extended, int32_t FileFormat, F&& Own) {
  Owned<TKVFStreamWinTypes> w(New<TKVFStreamWinTypes>(&M, ssSimpleStream));
  // The version is set by hand on both ends, here and in LoadOld, so both must be given the same
  // number.
  w->SetFileFormatVersion(FileFormat);
  if (FileFormat >= 0x308) {  // from here on the metadata travels in the record
    Owned<TMetaData> meta(New<TMetaData>());
    ASSERT_TRUE(meta->SaveToStream(w.get(), false));
  }
  // The values carry no tags here, so order and width alone identify them; one field added or
  // dropped shifts everything after it.
  w->WriteBool(true);
  w->WriteInteger(5000);
  w->WriteInteger(-1);
  w->WriteInteger(0);
  w->WriteString("");
  w->WriteInteger(0);
  // Of the formats used below, 0x300 and 0x305 skip this block, while 0x307 and 0x308 write it.
  if (FileFormat > 0x305) {  // the visible part: draw persistent
    w->BeginSubChunk(0);
    w->WriteByte(0);
    w->EndSubChunk();
  }
  w->WriteByte(1);  // keep ratio
  w->WriteByte(pmCenter);
  for (double v : {0.0, 0.0, 1.0, 1.0}) w->WriteDouble(v);
  w->WriteByte(0);
  w->WriteByte(0);  // no fill
  w->WriteCardinal(0xFF000000);
  w->WriteByte(bmOpaque);
  if (Extended) {
    for (int32_t i = 0; i < 5; ++i) {
      w->BeginSubChunk(0);
      w->WriteInteger(0);
      w->EndSubChunk();
    }
  }
  // Runs while the stream is still open, so whatever Own writes lands between the shared fields
  // and the sentinel.
  Own(*w);
  w->WriteInteger(0x5EA1);
  w->Close();
}

template <class T>
bool LoadOld(T& O, TMemoryStream& M, int32_t FileFormat) {
  M.SetPosition(0);
  Owned<TKVFStreamWinTypes> r(New<TKVFStreamWinTypes>(&M, ssSimpleStream));
  r->SetFileFormatVersion(FileFormat);
  const bool ok = O.LoadFromKVFStreamV5(*r);
  // Separates the two causes of a false result: a failed load is recorded here, a misplaced
  // sentinel shows only in the return value.
  EXPECT_TRUE(ok);
  return ok && r->ReadInteger() == 0x5EA1;
}

TEST_F(PicFileRecordTest, OlderRecordsWithAndWithoutTheExifBlock) {
  const struct {
    const char* what;
    int32_t format;
    // Serves both as the byte to write and as the value HasExif must give after loading.
    TExifStatus status;  // esNotLoaded: no status byte written
    bool nestedStrings;  // the nested sub-chunk holds the three strings
  } cases[] = {
      {"0x300 with an EXIF block skipped unread", 0x300, esOk, false},
      {"0x305 with the three strings", 0x305, esOk, true},
      {"0x307 without EXIF data", 0x307, esFailed, false},
      {"0x308: only the name", 0x308, esNotLoaded, false},
  };
  for (bool extended : {false, true}) {
    for (const auto& c : cases) {
      TMemoryStream m;
      WriteOldRecord(m, extended, c.format, [&](TKVFStreamWinTypes& w) {
        w.WriteString("Bilder\\alt.jpg");
        // For 0x308 the record ends with the name; 0x307 goes on to write esFailed and stops
        // before the block.
        if (c.format > 0x307) return;
        w.WriteByte(c.status);
        if (c.status != esOk) return;
        w.BeginSubChunk(0);
        w.BeginSubChunk(0);
        if (c.nestedStrings) {
          w.WriteString("Exif\x01\x02");
          w.WriteString("");
          w.WriteString("a comment");
        } else {
          w.WriteInteger(123456);  // the oldest form: its content is never read
        }
        w.EndSubChunk();
        // Makes sure the reader leaves by the outer sub-chunk's end and does not take the nested
        // one to be the last content.
        w.WriteInteger(9);  // after the nested one, still inside the block
        w.EndSubChunk();
      });
      if (extended) {
        Owned<TExtPicSlideShowObject> o(New<TExtPicSlideShowObject>());
        ASSERT_TRUE(LoadOld(*o, m, c.format)) << c.what;
        EXPECT_EQ(o->GetRawFilename(), "Bilder\\alt.jpg") << c.what;
        // In the 0x300 case the status must stay esOk although the block's content is skipped.
        EXPECT_EQ(o->HasExif(), c.status) << c.what;
      } else {
        Owned<TPicSlideShowObject> o(New<TPicSlideShowObject>());
        ASSERT_TRUE(LoadOld(*o, m, c.format)) << c.what;
        EXPECT_EQ(o->GetRawFilename(), "Bilder\\alt.jpg") << c.what;
        EXPECT_EQ(o->HasExif(), c.status) << c.what;
      }
    }
  }
}

TEST_F(PicFileRecordTest, CutOlderRecordsFailWithoutRaising) {
  TMemoryStream full;
  WriteOldRecord(full, true, 0x305, [](TKVFStreamWinTypes& w) {
    w.WriteString("alt.jpg");
    w.WriteByte(esOk);
    w.BeginSubChunk(0);
    w.BeginSubChunk(0);
    for (const char* s : {"exif", "iptc", "comment"}) w.WriteString(s);
    w.EndSubChunk();
    w.EndSubChunk();
  });
  const int64_t size = full.GetSize();
  for (int64_t cut : {size - 5, size - 12, size - 30, size - 60}) {
    TMemoryStream m;
    m.WriteBuffer(full.Memory(), static_cast<int32_t>(cut));
    m.SetPosition(0);
    // Set up directly because LoadOld would record a test failure when the load returns false,
    // which is the expected result here.
    Owned<TKVFStreamWinTypes> r(New<TKVFStreamWinTypes>(&m, ssSimpleStream));
    r->SetFileFormatVersion(0x305);
    Owned<TExtPicSlideShowObject> o(New<TExtPicSlideShowObject>());
    EXPECT_FALSE(o->LoadFromKVFStreamV5(*r)) << cut;
    // A failed load must leave exactly one entry in each list, neither none nor a half-read extra.
    EXPECT_EQ(o->GetMoveable()->Count(), 1) << cut;
    EXPECT_EQ(o->GetPanning()->Count(), 1) << cut;
  }
}

TEST_F(PicFileRecordTest, ThumbnailHolderStreamsInItsOwnSubChunk) {
  Owned<TExtPicSlideShowObject> a(New<TExtPicSlideShowObject>());
  TMemoryStream m;
  {
    Owned<TKVFStreamWinTypes> w = NewOwned<TKVFStreamWinTypes>(&m, ssSimpleStream);
    ASSERT_TRUE(a->SaveThumbnailToStream(w.get()));  // no holder: an empty sub-chunk
    // Gives the object the holder it lacked during the first save, so the second sub-chunk has
    // content.
    a->GetThumbnailHelper()->SetCheckSum(1234);
    ASSERT_TRUE(a->SaveThumbnailToStream(w.get()));
    w->WriteInteger(0x5EA1);
    w->Close();
  }
  m.SetPosition(0);
  Owned<TKVFStreamWinTypes> r = NewOwned<TKVFStreamWinTypes>(&m, ssSimpleStream);
  Owned<TExtPicSlideShowObject> b(New<TExtPicSlideShowObject>());
  ASSERT_TRUE(b->LoadThumbnailFromToStream(r.get()));
  // Looks at the member itself, because going through GetThumbnailHelper could supply a holder and
  // hide the result.
  EXPECT_FALSE(b->ThumbnailHelper);
  ASSERT_TRUE(b->LoadThumbnailFromToStream(r.get()));
  ASSERT_TRUE(b->ThumbnailHelper);
  EXPECT_EQ(b->ThumbnailHelper->GetCheckSum(), 1234);
  // A holder with just a checksum must not count as having a thumbnail.
  EXPECT_FALSE(b->ThumbnailHelper->ThumbnailAvailable());
  // Reached only if both sub-chunks, the empty one and the filled one, were consumed exactly.
  EXPECT_EQ(r->ReadInteger(), 0x5EA1);
}

}  // namespace
}  // namespace qb::test_pic_file_record
