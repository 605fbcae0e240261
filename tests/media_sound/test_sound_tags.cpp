/*
 * Checks the reading of ID3 tags at two levels: the byte readers in snd::detail, and
 * TSoundTagData, which turns tags into categories of text values. Small builders assemble a tag
 * from the inside out: Text makes a frame's content, Frame puts a header before it, Tag2 joins
 * frames behind a tag header. Reader tests turn entries into text through Resolve, which wraps
 * each as a snd::Tag for TSoundTagData::ResolveTag. The fixture tests work by file path instead,
 * and one also sends the result through a stream record. Truncated and altered tags go to the
 * readers and the fuzz harness.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../fuzz/Id3TagsHarness.h"
#include "../platform_sound/SoundFixtures.h"
#include "common/DamagedInputs.h"
#include "core/Units.h"
#include "media/sound/SoundTags.h"
#include "platform/sound/detail/Id3Tags.h"

namespace test_sound_tags {

using namespace qb;
using namespace qb::test;
using Bytes = std::vector<uint8_t>;

namespace {

// Appends the low 28 bits in four groups of seven, highest first, so no byte has its top bit set:
// 200 becomes 0, 0, 1, 72 (1 × 128 + 72). Higher bits are dropped.
void SyncSafe(Bytes& b, uint32_t v) {
  for (int s : {21, 14, 7, 0}) b.push_back(static_cast<uint8_t>((v >> s) & 0x7F));
}
// Appends the low n bytes of v, highest first; the frame header needs three of them in version 2
// and four in version 3.
void Be(Bytes& b, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An ID3v2 frame of version 2, 3 or 4.
Bytes Frame(int Version, const std::string& Id, const Bytes& Content) {
  Bytes b(Id.begin(), Id.end());
  // A version 2 header is six bytes, a three-letter id and a three-byte size, with no flags. The
  // later versions take ten: four letters, four size bytes and two flag bytes.
  if (Version == 2) {
    Be(b, static_cast<uint32_t>(Content.size()), 3);
  } else {
    // The two size forms differ only from 128 bytes of content upward: 200 is 0, 0, 0, 200 in
    // version 3 but 0, 0, 1, 72 in version 4.
    if (Version == 3) Be(b, static_cast<uint32_t>(Content.size()), 4); else SyncSafe(b, static_cast<uint32_t>(Content.size()));
    b.push_back(0);
    b.push_back(0);
  }
  b.insert(b.end(), Content.begin(), Content.end());
  return b;
}
Bytes Tag2(int Version, const std::vector<Bytes>& Frames, size_t Padding = 16) {
  Bytes body;
  for (const Bytes& f : Frames) body.insert(body.end(), f.begin(), f.end());
  // The zero padding counts towards the size in the header, whereas the ten header bytes
  // themselves do not.
  body.resize(body.size() + Padding, 0);
  Bytes b = {'I', 'D', '3', static_cast<uint8_t>(Version), 0, 0};
  SyncSafe(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
Bytes Text(uint8_t Encoding, const Bytes& Raw) {
  Bytes b{Encoding};
  b.insert(b.end(), Raw.begin(), Raw.end());
  return b;
}
// Builds the fixed 128-byte ID3v1 layout, cutting the title at 30 bytes. Byte 125 stays zero,
// which marks byte 126 as a track number rather than the end of the comment text. The spaces after
// the artist let a test check that they are trimmed.
Bytes Tag1(const std::string& Title, uint8_t Track, uint8_t Genre) {
  Bytes b(128, 0);
  std::memcpy(b.data(), "TAG", 3);
  std::memcpy(b.data() + 3, Title.data(), std::min<size_t>(Title.size(), 30));
  std::memcpy(b.data() + 33, "Artist  ", 8);
  std::memcpy(b.data() + 93, "1999", 4);
  b[126] = Track;
  b[127] = Genre;
  return b;
}

// The snd::Tag only borrows the name and data pointers, so t has to outlive the call.
std::string Resolve(const snd::detail::Id3Tag& t) {
  snd::Tag tag;
  tag.type = t.TagType;
  tag.datatype = t.DataType;
  tag.name = t.Name.c_str();
  tag.data = t.Data.data();
  tag.datalen = static_cast<uint32_t>(t.Data.size());
  return TSoundTagData::ResolveTag(tag);
}
// Keyed by name, so a later entry with the same name replaces an earlier one.
std::map<std::string, std::string> Values(const std::vector<snd::detail::Id3Tag>& Tags) {
  std::map<std::string, std::string> m;
  for (const auto& t : Tags) m[t.Name] = Resolve(t);
  return m;
}

}  // namespace

TEST(Id3Reader, TextEncodingsOfEveryVersion) {
  const Bytes le = {0xFF, 0xFE, 'L', 0, 0xE4, 0};         // UTF-16 with little-endian mark
  const Bytes be = {0xFE, 0xFF, 0, 'B', 0, 0xE4};         // UTF-16 with big-endian mark
  const Bytes be2 = {0, 'N', 0x26, 0x6A};                  // encoding 2: big-endian, no mark
  for (int version : {3, 4}) {
    const Bytes tag = Tag2(version, {Frame(version, "TIT2", Text(0, {'T', 0xE4})), Frame(version, "TPE1", Text(1, le)),
                                     Frame(version, "TALB", Text(1, be)), Frame(version, "TCON", Text(2, be2)),
                                     Frame(version, "TYER", Text(3, {0xC3, 0xA4, 0})),
                                     Frame(version, "APIC", {1, 2, 3})});
    const auto tags = snd::detail::ReadId3v2Tags(tag.data(), tag.size());
    // Stops here on a wrong count, because the checks below index entries in the order the frames
    // were written.
    ASSERT_EQ(tags.size(), 6u) << version;
    EXPECT_EQ(tags[1].DataType, snd::TAGDATATYPE_STRING_UTF16);
    // This frame has the same encoding byte, 1, as the one before; only its byte order mark makes
    // it big-endian.
    EXPECT_EQ(tags[2].DataType, snd::TAGDATATYPE_STRING_UTF16BE);
    EXPECT_EQ(tags[3].DataType, snd::TAGDATATYPE_STRING_UTF16BE);
    EXPECT_EQ(tags[5].DataType, snd::TAGDATATYPE_BINARY);
    const auto v = Values(tags);
    EXPECT_EQ(v.at("TIT2"), "T\xC3\xA4");
    EXPECT_EQ(v.at("TPE1"), "L\xC3\xA4");
    EXPECT_EQ(v.at("TALB"), "B\xC3\xA4");  // big-endian text is decoded, not empty
    // The bytes 0x26 0x6A are U+266A, which takes three bytes in UTF-8.
    EXPECT_EQ(v.at("TCON"), "N\xE2\x99\xAA");
    EXPECT_EQ(v.at("TYER"), "\xC3\xA4");
    EXPECT_EQ(v.at("APIC"), "");
  }
  const Bytes v22 = Tag2(2, {Frame(2, "TT2", Text(0, {'x'})), Frame(2, "TP1", Text(0, {'y'}))});
  EXPECT_EQ(Values(snd::detail::ReadId3v2Tags(v22.data(), v22.size())),
            (std::map<std::string, std::string>{{"TT2", "x"}, {"TP1", "y"}}));
}

TEST(Id3Reader, Version1WithTrackAndGenre) {
  // 125 is the highest number here that has a name; from 126 on the answer is "none".
  for (const auto& [genre, name] : std::vector<std::pair<uint8_t, std::string>>{
           {0, "Blues"}, {17, "Rock"}, {40, "AlternRock"}, {125, "Dance Hall"}, {126, "none"}, {200, "none"}}) {
    const Bytes t = Tag1("Song", 7, genre);
    const auto tags = snd::detail::ReadId3v1Tags(t.data(), t.size());
    ASSERT_EQ(tags.size(), 7u);
    const auto v = Values(tags);
    EXPECT_EQ(v.at("Genre"), name) << int(genre);
    EXPECT_EQ(v.at("Title"), "Song");
    EXPECT_EQ(v.at("Artist"), "Artist");
    EXPECT_EQ(v.at("Year"), "1999");
    EXPECT_EQ(v.at("Track"), "7");
    EXPECT_EQ(tags.back().DataType, snd::TAGDATATYPE_STRING_UTF16);
  }
  EXPECT_EQ(TSoundTagData::Id3v1GenreToString(29), "Jazz+Funk");
  EXPECT_EQ(TSoundTagData::Id3v1GenreToString(67), "Psychadelic");
  EXPECT_EQ(TSoundTagData::Id3v1GenreToString(85), "Bebob");
  EXPECT_EQ(TSoundTagData::Id3v1GenreToString(123), "Acapella");
}

TEST(Id3Reader, ValuesByDataTypeAndGenreOnlyForVersion1) {
  // Data is taken by value, so the pointer stored in the tag stays valid until ResolveTag returns.
  auto resolve = [](int32_t Type, int32_t DataType, const char* Name, Bytes Data) {
    snd::Tag t;
    t.type = Type;
    t.datatype = DataType;
    t.name = Name;
    t.data = Data.data();
    t.datalen = static_cast<uint32_t>(Data.size());
    return TSoundTagData::ResolveTag(t);
  };
  EXPECT_EQ(resolve(2, 3, "Genre", {'1', '7', 0}), "17");  // an ID3v2 "Genre" keeps its text
  EXPECT_EQ(resolve(1, 4, "Genre", {'1', 0, '7', 0, 0, 0}), "Rock");
  EXPECT_EQ(resolve(1, 4, "Genre", {'x', 0, 0, 0}), "none");
  // Numbers are read low byte first: these four bytes are 0xFFFFFFFE, which is -2, and the next
  // four are 0x3FC00000, the float 1.5.
  EXPECT_EQ(resolve(2, 1, "N", {0xFE, 0xFF, 0xFF, 0xFF}), "-2");
  EXPECT_EQ(resolve(2, 2, "F", {0, 0, 0xC0, 0x3F}), "1.5");
  EXPECT_EQ(resolve(2, 0, "B", {1, 2}), "");
  EXPECT_EQ(resolve(2, 7, "C", {1, 2}), "");
  // One byte cannot fill a 32-bit integer, so the value is empty.
  EXPECT_EQ(resolve(2, 1, "Short", {1}), "");
  // With no terminating zero, datalen alone ends the text.
  EXPECT_EQ(resolve(2, 3, "Unterminated", {'a', 'b'}), "ab");
}

TEST(Id3Reader, DamagedTagsEndCleanly) {
  // The tag is 50 bytes: a 10-byte header, two 12-byte frames and 16 of padding. The first frame
  // is therefore whole from 22 bytes on, the second from 34.
  const Bytes good = Tag2(3, {Frame(3, "TIT2", Text(0, {'a'})), Frame(3, "TPE1", Text(0, {'b'}))});
  // Every truncation reads at most the whole frames it holds.
  for (size_t n = 0; n <= good.size(); ++n) {
    const auto tags = snd::detail::ReadId3v2Tags(good.data(), n);
    EXPECT_LE(tags.size(), 2u);
    qb::fuzz::RunId3Tags(good.data(), n);
  }
  Bytes huge = good;
  // Offset 14 is the top size byte of the first frame, after the 10-byte tag header and the
  // four-letter id. The size becomes 0x7F000002, and the intact second frame is not reported
  // either.
  huge[14] = 0x7F;  // first frame claims more than the tag
  EXPECT_TRUE(snd::detail::ReadId3v2Tags(huge.data(), huge.size()).empty());
  Bytes bad = good;
  bad[3] = 9;  // unknown major version
  EXPECT_EQ(snd::detail::Id3v2TagSize(bad.data(), bad.size()), 0u);
  // Long enough for an ID3v1 tag but without the "TAG" mark.
  const Bytes notag(128, 'x');
  EXPECT_TRUE(snd::detail::ReadId3v1Tags(notag.data(), notag.size()).empty());
}

class SoundTagsTest : public ::testing::Test {
 protected:
  void SetUp() override { Dir = SoundTempDir(); }
  // An MP3 with our own ID3v2.3 tag in front and an ID3v1 tag behind.
  std::string Mp3(const std::string& Name) {
    const std::string raw = Dir + "/raw-" + Name;
    EXPECT_TRUE(EncodeTone(raw, "libmp3lame", 0.3));
    Bytes audio = ReadFileBytes(raw);
    // Removes a tag the encoder may have put in front, so that the one added below is the only
    // ID3v2 tag. A size of 0 means there is none.
    if (const uint32_t skip = snd::detail::Id3v2TagSize(audio.data(), audio.size())) {
      audio.erase(audio.begin(), audio.begin() + skip);
    }
    Bytes file = Tag2(3, {Frame(3, "TIT2", Text(1, {0xFE, 0xFF, 0, 'H', 0, 'i'})),
                          Frame(3, "TCON", Text(0, {'J', 'a', 'z', 'z'}))});
    file.insert(file.end(), audio.begin(), audio.end());
    // An ID3v1 tag must be the last 128 bytes of the file. Its title and genre differ from those
    // in front, so a mix-up of the two tags would show.
    const Bytes v1 = Tag1("Old", 3, 17);
    file.insert(file.end(), v1.begin(), v1.end());
    const std::string path = Dir + "/" + Name;
    WriteFileBytes(path, file);
    return path;
  }
  UnitScope Units{&FMODBindingUnit};
  std::string Dir;
};

TEST_F(SoundTagsTest, ReadsCategoriesOfTheRequestedTypes) {
  const std::string file = Mp3("song.MP3");
  TSoundTagData data;
  ASSERT_TRUE(data.LoadSoundTagsFromFile(file, {snd::TAGTYPE_ID3V1, snd::TAGTYPE_ID3V2}));
  ASSERT_EQ(data.TagCategories()->Count(), 2);
  TFMODSoundTagCategory* v2 = data.TagCategories()->Find("ID3v2");
  TFMODSoundTagCategory* v1 = data.TagCategories()->Find("ID3v1");
  ASSERT_TRUE(v1 && v2);
  EXPECT_EQ(v2->Tags()->GetItem(0)->FName, "TIT2");
  EXPECT_EQ(v2->Tags()->GetItem(0)->FValue, "Hi");
  EXPECT_EQ(v2->Tags()->GetItem(1)->FValue, "Jazz");
  EXPECT_EQ(v2->Tags()->GetItem(0)->FCategory, 2);
  std::map<std::string, std::string> v1Values;
  for (int32_t i = 0; i < v1->Tags()->Count(); ++i) v1Values[v1->Tags()->GetItem(i)->FName] = v1->Tags()->GetItem(i)->FValue;
  EXPECT_EQ(v1Values.at("Genre"), "Rock");
  EXPECT_EQ(v1Values.at("Title"), "Old");
  EXPECT_EQ(v1Values.at("Track"), "3");

  // Loading again into the same object replaces the earlier categories instead of adding to them.
  ASSERT_TRUE(data.LoadSoundTagsFromFile(file, {snd::TAGTYPE_ID3V2}));
  ASSERT_EQ(data.TagCategories()->Count(), 1);
  EXPECT_EQ(data.TagCategories()->GetItem(0)->FName, "ID3v2");

  // The record round-trips.
  TMemoryStream ms;
  {
    Owned<TKVFStream> w(New<TKVFStream>(&ms, ssSimpleStream));
    ASSERT_TRUE(data.SaveToStream(w.get()));
    // A marker behind the record: reading it back below shows that LoadFromStream consumed exactly
    // what SaveToStream wrote.
    w->WriteInteger(0x1234);
  }
  ms.SetPosition(0);
  Owned<TKVFStream> r(New<TKVFStream>(&ms, ssSimpleStream));
  TSoundTagData back;
  ASSERT_TRUE(back.LoadFromStream(r.get()));
  EXPECT_EQ(r->ReadInteger(), 0x1234);
  ASSERT_EQ(back.TagCategories()->Count(), 1);
  TFMODSoundTagCategory* c = back.TagCategories()->GetItem(0);
  EXPECT_EQ(c->FName, "ID3v2");
  ASSERT_EQ(c->Tags()->Count(), 2);
  EXPECT_EQ(c->Tags()->GetItem(0)->FValue, "Hi");
  EXPECT_EQ(c->Tags()->GetItem(1)->FCategory, 2);
  // A damaged record answers false.
  TMemoryStream cut;
  // Ten bytes are more than the marker takes up, so the cut reaches into the record itself.
  cut.WriteBuffer(ms.Memory(), static_cast<int32_t>(ms.GetSize() - 10));
  cut.SetPosition(0);
  Owned<TKVFStream> rc(New<TKVFStream>(&cut, ssSimpleStream));
  EXPECT_FALSE(back.LoadFromStream(rc.get()));
}

TEST_F(SoundTagsTest, OnlyMp3FilesAndOpenableOnes) {
  EXPECT_TRUE(TSoundTagData::CanLoadTagsFromFile("a.mp3"));
  EXPECT_TRUE(TSoundTagData::CanLoadTagsFromFile("a.MP3"));
  EXPECT_FALSE(TSoundTagData::CanLoadTagsFromFile("a.wav"));
  TSoundTagData data;
  EXPECT_FALSE(data.LoadSoundTagsFromFile(Dir + "/none.wav", {1, 2}));
  // This name passes the extension check, so the failure comes from opening the file.
  EXPECT_FALSE(data.LoadSoundTagsFromFile(Dir + "/missing.mp3", {1, 2}));
}

// The seeds kept for the fuzz target (an ID3v2.3 and an ID3v2.4 tag before an MPEG frame, an
// ID3v1 tag after one) each yield tags, and they and fixed damaged variants of them go through
// the harness.
TEST(Id3Reader, FuzzSeedsReadAndTheirDamagedVariantsReadCleanly) {
  const std::vector<NamedInput> seeds = FuzzInputFiles("id3_tags");
  // Without this an empty seed folder would let the loop below pass without checking anything.
  ASSERT_FALSE(seeds.empty());
  std::vector<Input> inputs;
  for (const NamedInput& seed : seeds) {
    SCOPED_TRACE(seed.Name);
    const auto v2 = snd::detail::ReadId3v2Tags(seed.Bytes.data(), seed.Bytes.size());
    const auto v1 = snd::detail::ReadId3v1Tags(seed.Bytes.data(), seed.Bytes.size());
    EXPECT_GE(v2.size() + v1.size(), 4u);
    inputs.push_back(seed.Bytes);
  }
  ReplayDamaged(inputs, {.Seed = 13}, qb::fuzz::RunId3Tags);
}

}  // namespace test_sound_tags
