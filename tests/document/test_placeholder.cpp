// The placeholder (title, span, stages, record) and the background-music object (opening a song
// ahead of time, measured under "OpenSound").
#include "DocumentTestUtil.h"
#include "SoundTestUtil.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/DummySlideShowObject.h"
#include "media/sound/MusicPlayList.h"
#include "streams/chunked/Streams.h"

namespace qb {
namespace {

using namespace qb::test;

// Looks at the end of a record only, so tests need not spell out the base fields before it. If b
// is shorter than n, all of b comes back and the comparison fails instead of reading before its
// start.
std::vector<uint8_t> Tail(const std::vector<uint8_t>& b, std::size_t n) {
  return n <= b.size() ? std::vector<uint8_t>(b.end() - static_cast<std::ptrdiff_t>(n), b.end()) : b;
}

std::vector<uint8_t> Record(TSlideShowObject& Obj) {
  TMemoryStream mem;
  // EXPECT is used because ASSERT returns without a value and does not compile in a function that
  // returns one.
  EXPECT_TRUE(Obj.SaveToStream(mem));
  return Bytes(mem);
}

class PlaceholderTest : public ::testing::Test {
 protected:
  // PluginsUnit is here because the title test looks the placeholder's class up in the plugin
  // list.
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &PluginsUnit, &DocumentUnit, &SlideShowObjectEventsUnit,
                  &DummySlideShowObjectUnit};
};

TEST_F(PlaceholderTest, TitleAndCaption) {
  Owned<TDummySlideShowObject> p(New<TDummySlideShowObject>());
  // Without a title the caption falls back to the type's name.
  EXPECT_EQ(p->ObjectCaption(), "Platzhalter");
  // Only the pair \r\n is replaced, by a single space. A lone \r or \n stays, and two pairs give
  // two spaces, so no run is merged.
  const struct {
    const char* in;
    const char* stored;
  } cases[] = {{"Erste\r\nZweite", "Erste Zweite"}, {"a\nb", "a\nb"}, {"a\rb", "a\rb"}, {"\r\n\r\n", "  "}, {"x\r", "x\r"}};
  for (const auto& c : cases) {
    p->SetText(c.in);
    EXPECT_EQ(p->GetText(), c.stored) << c.in;
  }
  p->SetText("Titel");
  EXPECT_EQ(p->ObjectCaption(), "Titel");
  EXPECT_EQ(p->GetTextCaption(), "Platzhalter-Titel");
  EXPECT_TRUE(p->GetProperties() & (1u << sopChapter));
  EXPECT_EQ(p->GetMediaType(), somDummy);
  EXPECT_TRUE(Plugins()->FindClass("TDummySlideShowObject") != nullptr);
  EXPECT_GE(p->QueryTasks()->IndexOf(TDummySlideShowObject::NameTask), 0);
  TTaskInfoGuid def;
  // The size goes in before each query, as it tells the callee which structure it has been given.
  def.Size = sizeof(TTaskInfoGuid);
  // The null GUID stands for no particular task, since the question is which task is the default.
  EXPECT_TRUE(p->QueryTaskInfo(GUID_NULL, tiDefaultTask, &def));
  EXPECT_EQ(def.Value, TDummySlideShowObject::NameTask);
  TTaskInfoText name;
  name.Size = sizeof(TTaskInfoText);
  EXPECT_TRUE(p->QueryTaskInfo(TDummySlideShowObject::NameTask, tiTaskName, &name));
  EXPECT_EQ(name.Text, "Platzhalter");
  // A request the task has no answer for returns false.
  EXPECT_FALSE(p->QueryTaskInfo(TDummySlideShowObject::NameTask, tiMenuItem, &name));
  // The name sheet compares titles.
  Owned<TDummySlideShowObject> other(New<TDummySlideShowObject>());
  other->SetText("Titel");
  ASSERT_TRUE(p->NameProperty());
  EXPECT_TRUE(Query<IPropertyEquals>(p->NameProperty())->Equals(static_cast<IText*>(other.get())));
  other->SetText("Anders");
  EXPECT_FALSE(Query<IPropertyEquals>(p->NameProperty())->Equals(static_cast<IText*>(other.get())));
  Owned<TDummySlideShowObject> copy(static_cast<TDummySlideShowObject*>(p->Clone()));
  EXPECT_EQ(copy->GetText(), "Titel");
}

TEST_F(PlaceholderTest, SpanAndStages) {
  Owned<TDummySlideShowObject> p(New<TDummySlideShowObject>());
  p->SetDuration(4000);
  p->SetStartTime(10000);
  Ref<TSoundTestPlayer> player(New<TSoundTestPlayer>());
  player->Time = 12500;
  // The span runs from 10000 to 14000. At 12500 there are 1500 left; at 15000 the result is -1000,
  // the time since the end.
  EXPECT_EQ(p->Play(player.get(), false), 1500);
  EXPECT_EQ(p->Status(), psRunning);
  player->Time = 15000;
  EXPECT_EQ(p->Play(player.get(), false), -1000);

  p->BuildInitializationList(player.get(), 0);
  // A placeholder has nothing to prepare, so the normal build gives no stage.
  EXPECT_EQ(p->InitializationList()->Count(), 0);
  p->InitializationList()->SetLevel(0);
  p->AddInitializationStages(player.get(), -3);
  ASSERT_EQ(p->InitializationList()->Count(), 1);
  EXPECT_EQ(p->InitializationList()->First()->ID, 1);
  // From level 0 the single stage leads to level 1 and costs no time. Once the list is at level 1,
  // as below, no stage is left to add.
  EXPECT_EQ(p->InitializationList()->First()->Level, 1);
  EXPECT_EQ(p->InitializationList()->First()->Duration, 0);
  p->InitializationList()->SetLevel(1);
  p->AddInitializationStages(player.get(), -3);
  EXPECT_EQ(p->InitializationList()->Count(), 0);
  p->DeInit();
  EXPECT_TRUE(p->InitializeAll(nullptr, player.get()));
  // A full initialization after DeInit leaves the list at level -2.
  EXPECT_EQ(p->InitializationList()->Level(), -2);
}

TEST_F(PlaceholderTest, Record) {
  Owned<TDummySlideShowObject> p(New<TDummySlideShowObject>());
  // An empty title is still written: 4 bytes of length, which count themselves, and 4 bytes for
  // zero characters make 8.
  EXPECT_EQ(Tail(Record(*p), 8), (std::vector<uint8_t>{0x08, 0, 0, 0, 0, 0, 0, 0}));
  p->SetText("Zwölf");
  const std::vector<uint8_t> rec = Record(*p);
  // The length is 4 + 4 + 5 * 2 = 18. The title is stored in two-byte units, and the count is of
  // characters, so the umlaut counts once although it takes two bytes in UTF-8.
  EXPECT_EQ(Tail(rec, 18), (std::vector<uint8_t>{0x12, 0, 0, 0, 5, 0, 0, 0, 'Z', 0, 'w', 0, 0xF6, 0, 'l', 0, 'f', 0}));
  // Read back through a plain stream of the current version.
  TMemoryStream mem;
  mem.WriteBuffer(rec.data(), static_cast<int32_t>(rec.size()));
  mem.SetPosition(0);
  Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&mem, ssSimpleStream));
  // The record was saved without a surrounding document, so the format and version are set by hand
  // before reading.
  kvf->SetFormat(KFD_FORMAT);
  kvf->SetFileFormatVersion(KFD_VERSION);
  Owned<TDummySlideShowObject> q(New<TDummySlideShowObject>());
  ASSERT_TRUE(q->LoadFromKVFStream(*kvf));
  EXPECT_EQ(q->GetText(), "Zwölf");
}

