// The sound object: defaults and record, duration rules, opening into the volume tree, the play
// phases with the music fades under a manual clock, and the fade-sound action.
#include <cstring>
#include <thread>

#include "DocumentTestUtil.h"
#include "SoundTestUtil.h"
#include "common/FailingAllocations.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "bitmap/Bitmap32.h"
#include "document/SoundSlideShowObject.h"
#include "media/formats/FileFilters.h"
#include "media/formats/ThumbnailProperties.h"
#include "media/sound/SoundWaveViewer.h"
#include "platform/sound/SoundLayer.h"
#include "streams/chunked/Streams.h"
#include "streams/plugins/MainApplication.h"

namespace qb::test_sound_object {
namespace {

using namespace qb::test;

std::vector<uint8_t> Tail(const std::vector<uint8_t>& b, std::size_t n) {
  return n <= b.size() ? std::vector<uint8_t>(b.end() - static_cast<std::ptrdiff_t>(n), b.end()) : b;
}

class SoundObjectTest : public ::testing::Test {
 protected:
  SoundObjectTest() {
    Player = Ref<TSoundTestPlayer>(New<TSoundTestPlayer>());
    Player->Sound = MakeNullSoundSystem();
    // Objects outside a player open their sounds on the program's sound system.
    GetInterfaceFactory()->RegisterSingleton(ISoundSystem::IID, Player->Sound.get(), HInstance());
    Dir = SoundTempDir();
    TenSeconds = Dir + "/ten.wav";
    WriteFileBytes(TenSeconds, WavBytes(std::vector<int16_t>(80000, 300), 1, 8000));
  }
  ~SoundObjectTest() override {
    std::lock_guard g(Player->EventsLock);
    Player->Events.clear();
  }
  TSoundSlideShowObject* Sound(const std::string& File) {
    auto* s = New<TSoundSlideShowObject>();
    s->SetSoundFilename(File);
    return s;
  }
  TMusicProperties* Music(TSlideShow& Show) { return dynamic_cast<TMusicProperties*>(Show.BackgroundMusic()); }
  Ref<ISoundListLock> Lock() { return Player->Sound->LockSoundList(); }

  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &PluginsUnit, &DocumentUnit, &FMODBindingUnit,
                  &MusicPlayListUnit, &SlideShowObjectEventsUnit, &SoundSlideShowObjectUnit};
  Ref<TSoundTestPlayer> Player;
  std::string Dir, TenSeconds;
};

TEST_F(SoundObjectTest, NewObjectAndRecord) {
  Owned<TSoundSlideShowObject> s(New<TSoundSlideShowObject>());
  EXPECT_EQ(s->GetVolume(), 255);
  EXPECT_EQ(s->GetSoundEnd(), seBreak);
  EXPECT_EQ(s->GetSoundFadeoutDuration(), 1000);
  EXPECT_TRUE(s->GetUseSoundLength());
  EXPECT_TRUE(s->GetFadeOutBackgroundMusic());
  EXPECT_EQ(s->SupportedSoundSettings(), 31);
  EXPECT_FALSE(s->CanSetDuration());
  TMemoryStream mem;
  ASSERT_TRUE(s->SaveToStream(mem));
  EXPECT_EQ(Tail(Bytes(mem), 34),
            (std::vector<uint8_t>{0x22, 0, 0, 0, 3, 0, 0, 0, 0xEF, 0xBB, 0xBF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 1,
                                  0xFF, 0, 0, 0, 1, 0xE8, 3, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0}));
  EXPECT_TRUE(Plugins()->FindClass("TSoundSlideShowObject") != nullptr);
  EXPECT_TRUE(Plugins()->FindClass("TFadeSoundAction") != nullptr);
  const std::vector<std::string> formats = TSoundSlideShowObject::SupportedFileFormats();
  EXPECT_NE(std::find(formats.begin(), formats.end(), "WAV"), formats.end());
  EXPECT_EQ(std::find(formats.begin(), formats.end(), "WMV"), formats.end());
  EXPECT_TRUE(s->GetFileFilter(1u << fftPicture, true, true).empty());
  EXPECT_NE(s->GetFileFilter(1u << fftSound, true, true).find("*.wav"), std::string::npos);
}

// The patterns ("*.wav") of a filter's entry whose description starts with Caption.
std::vector<std::string> EntryPatterns(const std::string& Filter, const std::string& Caption) {
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  for (std::string::size_type at; (at = Filter.find('|', start)) != std::string::npos; start = at + 1)
    fields.push_back(Filter.substr(start, at - start));
  fields.push_back(Filter.substr(start));
  std::vector<std::string> patterns;
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
    if (fields[i].rfind(Caption, 0) != 0) continue;
    std::string::size_type from = 0;
    for (std::string::size_type at; (at = fields[i + 1].find(';', from)) != std::string::npos; from = at + 1)
      patterns.push_back(fields[i + 1].substr(from, at - from));
    patterns.push_back(fields[i + 1].substr(from));
    break;
  }
  return patterns;
}

