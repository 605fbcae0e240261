/*
 * Checks the EXIF, IPTC and file information classes against data built in memory. Small helpers
 * make single JPEG segments, which the tests join behind the FF D8 start marker and feed in as
 * files, as memory streams or as sections set directly. Written pictures are compared byte for
 * byte or parsed again. Stored records are written through a TKVFStream onto a TMemoryStream,
 * which has to be rewound before a second TKVFStream reads it. The last tests send damaged
 * variants through the fuzz harness.
 */
#include <gtest/gtest.h>

#include <limits>

#include <libexif/exif-data.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/formats/Exif.h"
#include "media/formats/FileInfo.h"
#include "platform/ExifReader.h"
#include "streams/chunked/KVFStream.h"
#include "../fuzz/ExifReaderHarness.h"
#include "common/DamagedInputs.h"

namespace test_exif {

using namespace qb;

namespace {

// An EXIF segment (from its length bytes on) made with libexif.
std::string ExifSegment(const char* Make, const char* Model, uint16_t Flash, const char* Date, uint16_t Orientation) {
  ExifData* d = exif_data_new();
  exif_data_set_byte_order(d, EXIF_BYTE_ORDER_INTEL);
  // Text entries are filled in by hand because their size depends on the text. The count includes
  // the final NUL, so "A" takes 2 bytes.
  auto ascii = [&](ExifIfd Ifd, ExifTag Tag, const char* Text) {
    ExifEntry* e = exif_entry_new();
    exif_content_add_entry(d->ifd[Ifd], e);
    e->tag = Tag;
    e->format = EXIF_FORMAT_ASCII;
    e->components = std::strlen(Text) + 1;
    e->size = static_cast<unsigned int>(e->components);
    // libexif frees the data together with the entry, so it must come from malloc and not from
    // new.
    e->data = static_cast<unsigned char*>(std::malloc(e->size));
    std::memcpy(e->data, Text, e->size);
    // The directory holds its own reference to the entry; this gives up only the one from
    // exif_entry_new.
    exif_entry_unref(e);
  };
  auto shortTag = [&](ExifIfd Ifd, ExifTag Tag, uint16_t Value) {
    ExifEntry* e = exif_entry_new();
    // The entry has to be in a directory before it is initialised, since libexif finds the byte
    // order through its parent.
    exif_content_add_entry(d->ifd[Ifd], e);
    exif_entry_initialize(e, Tag);
    // The byte order must match the one set for the whole block above, or the value reads back
    // with its bytes swapped.
    exif_set_short(e->data, EXIF_BYTE_ORDER_INTEL, Value);
    exif_entry_unref(e);
  };
  ascii(EXIF_IFD_0, EXIF_TAG_MAKE, Make);
  ascii(EXIF_IFD_0, EXIF_TAG_MODEL, Model);
  shortTag(EXIF_IFD_0, EXIF_TAG_ORIENTATION, Orientation);
  shortTag(EXIF_IFD_EXIF, EXIF_TAG_FLASH, Flash);
  ascii(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, Date);
  unsigned char* out = nullptr;
  unsigned int size = 0;
  exif_data_save_data(d, &out, &size);
  exif_data_unref(d);
  std::string s;
  // A JPEG segment length is big-endian and counts its own two bytes: 300 bytes of data are stored
  // as 302, that is 01 2E.
  s += static_cast<char>((size + 2) >> 8);
  s += static_cast<char>((size + 2) & 0xFF);
  s.append(reinterpret_cast<const char*>(out), size);
  // The buffer was allocated by exif_data_save_data and belongs to the caller.
  std::free(out);
  return s;
}

// Raw must already begin with its two length bytes, as ExifSegment and WithLength return it.
std::string Segment(uint8_t Marker, const std::string& Raw) { return std::string{'\xFF', static_cast<char>(Marker)} + Raw; }

// The length counts its own two bytes, so "QT" becomes 00 04 51 54. Two bytes hold at most 65535,
// which limits the payload to 65533 bytes.
std::string WithLength(const std::string& Payload) {
  const std::size_t n = Payload.size() + 2;
  return std::string{static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)} + Payload;
}

// The explicit size keeps the NUL bytes inside the literal. The length 00 10 covers 16 bytes, 18
// with the marker, and 01 2C is a density of 300.
const std::string kJFIF("\xFF\xE0\x00\x10JFIF\x00\x01\x02\x01\x01\x2C\x01\x2C\x00\x00", 18);
// A scan header with nothing but its length, two bytes of picture data and the end marker.
const std::string kScan("\xFF\xDA\x00\x02\x11\x22\xFF\xD9", 8);

// Photoshop resources with one IPTC record (2:120 caption "Hallo").
std::string IptcSegment(const std::string& iptc = std::string("\x1C\x02\x78\x00\x05Hallo", 10)) {
  // After the 14 byte signature with its NUL comes one 8BIM resource: number 04 04, which holds
  // IPTC data, and two zero bytes for an empty name.
  std::string ps = std::string("Photoshop 3.0\0", 14) + "8BIM" + std::string("\x04\x04\x00\x00", 4);
  // Only the lowest of the four size bytes is filled, so the block must stay below 256 bytes.
  ps += std::string{0, 0, 0, static_cast<char>(iptc.size())} + iptc;
  return WithLength(ps);
}

// A folder named after the process id, so test programs running side by side do not share files.
// The destructor removes it with all its contents, so paths returned by Write are valid only while
// the object lives.
struct TTempDir {
  std::filesystem::path Path = std::filesystem::temp_directory_path() / ("qb_exif_" + std::to_string(::getpid()));
  TTempDir() { std::filesystem::create_directories(Path); }
  ~TTempDir() { std::filesystem::remove_all(Path); }
  std::string Write(const std::string& Name, const std::string& Bytes) const {
    const auto p = Path / Name;
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the path is returned. An existing file of that name is replaced.
    std::ofstream(p, std::ios::binary).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    return p.string();
  }
};

// Takes the whole memory from its start, whatever the current position is.
std::string ReadAll(TMemoryStream& S) { return std::string(static_cast<const char*>(S.Memory()), static_cast<std::size_t>(S.GetSize())); }

// Expects an empty stream and rewinds it, so that the reader starts at the first byte.
TMemoryStream* StreamOf(TMemoryStream& S, const std::string& Bytes) {
  S.WriteBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  S.SetPosition(0);
  return &S;
}

}  // namespace

