// Volume fades of the high-priority thread, the music fades under a sound object and the
// settings record of the fade-sound action.
#include <array>
#include <thread>

#include "DocumentTestUtil.h"
#include "SoundTestUtil.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/SoundIntf.h"
#include "document/SoundSlideShowObjectFader.h"
#include "media/sound/MusicPlayList.h"
#include "streams/chunked/Streams.h"

namespace qb {
namespace {

using namespace qb::test;

// An object that answers ISound with a sound the test sets (nil: closed).
class TSoundHolder : public Implements<TTestObject, ISound> {
  QB_CLASS(TSoundHolder, TTestObject)
 public:
  TSlideShowSound* GetSound() override { return Sound; }
  TSlideShowSound* GetSoundCopy() override { return nullptr; }
  void FadeTo(IBaseSlideShowPlayer*, uint8_t, int32_t) override {}
  bool HasSound() override { return Sound != nullptr; }
  std::string GetSoundFilename() override { return {}; }
  void SetSoundFilename(const std::string&) override {}
  std::string GetSoundFileNameRaw() override { return {}; }
  TSlideShowSound* Sound = nullptr;
};

class SoundFadesTest : public ::testing::Test {
 protected:
  SoundFadesTest() {
    Player = Ref<TSoundTestPlayer>(New<TSoundTestPlayer>());
    Player->Sound = MakeNullSoundSystem();
  }
  ~SoundFadesTest() override {
    // The test's own fades leave the list before they are freed.
    for (auto& f : Owned_) Player->RemoveHighPriorityEvent(f.get());
  }
  // A fade that the test owns (not auto-free).
  THighPriorityFadeSoundEvent* Fade(TSoundFadeMode Mode, int32_t Start, int32_t Duration, uint8_t From, uint8_t To) {
    auto* f = New<THighPriorityFadeSoundEvent>(Player.get());
    f->SetFadeMode(Mode);
    f->SetStartTime(Start);
    f->SetDuration(Duration);
    f->SetStartVolume(From);
    f->SetTargetVolume(To);
    Owned_.emplace_back(f);
    return f;
  }
  bool At(THighPriorityFadeSoundEvent* F, int32_t Time) {
    Player->Time = Time;
    return F->Execute();
  }
  Ref<ISoundListLock> Lock() { return Player->Sound->LockSoundList(); }

  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit, &FMODBindingUnit, &MusicPlayListUnit};
  Ref<TSoundTestPlayer> Player;
  std::vector<Owned<THighPriorityFadeSoundEvent>> Owned_;
};

TEST_F(SoundFadesTest, LinearFadeOfAListNode) {
  TSoundList* music = Lock()->Music();
  auto* f = Fade(sfmSoundListChild, 1000, 1000, 200, 100);
  // A node of its own above the music list (the node owns the list it holds).
  TSoundList* node = New<TSoundList>();
  Lock()->SoundList()->InsertAsParent(node, music);
  f->SetSoundList(node);
  const struct {
    int32_t time;
    int32_t volume;
    bool finished;
  } steps[] = {{500, 200, false}, {1000, 200, false}, {1250, 175, false}, {1500, 150, false},
               {1999, 100, false}, {2000, 100, true}, {2600, 100, true}};
  for (const auto& s : steps) {
    EXPECT_EQ(At(f, s.time), s.finished) << s.time;
    EXPECT_EQ(node->GetChildVolume(), s.volume) << s.time;
  }
  Lock()->SoundList()->RemoveParent(node);
}

TEST_F(SoundFadesTest, ZeroDurationActsAsOneMillisecond) {
  TSoundList* node = New<TSoundList>();
  Lock()->SoundList()->InsertAsParent(node, nullptr);
  auto* f = Fade(sfmSoundListChild, 100, 0, 255, 40);
  f->SetSoundList(node);
  EXPECT_FALSE(At(f, 100));
  EXPECT_EQ(node->GetChildVolume(), 255);
  EXPECT_TRUE(At(f, 101));
  EXPECT_EQ(node->GetChildVolume(), 40);
  EXPECT_EQ(f->Duration(), 1);
  Lock()->SoundList()->RemoveParent(node);
}

TEST_F(SoundFadesTest, BothListsFadeFromTheirOwnVolumes) {
  Lock()->Sound()->SetMasterVolume(255);
  Lock()->Music()->SetMasterVolume(100);
  auto* f = Fade(sfmBoth, -1, 1000, 0, 0);
  Player->AddHighPriorityEvent(f);
  Player->Time = 3000;
  Player->RunHighPriority();  // captures start time and both start volumes
  EXPECT_EQ(f->StartTime(), 3000);
  Player->Time = 3500;
  Player->RunHighPriority();
  EXPECT_EQ(Lock()->Sound()->GetMasterVolume(false), 128);  // 127.5, ties to even
  EXPECT_EQ(Lock()->Music()->GetMasterVolume(false), 50);
  Player->Time = 4000;
  Player->RunHighPriority();
  EXPECT_EQ(Player->EventCount(), 0u);
  EXPECT_EQ(Lock()->Music()->GetMasterVolume(false), 0);
  EXPECT_EQ(Lock()->Sound()->GetMasterVolume(false), 0);
}

TEST_F(SoundFadesTest, SingleListModes) {
  for (TSoundFadeMode mode : {sfmSound, sfmMusic}) {
    Lock()->Sound()->SetMasterVolume(200);
    Lock()->Music()->SetMasterVolume(60);
    auto* f = Fade(mode, -1, 100, 0, 255);
    EXPECT_FALSE(At(f, 0));
    EXPECT_TRUE(At(f, 100));
    EXPECT_EQ(Lock()->Sound()->GetMasterVolume(false), mode == sfmSound ? 255 : 200);
    EXPECT_EQ(Lock()->Music()->GetMasterVolume(false), mode == sfmMusic ? 255 : 60);
  }
}

TEST_F(SoundFadesTest, ClosedSoundFinishesWithoutTouchingVolumes) {
  DocumentClasses classes;
  Owned<TSoundHolder> holder(New<TSoundHolder>());
  auto* f = Fade(sfmCurrentSound, -1, 1000, 0, 0);
  f->SetSlideShowObject(holder.get());
  Lock()->Sound()->SetMasterVolume(77);
  EXPECT_TRUE(At(f, 10));
  EXPECT_EQ(Lock()->Sound()->GetMasterVolume(false), 77);
  Owned<TTestObject> plain(New<TTestObject>());
  auto* g = Fade(sfmCurrentSound, -1, 1000, 0, 0);
  g->SetSlideShowObject(plain.get());
  EXPECT_TRUE(At(g, 10));
  // An open sound fades from its own volume.
  const std::string file = SoundTempDir() + "/fade.wav";
  WriteFileBytes(file, WavBytes(std::vector<int16_t>(44100 * 2, 1000), 2, 44100));
  Owned<TSlideShowSound> sound(New<TSlideShowSound>());
  ASSERT_TRUE(sound->InitSound(Player->Sound.get(), file, true, false, true, false));
  sound->SetVolume(200);
  EXPECT_EQ(sound->GetVolume(), 200);
  holder->Sound = sound.get();
  auto* h = Fade(sfmCurrentSound, -1, 1000, 0, 0);
  h->SetSlideShowObject(holder.get());
  EXPECT_FALSE(At(h, 0));
  EXPECT_FALSE(At(h, 250));
  EXPECT_EQ(sound->GetVolume(), 150);
  holder->Sound = nullptr;
}

TEST_F(SoundFadesTest, MusicFadeDownAndUp) {
  DocumentClasses classes;
  Owned<TSlideShow> show(New<TSlideShow>());
  auto* music = dynamic_cast<TMusicProperties*>(show->BackgroundMusic());
  ASSERT_NE(music, nullptr);
  music->BackgroundMusicFadeDuration = 1500;
  music->BackgroundMusicFadeVolume = 0x128;  // low byte 40
  auto* obj = New<TTestObject>();
  show->Objects()->Add(obj);
  TSoundList* node = New<TSoundList>();
  Lock()->SoundList()->InsertAsParent(node, Lock()->Music());
  Lock()->Music()->SetMasterVolume(222);

  THighPriorityFadeSoundEvent* fader = nullptr;
  int32_t duration = 0, old = -1;
  Player->Time = 10500;
  ASSERT_TRUE(StartBackgroundMusicFadeDown(Player.get(), obj, 10000, node, fader, false, duration, old));
  ASSERT_NE(fader, nullptr);
  EXPECT_EQ(duration, 1000);  // 1500 less the 500 ms already gone
  EXPECT_EQ(old, 222);
  EXPECT_EQ(fader->StartTime(), 10000);
  EXPECT_EQ(fader->TargetVolume(), 40);
  EXPECT_EQ(fader->FadeMode(), sfmSoundListChild);
  EXPECT_EQ(Player->EventCount(), 1u);
  // A second fade-down while one is stored changes nothing.
  THighPriorityFadeSoundEvent* stored = fader;
  EXPECT_FALSE(StartBackgroundMusicFadeDown(Player.get(), obj, 10000, node, fader, false, duration, old));
  EXPECT_EQ(fader, stored);
  Player->Time = 11000;
  Player->RunHighPriority();
  EXPECT_EQ(node->GetChildVolume(), 40);

  // Up: the stored fader is freed; the new fade starts at its first execution, ends with the object.
  Player->Time = 14000;
  ASSERT_TRUE(StartBackgroundMusicFadeUp(Player.get(), obj, 10000, 5000, node, fader, false, duration, old));
  EXPECT_NE(fader, nullptr);
  EXPECT_EQ(duration, 1000);
  EXPECT_EQ(old, -2);
  EXPECT_EQ(fader->StartTime(), -1);
  EXPECT_EQ(Player->EventCount(), 1u);
  Player->RunHighPriority();
  Player->Time = 14500;
  Player->RunHighPriority();
  EXPECT_EQ(node->GetChildVolume(), 148);  // halfway from 40 to 255 (147.5, ties to even)
  Player->Time = 15000;
  Player->RunHighPriority();
  EXPECT_EQ(node->GetChildVolume(), 255);
  FreeFader(fader);
  EXPECT_EQ(fader, nullptr);
  Lock()->SoundList()->RemoveParent(node);
}

TEST_F(SoundFadesTest, FadeDownNeedsMusicSettings) {
  DocumentClasses classes;
  Owned<TTestObject> loose(New<TTestObject>());
  THighPriorityFadeSoundEvent* fader = nullptr;
  int32_t duration = 0, old = -1;
  EXPECT_FALSE(StartBackgroundMusicFadeDown(Player.get(), loose.get(), 0, nullptr, fader, false, duration, old));
  EXPECT_EQ(fader, nullptr);
  EXPECT_EQ(old, -1);
}

// The fades run on a thread of their own while the main thread changes the lists.
TEST_F(SoundFadesTest, HighPriorityThreadAgainstListChanges) {
  TSoundList* node = New<TSoundList>();
  Lock()->SoundList()->InsertAsParent(node, nullptr);
  std::atomic<bool> stop{false};
  std::thread hp([&] {
    while (!stop.load()) Player->RunHighPriority();
  });
  for (int i = 0; i < 200; ++i) {
    auto* f = New<THighPriorityFadeSoundEvent>(Player.get());
    f->SetFadeMode(i % 2 ? sfmBoth : sfmSoundListChild);
    f->SetSoundList(node);
    f->SetDuration(5);
    f->SetAutoFree(true);
    Player->AddHighPriorityEvent(f);
    Player->Time += 1;
    Lock()->Music()->SetMasterVolume(i % 256);
  }
  while (Player->EventCount() > 0) Player->Time += 10;
  stop = true;
  hp.join();
  Lock()->SoundList()->RemoveParent(node);
}

// ---- the action's settings ----

std::vector<uint8_t> SaveFadeProperties(TFadeSoundProperties& P) {
  TMemoryStream mem;
  {
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&mem, ssSimpleStream));
    EXPECT_TRUE(P.SaveToKVFStream(*kvf));
  }
  return Bytes(mem);
}