// Every kind of file the sound layer plays is offered where sounds are chosen: in the
// all-supported entries of the sound object's dialog, the music dialogs and the all-media
// dialog, among the sound object's formats, and classified as a sound.
TEST_F(SoundObjectTest, EveryKindTheDecodersPlayIsOffered) {
  Owned<TSoundSlideShowObject> s(New<TSoundSlideShowObject>());
  const std::string objectFilter = s->GetFileFilter(1u << fftSound, true, true);
  const struct {
    const char* What;
    std::vector<std::string> Patterns;
  } offers[] = {
      {"the sound object's \"Alle Sounds und Musik\"", EntryPatterns(objectFilter, "Alle Sounds und Musik")},
      {"the music dialogs' \"Alle unterstützten Formate\"",
       EntryPatterns(SoundFileDialogFilter("Alle unterstützten Formate", "Alle Dateien"),
                     "Alle unterstützten Formate")},
      {"the all-media \"Alle Sounds und Musik\"", EntryPatterns(AllMediaFileFilter(), "Alle Sounds und Musik")},
  };
  const std::vector<std::string> formats = TSoundSlideShowObject::SupportedFileFormats();
  for (const snd::TPlayedFileKind& kind : snd::PlayedFileKinds) {
    const std::string pattern = std::string("*.") + kind.Extension;
    std::string upper = kind.Extension;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& offer : offers)
      EXPECT_NE(std::find(offer.Patterns.begin(), offer.Patterns.end(), pattern), offer.Patterns.end())
          << pattern << " is missing in " << offer.What;
    EXPECT_NE(std::find(formats.begin(), formats.end(), upper), formats.end()) << upper;
    EXPECT_EQ(ClassifyMediaExtension(upper), fftSound) << upper;
  }
}

TEST_F(SoundObjectTest, RecordRoundTripWithEnvelope) {
  Owned<TSoundSlideShowObject> s(New<TSoundSlideShowObject>());
  s->SetSoundFileNameEx("x.wav", true);
  s->SetVolume(100);
  s->SetSoundEnd(seFadeOut);
  s->SetStartPos(1234);
  s->CreateVolumes();
  s->Volumes()->Add(New<TTimeInteger>());
  TMemoryStream mem;
  ASSERT_TRUE(s->SaveToStream(mem));
  mem.SetPosition(0);
  Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&mem, ssSimpleStream));
  kvf->SetFormat(KFD_FORMAT);
  kvf->SetFileFormatVersion(KFD_VERSION);
  Owned<TSoundSlideShowObject> q(New<TSoundSlideShowObject>());
  ASSERT_TRUE(q->LoadFromKVFStream(*kvf));
  EXPECT_EQ(q->GetRawFilename(), "x.wav");
  EXPECT_EQ(q->GetVolume(), 100);
  EXPECT_EQ(q->GetSoundEnd(), seFadeOut);
  EXPECT_EQ(q->GetStartPos(), 1234);
  ASSERT_NE(q->Volumes(), nullptr);
  EXPECT_EQ(q->Volumes()->Count(), 1);
  Owned<TSoundSlideShowObject> copy(static_cast<TSoundSlideShowObject*>(q->Clone()));
  ASSERT_NE(copy->Volumes(), nullptr);
  EXPECT_NE(copy->Volumes(), q->Volumes());
}

