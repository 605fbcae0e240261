// High-priority events: volume fades over the music clock, the background-music schedule (song
// starts, offsets, fades, repeats, songs of unknown length, jumps), pausing the sound lists, the
// fade-out placeholder and the release of all of it at the end of a run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <random>

#include "MusicTestPlayer.h"
#include "document/DummySlideShowObject.h"
#include "document/SlideShowObjectEvents.h"
#include "document/SoundSlideShowObject.h"
#include "media/sound/Sounds.h"

namespace qb {
namespace {

using test::MusicFixture;
using test::TMusicTestPlayer;

// A player on a show with the given songs, initialised and started (events run by hand).
struct MusicRun {
  MusicRun(MusicFixture& F, const std::vector<std::string>& Files, int32_t Delay = 500) : Show(F.NewShow(Files, Delay)) {
    // The default watermark of a new document would wrap the show into a chapter.
    Player->SetAllowApplyWatermarks(false);
    Player->SetSlideShow(Show.get(), false);
  }
  ~MusicRun() {
    Player->DropEventsThread();
    Player->DeInitSlideShow();
  }
  void Start() {
    Player->InitSlideShow(0, nullptr);
    Player->StartSlideShow();
  }
  TMusicProperties* Music() { return MusicFixture::Music(Show.get()); }
  TMusicPlayListItem* Item(int32_t I) { return Music()->PlayList()->Items(I); }
  // Runs the events at music time T.
  void At(int32_t T) {
    Player->SetMusicClock(T);
    Player->Now = T;
    Player->DoHighPriorityEvents();
  }
  bool Plays(int32_t I) { return Item(I)->SoundObject && Item(I)->SoundObject->Playing(); }
  int32_t MusicListCount() {
    Ref<ISoundListLock> lock = Player->GetSoundSystem()->LockSoundList();
    return lock->Music()->Count();
  }
  int32_t ListVolume(bool MusicList) {
    Ref<ISoundListLock> lock = Player->GetSoundSystem()->LockSoundList();
    return (MusicList ? lock->Music() : lock->Sound())->GetMasterVolume(false);
  }