TEST(ExifTest, LoadsOnlyJpegFilesWithMetadata) {
  TTempDir dir;
  const std::string exif = ExifSegment("A", "B", 1, "2021:03:04 05:06:07", 6);
  const std::string jpeg = "\xFF\xD8" + Segment(0xE1, exif) + Segment(0xFE, WithLength(std::string("Hallo\0", 6))) + kScan;
  Owned<TExif> x(New<TExif>());
  EXPECT_FALSE(x->LoadExif(dir.Write("a.png", jpeg)));  // not a JPEG name: not read at all
  EXPECT_EQ(x->Container(), nullptr);
  // The name fits here, but the file holds only a JFIF segment and a scan, which does not count as
  // metadata.
  EXPECT_FALSE(x->LoadExif(dir.Write("plain.jpg", "\xFF\xD8" + kJFIF + kScan)));
  EXPECT_EQ(x->Container(), nullptr);
  EXPECT_EQ(TExif::CreateExif(dir.Write("plain.jpg", "\xFF\xD8" + kJFIF + kScan)).get(), nullptr);

  // The upper-case extension shows that the name check ignores case.
  ASSERT_TRUE(x->LoadExif(dir.Write("a.JPEG", jpeg)));
  EXPECT_EQ(x->Comment(), "Hallo");  // the final NUL is dropped
  EXPECT_TRUE(x->HasExif());
  EXPECT_FALSE(x->HasIPTC());
  const std::vector<std::string> summary = x->GetExifData();
  // Summary lines are a German caption, a tab and the value; the flash value 1 shows as "Ja".
  for (const char* line : {"Aufnahmedatum\t2021:03:04 05:06:07", "Kamera\tA (B)", "Blitz\tJa", "Kommentar\tHallo"})
    EXPECT_NE(std::find(summary.begin(), summary.end(), line), summary.end()) << line;
  EXPECT_EQ(x->Year(), 2021);
  EXPECT_EQ(x->MonthString(), "03");
  EXPECT_EQ(x->SecondString(), "07");
  EXPECT_EQ(x->DateTimeString(), "04.03.2021 05:06:07");
  EXPECT_EQ(x->GetEXIFTagValue("Orientation"), "CounterClockwise 90");
  EXPECT_EQ(x->GetEXIFTagValue("Make"), "A");
  const auto names = x->GetEXIFTagNames();
  EXPECT_FALSE(names.empty());
  const auto longLines = x->GetExifDataLong();
  // The comment is listed once, not a second time among the long tag lines.
  EXPECT_EQ(std::count(longLines.begin(), longLines.end(), "Kommentar\tHallo"), 1);

  // Without loaded data the date parts answer -1 and the lists are empty, so callers need no check
  // beforehand.
  Owned<TExif> none(New<TExif>());
  EXPECT_EQ(none->Year(), -1);
  EXPECT_EQ(none->YearString(), "-1");
  EXPECT_EQ(none->Date(), -1.0);
  EXPECT_TRUE(none->GetExifData().empty());

  // Flash off, orientation 8.
  platform::TExifData d;
  // The date "x" cannot be split into parts, yet the block still parses and the other tags are
  // filled.
  ASSERT_TRUE(platform::ParseExif(ExifSegment("A", "B", 0, "x", 8), d));
  EXPECT_EQ(d.FlashUsed, 0);
  EXPECT_EQ(d.Orientation, "Clockwise 90");
}