// Form V5: base part (enabled byte at these versions), the playable fields, then the title in a
// sub-chunk as a chunk-stream string from version 0x305 on; trailing fields of the sub-chunk are
// skipped.
TEST_F(PlaceholderTest, OlderRecords) {
  // The two versions lie on either side of the change: 0x304 has no title sub-chunk, 0x305 is the
  // first with one.
  for (int32_t version : {0x304, 0x305}) {
    TMemoryStream mem;
    {
      // The inner scope ends the writer's life before mem is rewound and read.
      Owned<TKVFStreamWinTypes> w(New<TKVFStreamWinTypes>(&mem, ssSimpleStream));
      w->WriteBool(true);
      w->WriteInteger(3000);
      w->WriteInteger(-1);
      w->WriteInteger(0);
      w->WriteString("");
      w->WriteInteger(0);
      if (version > 0x304) {
        w->BeginSubChunk(0);
        w->WriteString("Alt");
        w->WriteInteger(77);  // a newer writer's extra field
        w->EndSubChunk();
      }
      // Reading this marker back at the end proves that the loader stopped exactly after the
      // record, with the extra field skipped and nothing else consumed.
      w->WriteInteger(0x5A5A5A5A);  // what follows the record
      w->Close();
    }
    mem.SetPosition(0);
    Owned<TKVFStreamWinTypes> r(New<TKVFStreamWinTypes>(&mem, ssSimpleStream));
    // Nothing in the data states the version, so the reader must be told; it decides whether a
    // title is expected.
    r->SetFileFormatVersion(version);
    Owned<TDummySlideShowObject> p(New<TDummySlideShowObject>());
    ASSERT_TRUE(p->LoadFromKVFStreamV5(*r)) << version;
    EXPECT_EQ(p->ObjectDuration(), 3000);
    EXPECT_EQ(p->GetText(), version > 0x304 ? "Alt" : "") << version;
    EXPECT_EQ(r->ReadInteger(), 0x5A5A5A5A) << version;
  }
}