// Form V5: the fade-out exists above 0x301, start and envelope above 0x303.
TEST_F(SoundObjectTest, OlderRecords) {
  for (int32_t version : {0x301, 0x303, 0x304}) {
    TMemoryStream mem;
    {
      Owned<TKVFStreamWinTypes> w(New<TKVFStreamWinTypes>(&mem, ssSimpleStream));
      w->WriteBool(true);  // base part
      w->WriteInteger(-1);
      w->WriteInteger(-1);
      w->WriteInteger(0);
      w->WriteString("");
      w->WriteInteger(0);  // playable part
      w->WriteString("alt.wav");
      w->WriteInteger(5000);
      w->WriteByte(0);
      w->WriteByte(0);
      w->WriteInteger(128);
      w->WriteByte(2);
      if (version > 0x301) w->WriteInteger(700);
      if (version > 0x303) {
        w->WriteInteger(250);
        w->BeginSubChunk(0);
        w->EndSubChunk();
      }
      w->WriteInteger(0x5A5A5A5A);
      w->Close();
    }
    mem.SetPosition(0);
    Owned<TKVFStreamWinTypes> r(New<TKVFStreamWinTypes>(&mem, ssSimpleStream));
    r->SetFileFormatVersion(version);
    Owned<TSoundSlideShowObject> s(New<TSoundSlideShowObject>());
    ASSERT_TRUE(s->LoadFromKVFStreamV5(*r)) << version;
    EXPECT_EQ(s->GetRawFilename(), "alt.wav");
    EXPECT_EQ(s->SoundDuration(), 5000);
    EXPECT_EQ(s->GetVolume(), 128);
    EXPECT_EQ(s->GetSoundEnd(), seContinuePlaying);
    EXPECT_EQ(s->GetSoundFadeoutDuration(), version > 0x301 ? 700 : 1000) << version;
    EXPECT_EQ(s->GetStartPos(), version > 0x303 ? 250 : 0) << version;
    EXPECT_EQ(r->ReadInteger(), 0x5A5A5A5A) << version;
  }
}

TEST_F(SoundObjectTest, DurationRules) {
  Owned<TSoundSlideShowObject> loose(Sound(TenSeconds));
  EXPECT_EQ(loose->SoundDuration(), 10000);
  loose->SetStartPos(3000);
  EXPECT_EQ(loose->GetDuration(), 7000);  // outside a document no music fade is added

  DocumentClasses classes;
  Owned<TSlideShow> show(New<TSlideShow>());
  Music(*show)->BackgroundMusicFadeDuration = 1500;
  TSoundSlideShowObject* s = Sound(TenSeconds);
  show->Objects()->Add(s);
  s->SetStartPos(3000);
  EXPECT_EQ(s->GetDuration(), 10000);
  s->SetFadeOutBackgroundMusic(false);
  EXPECT_EQ(s->GetDuration(), 7000);
  s->SetFadeOutBackgroundMusic(true);
  s->SetDuration(8000);
  EXPECT_EQ(s->ObjectDuration(), 5000);
  // Outside a document (and without an editor) SetDuration stores the value as given.
  loose->SetDuration(8000);
  EXPECT_EQ(loose->ObjectDuration(), 8000);
  // Not following the sound length: the own duration, limited by what is left of the sound.
  s->SetUseSoundLength(false);
  s->SetDuration(-1);
  EXPECT_EQ(s->GetDuration(), std::min(show->GetStandardDuration(), 7000) + 3000);
}

TEST_F(SoundObjectTest, OpeningLengthensAndDeInitRestores) {
  struct Case {
    TSoundEnd end;
    bool inDocument;
    int32_t stored;
    int32_t reported;
  };
  for (Case c : {Case{seFadeOut, false, 5000, 5000}, Case{seFadeOut, true, 5000, 5600},
                 Case{seContinuePlaying, false, 10000, 10000}, Case{seBreak, false, 4000, 4000}}) {
    DocumentClasses classes;
    Owned<TSlideShow> show(New<TSlideShow>());
    TSoundSlideShowObject* s = Sound(TenSeconds);
    Owned<TSoundSlideShowObject> keep;
    if (c.inDocument) show->Objects()->Add(s);
    else keep = Owned<TSoundSlideShowObject>(s);
    s->SetUseSoundLength(false);
    s->SetSoundEnd(c.end);
    s->SetDuration(c.inDocument ? 4600 : 4000);  // own 4000 (the music fades of 2 x 300 come off)
    ASSERT_EQ(s->ObjectDuration(), 4000);
    ASSERT_TRUE(s->Initialize(nullptr, Player.get(), 0));
    EXPECT_EQ(s->ObjectDuration(), c.stored) << c.end;
    EXPECT_EQ(s->GetDuration(), c.reported) << c.end;
    // Opening again does not lengthen twice.
    ASSERT_TRUE(s->OpenSound());
    EXPECT_EQ(s->ObjectDuration(), c.stored) << c.end;
    // Measuring the file again (which opens it) leaves the stored duration of the run alone.
    s->DeInit();
    s->SetSoundFileNameEx(TenSeconds, true);
    EXPECT_EQ(s->ObjectDuration(), 4000) << c.end;
    ASSERT_TRUE(s->Initialize(nullptr, Player.get(), 0));
    s->DeInit();
    EXPECT_EQ(s->ObjectDuration(), 4000) << c.end;
    EXPECT_EQ(s->GetSound(), nullptr);
  }
}