TEST(ExifTest, IptcRecordsAreRead) {
  platform::TJPEGSections s;
  s.HasIptc = true;
  // Setting the sections directly leaves out the file reading, so only the IPTC parsing is tested.
  s.Iptc = IptcSegment();
  Owned<TExif> x(New<TExif>());
  x->SetSections(s);
  ASSERT_TRUE(x->HasIPTC());
  const auto names = x->GetIPTCTagNames();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(x->GetIPTCTagValue(names[0]), "Hallo");
  EXPECT_EQ(x->GetIPTCTagValue("Caption"), "Hallo");
}

// Dataset lengths are checked against the block before libiptcdata sees them: it allocated what
// a length field of 27 bytes said (4 GB) before looking at the bytes left. An extended length
// (top bit set: the count of the bytes holding the length) that fits is read.
TEST(ExifTest, IptcDatasetsLongerThanTheirBlockAreRefused) {
  // Each block starts with 1C, the record 02 and a dataset number. Then 00 05 is a plain length of
  // 5, while 80 02 00 05 says that two length bytes follow, which hold 5. In the refused cases 00
  // 50 claims 80 bytes where 5 are left, and 80 04 FF FF FF FF claims 4294967295.
  struct Case {
    const char* Name;
    std::string Iptc;
    bool Read;
  } cases[] = {
      {"plain", std::string("\x1C\x02\x78\x00\x05Hallo", 10), true},
      {"extended length of 2 bytes", std::string("\x1C\x02\x78\x80\x02\x00\x05Hallo", 12), true},
      {"length field of 27 bytes", std::string("\x1C\x02\x00\x80\x1B", 5) + std::string(27, '\xFF') + "x", false},
      {"extended length of 4 GB", std::string("\x1C\x02\x78\x80\x04\xFF\xFF\xFF\xFFHallo", 14), false},
      {"length past the block", std::string("\x1C\x02\x78\x00\x50Hallo", 10), false},
      {"header cut short", std::string("\x1C\x02\x78\x00\x05Hallo\x1C\x02", 12), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<platform::TExifTag> records;
    EXPECT_EQ(platform::ParseIptc(IptcSegment(c.Iptc), records), c.Read);
    if (c.Read) {
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].Value, "Hallo");
    } else {
      // Nothing is kept from a refused block, not even the complete "Hallo" that stands before the
      // cut header.
      EXPECT_TRUE(records.empty());
    }
  }
}