  Owned<TSlideShow> Show;
  Owned<TMusicTestPlayer> Player{New<TMusicTestPlayer>()};
};

class MusicSchedule : public ::testing::Test {
 protected:
  MusicFixture F;
  std::string A = F.Song("a.wav", 1000);
  std::string B = F.Song("b.wav", 1000);
};

// Two 1000 ms songs, each followed by 500 ms of silence: one pass is 3000 ms (the pause after the
// last song comes before the first one again, as after every other song). The second song
// starts late at the offset then due; the list repeats at k x 3000 ms, or the schedule ends and
// stops the songs.
TEST_F(MusicSchedule, StartsStopsAndRepeatsTheSongsAlongTheMusicClock) {
  for (bool repeat : {true, false}) {
    SCOPED_TRACE(repeat);
    MusicRun r(F, {A, B});
    r.Music()->AutoRepeatList = repeat;
    r.Start();
    EXPECT_EQ(RuntimeDataOf(r.Item(0))->StartTime, 0);
    EXPECT_EQ(RuntimeDataOf(r.Item(1))->StartTime, 1500);
    r.At(0);
    ASSERT_NE(r.Player->MusicEvent(), nullptr);
    EXPECT_EQ(r.Player->MusicEvent()->PlayListLength(), 3000);
    EXPECT_TRUE(r.Plays(0));
    EXPECT_EQ(r.Item(1)->SoundObject, nullptr);
    EXPECT_EQ(r.MusicListCount(), 1);
    EXPECT_EQ(r.Music()->PlayList()->Position(), 0);

    r.At(1000);  // the first song's end
    EXPECT_EQ(r.Item(0)->SoundObject, nullptr);
    EXPECT_EQ(r.MusicListCount(), 0);

    r.At(1700);
    ASSERT_TRUE(r.Plays(1));
    EXPECT_NEAR(r.Item(1)->SoundObject->GetTime(), 200, 5);
    EXPECT_EQ(r.Music()->PlayList()->Position(), 1);

    r.At(2600);  // the pause after the last song
    EXPECT_EQ(r.Item(0)->SoundObject, nullptr);
    EXPECT_EQ(r.Item(1)->SoundObject, nullptr);
    r.At(3100);  // second pass
    if (repeat) {
      ASSERT_TRUE(r.Plays(0));
      EXPECT_NEAR(r.Item(0)->SoundObject->GetTime(), 100, 5);
      EXPECT_EQ(r.Player->MusicEvent()->LoopCount(), 1);
      r.At(6000 + 1600);  // third pass, second song
      EXPECT_TRUE(r.Plays(1));
    } else {
      EXPECT_EQ(r.Player->MusicEvent(), nullptr);  // done and freed
      EXPECT_EQ(r.Item(0)->SoundObject, nullptr);
      EXPECT_EQ(r.Item(1)->SoundObject, nullptr);
      EXPECT_EQ(r.MusicListCount(), 0);
    }
  }
}

// The list's length counts only the songs before the first one of unknown length (and the pause
// after the last of them); that song and the ones after it never start. A list that starts with
// such a song has no length: the schedule ends at once.
TEST_F(MusicSchedule, SongsOfUnknownLengthAndTheOnesAfterThemNeverPlay) {
  {
    MusicRun r(F, {A, "", B});
    r.Start();
    EXPECT_EQ(RuntimeDataOf(r.Item(2))->StartTime, -1);
    r.At(0);
    EXPECT_EQ(r.Player->MusicEvent()->PlayListLength(), 1500);
    for (int32_t t : {1200, 1500, 1600, 2100}) {
      r.At(t);
      EXPECT_EQ(r.Item(1)->SoundObject, nullptr) << t;
      EXPECT_EQ(r.Item(2)->SoundObject, nullptr) << t;
    }
    EXPECT_TRUE(r.Plays(0));  // the list of one song repeats: started again at 1500
    EXPECT_EQ(r.Player->MusicEvent()->LoopCount(), 1);
    EXPECT_NEAR(r.Item(0)->SoundObject->GetTime(), 0, 5);  // (nothing is mixed here: its time stands)
  }
  {
    MusicRun r(F, {"", A});
    r.Start();
    r.At(0);
    EXPECT_EQ(r.Player->MusicEvent(), nullptr);
    EXPECT_EQ(r.Item(1)->SoundObject, nullptr);
  }
}

// A fade-in rises from 0 to the song's start volume scaled by the music volume; a fade-out of
// 3000 ms on a song that ends 1000 ms later starts at a third of the volume and reaches 0 at
// the song's end, in every pass of the list.
TEST_F(MusicSchedule, FadesSongsInAndOutWithinTheirRange) {
  {
    MusicRun r(F, {A});
    r.Item(0)->FadeInDuration = 400;
    r.Item(0)->StartVolume = 200;
    r.Start();
    r.At(0);
    ASSERT_TRUE(r.Plays(0));
    TSlideShowSound* s = r.Item(0)->SoundObject;
    EXPECT_EQ(s->GetVolume(), 0);
    EXPECT_TRUE(RuntimeDataOf(r.Item(0))->FadingIn);
    const std::pair<int32_t, int32_t> steps[] = {{0, 0}, {200, 100}, {300, 150}, {400, 200}, {600, 200}};
    for (auto [t, v] : steps) {
      r.At(t);
      EXPECT_EQ(s->GetVolume(), v) << t;
    }
  }
  {
    MusicRun r(F, {A}, 0);
    r.Item(0)->FadeOutDuration = 3000;
    r.Start();
    for (int32_t pass : {0, 1}) {
      SCOPED_TRACE(pass);
      const int32_t base = pass * 1000;
      r.At(base);  // starts the song and its fade-out
      ASSERT_TRUE(r.Plays(0));
      TSlideShowSound* s = r.Item(0)->SoundObject;
      EXPECT_TRUE(RuntimeDataOf(r.Item(0))->FadingOut);
      const std::pair<int32_t, int32_t> steps[] = {{0, 85}, {300, 60}, {600, 34}, {999, 0}};
      int32_t last = 255;
      for (auto [t, v] : steps) {
        r.At(base + t);
        ASSERT_EQ(r.Item(0)->SoundObject, s);
        EXPECT_EQ(s->GetVolume(), v) << t;
        EXPECT_LE(s->GetVolume(), last);
        last = s->GetVolume();
      }
    }
  }
}

// A jump of a show whose music follows the show clock stops the songs and restarts the song of
// the new time at its offset; the events thread takes part.
TEST_F(MusicSchedule, ASynchronizedJumpRestartsTheSongOfTheNewTime) {
  MusicRun r(F, {A, B});
  r.Music()->Synchronize = true;
  r.Start();
  r.Player->Now = 200;
  r.Player->DoHighPriorityEvents();
  ASSERT_TRUE(r.Plays(0));
  r.Player->Now = 1800;  // a jump: the show time moves, the music follows it
  r.Player->ResetSynchronizedMusic();
  EXPECT_FALSE(r.Plays(0));
  EXPECT_EQ(r.Music()->PlayList()->Position(), -1);
  r.Player->DoHighPriorityEvents();
  EXPECT_EQ(r.Item(0)->SoundObject, nullptr);
  ASSERT_TRUE(r.Plays(1));
  EXPECT_NEAR(r.Item(1)->SoundObject->GetTime(), 300, 5);
}

// Pausing pauses every sound list; the music list (and with it the schedule) only when the music
// follows the show clock, otherwise the music plays on.
TEST_F(MusicSchedule, PauseLeavesUnsynchronizedMusicPlaying) {
  for (bool sync : {false, true}) {
    SCOPED_TRACE(sync);
    MusicRun r(F, {A});
    r.Music()->Synchronize = sync;
    r.Start();
    r.At(0);
    ASSERT_TRUE(r.Plays(0));
    Owned<TSlideShowSound> effect(New<TSlideShowSound>());
    ASSERT_TRUE(effect->InitSound(r.Player->GetSoundSystem(), B, false, false, true, true));
    {
      Ref<ISoundListLock> lock = r.Player->GetSoundSystem()->LockSoundList();
      lock->Sound()->Add(effect.get());
    }
    effect->StartSound();
    r.Player->SetPaused(true);
    EXPECT_EQ(r.Plays(0), !sync);
    EXPECT_FALSE(effect->Playing());
    EXPECT_EQ(r.Player->GetHighPriorityEventsDisabled(), sync);
    r.Player->SetPaused(false);
    EXPECT_TRUE(r.Plays(0));
    EXPECT_TRUE(effect->Playing());
    EXPECT_FALSE(r.Player->GetHighPriorityEventsDisabled());
    Ref<ISoundListLock> lock = r.Player->GetSoundSystem()->LockSoundList();
    lock->Sound()->Remove(effect.get());
  }
}

// The player's own fades of the sound list, the music list or both run over the music clock; a
// new fade replaces the old one; a duration of 0 completes at once; a finished fade leaves the
// event list but stays the player's.
TEST_F(MusicSchedule, FadesTheListsOverTheMusicClock) {
  MusicRun r(F, {});
  r.Start();
  r.At(0);  // the schedule of an empty list ends at once
  ASSERT_EQ(r.Player->HighPriorityEventCount(), 0);

  r.Player->FadeSoundTo(55, 1000);
  const std::tuple<int32_t, int32_t, int32_t> soundSteps[] = {{0, 255, 255}, {500, 155, 255}, {1000, 55, 255}};
  for (auto [t, sound, music] : soundSteps) {
    r.At(t);
    EXPECT_EQ(r.ListVolume(false), sound) << t;
    EXPECT_EQ(r.ListVolume(true), music) << t;
  }
  EXPECT_EQ(r.Player->HighPriorityEventCount(), 0);
  EXPECT_NE(r.Player->SoundFader(), nullptr);

  r.Player->FadeMusicTo(0, 0);
  r.At(1000);
  EXPECT_EQ(r.ListVolume(true), 0);
  EXPECT_EQ(r.Player->HighPriorityEventCount(), 0);

  r.Player->FadeMusicTo(255, 4000);
  r.Player->FadeSoundAndMusicTo(100, 200);  // replaces both
  EXPECT_EQ(r.Player->MusicFader(), nullptr);
  EXPECT_EQ(r.Player->HighPriorityEventCount(), 1);
  r.At(2000);
  r.At(2100);
  EXPECT_EQ(r.ListVolume(false), 78);  // 55 -> 100 half way (77.5, to even)
  EXPECT_EQ(r.ListVolume(true), 50);   // 0 -> 100
  r.At(2200);
  EXPECT_EQ(r.ListVolume(false), 100);
  EXPECT_EQ(r.ListVolume(true), 100);
}

// A fade bounded by the end of its sound: every step stays between the start and the target
// volume, falls monotonically and is done exactly when the sound ends.
TEST_F(MusicSchedule, AFadeBoundedByItsSoundNeverLeavesItsRange) {
  MusicRun r(F, {});
  r.Start();
  Owned<TSlideShowSound> s(New<TSlideShowSound>());
  ASSERT_TRUE(s->InitSound(r.Player->GetSoundSystem(), A, false, false, true, true));
  for (int32_t start : {0, 7000}) {
    s->SetVolume(240);
    r.Player->SetMusicClock(start);
    Owned<TFadeBackgroundMusicHighPriorityEvent> fade(New<TFadeBackgroundMusicHighPriorityEvent>(
        r.Player.get(), 3000, 0, s.get(), sfmCurrentSound, start + 1000));
    int32_t last = 240;
    for (int32_t t = 0; t <= 2000; t += 50) {
      r.Player->SetMusicClock(start + t);
      const bool done = fade->Execute();
      const int32_t v = s->GetVolume();
      if (t == 0) {
        EXPECT_EQ(v, 80);
      }
      EXPECT_GE(v, 0);
      EXPECT_LE(v, last);
      EXPECT_EQ(done, t >= 1000) << t;
      if (t >= 1000) {
        EXPECT_EQ(v, 0);
      }
      last = v;
    }
  }
}

// The placeholder at the end of the show fades sound and music out; the end of the run frees the
// songs, their run-time data, the player's fades and the placeholder.
TEST_F(MusicSchedule, FadeOutPlaceholderAndTheReleaseAtTheEnd) {
  MusicRun r(F, {A});
  r.Music()->AutoFadeOutOnSlideShowEnd = true;
  r.Music()->AutoFadeOutFadeOutDuration = 1500;
  r.Start();
  TSlideShowObject* placeholder = r.Player->FadeOutSoundObject();
  ASSERT_NE(placeholder, nullptr);
  ASSERT_GT(r.Show->Objects()->Count(), 0);
  EXPECT_EQ(r.Show->Objects()->GetSlideShowObject(r.Show->Objects()->Count() - 1), placeholder);
  auto* dummy = dynamic_cast<TDummySlideShowObject*>(placeholder);
  ASSERT_NE(dummy, nullptr);
  EXPECT_EQ(dummy->GetDuration(), 1500);
  ASSERT_NE(dummy->UsedEvents(), nullptr);
  ASSERT_EQ(dummy->UsedEvents()->Count(), 1);
  TSlideShowObjectEvent* started = dummy->UsedEvents()->GetItem(0);
  EXPECT_NE(dynamic_cast<TSlideShowObjectEventObjectStarted*>(started), nullptr);
  ASSERT_EQ(started->Actions()->Count(), 1);
  auto* settings = dynamic_cast<TFadeSoundProperties*>(started->Actions()->GetItem(0)->Properties());
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->TargetVolume, 0);
  EXPECT_EQ(settings->Duration, 1500);
  EXPECT_EQ(settings->FadeMode, sfmBoth);