TEST_F(SoundObjectTest, FileNames) {
  Owned<TSoundSlideShowObject> s(Sound(TenSeconds));
  EXPECT_EQ(s->ObjectCaption(), "ten.wav");
  EXPECT_EQ(s->ObjectDescription(), "Sound: " + TenSeconds);
  EXPECT_EQ(s->GetTotalLength(), 10.0);
  // The same name again changes nothing; forced, the length is measured again.
  s->SetSoundDuration(1234);
  s->SetSoundFilename(TenSeconds);
  EXPECT_EQ(s->SoundDuration(), 1234);
  s->SetSoundFileNameEx(TenSeconds, true);
  EXPECT_EQ(s->SoundDuration(), 10000);
  EXPECT_EQ(s->GetSound(), nullptr);  // measuring closes the sound again
  EXPECT_NE(s->GetMetaData(TenSeconds), nullptr);
  EXPECT_EQ(s->GetMetaData(Dir + "/other.wav"), nullptr);
  s->ChangeFilename(TenSeconds, "neu.wav");
  EXPECT_EQ(s->GetRawFilename(), "neu.wav");
  int32_t modifiers = 0, needed = 0;
  ASSERT_EQ(s->QueryInformation(soiModifiers, &modifiers, 4, &needed), soirOK);
  EXPECT_TRUE(modifiers & 0x20);
  uint8_t kind = 0;
  ASSERT_EQ(s->QueryInformation(soiObjectType, &kind, 1, &needed), soirOK);
  EXPECT_EQ(kind, 4);
  TSlideShowSound* copy = s->GetSoundCopy();  // "neu.wav" does not exist
  EXPECT_EQ(copy, nullptr);
}

TEST_F(SoundObjectTest, OpensIntoItsOwnNodeAboveTheMusic) {
  DocumentClasses classes;
  Owned<TSlideShow> show(New<TSlideShow>());
  TSoundSlideShowObject* s = Sound(TenSeconds);
  show->Objects()->Add(s);
  ASSERT_TRUE(s->Initialize(nullptr, Player.get(), 0));
  ASSERT_NE(s->GetSound(), nullptr);
  TSoundList* own = s->OwnSoundList();
  ASSERT_NE(own, nullptr);
  {
    Ref<ISoundListLock> lock = Lock();
    EXPECT_EQ(lock->Music()->GetTreeItem()->ParentItem(), own->GetTreeItem());
    EXPECT_EQ(s->GetSound()->GetOwner(), lock->Sound());
  }
  // With the sounds under the music fade, the node sits above every list and holds the sound.
  s->DeInit();
  Music(*show)->BackgroundMusicFadeoutSounds = true;
  ASSERT_TRUE(s->Initialize(nullptr, Player.get(), 0));
  {
    Ref<ISoundListLock> lock = Lock();
    EXPECT_EQ(lock->Music()->GetTreeItem()->ParentItem(), s->OwnSoundList()->GetTreeItem());
    EXPECT_EQ(lock->Sound()->GetTreeItem()->ParentItem(), s->OwnSoundList()->GetTreeItem());
    EXPECT_EQ(s->GetSound()->GetOwner(), s->OwnSoundList());
  }
  s->DeInit();
  Ref<ISoundListLock> lock = Lock();
  EXPECT_EQ(lock->Music()->GetTreeItem()->ParentItem(), nullptr);
  EXPECT_EQ(lock->Sound()->GetTreeItem()->ParentItem(), nullptr);
  EXPECT_NE(Player->Benchmark.FindBenchmark("OpenSound"), nullptr);
}