TEST(ExifTest, WritingReplacesTheSourcesMetadataSegments) {
  const std::string oldExif = ExifSegment("Old", "Cam", 0, "2000:01:01 00:00:00", 1);
  // The table segment and the scan must come through unchanged behind the new metadata.
  const std::string rest = Segment(0xDB, WithLength("QT")) + kScan;
  const std::string source = "\xFF\xD8" + kJFIF + Segment(0xE1, oldExif) + rest;

  platform::TJPEGSections s;
  s.HasExif = true;
  s.Exif = ExifSegment("A", "B", 1, "2021:03:04 05:06:07", 1);
  Owned<TExif> x(New<TExif>());
  x->SetSections(s);
  TMemoryStream src, dst;
  ASSERT_TRUE(x->WriteEXIFToJPEGStream(*StreamOf(src, source), dst, 800, 600));
  const std::string out = ReadAll(dst);
  ASSERT_EQ(out.substr(0, 4), "\xFF\xD8\xFF\xE1");
  // The length bytes are at offset 4 and count themselves, so 4 + len is the first byte behind the
  // new segment.
  const std::size_t len = static_cast<uint8_t>(out[4]) << 8 | static_cast<uint8_t>(out[5]);
  EXPECT_EQ(out.substr(4 + len), rest);  // the old APP0 and APP1 are gone
  platform::TExifData d;
  ASSERT_TRUE(platform::ParseExif(out.substr(4, len), d));
  // The size in the block is the one passed to the write call, not one read from the source.
  EXPECT_EQ(d.CameraMake, "A");
  EXPECT_EQ(d.Width, 800);
  EXPECT_EQ(d.Height, 600);

  // Only IPTC: a default JFIF segment (300 dpi) comes first.
  platform::TJPEGSections i;
  i.HasIptc = true;
  i.Iptc = IptcSegment();
  // Replaces both sections, so the EXIF block of the first half must not turn up in the second
  // output.
  x->SetSections(i);
  TMemoryStream src2, dst2;
  ASSERT_TRUE(x->WriteEXIFToJPEGStream(*StreamOf(src2, source), dst2, 1, 1));
  EXPECT_EQ(ReadAll(dst2), "\xFF\xD8" + kJFIF + Segment(0xED, IptcSegment()) + rest);

  TMemoryStream same;
  StreamOf(same, source);
  // Source and target may not be the same stream; the call refuses and leaves the bytes alone.
  EXPECT_FALSE(x->WriteEXIFToJPEGStream(same, same, 1, 1));
  EXPECT_EQ(ReadAll(same), source);
}

// Every byte value of a raw segment survives the stored record.
TEST(ExifTest, RawSegmentBytesRoundTripThroughTheRecord) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  platform::TJPEGSections s;
  s.HasExif = s.HasIptc = true;
  s.Exif = all;
  s.Iptc = all + all;
  Owned<TExif> x(New<TExif>());
  x->SetSections(s);
  ASSERT_EQ(x->RawExif(), all);
  TMemoryStream ms;
  {
    Owned<TKVFStream> kvf(New<TKVFStream>(&ms, ssSimpleStream));
    ASSERT_TRUE(x->SaveToKVFStream(kvf.get()));
    // The second record is stored from an object without any metadata, to be loaded over a filled
    // one below.
    Owned<TExif> empty(New<TExif>());
    ASSERT_TRUE(empty->SaveToKVFStream(kvf.get()));
  }
  ms.SetPosition(0);
  Owned<TKVFStream> kvf(New<TKVFStream>(&ms, ssSimpleStreamReadOnly));
  Owned<TExif> y(New<TExif>());
  ASSERT_TRUE(y->LoadFromKVFStream(kvf.get()));
  EXPECT_EQ(y->RawExif(), all);
  EXPECT_EQ(y->RawIPTC(), all + all);
  ASSERT_TRUE(y->LoadFromKVFStream(kvf.get()));  // an empty record leaves the object as it is
  EXPECT_EQ(y->RawExif(), all);
  Owned<TExif> z(New<TExif>());
  z->Assign(y.get());
  EXPECT_EQ(z->RawIPTC(), all + all);
  Owned<TExif> blank(New<TExif>());
  // Unlike loading an empty record, assigning an empty object clears the target.
  z->Assign(blank.get());
  EXPECT_EQ(z->Container(), nullptr);
}