bool LoadFadeProperties(TFadeSoundProperties& P, const std::vector<uint8_t>& Bytes, int32_t Version) {
  TMemoryStream mem;
  if (!Bytes.empty()) mem.WriteBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  mem.SetPosition(0);
  Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&mem, ssSimpleStream));
  kvf->SetFileFormatVersion(Version);
  return P.LoadFromKVFStream(*kvf);
}

TEST(FadeSoundProperties, RecordAndOlderLayout) {
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit};
  Owned<TFadeSoundProperties> p(New<TFadeSoundProperties>());
  EXPECT_EQ(SaveFadeProperties(*p), (std::vector<uint8_t>{0xFF, 0, 0, 0, 0xD0, 0x07, 0, 0, 0x03}));
  Owned<TProperties> base(New<TProperties>());
  EXPECT_EQ(p->PropertyEditorClassName(), base->PropertyEditorClassName() + "\r\nTSoundFadeEventPropertyEditorFrame");

  const std::vector<uint8_t> current{0x40, 0x01, 0, 0, 0xE8, 0x03, 0, 0, 0x02};  // Int32 0x140: low byte 0x40
  const std::vector<uint8_t> old{0x40, 0xE8, 0x03, 0, 0, 0x01};                 // one-byte volume
  const struct {
    const std::vector<uint8_t>* bytes;
    int32_t version;
    bool ok;
    uint8_t target;
    int32_t duration;
    TSoundFadeMode mode;
  } cases[] = {
      {&current, 0x502, true, 0x40, 1000, sfmMusic},
      {&current, 0x304, true, 0x40, 1000, sfmMusic},
      {&current, 0, true, 0x40, 1000, sfmMusic},  // copies are framed as version 0
      {&old, 0x303, true, 0x40, 1000, sfmSound},
      {&old, 0x502, false, 255, 2000, sfmBoth},   // too short for the current layout
  };
  for (const auto& c : cases) {
    Owned<TFadeSoundProperties> q(New<TFadeSoundProperties>());
    EXPECT_EQ(LoadFadeProperties(*q, *c.bytes, c.version), c.ok) << c.version;
    EXPECT_EQ(q->TargetVolume, c.target) << c.version;
    EXPECT_EQ(q->Duration, c.duration) << c.version;
    EXPECT_EQ(q->FadeMode, c.mode) << c.version;
  }
  Owned<TFadeSoundProperties> bad(New<TFadeSoundProperties>());
  EXPECT_FALSE(LoadFadeProperties(*bad, {0x10, 0, 0, 0, 1, 0, 0, 0, 9}, 0x502));  // no such mode
  EXPECT_EQ(bad->FadeMode, sfmBoth);
}

}  // namespace
}  // namespace qb