// An allocation that fails anywhere while the sound opens leaves an object that closes: the
// volume tree is as it was, and nothing is freed twice or lost (the sanitizers watch that).
// Every allocation of the opening fails once.
TEST_F(SoundObjectTest, OpeningUnderFailingAllocationsLeavesTheVolumeTreeWhole) {
  DocumentClasses classes;
  Owned<TSlideShow> show(New<TSlideShow>());
  TSoundSlideShowObject* s = Sound(TenSeconds);
  show->Objects()->Add(s);
  // The object's node goes above the music list, or above the whole top level when the sounds
  // fade with the music.
  for (bool fadeoutSounds : {false, true}) {
    SCOPED_TRACE(fadeoutSounds ? "above the top level" : "above the music");
    Music(*show)->BackgroundMusicFadeoutSounds = fadeoutSounds;
    int64_t failAt = 0, failures = 1;
    for (; failures > 0 && failAt < 100000; ++failAt) {
      SCOPED_TRACE(failAt);
      bool opened;
      {
        TFailingAllocations fail(SIZE_MAX, failAt);
        opened = s->OpenSound();
        failures = fail.Failures();
      }
      if (failures == 0) {
        EXPECT_TRUE(opened);
        ASSERT_NE(s->OwnSoundList(), nullptr);
        EXPECT_NE(s->OwnSoundList()->GetTreeItem(), nullptr);
      }
      s->CloseSound();
      EXPECT_EQ(s->OwnSoundList(), nullptr);
      Ref<ISoundListLock> lock = Lock();
      for (TSoundList* list : {lock->Music(), lock->Sound()}) {
        ASSERT_NE(list->GetTreeItem(), nullptr);
        EXPECT_EQ(list->GetTreeItem()->ParentItem(), nullptr);
        EXPECT_EQ(list->GetTreeItem()->Tree(), lock->SoundList());
      }
      EXPECT_EQ(lock->Sound()->Count(), 0);
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(failAt, 5);
  }
}

TEST_F(SoundObjectTest, PlayTurnsTheMusicDownAndUp) {
  DocumentClasses classes;
  Owned<TSlideShow> show(New<TSlideShow>());
  Music(*show)->BackgroundMusicFadeDuration = 1000;
  Music(*show)->BackgroundMusicFadeVolume = 0x328;  // low byte 40
  TSoundSlideShowObject* s = Sound(TenSeconds);
  show->Objects()->Add(s);
  s->SetStartPos(2000);
  s->SetStartTime(5000);
  ASSERT_EQ(s->GetDuration(), 10000);  // 8000 of sound, music fades of 2 x 1000
  Lock()->Music()->SetMasterVolume(200);
  ASSERT_TRUE(s->Initialize(nullptr, Player.get(), 0));
  TSoundList* node = s->OwnSoundList();

  Player->Time = 5000;
  EXPECT_EQ(s->Play(Player.get(), false), 1000);  // the music fade down
  EXPECT_EQ(s->OldBackgroundMusicVolume(), 200);
  Player->RunHighPriority();
  Player->Time = 5500;
  Player->RunHighPriority();
  EXPECT_EQ(node->GetChildVolume(), 148);
  Player->Time = 6000;
  Player->RunHighPriority();
  EXPECT_EQ(node->GetChildVolume(), 40);
  EXPECT_FALSE(s->GetSound()->Playing());

  Player->Time = 6000;
  EXPECT_EQ(s->Play(Player.get(), false), 8000);  // the sound starts: at t - F + start position
  EXPECT_TRUE(s->GetSound()->Playing());
  EXPECT_EQ(s->GetSound()->GetTime(), 2000);
  EXPECT_EQ(s->BackgroundMusicFader(), nullptr);
  Player->Time = 9000;
  EXPECT_EQ(s->Play(Player.get(), false), 5000);

  Player->Time = 14000;
  EXPECT_EQ(s->Play(Player.get(), false), 1000);  // the music fade up
  EXPECT_EQ(s->OldBackgroundMusicVolume(), -2);
  Player->RunHighPriority();
  Player->Time = 15000;
  Player->RunHighPriority();
  EXPECT_EQ(node->GetChildVolume(), 255);
  EXPECT_EQ(Player->EventCount(), 0u);
  EXPECT_EQ(s->Play(Player.get(), false), -1);
  EXPECT_EQ(s->Status(), psEnded);
  EXPECT_EQ(Lock()->Music()->GetMasterVolume(false), 200);
  s->DeInit();
  EXPECT_EQ(Lock()->Music()->GetTreeItem()->ParentItem(), nullptr);
}

TEST_F(SoundObjectTest, StartedInsideTheSoundTheMusicIsDownAtOnce) {
  // A show resumed (or started) after the music's fade-down time: the music is down before the
  // sound starts, as in a show played to that point, and comes up again at the end.
  DocumentClasses classes;
  Owned<TSlideShow> show(New<TSlideShow>());
  Music(*show)->BackgroundMusicFadeDuration = 1000;
  Music(*show)->BackgroundMusicFadeVolume = 40;
  TSoundSlideShowObject* s = Sound(TenSeconds);
  show->Objects()->Add(s);
  s->SetStartPos(2000);
  s->SetStartTime(5000);
  Lock()->Music()->SetMasterVolume(200);
  ASSERT_TRUE(s->Initialize(nullptr, Player.get(), 0));
  TSoundList* node = s->OwnSoundList();

  Player->Time = 9000;
  EXPECT_EQ(s->Play(Player.get(), false), 0);
  EXPECT_EQ(s->OldBackgroundMusicVolume(), 200);
  EXPECT_EQ(node->GetChildVolume(), 40);
  EXPECT_FALSE(s->GetSound()->Playing());
  Player->RunHighPriority();
  EXPECT_EQ(node->GetChildVolume(), 40);
  EXPECT_EQ(s->Play(Player.get(), false), 8000);
  EXPECT_TRUE(s->GetSound()->Playing());
  EXPECT_EQ(s->GetSound()->GetTime(), 5000);  // t - F + start position

  Player->Time = 14000;
  EXPECT_EQ(s->Play(Player.get(), false), 1000);
  Player->RunHighPriority();
  Player->Time = 15000;
  Player->RunHighPriority();
  EXPECT_EQ(node->GetChildVolume(), 255);
  s->DeInit();
}

TEST_F(SoundObjectTest, PlayWithoutMusicFadeAndFadeOut) {
  TSoundSlideShowObject* raw = Sound(TenSeconds);
  Owned<TSoundSlideShowObject> s(raw);
  s->SetFadeOutBackgroundMusic(false);
  s->SetUseSoundLength(false);
  s->SetSoundEnd(seFadeOut);
  s->SetDuration(4000);
  s->SetSoundFadeoutDuration(1000);
  s->SetStartTime(0);
  ASSERT_TRUE(s->Initialize(nullptr, Player.get(), 0));
  ASSERT_EQ(s->GetDuration(), 5000);
  Player->Time = 0;
  EXPECT_EQ(s->Play(Player.get(), false), 3000);  // E = 4000, less the fade-out (as the rule says)
  EXPECT_TRUE(s->GetSound()->Playing());
  Player->Time = 4000;
  EXPECT_EQ(s->Play(Player.get(), false), 1000);  // the sound fades out
  ASSERT_NE(s->SoundFader(), nullptr);
  EXPECT_EQ(s->SoundFader()->FadeMode(), sfmCurrentSound);
  Player->RunHighPriority();
  Player->Time = 4500;
  Player->RunHighPriority();
  EXPECT_EQ(s->GetSound()->GetOwnVolume(), 128);
  s->DeInit();
  EXPECT_EQ(s->SoundFader(), nullptr);
  EXPECT_EQ(s->ObjectDuration(), 4000);
}

TEST_F(SoundObjectTest, UnopenableFileOnlyRuns) {
  Owned<TSoundSlideShowObject> s(Sound(Dir + "/missing.wav"));
  EXPECT_EQ(s->SoundDuration(), -1);
  EXPECT_FALSE(s->Initialize(nullptr, Player.get(), 0));
  EXPECT_EQ(s->GetSound(), nullptr);
  Player->Time = 100;
  EXPECT_EQ(s->Play(Player.get(), false), -1);
  EXPECT_EQ(s->Status(), psRunning);
  EXPECT_EQ(Player->EventCount(), 0u);
  s->DeInit();
  EXPECT_EQ(Lock()->Music()->GetTreeItem()->ParentItem(), nullptr);
}

TEST_F(SoundObjectTest, FadeActionDispatches) {
  Owned<TFadeSoundAction> action(New<TFadeSoundAction>());
  auto* p = dynamic_cast<TFadeSoundProperties*>(action->Properties());
  ASSERT_NE(p, nullptr);
  p->TargetVolume = 10;
  p->Duration = 300;
  for (TSoundFadeMode mode : {sfmSound, sfmMusic, sfmBoth, sfmSoundListChild}) {
    p->FadeMode = mode;
    action->Execute(Player.get(), nullptr, nullptr);
  }
  ASSERT_EQ(Player->Fades.size(), 3u);
  EXPECT_EQ(Player->Fades[0], (std::array<int32_t, 3>{0, 10, 300}));
  EXPECT_EQ(Player->Fades[1], (std::array<int32_t, 3>{1, 10, 300}));
  EXPECT_EQ(Player->Fades[2], (std::array<int32_t, 3>{2, 10, 300}));
  Owned<TSoundSlideShowObject> s(Sound(TenSeconds));
  p->FadeMode = sfmCurrentSound;
  action->Execute(Player.get(), s.get(), nullptr);
  ASSERT_NE(s->SoundFader(), nullptr);
  EXPECT_EQ(s->SoundFader()->TargetVolume(), 10);
  EXPECT_EQ(s->SoundFader()->Duration(), 300);
  s->FreeSoundFader();
  EXPECT_EQ(Player->EventCount(), 0u);
  EXPECT_EQ(action->SupportedEvents().back(), &TSlideShowObjectEvent::StaticClass());
}

}  // namespace
}  // namespace qb::test_sound_object