TEST(FileInfoTest, OriginalSizeAttributesAndOldRecords) {
  Owned<media::TFileInfo> info(New<media::TFileInfo>());
  EXPECT_EQ(info->GetOriginalResolution(), "nicht verfügbar");
  info->SetOriginalSize(800, 600);
  info->SetOriginalSizeAvailable(true);
  EXPECT_EQ(info->GetOriginalResolution(), "800 x 600");

  // A record of an older writer ends after the size.
  TMemoryStream ms;
  {
    Owned<TKVFStream> kvf(New<TKVFStream>(&ms, ssSimpleStream));
    // The record is written by hand: date, attribute byte and size as a double. The full record of
    // info follows it in the same stream.
    kvf->BeginSubChunk(0);
    kvf->WriteDouble(44000.5);
    // 0x21 is the read-only bit 0x01 plus the archive bit 0x20, which gives "Schreibgeschützt,
    // Archiv" below.
    kvf->WriteByte(0x21);
    kvf->WriteDouble(1234.0);
    kvf->EndSubChunk();
    ASSERT_TRUE(info->SaveToStream(kvf.get()));
  }
  ms.SetPosition(0);
  Owned<TKVFStream> kvf(New<TKVFStream>(&ms, ssSimpleStreamReadOnly));
  Owned<media::TFileInfo> old(New<media::TFileInfo>());
  // A size is set beforehand to show that loading the short record resets it to -1 instead of
  // keeping 1 x 2.
  old->SetOriginalSize(1, 2);
  old->SetOriginalSizeAvailable(true);
  ASSERT_TRUE(old->LoadFromStream(kvf.get()));
  int32_t w = 0, h = 0;
  EXPECT_FALSE(old->GetOriginalSize(w, h));
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(old->GetOriginalResolution(), "nicht verfügbar");
  EXPECT_EQ(old->GetAttributes(), "Schreibgeschützt, Archiv");
  EXPECT_EQ(old->GetFileSizeByte(), 1234);
  Owned<media::TFileInfo> again(New<media::TFileInfo>());
  // Succeeds only if the short record was left exactly at its end, so that the next one starts in
  // the right place.
  ASSERT_TRUE(again->LoadFromStream(kvf.get()));
  EXPECT_EQ(again->GetOriginalResolution(), "800 x 600");

  TTempDir dir;
  // The leading dot makes the file count as hidden, and the mode set next makes it read-only.
  const std::string name = dir.Write(".hidden.jpg", "12345");
  ::chmod(name.c_str(), 0444);
  Owned<media::TFileInfo> f(New<media::TFileInfo>());
  // Without a file name there is nothing to ask the file system for.
  EXPECT_FALSE(f->GetData());
  f->SetFileName(name);
  ASSERT_TRUE(f->GetData());
  EXPECT_EQ(f->GetAttributes(), "Schreibgeschützt, Versteckt, Archiv");
  EXPECT_EQ(f->GetFileSizeByte(), 5);
  EXPECT_EQ(f->GetFileSize(), "5 Byte");
  f->SetFileName(name + ".missing");
  EXPECT_FALSE(f->GetData());

}