  started->Execute(r.Player.get(), placeholder);
  ASSERT_NE(r.Player->SoundFader(), nullptr);
  EXPECT_EQ(r.Player->SoundFader()->FadeMode(), sfmBoth);
  r.At(0);
  ASSERT_TRUE(r.Plays(0));
  const int32_t objects = r.Show->Objects()->Count();

  r.Player->DeInitSlideShow();
  EXPECT_EQ(r.Item(0)->SoundObject, nullptr);
  EXPECT_EQ(r.Item(0)->Data, nullptr);
  EXPECT_EQ(r.Player->SoundFader(), nullptr);
  EXPECT_EQ(r.Player->FadeOutSoundObject(), nullptr);
  EXPECT_EQ(r.Show->Objects()->Count(), objects - 1);
  EXPECT_EQ(r.Player->HighPriorityEventCount(), 0);
}

// A thousand pauses and jumps of a show whose music follows the show clock, while an events
// thread runs the schedule and the fades every millisecond: pausing stops that thread, which
// needs the sound lists' lock, so the pause must not hold it then. Must finish, not hang.
TEST_F(MusicSchedule, PausesAndJumpsWhileTheEventsThreadRunsNeverHang) {
  // Short songs: opening a song is the main cost of a jump.
  MusicRun r(F, {F.Song("short-a.wav", 150), F.Song("short-b.wav", 150)}, 50);
  r.Music()->Synchronize = true;
  r.Item(0)->FadeInDuration = 60;
  r.Item(1)->FadeOutDuration = 80;
  r.Player->UseEventsThread(1);
  r.Start();
  std::promise<void> finished;
  std::future<void> done = finished.get_future();
  std::thread watchdog([&] {
    if (done.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
      std::fprintf(stderr, "pauses and jumps hang\n");
      std::abort();
    }
  });
  std::mt19937 rng(7);
  for (int32_t i = 0; i < 1000; ++i) {
    r.Player->SetPaused(true);
    r.Player->JumpTo(static_cast<int32_t>(rng() % 1000), false);
    if (i % 7 == 0) r.Player->FadeMusicTo(static_cast<int32_t>(rng() % 256), static_cast<int32_t>(rng() % 200));
    r.Player->SetPaused(false);
    r.Player->DoHighPriorityEvents();  // the frame's own run on the main thread
    r.Player->Now = r.Player->Now + 20;
  }
  finished.set_value();
  watchdog.join();
  EXPECT_FALSE(r.Player->GetPaused());
  EXPECT_GT(r.Player->Thread->Rounds(), 0);
}

}  // namespace
}  // namespace qb