namespace qb::test_sound_object {
namespace {

TEST_F(SoundObjectTest, SoundSettingsProperty) {
  GetInterfaceFactory()->RegisterOnDemand(IGUIDList::IID, New<TIGUIDListCreator>(), HInstance());
  Owned<TSoundSlideShowObject> a(New<TSoundSlideShowObject>());
  Owned<TSoundSlideShowObject> b(New<TSoundSlideShowObject>());
  a->SetStartPos(1500);
  a->SetSoundFadeoutDuration(700);
  a->SetSoundEnd(seContinuePlaying);
  a->SetUseSoundLength(false);
  a->SetFadeOutBackgroundMusic(false);
  a->SetVolume(99);
  Ref<IProperty> pa = a->SoundSettingsProperty();
  Ref<IProperty> pb = b->SoundSettingsProperty();
  EXPECT_EQ(Query<IItemGUID>(pa)->GetGUID(), "{4CF32168-C63B-4BE1-92D2-ED0BB3389602}"_guid);
  Ref<IPropertyEquals> eq = Query<IPropertyEquals>(pa);
  ASSERT_TRUE(eq);
  EXPECT_FALSE(eq->Equals(static_cast<ISlideShowObject*>(b.get())));
  ASSERT_TRUE(CopyStreamable(Query<IKVFStreamable>(pa).get(), Query<IKVFStreamable>(pb).get()));
  EXPECT_TRUE(eq->Equals(static_cast<ISlideShowObject*>(b.get())));
  EXPECT_EQ(b->GetSoundEnd(), seContinuePlaying);
  EXPECT_EQ(b->GetVolume(), 99);
  EXPECT_FALSE(b->GetUseSoundLength());
  b->SetVolume(98);
  EXPECT_FALSE(eq->Equals(static_cast<ISlideShowObject*>(b.get())));
  const Guid sheet = "{11111111-2222-3333-4444-555555555555}"_guid;
  Ref<IProperty> withSheet(New<TSlideShowObjectSoundSettingsProperty>(a->AsIInterface(), a->AsIInterface(), sheet));
  EXPECT_GE(withSheet->GetPropertySheets()->IndexOf(sheet), 0);
  EXPECT_LT(pa->GetPropertySheets()->IndexOf(sheet), 0);
}

}  // namespace
}  // namespace qb::test_sound_object

