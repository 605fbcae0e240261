/*
 * Checks songs, play lists and the music settings of a document, in memory and through their
 * stored forms. Songs are built by Song or FullSong, written to a binary song list, an M3U text or
 * a document stream, then read into a fresh object and compared field by field. The readers choose
 * the layout by format and version, so the document tests set both on the stream before reading.
 * File tests share a temporary folder made by MusicTest.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../platform_sound/SoundFixtures.h"
#include "core/Units.h"
#include "media/sound/MusicPlayList.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/services/ProgramFolders.h"

namespace test_music_play_list {

using namespace qb;
using namespace qb::test;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps line ends and byte-order marks as stored, which the M3U tests compare byte for
// byte.
std::string ReadText(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
void WriteText(const std::string& Path, const std::string& Text) {
  std::ofstream f(Path, std::ios::binary);
  f << Text;
}

// Adds a song with the given times in milliseconds to the list and returns it for further changes.
// The caller must not delete it, since the list holds it from then on.
TMusicPlayListItem* Song(TMusicPlayList& List, int32_t Length, int32_t Wait = 0, int32_t Delay = 1000) {
  auto* s = New<TMusicPlayListItem>();
  s->SetTotalLength(Length);
  s->WaitToStart = Wait;
  s->WaitForNextDelay = Delay;
  List.Add(s);
  return s;
}

// A song with every field, a two-key curve and a waveform of three peaks.
TMusicPlayListItem* FullSong() {
  // The numbers 1 to 7 differ from field to field, so two fields swapped in saving or loading show
  // up in a comparison. The caller takes over the song, by adding it to a list or through Owned.
  auto* s = New<TMusicPlayListItem>();
  s->FFilename = "/music/ä song.mp3";
  s->StartVolume = 200;
  s->StartPos = 1;
  s->EndPos = 2;
  s->FadeInDuration = 3;
  s->FadeOutDuration = 4;
  s->WaitForNextDelay = 5;
  s->SetTotalLength(6);
  s->WaitToStart = 7;
  // A song has no curve until this call; FVolumes is null before it.
  s->CreateVolumes();
  s->FVolumes->Add()->SetTime(0);
  s->FVolumes->GetItem(0)->SetValue(10);
  s->FVolumes->Add()->SetTime(500);
  s->FVolumes->GetItem(1)->SetValue(250);
  s->ThumbnailHelper = New<TSoundThumbnailHelper>();
  auto* wave = New<TSoundWaveData>();
  wave->CreateSamples(3);
  // The samples are written straight into the wave's buffer as signed pairs of minimum and
  // maximum: 0x80, 0x7F is -128 to 127, and 0xF0, 0x10 is -16 to 16. Three peaks therefore need
  // six bytes.
  const_cast<std::vector<uint8_t>*>(wave->SamplesData())->assign({0x80, 0x7F, 0xF0, 0x10, 0x00, 0x01});
  s->ThumbnailHelper->SetSoundThumbnail(wave);
  s->ThumbnailHelper->FCheckSum = 1234;
  return s;
}

class MusicTest : public ::testing::Test {
 protected:
  void SetUp() override { Dir = SoundTempDir() + "/music"; fs::create_directories(Dir); }
  std::string Dir;
};

// The document's seam: a fake slideshow that answers its file name.
class TFakeShow : public Implements<TInterfacedObject, IDocumentPathString> {
  QB_CLASS(TFakeShow, TInterfacedObject)
 public:
  std::string Path;
  std::string GetDocumentPathString() override { return Path; }
};

}  // namespace

TEST(MusicPlayListItem, NewSongAndPlayLengths) {
  TMusicPlayListItem s;
  EXPECT_EQ(s.WaitForNextDelay, 1000);
  // -2 marks a length that was never set, while GetLength reports it as -1. A length explicitly
  // set to -1 counts as known to GotLength, as the cases below show.
  EXPECT_EQ(s.FLength, -2);
  EXPECT_FALSE(s.GotLength());
  EXPECT_EQ(s.GetLength(), -1);
  EXPECT_EQ(s.StartVolume, 255);
  EXPECT_EQ(s.PlayLength(), -1);  // unknown length, no end

  struct Case { int32_t Length, Start, End, Play; };
  // An end of 0 means the song plays to its end: 120000 - 5000 = 115000. A set end replaces the
  // length, 60000 - 5000 = 55000, even when the length is -1. With neither, the play length is -1.
  for (const Case c : {Case{120000, 5000, 0, 115000}, Case{120000, 5000, 60000, 55000}, Case{-1, 5000, 60000, 55000},
                       Case{-1, 0, 0, -1}}) {
    TMusicPlayListItem t;
    t.SetTotalLength(c.Length);
    t.StartPos = c.Start;
    t.EndPos = c.End;
    EXPECT_TRUE(t.GotLength());
    EXPECT_EQ(t.PlayLength(), c.Play) << c.Length << " " << c.End;
  }
}

TEST(MusicPlayList, SongStartsAndPlayLength) {
  TMusicPlayList list;
  Song(list, 10000);
  Song(list, 20000);
  Ref<IIntegerList> starts = list.GetSongStarts();
  ASSERT_EQ(starts->Count(), 2);
  EXPECT_EQ(starts->GetItem(0), 0);
  // The second song starts after the first one's length and its delay: 10000 + 1000. Its own 20000
  // brings the total to 31000.
  EXPECT_EQ(starts->GetItem(1), 11000);
  EXPECT_EQ(list.GetPlayLength(), 31000);
  // Waits before a song count in both; the last song's delay never counts.
  Song(list, 5000, 250, 7777);
  EXPECT_EQ(list.GetSongStarts()->GetItem(2), 11000 + 20000 + 1000 + 250);
  // The third song starts at 32250 and ends at 37250; its delay of 7777 is left out because no
  // song follows.
  EXPECT_EQ(list.GetPlayLength(), 31000 + 1000 + 250 + 5000);
  // -1 means that no song is current, both in a new list and after a reset.
  EXPECT_EQ(list.Position(), -1);
  list.SetPosition(2);
  list.ResetPlayList();
  EXPECT_EQ(list.Position(), -1);
}

TEST(MusicPlayList, AssignClonesSongsCurvesAndThumbnails) {
  TMusicPlayList list;
  list.Add(FullSong());
  Owned<TMusicPlayList> copy(list.Clone());
  ASSERT_EQ(copy->Count(), 1);
  TMusicPlayListItem* c = copy->Items(0);
  EXPECT_NE(c, list.Items(0));
  EXPECT_EQ(c->FFilename, list.Items(0)->FFilename);
  EXPECT_EQ(c->WaitToStart, 7);
  ASSERT_NE(c->FVolumes, nullptr);
  // The copy has a curve object of its own, so editing or freeing one song leaves the other alone.
  EXPECT_NE(c->FVolumes, list.Items(0)->FVolumes);
  EXPECT_EQ(c->FVolumes->Count(), 2);
  ASSERT_NE(c->ThumbnailHelper, nullptr);
  ASSERT_NE(c->ThumbnailHelper->GetWave(), nullptr);
  EXPECT_EQ(c->ThumbnailHelper->GetWave()->SampleCount(), 3);
  // A source without thumbnail frees the own one.
  TMusicPlayListItem plain;
  // Assign replaces the whole state: parts the source lacks are removed from the target, here the
  // curve as well as the thumbnail.
  c->Assign(&plain);
  EXPECT_EQ(c->ThumbnailHelper, nullptr);
  EXPECT_EQ(c->FVolumes, nullptr);
}

TEST_F(MusicTest, SongListFileHeaderChunkAndRoundTrip) {
  const std::string file = Dir + "/list.ksl";
  TMusicPlayList list;
  list.Add(FullSong());
  Song(list, 42);
  ASSERT_TRUE(list.SaveToFile(file));

  const std::vector<uint8_t> b = ReadFileBytes(file);
  ASSERT_GE(b.size(), 44u);
  // Copies the bytes out instead of casting, as a position in the file need not be aligned for an
  // int32_t.
  auto i32 = [&](size_t at) { int32_t v; std::memcpy(&v, &b[at], 4); return v; };
  EXPECT_EQ(i32(12), SONGLIST_FORMAT);    // header: format
  EXPECT_EQ(i32(16), 1);                  // one chunk
  EXPECT_EQ(i32(20), SONGLIST_VERSION);   // header: file-format version
  EXPECT_EQ(std::string(b.begin() + 32, b.begin() + 36), "CHNK");
  EXPECT_EQ(i32(36), 256);
  // The chunk begins at byte 32 with tag, number and size, four bytes each. The size counts from
  // the tag, so it covers these 12 bytes too, and the content starts at 44.
  EXPECT_EQ(i32(40), static_cast<int32_t>(b.size()) - 32);
  EXPECT_EQ(i32(44), 2);  // songs

  TMusicPlayList read;
  Song(read, 1);  // songs are appended to those present
  ASSERT_TRUE(read.LoadFromFile(file));
  ASSERT_EQ(read.Count(), 3);
  // Index 0 is the song present before loading.
  TMusicPlayListItem* s = read.Items(1);
  EXPECT_EQ(s->FFilename, "/music/ä song.mp3");
  EXPECT_EQ(s->StartVolume, 200);
  EXPECT_EQ(std::vector<int32_t>({s->StartPos, s->EndPos, s->FadeInDuration, s->FadeOutDuration, s->WaitForNextDelay,
                                  s->FLength, s->WaitToStart}),
            std::vector<int32_t>({1, 2, 3, 4, 5, 6, 7}));
  ASSERT_NE(s->FVolumes, nullptr);
  ASSERT_EQ(s->FVolumes->Count(), 2);
  EXPECT_EQ(s->FVolumes->GetItem(1)->GetValue(), 250);
  // From a song list the waveform sub-chunk gives an empty holder.
  ASSERT_NE(s->ThumbnailHelper, nullptr);
  EXPECT_EQ(s->ThumbnailHelper->GetWave(), nullptr);
  EXPECT_EQ(read.Items(2)->ThumbnailHelper, nullptr);
  EXPECT_EQ(read.Items(2)->FVolumes, nullptr);
}

TEST_F(MusicTest, DocumentSongsKeepTheirWaveformAndOldSongsAreShort) {
  // A document of version 0x500 holds the waveform.
  TMemoryStream ms;
  {
    // The writer lives in its own block, so it is gone before the memory is rewound and read.
    TKVFStreamWinTypes w(&ms, ssSimpleStream);
    Owned<TMusicPlayListItem> s(FullSong());
    ASSERT_TRUE(s->SaveToStream(w));
    // A marker behind the song. Reading it back intact proves that the song's reader consumed
    // exactly its own bytes, sub-chunks included.
    w.WriteInteger(0x5A5A5A5A);
  }
  ms.SetPosition(0);
  {
    TKVFStreamWinTypes r(&ms, ssSimpleStream);
    // The simple stream gets its format and version from the caller. With the document format the
    // waveform is kept, whereas a song list gives only an empty holder.
    r.SetFormat(DOCUMENT_FORMAT);
    r.SetFileFormatVersion(0x500);
    TMusicPlayListItem s;
    ASSERT_TRUE(s.LoadFromStream(r));
    ASSERT_NE(s.ThumbnailHelper, nullptr);
    ASSERT_NE(s.ThumbnailHelper->GetWave(), nullptr);
    EXPECT_EQ(s.ThumbnailHelper->FCheckSum, 1234);
    // Peaks are read as signed bytes, so 0xF0 comes back as -16.
    EXPECT_EQ(s.ThumbnailHelper->GetWave()->PeakMin(1), -16);
    EXPECT_EQ(s.ThumbnailHelper->GetWave()->PeakMax(0), 127);
    EXPECT_EQ(r.ReadInteger(), 0x5A5A5A5A);
  }
  // A 0x303 document: one-byte start volume, nothing after the length.
  TMemoryStream old;
  {
    TKVFStreamWinTypes w(&old, ssSimpleStream);
    w.WriteString("a.mp3");
    w.WriteByte(99);
    // Six integers follow the one-byte volume, and the last, 60, is the length. WaitToStart isn't
    // stored at this version, so it keeps its default of 0 and the marker comes next.
    for (int32_t v : {10, 20, 30, 40, 50, 60}) w.WriteInteger(v);
    w.WriteInteger(0x77777777);
  }
  old.SetPosition(0);
  TKVFStreamWinTypes r(&old, ssSimpleStream);
  r.SetFormat(DOCUMENT_FORMAT);
  r.SetFileFormatVersion(0x303);
  TMusicPlayListItem s;
  ASSERT_TRUE(s.LoadFromStream(r));
  EXPECT_EQ(s.StartVolume, 99);
  EXPECT_EQ(s.FLength, 60);
  EXPECT_EQ(s.WaitToStart, 0);
  EXPECT_EQ(r.ReadInteger(), 0x77777777);
}

TEST_F(MusicTest, SongListOfOtherFormatNewerVersionOrDamage) {
  // Builds a song list file whose chunk promises one song but holds none. Format and version
  // decide whether the reader gets as far as noticing that.
  auto make = [&](const std::string& Name, int32_t Format, int32_t Version) {
    const std::string file = Dir + "/" + Name;
    TKVFFileWinTypes f(file, ssStreamCreate);
    f.SetFormat(Format);
    f.SetFileFormatVersion(Version);
    f.BeginChunk(SONGLIST_CHUNK);
    f.WriteInteger(1);
    f.EndChunk();
    f.Close();
    return file;
  };
  TMusicPlayList list;
  EXPECT_FALSE(list.LoadFromFile(make("other.ksl", 0x501, 0x100)));  // not a song list
  // A newer version is not an error: loading reports success and leaves the list as it was, so the
  // missing song does no harm.
  EXPECT_TRUE(list.LoadFromFile(make("newer.ksl", SONGLIST_FORMAT, 0x101)));  // left unread
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.LoadFromFile(make("short.ksl", SONGLIST_FORMAT, 0x100)));  // count 1, no song
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.LoadFromFile(Dir + "/missing.ksl"));
  // A failed save keeps the previous file.
  const std::string file = Dir + "/keep.ksl";
  Song(list, 1);
  ASSERT_TRUE(list.SaveToFile(file));
  const auto before = ReadFileBytes(file);
  EXPECT_FALSE(list.SaveToFile(Dir + "/no-such-folder/x.ksl"));
  EXPECT_EQ(ReadFileBytes(file), before);
}

TEST_F(MusicTest, M3UImportSkipsCommentsAndKeepsAbsoluteNamesAndAddresses) {
  const std::string file = Dir + "/l.m3u";
  // Covers a comment, an empty line, relative and absolute names, an address with its scheme in
  // capitals, and a backslash as separator. Relative names are joined to the folder of the M3U
  // file and their backslashes become slashes.
  WriteText(file, "#EXTM3U\r\n#EXTINF:3,x\r\nsong.mp3\r\n\r\n# note\r\n/abs/b.mp3\r\nHTTP://h/x.mp3\r\nsub\\c.mp3\r\n");
  TMusicPlayList list;
  Song(list, 1)->FFilename = "first";
  ASSERT_TRUE(list.LoadFromM3U(file));
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.Count(); ++i) names.push_back(list.Items(i)->FFilename);
  EXPECT_EQ(names, (std::vector<std::string>{"first", Dir + "/song.mp3", "/abs/b.mp3", "HTTP://h/x.mp3",
                                             Dir + "/sub/c.mp3"}));
  // A byte-order mark selects UTF-8; otherwise the ANSI code page.
  WriteText(file, "\xEF\xBB\xBF\xC3\xA4.mp3\n");
  TMusicPlayList utf;
  ASSERT_TRUE(utf.LoadFromM3U(file));
  // Both encodings of the same letter, C3 A4 after a byte-order mark and E4 without one, end up as
  // the UTF-8 name in the list.
  EXPECT_EQ(utf.Items(0)->FFilename, Dir + "/\xC3\xA4.mp3");
  WriteText(file, "\xE4.mp3\n");
  TMusicPlayList ansi;
  ASSERT_TRUE(ansi.LoadFromM3U(file));
  EXPECT_EQ(ansi.Items(0)->FFilename, Dir + "/\xC3\xA4.mp3");
  EXPECT_FALSE(ansi.LoadFromM3U(Dir + "/missing.m3u"));
}

TEST_F(MusicTest, M3UExportRelativeSlashesAndUtf8WhenNeeded) {
  fs::create_directories(Dir + "/Sub");
  const std::string file = Dir + "/out.m3u";
  TMusicPlayList list;
  Song(list, 1)->FFilename = Dir + "/Sub/a.mp3";
  Song(list, 1)->FFilename = Dir + "/b\\c.mp3";  // a backslash of a name of this system is the name's
  Song(list, 1)->FFilename = "/elsewhere/c.mp3";
  Song(list, 1)->FFilename = "http://h/x.mp3";
  ASSERT_TRUE(list.SaveToM3U(file));
  const std::string text = ReadText(file);
  // Searching backwards from position 0 finds the text only at the very start, so this checks the
  // beginning of the file.
  EXPECT_EQ(text.rfind("#EXTM3U\r\nSub/a.mp3\r\nb\\c.mp3\r\n", 0), 0u) << text;
  // A file outside the list's folder is still written relative to it, climbing with "../"; the
  // address is left unchanged.
  EXPECT_NE(text.find("\r\n../"), std::string::npos) << text;
  EXPECT_NE(text.find("/elsewhere/c.mp3\r\n"), std::string::npos);
  EXPECT_NE(text.find("http://h/x.mp3\r\n"), std::string::npos);
  // Read back, the list names the same files.
  TMusicPlayList back;
  ASSERT_TRUE(back.LoadFromM3U(file));
  ASSERT_EQ(back.Count(), 4);
  EXPECT_EQ(fs::path(back.Items(0)->FFilename).lexically_normal(), fs::path(Dir + "/Sub/a.mp3"));
  // The name read back still contains the "../" steps, and the file doesn't exist, so both sides
  // are resolved as far as possible before comparing.
  EXPECT_EQ(fs::weakly_canonical(back.Items(2)->FFilename), fs::weakly_canonical("/elsewhere/c.mp3"));

  // ANSI names stay in the code page; a name outside it makes the file UTF-8 with its mark.
  TMusicPlayList ansi;
  Song(ansi, 1)->FFilename = Dir + "/\xC3\xA4.mp3";
  ASSERT_TRUE(ansi.SaveToM3U(file));
  EXPECT_EQ(ReadText(file), "#EXTM3U\r\n\xE4.mp3\r\n");
  Song(ansi, 1)->FFilename = Dir + "/\xE2\x99\xAA.mp3";  // a note sign
  ASSERT_TRUE(ansi.SaveToM3U(file));
  // One name outside the code page switches the whole file: the first song, a single byte E4
  // before, is now written as C3 A4.
  EXPECT_EQ(ReadText(file), "\xEF\xBB\xBF#EXTM3U\r\n\xC3\xA4.mp3\r\n\xE2\x99\xAA.mp3\r\n");
  TMusicPlayList back2;
  ASSERT_TRUE(back2.LoadFromM3U(file));
  EXPECT_EQ(back2.Items(1)->FFilename, Dir + "/\xE2\x99\xAA.mp3");
}

TEST(MusicProperties, RecordDefaultsVersionsAndFade) {
  // The class can be found by name only while this unit is active.
  UnitScope units{&MusicPlayListUnit};
  // The document makes the settings by class name.
  const MetaClass* cls = ClassRegistry::GetClass("TMusicProperties");
  ASSERT_NE(cls, nullptr);
  Owned<TProperties> made(static_cast<TProperties*>(cls->Create()));
  // Only a view of the object; made keeps the ownership until the end of the test.
  auto* m = dynamic_cast<TMusicProperties*>(made.get());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->PropertyEditorClassName(),
            "\r\nTSlideShowPropertiesMusicPropertiesFrame\r\nTSlideShowPropertiesMusicEditorFrame");
  EXPECT_FALSE(m->CanFadeOutMusic());  // no songs
  Song(*m->PlayList(), 1000);
  // Fading out needs three things at once: at least one song, Enabled and
  // AutoFadeOutOnSlideShowEnd. Each is taken away in turn.
  EXPECT_TRUE(m->CanFadeOutMusic());
  m->Enabled = false;
  EXPECT_FALSE(m->CanFadeOutMusic());
  m->Enabled = true;
  m->AutoFadeOutOnSlideShowEnd = false;
  EXPECT_FALSE(m->CanFadeOutMusic());
  m->AutoFadeOutOnSlideShowEnd = true;

  // The record: defaults in field order, the list in a sub-chunk, then the last flag.
  TMusicProperties defaults;
  TMemoryStream ms;
  ASSERT_TRUE(defaults.SaveToStream(ms, DOCUMENT_FORMAT, 0x500));
  std::vector<uint8_t> b(static_cast<size_t>(ms.GetSize()));
  std::memcpy(b.data(), ms.Memory(), b.size());
  // Integers are little-endian: D0 07 00 00 is 2000, FF 00 00 00 is the volume 255 in four bytes,
  // 2C 01 00 00 is 300, and the last is 40. Flags take one byte each, which makes 20 bytes before
  // the sub-chunk.
  const std::vector<uint8_t> head = {1, 1, 0xD0, 0x07, 0, 0, 1, 0xFF, 0, 0, 0, 0, 0x2C, 1, 0, 0, 40, 0, 0, 0};
  ASSERT_GE(b.size(), head.size() + 1);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + head.size()), head);
  EXPECT_EQ(b.back(), 0);

  // Round trip with songs; MasterVolume is one byte below version 0x304.
  m->MasterVolume = 77;
  m->BackgroundMusicFadeoutSounds = true;
  TMemoryStream full;
  ASSERT_TRUE(m->SaveToStream(full, DOCUMENT_FORMAT, 0x500));
  // Writing leaves the position at the end, so it is set back before reading.
  full.SetPosition(0);
  TMusicProperties r;
  Song(*r.PlayList(), 5);  // reading clears the list
  ASSERT_TRUE(r.LoadFromStream(full, DOCUMENT_FORMAT, 0x500));
  EXPECT_EQ(r.MasterVolume, 77);
  EXPECT_TRUE(r.BackgroundMusicFadeoutSounds);
  ASSERT_EQ(r.PlayList()->Count(), 1);
  EXPECT_EQ(r.PlayList()->Items(0)->FLength, 1000);

  TMemoryStream old;
  {
    TKVFStreamWinTypes w(&old, ssSimpleStream);
    w.WriteBool(false);
    w.WriteBool(true);
    w.WriteInteger(1500);
    w.WriteBool(false);
    w.WriteByte(66);  // one byte
    w.WriteBool(true);
    w.WriteInteger(100);
    w.WriteInteger(20);
    w.BeginSubChunk(0);
    // The sub-chunk holds a song count of 0, which is the shortest valid list.
    w.WriteInteger(0);
    w.EndSubChunk();
    w.WriteBool(false);
  }
  old.SetPosition(0);
  TMusicProperties o;
  ASSERT_TRUE(o.LoadFromStream(old, DOCUMENT_FORMAT, 0x303));
  EXPECT_FALSE(o.Enabled);
  EXPECT_EQ(o.AutoFadeOutFadeOutDuration, 1500);
  EXPECT_EQ(o.MasterVolume, 66);
  EXPECT_TRUE(o.Synchronize);
  EXPECT_EQ(o.BackgroundMusicFadeVolume, 20);
}

TEST_F(MusicTest, FilenamesThroughTheOwnersDocument) {
  // Only this file is created, so one of the two songs can be found on disk and the other can't.
  WriteText(Dir + "/s.mp3", "x");
  TMusicProperties m;
  Song(*m.PlayList(), 1)->FFilename = "s.mp3";
  Song(*m.PlayList(), 1)->FFilename = "gone.mp3";
  EXPECT_EQ(m.GetAllRawFilenames()->GetText(), "s.mp3\r\ngone.mp3\r\n");
  // Without an owner there is no folder to search, so the names come back as stored.
  EXPECT_EQ(m.GetAllFilenames()->GetText(), "s.mp3\r\ngone.mp3\r\n");
  Ref<TFakeShow> show(New<TFakeShow>());
  show->Path = Dir + "/show.kvf";
  m.SetOwner(static_cast<IDocumentPathString*>(show.get()));
  // Found names resolve against the document's folder; unknown ones fall back to the stored.
  EXPECT_EQ(m.GetAllFilenames()->GetText(), Dir + "/s.mp3\r\ngone.mp3\r\n");
  // The old name may be given as resolved, as here, or as stored, as in the next call. The new
  // name is stored as passed, without the folder.
  m.ChangeFilename(Dir + "/s.mp3", "t.mp3");
  m.ChangeFilename("gone.mp3", "here.mp3");
  EXPECT_EQ(m.GetAllRawFilenames()->GetText(), "t.mp3\r\nhere.mp3\r\n");
  EXPECT_EQ(m.AcceptedFileCount(), -1);
  EXPECT_EQ(m.GetFilename(), "");
  // The fake show is declared after the settings and destroyed before them, so the owner is
  // removed while it still exists.
  m.SetOwner(nullptr);
}

}  // namespace test_music_play_list