// ---- background music ----

class BackgroundMusicTest : public ::testing::Test {
 protected:
  BackgroundMusicTest() {
    Player = Ref<TSoundTestPlayer>(New<TSoundTestPlayer>());
    Player->Sound = MakeNullSoundSystem();
    Dir = SoundTempDir();
    Song = Dir + "/song.wav";
    // 8000 mono samples of 16 bits at 8000 per second: one second of sound and 16000 bytes of
    // data.
    WriteFileBytes(Song, WavBytes(std::vector<int16_t>(8000, 100), 1, 8000));
    Item = New<TMusicPlayListItem>();
    Item->SetFilename(Song);
  }
  // The fixture owns the item. The music objects under test only point to it, so they must be gone
  // before this runs, as the locals of a test are.
  ~BackgroundMusicTest() override { Item->Free(); }

  // Declared first, so the units are still up when the destructor frees the item and when Player
  // is released.
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit, &FMODBindingUnit, &MusicPlayListUnit};
  Ref<TSoundTestPlayer> Player;
  std::string Dir, Song;
  TMusicPlayListItem* Item;
};

TEST_F(BackgroundMusicTest, OpensTheSongOnceAndMeasures) {
  Owned<TBackgroundMusicSlideShowObject> m(New<TBackgroundMusicSlideShowObject>());
  m->SetPlayListItem(Item);
  EXPECT_FALSE(m->Initialized());
  m->BuildInitializationList(Player.get(), 0);
  ASSERT_EQ(m->InitializationList()->Count(), 1);
  // With no measurement to go by, the stage's duration is a fixed 200.
  EXPECT_EQ(m->InitializationList()->First()->Duration, 200);  // nothing measured yet
  EXPECT_TRUE(m->Initialize(nullptr, Player.get(), 0));
  ASSERT_NE(Item->SoundObject, nullptr);
  EXPECT_TRUE(m->Initialized());
  TBenchmarkValueList* list = Player->Benchmark.FindBenchmark("OpenSound");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Count(), 1);
  // The recorded value is the size of the file: 16000 bytes of samples plus the 44 byte header,
  // 16044.
  EXPECT_EQ(list->GetItem(0)->CreateSingleValue(), 8000 * 2 + 44);

  // A second object for the same song: no new opening, no new measurement.
  TSlideShowSound* sound = Item->SoundObject;
  Owned<TBackgroundMusicSlideShowObject> again(New<TBackgroundMusicSlideShowObject>());
  again->SetPlayListItem(Item);
  // With the file gone, the second object can succeed only by using the sound already held by the
  // item.
  std::remove(Song.c_str());
  EXPECT_TRUE(again->Initialize(nullptr, Player.get(), 0));
  EXPECT_EQ(Item->SoundObject, sound);
  EXPECT_EQ(list->Count(), 1);
  // Neither object frees the song's sound.
  again->DeInit();
  // Destroys the first object, the one that opened the song. The sound stays because it belongs to
  // the item.
  m.Reset();
  EXPECT_EQ(Item->SoundObject, sound);
}