namespace qb::test_sound_object {
namespace {

TEST_F(SoundObjectTest, WaveformThumbnail) {
  std::vector<int16_t> samples(16000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i / 40) % 2 ? 20000 : -20000);
  const std::string file = Dir + "/wave.wav";
  WriteFileBytes(file, WavBytes(samples, 1, 8000));
  Owned<TSoundSlideShowObject> s(Sound(file));
  EXPECT_FALSE(s->HasThumbnail());
  EXPECT_EQ(s->Thumbnail32(80, 30), nullptr);
  ASSERT_TRUE(s->CreateThumbnail(""));
  EXPECT_TRUE(s->HasThumbnail());
  EXPECT_TRUE(s->IsThumbnailUpToDate(""));
  Owned<TBitmap32> pic(s->Thumbnail32(80, 30));
  ASSERT_NE(pic.get(), nullptr);
  EXPECT_EQ(pic->GetWidth(), 80);
  int highlighted = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 80; ++x) highlighted += pic->GetPixel(x, y) != clSystemWindow;
  EXPECT_GT(highlighted, 80);
  // The same picture handed out as an interface (the form the catalog's thumbnails read).
  {
    UnitScope bitmaps{&BitmapUnit};
    Ref<IBitmap32> shared = s->Thumbnail32Int(80, 30);
    ASSERT_TRUE(shared);
    TBitmap32* b = AsTBitmap32(shared.get());
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->GetWidth(), 80);
    ASSERT_EQ(b->GetHeight(), 30);
    EXPECT_EQ(std::memcmp(b->Bits(), pic->Bits(), 80u * 30u * 4u), 0);
    Owned<TSoundSlideShowObject> silent(New<TSoundSlideShowObject>());
    EXPECT_FALSE(silent->Thumbnail32Int(80, 30));
  }

  // The thumbnail travels in its own sub-chunk (read from version 0x500 on).
  TMemoryStream mem;
  {
    Owned<TKVFStreamWinTypes> w(New<TKVFStreamWinTypes>(&mem, ssSimpleStream));
    ASSERT_TRUE(s->SaveThumbnailToStream(w.get()));
    w->Close();
  }
  for (int32_t version : {0x4FF, 0x500}) {
    mem.SetPosition(0);
    Owned<TKVFStreamWinTypes> r(New<TKVFStreamWinTypes>(&mem, ssSimpleStream));
    r->SetFileFormatVersion(version);
    Owned<TSoundSlideShowObject> q(New<TSoundSlideShowObject>());
    ASSERT_TRUE(q->LoadThumbnailFromToStream(r.get()));
    EXPECT_EQ(q->HasThumbnail(), version >= 0x500) << version;
  }

  // Width 0: the document's thumbnail size.
  {
    UnitScope thumbs{&ThumbnailPropertiesUnit};
    DocumentClasses classes;
    Owned<TSlideShow> show(New<TSlideShow>());
    TSoundSlideShowObject* d = Sound(file);
    show->Objects()->Add(d);
    ASSERT_TRUE(d->CreateThumbnail(show->GetFilename()));
    auto* settings = dynamic_cast<TThumbnailProperties*>(show->ThumbnailProperties());
    ASSERT_NE(settings, nullptr);
    Owned<TBitmap32> sized(d->Thumbnail32(0, 0));
    ASSERT_NE(sized.get(), nullptr);
    EXPECT_EQ(sized->GetWidth(), settings->GetThumbnailWidth());
    EXPECT_EQ(sized->GetHeight(), settings->GetThumbnailHeight());
  }

  WriteFileBytes(file, WavBytes(std::vector<int16_t>(8000, 5), 1, 8000));
  EXPECT_FALSE(s->IsThumbnailUpToDate(""));
  s->SetSoundFilename(Dir + "/missing.wav");
  EXPECT_FALSE(s->HasThumbnail());
  EXPECT_FALSE(s->CreateThumbnail(""));
  EXPECT_FALSE(s->HasThumbnail());
}

}  // namespace
}  // namespace qb::test_sound_object