// A stored record may hold any date and size: those outside what can be shown answer empty texts
// and -1 (a creation date of 2.3e77 made the date split convert it to a day count that does not
// exist; found by fuzzing the stored records).
TEST(FileInfoTest, DatesAndSizesOutOfRangeAreShownAsUnknown) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // Dates count days from 30 December 1899 with the time in the fraction, so 44000.5 is noon on
  // 18.06.2020. The second and third rows are the first and last days that can be shown; 2958466
  // is one day too many. The size 9.2e18 still fits 64 bits, 1e300 does not.
  struct Case {
    double Date, Size;
    const char *ShownDate, *ShownTime;
    int64_t Bytes;
  } cases[] = {
      {44000.5, 1234, "18.06.2020", "12:00:00", 1234},
      {-693593.0, 0, "01.01.0001", "00:00:00", 0},
      {2958465.99999, 9.2e18, "31.12.9999", "23:59:59", 9200000000000000000},
      {2958466.0, -1, "", "", -1},
      {2.31584e+77, 1e300, "", "", -1},
      {-1e30, inf, "", "", -1},
      {nan, nan, "", "", -1},
      {-inf, -inf, "", "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Date);
    TMemoryStream ms;
    {
      Owned<TKVFStream> kvf(New<TKVFStream>(&ms, ssSimpleStream));
      kvf->BeginSubChunk(0);
      kvf->WriteDouble(c.Date);
      kvf->WriteByte(0);
      kvf->WriteDouble(c.Size);
      kvf->EndSubChunk();
    }
    ms.SetPosition(0);
    Owned<TKVFStream> kvf(New<TKVFStream>(&ms, ssSimpleStreamReadOnly));
    Owned<media::TFileInfo> info(New<media::TFileInfo>());
    // Loading accepts such values; only the getters turn them into empty texts and -1.
    ASSERT_TRUE(info->LoadFromStream(kvf.get()));
    EXPECT_EQ(info->GetCreateDate(), c.ShownDate);
    EXPECT_EQ(info->GetCreateTime(), c.ShownTime);
    EXPECT_EQ(info->GetFileSizeByte(), c.Bytes);
    (void)info->GetFileSize();
  }
}

TEST(ExifReaderTest, FuzzHarnessSurvivesDamagedSegments) {
  // One picture with JFIF, EXIF, IPTC and comment segments, so the damage can fall into any of
  // them.
  const std::string jpeg = "\xFF\xD8" + kJFIF + Segment(0xE1, ExifSegment("A", "B", 1, "2021:03:04 05:06:07", 6)) +
                           Segment(0xED, IptcSegment()) + Segment(0xFE, WithLength("c")) + kScan;
  qb::test::ReplayDamaged({qb::test::Input(jpeg.begin(), jpeg.end())}, {.Seed = 5, .Rounds = 400}, qb::fuzz::RunExifReader);
}

// The seeds kept for the fuzz target (small JPEG files with an EXIF block in either byte order or
// an IPTC block) read as such, and they and fixed damaged variants of them go through the harness.
TEST(ExifReaderTest, FuzzSeedsReadAndTheirDamagedVariantsReadCleanly) {
  const std::vector<qb::test::NamedInput> seeds = qb::test::FuzzInputFiles("exif_reader");
  // Without this an empty seed folder would let the test pass with nothing checked.
  ASSERT_FALSE(seeds.empty());
  for (const qb::test::NamedInput& seed : seeds) {
    SCOPED_TRACE(seed.Name);
    // They are left out of these checks only; the loop below still adds them to the inputs for the
    // harness.
    if (seed.Name.find("_refused") != std::string::npos) continue;  // kept findings, damaged on purpose
    platform::TJPEGSections s;
    ASSERT_TRUE(platform::ReadJPEGSections(seed.Bytes.data(), seed.Bytes.size(), s));
    ASSERT_TRUE(s.HasExif || s.HasIptc);
    if (s.HasExif) {
      platform::TExifData d;
      EXPECT_TRUE(platform::ParseExif(s.Exif, d));
      EXPECT_FALSE(d.Tags.empty());
    }
    if (s.HasIptc) {
      std::vector<platform::TExifTag> records;
      EXPECT_TRUE(platform::ParseIptc(s.Iptc, records));
      EXPECT_FALSE(records.empty());
    }
  }
  std::vector<qb::test::Input> inputs;
  for (const qb::test::NamedInput& seed : seeds) inputs.push_back(seed.Bytes);
  qb::test::ReplayDamaged(inputs, {.Seed = 11}, qb::fuzz::RunExifReader);
}

}  // namespace test_exif