TEST_F(BackgroundMusicTest, MissingFileFails) {
  Item->SetFilename(Dir + "/missing.wav");
  Owned<TBackgroundMusicSlideShowObject> m(New<TBackgroundMusicSlideShowObject>());
  m->SetPlayListItem(Item);
  // A file that cannot be opened is reported as false, and the object does not count as
  // initialized afterwards.
  EXPECT_FALSE(m->Initialize(nullptr, Player.get(), 0));
  EXPECT_FALSE(m->Initialized());
  EXPECT_EQ(m->MaxInitializationLevel(), 0);
}

// The document's music settings belong to it: their songs' names resolve beside the show (what
// the collector gathers and a Save As rewrites), and the fade-out the player appends after the
// last object counts in the show's length.
TEST_F(BackgroundMusicTest, TheDocumentOwnsItsMusicSettings) {
  TSlideShow show;
  auto* music = dynamic_cast<TMusicProperties*>(show.BackgroundMusic());
  ASSERT_NE(music, nullptr);
  // Must come before the names are read: the relative "song.wav" is resolved against the show's
  // folder.
  show.SetFilename(Dir + "/show.kfd");
  auto* song = New<TMusicPlayListItem>();
  song->SetFilename("song.wav");
  music->PlayList()->Add(song);
  Ref<IStringList> names = music->GetAllFilenames();
  ASSERT_EQ(names->GetCount(), 1);
  EXPECT_EQ(names->Get(0), Song);
  Ref<IStringList> resources = show.GetResources();
  EXPECT_GE(resources->IndexOf(Song), 0);
  show.RelocateResource(Song, Dir + "/moved.wav");
  // The song is found by its resolved name, although "song.wav" was stored, and then takes the new
  // name as given.
  EXPECT_EQ(song->Filename(), Dir + "/moved.wav");

  auto* placeholder = New<TDummySlideShowObject>();
  placeholder->SetDuration(1000);
  show.Objects()->Add(placeholder);
  music->AutoFadeOutFadeOutDuration = 1500;
  const struct {
    bool Enabled, FadeOut, Songs;
    // The fade-out counts only if music is enabled, fading is on and there are songs: 1000 + 1500
    // = 2500. Each other row turns off one condition and leaves the placeholder's 1000.
    int32_t Length;
  } cases[] = {
      {true, true, true, 2500},
      {false, true, true, 1000},
      {true, false, true, 1000},
      {true, true, false, 1000},
  };
  for (const auto& c : cases) {
    music->Enabled = c.Enabled;
    music->AutoFadeOutOnSlideShowEnd = c.FadeOut;
    // Clearing cannot be undone by a later row, so the row without songs has to stay last.
    if (!c.Songs) music->PlayList()->Clear();
    EXPECT_EQ(show.GetDocumentLength(), c.Length) << c.Enabled << c.FadeOut << c.Songs;
  }
}

}  // namespace
}  // namespace qb