namespace qb::test_sound_object {
namespace {

// The high-priority thread runs the fades while the main thread replaces faders, opens and
// closes the sound and plays the object.
TEST_F(SoundObjectTest, FadesAgainstObjectChanges) {
  Owned<TSoundSlideShowObject> s(Sound(TenSeconds));
  s->SetFadeOutBackgroundMusic(false);
  s->SetStartTime(0);
  ASSERT_TRUE(s->Initialize(nullptr, Player.get(), 0));
  std::atomic<bool> stop{false};
  std::thread hp([&] {
    while (!stop.load()) Player->RunHighPriority();
  });
  for (int i = 0; i < 60; ++i) {
    s->FadeTo(Player.get(), static_cast<uint8_t>(i * 4), 5);
    Player->Time += 2;
    s->Play(Player.get(), false);
    if (i % 10 == 9) {
      s->CloseSound();
      s->OpenSound();
    }
    s->SetVolume(200 + i % 50);
  }
  stop = true;
  hp.join();
  s->DeInit();
  EXPECT_EQ(Player->EventCount(), 0u);
}

}  // namespace
}  // namespace qb::test_sound_object

namespace qb::test_sound_object {
namespace {

// The running editor's document with its music settings.
class TFakeEditor : public Implements<TInterfacedObject, IMainApplication, ISlideShowDocument> {
 public:
  Ref<IInterface> GetDocument() override { return Ref<IInterface>(static_cast<ISlideShowDocument*>(this)); }
  Ref<IDocumentController> GetDocumentController() override { return nullptr; }
  Ref<IInterface> GetSlideShow() override { return Ref<IInterface>(static_cast<ITree*>(Show)); }
  // The rest of the document is not used by the fader.
  Ref<INotificationBroker> GetNotificationBroker() override { return nullptr; }
  void BeginUpdate(TChangeNotificationFlag) override {}
  void EndUpdate() override {}
  void SetSlideShow(IInterface*) override {}
  void DocumentNew() override {}
  uint8_t DocumentOpen(const std::string&, Ref<IInterface>&) override { return 0; }
  bool DocumentSave(const std::string&) override { return false; }
  TSlideShow* Show = nullptr;
};

// An object outside any document follows the music settings of the editor's document, for
// SetDuration as for GetDuration.
TEST_F(SoundObjectTest, OutsideADocumentTheEditorsDocumentCounts) {
  DocumentClasses classes;
  Owned<TSlideShow> show(New<TSlideShow>());
  Music(*show)->BackgroundMusicFadeDuration = 1500;
  GetInterfaceFactory()->RegisterSingleton(IMainApplicationAccess::IID,
                                           static_cast<IMainApplicationAccess*>(New<TMainApplicationAccess>()), HInstance());
  Ref<TFakeEditor> editor(New<TFakeEditor>());
  editor->Show = show.get();
  ASSERT_TRUE(BeginMainApplication(editor.get()));
  Owned<TSoundSlideShowObject> s(Sound(TenSeconds));
  s->SetStartPos(3000);
  EXPECT_EQ(s->GetDuration(), 10000);
  s->SetDuration(8000);
  EXPECT_EQ(s->ObjectDuration(), 5000);
  EXPECT_TRUE(EndMainApplication());
  EXPECT_EQ(s->GetDuration(), 7000);
}

}  // namespace
}  // namespace qb::test_sound_object
