// The video object playing: the warning and error picture of a video that cannot play, frame
// stepping for a non-real-time player, frames in step with a clock for a real-time one, pause,
// seeks (the newest of queued ones only), the frame rate asked of the real-time player, device
// loss, the music faded under the video's sound, and tear-down while decoding.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

#include "VideoTestUtil.h"
#include "bitmap/Bitmap32.h"
#include "core/AfterInitialization.h"
#include "core/ChangeNotifier.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/SlideShow.h"
#include "effects/BitmapFX.h"
#include "media/sound/MusicPlayList.h"
#include "media/sound/SoundSystem.h"
#include "videoobject/VideoSlideShowObject.h"
#include "document/SoundTestUtil.h"
#include "playerapi/Benchmark.h"
#include "playerapi/SlideShowPlayerIntf.h"
#include "streams/files/FileAccess.h"
#include "streams/services/ErrorCounter.h"

namespace qb {
namespace {

using test::ClipPixel;
using test::VideoClips;

// A player with a paint buffer, an error counter, a pause notifier, a high-priority list run by
// the test and (RealTime) the real-time interface that records the frame rates asked for.
class TVideoTestPlayer : public Implements<TInterfacedObject, IBaseSlideShowPlayer> {
 public:
  TVideoTestPlayer() {
    Paint->SetSize(128, 72);
    Paint->Clear(0xFF000000u);
    Persistence->SetSize(128, 72);
  }
  ~TVideoTestPlayer() override {
    for (THighPriorityEvent* e : Events)
      if (e->AutoFree()) e->Free();
  }
  std::atomic<int32_t> Time{0};
  std::atomic<bool> Paused{false};
  std::atomic<bool> StartPaused{false};
  Owned<TBitmap32> Paint = NewOwned<TBitmap32Imp>();
  Owned<TBitmap32> Persistence = NewOwned<TBitmap32Imp>();
  TBenchmark Benchmark;
  Ref<IErrorCounter> Errors = Ref<IErrorCounter>(New<TErrorCounterImp>());
  Ref<IChangeNotifierIntf> PauseNotifier = NewChangeNotifier();
  Ref<ISoundSystem> Sound;
  std::recursive_mutex EventsLock;
  std::vector<THighPriorityEvent*> Events;

  int32_t GetSlideShowTime() override { return Time.load(); }
  TBitmap32* GetPaintBuffer() override { return Paint.get(); }
  TBitmap32* GetPersistenceBuffer() override { return Persistence.get(); }
  ISoundSystem* GetSoundSystem() override { return Sound.get(); }
  TSlideShow* GetSlideShow() override { return nullptr; }
  bool GetPaused() override { return Paused.load(); }
  bool GetIsPlayStep() override { return false; }
  bool GetStartPaused() override { return StartPaused.load(); }
  d3d::TWPool* GetWPool() override { return nullptr; }
  TBenchmark* GetBenchmark() override { return &Benchmark; }
  Ref<IErrorCounter> GetErrorCounter() override { return Errors; }
  Ref<IChangeNotifier> GetOnPlayerPauseChanged() override { return PauseNotifier; }
  void SetPaused(bool Value) override {
    if (Paused.exchange(Value) != Value) PauseNotifier->Notify(static_cast<void*>(nullptr), nullptr);
  }
  void FadeSoundTo(int32_t, int32_t) override {}
  void FadeMusicTo(int32_t, int32_t) override {}
  void FadeSoundAndMusicTo(int32_t, int32_t) override {}
  void AddHighPriorityEvent(THighPriorityEvent* Event) override {
    std::lock_guard g(EventsLock);
    if (std::find(Events.begin(), Events.end(), Event) == Events.end()) Events.push_back(Event);
  }
  void RemoveHighPriorityEvent(THighPriorityEvent* Event) override {
    std::lock_guard g(EventsLock);
    Events.erase(std::remove(Events.begin(), Events.end(), Event), Events.end());
  }
  void RunHighPriority() {
    std::lock_guard g(EventsLock);
    for (std::size_t i = Events.size(); i-- > 0;) {
      THighPriorityEvent* e = Events[i];
      if (e->Execute()) {
        Events.erase(Events.begin() + static_cast<std::ptrdiff_t>(i));
        if (e->AutoFree()) e->Free();
      }
    }
  }
};

class TRealTimeVideoTestPlayer : public Implements<TVideoTestPlayer, IRealTimeSlideShowPlayer> {
 public:
  std::mutex RatesLock;
  std::vector<float> Rates;
  void SetFrameRate(float Value) override {
    std::lock_guard g(RatesLock);
    Rates.push_back(Value);
  }
  float GetFrameRate() override { return 25; }
};

class VideoPlayTest : public ::testing::Test {
 protected:
  VideoPlayTest() { GetAfterInitialization()->RunList(false); }

  // A video object of the clip starting at show time 0, prepared by the player (stage 1).
  Owned<TSimpleVideoSlideShowObject> Prepared(const std::string& File, IBaseSlideShowPlayer* Player,
                                              const Ref<IReferenceClock>& Clock = nullptr) {
    Owned<TSimpleVideoSlideShowObject> v(New<TSimpleVideoSlideShowObject>());
    v->SetFilename(File);
    v->SetFadeOutBackgroundMusic(false);
    v->SetStartTime(0);
    if (Clock) v->SetReferenceClock(Clock);
    v->BuildInitializationList(Player, -3);
    EXPECT_TRUE(v->Initialize(Player->GetPaintBuffer(), Player, 1));
    return v;
  }
  static uint32_t Shown(TSimpleVideoSlideShowObject& V) { return V.Bitmap ? V.Bitmap->GetPixel(3, 3) : 0; }

  UnitScope FUnits{&InterfaceFactoryUnit, &StreamsUnit, &BitmapUnit, &FileAccessUnit, &AfterInitializationUnit,
                   &BitmapFXUnit, &PluginsUnit, &DocumentUnit, &MusicPlayListUnit, &VideoSlideShowObjectUnit};
  VideoClips& Clips = VideoClips::Get();
};

TEST_F(VideoPlayTest, MissingAndUndecodableFilesWarnAndShowTheErrorPicture) {
  struct Case {
    std::string File;
    std::string Warning;
  };
  const std::string missing = Clips.Dir() / "verloren.avi";
  const Case cases[] = {
      {missing, "Die Datei \"" + missing + "\" kann nicht gefunden werden."},
      {test::GarbageVideo(), "Das Video '" + test::GarbageVideo() + "' kann auf Ihrem System nicht wiedergegeben werden.\r\n"
                      "Möglicherweise ist der passende Codec nicht installiert."},
  };
  for (const Case& c : cases) {
    Ref<TVideoTestPlayer> player(New<TVideoTestPlayer>());
    Owned<TSimpleVideoSlideShowObject> v = Prepared(c.File, player.get());
    ASSERT_EQ(player->Errors->ErrorCount(etWarning), 1) << c.File;
    std::string text;
    int32_t code = 0;
    TObject* data = nullptr;
    ASSERT_TRUE(player->Errors->GetError(0, etWarning, text, code, data));
    EXPECT_EQ(text, c.Warning);
    EXPECT_EQ(code, -1);
    EXPECT_FALSE(v->Decoder());
    EXPECT_EQ(v->GetTotalLength(), -1);
    ASSERT_TRUE(v->Bitmap);
    EXPECT_EQ(v->Bitmap->GetWidth(), 640);
    EXPECT_EQ(v->Bitmap->GetHeight(), 480);
    EXPECT_EQ(v->Bitmap->GetPixel(5, 200) >> 24, 170u);
    // It plays the error picture for its duration.
    EXPECT_EQ(v->Play(player.get(), false), -1);
    EXPECT_EQ(v->Bitmap->GetWidth(), 640);
    v->DeInit();
  }
}

TEST_F(VideoPlayTest, NonRealTimeStepsDeliverTheFrameAtTheShowTime) {
  Ref<TVideoTestPlayer> player(New<TVideoTestPlayer>());
  Owned<TSimpleVideoSlideShowObject> v = Prepared(Clips.Clip10, player.get());
  ASSERT_TRUE(v->NonRealTime());
  ASSERT_TRUE(v->Decoder());
  EXPECT_EQ(v->GetTotalLength(), 10.0);
  // Times in ms and the frame on screen then (25 frames per second: one frame each 40 ms).
  const struct {
    int32_t Time;
    int64_t Frame;
    int64_t Delivered;
  } steps[] = {{0, 0, 1}, {20, 0, 1}, {40, 1, 2}, {80, 2, 3}, {90, 2, 3}, {120, 3, 4}, {200, 5, 6}};
  for (const auto& s : steps) {
    player->Time = s.Time;
    v->Play(player.get(), false);
    EXPECT_EQ(Shown(*v), ClipPixel(s.Frame)) << s.Time;
    EXPECT_EQ(v->FrameCount(), s.Delivered) << s.Time;
    EXPECT_EQ(v->SampleStartTime(), s.Frame * 400000) << s.Time;
  }
  // A jump: the first frame afterwards is the one at the new time, and stepping goes on there.
  player->Time = 5000;
  EXPECT_TRUE(v->Notify(nullptr, kPlayerEventTimeSet, 5000));
  v->Play(player.get(), false);
  EXPECT_EQ(Shown(*v), ClipPixel(125));
  player->Time = 5040;
  v->Play(player.get(), false);
  EXPECT_EQ(Shown(*v), ClipPixel(126));
  // Backwards too.
  player->Time = 1000;
  v->Notify(nullptr, kPlayerEventTimeSet, 1000);
  v->Play(player.get(), false);
  EXPECT_EQ(Shown(*v), ClipPixel(25));
  // Past the end the last frame stays, and nothing more is asked for.
  player->Time = 9900;
  v->Notify(nullptr, kPlayerEventTimeSet, 9900);
  v->Play(player.get(), false);
  const auto late = std::chrono::steady_clock::now();
  for (int32_t t : {9960, 10000, 10500, 12000}) {
    player->Time = t;
    v->Play(player.get(), false);
    EXPECT_EQ(Shown(*v), ClipPixel(249)) << t;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - late, std::chrono::seconds(5));
  const auto start = std::chrono::steady_clock::now();
  v->DeInit();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_FALSE(v->Decoder());
}

TEST_F(VideoPlayTest, RealTimeFramesFollowTheClockAndStopWhilePaused) {
  Ref<TRealTimeVideoTestPlayer> player(New<TRealTimeVideoTestPlayer>());
  Ref<TManualReferenceClock> clock(New<TManualReferenceClock>());
  Owned<TSimpleVideoSlideShowObject> v = Prepared(Clips.Clip10, player.get(), Ref<IReferenceClock>(clock.get()));
  ASSERT_FALSE(v->NonRealTime());
  // The first play runs the decoder; frame 0 is due at once.
  int tries = 0;
  while (v->Play(player.get(), false) == -1 && v->FrameCount() == 0 && ++tries < 200)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(clock->WaitForSleeper(5000));
  v->Play(player.get(), false);
  EXPECT_EQ(Shown(*v), ClipPixel(0));
  {
    std::lock_guard g(player->RatesLock);
    ASSERT_FALSE(player->Rates.empty());
    EXPECT_EQ(player->Rates.front(), 30.0f);  // half the refresh rate, 30 when it reads 0
  }
  // 400 ms on: frame 10 is due and shown.
  clock->Advance(4'000'000);
  ASSERT_TRUE(clock->WaitForSleeper(5000));
  v->Play(player.get(), false);
  EXPECT_EQ(Shown(*v), ClipPixel(10));
  EXPECT_GE(v->SampleStartTime(), 4'000'000);

  // Paused: no frame arrives, however far the clock goes.
  player->SetPaused(true);
  ASSERT_TRUE(v->ThreadParams().EvtPauseComplete.WaitFor(5000));
  const int64_t delivered = v->FrameCount();
  clock->Advance(20'000'000);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(v->FrameCount(), delivered);
  EXPECT_FALSE(v->Running());

  // The last frame gives the player its own rate back.
  v->Play(player.get(), true);
  {
    std::lock_guard g(player->RatesLock);
    EXPECT_EQ(player->Rates.back(), -1.0f);
  }
  const auto start = std::chrono::steady_clock::now();
  v->DeInit();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST_F(VideoPlayTest, ShowStartingPausedRunsTheVideoWhenItRuns) {
  Ref<TRealTimeVideoTestPlayer> player(New<TRealTimeVideoTestPlayer>());
  player->StartPaused = true;
  player->Paused = true;
  Ref<TManualReferenceClock> clock(New<TManualReferenceClock>());
  Owned<TSimpleVideoSlideShowObject> v = Prepared(test::VideoClips::Get().Clip10, player.get(),
                                                  Ref<IReferenceClock>(clock.get()));
  // Paused at the first frames: the decoder is paused and hands over nothing.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(v->Play(player.get(), false), -1);
  clock->Advance(4'000'000);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(v->Running());
  EXPECT_EQ(v->FrameCount(), 0);
  // The show runs: so does the video, from its start.
  player->StartPaused = false;
  player->SetPaused(false);
  ASSERT_TRUE(v->ThreadParams().EvtResumeComplete.WaitFor(5000));
  v->Play(player.get(), false);
  ASSERT_TRUE(clock->WaitForSleeper(5000));
  v->Play(player.get(), false);
  EXPECT_TRUE(v->Running());
  EXPECT_EQ(Shown(*v), ClipPixel(0));
  v->DeInit();
}

TEST_F(VideoPlayTest, QueuedSeeksRunOnlyTheNewestAndEveryCallerReturnsAfterIt) {
  Ref<TVideoTestPlayer> player(New<TVideoTestPlayer>());
  Owned<TSimpleVideoSlideShowObject> v = Prepared(Clips.Clip10, player.get());
  player->Time = 0;
  v->Play(player.get(), false);
  // A seek before the object's start is not posted at all.
  v->SetStartTime(1000);
  v->Notify(nullptr, kPlayerEventTimeSet, 500);
  EXPECT_EQ(v->SeeksExecuted(), 0);
  v->SetStartTime(0);

  // Hold the decoder thread until both seeks wait in its queue.
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<bool> held{false};
  v->SetCommandHook([&](int32_t Message) {
    if (Message != WM_DT_SEEK) return;
    held = true;
    std::unique_lock l(m);
    cv.wait(l, [&] { return release; });
  });
  auto waitUntil = [](const std::function<bool()>& Done) {
    for (int i = 0; i < 10000 && !Done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Done();
  };
  std::atomic<int> returned{0};
  std::thread first([&] {
    v->Notify(nullptr, kPlayerEventTimeSet, 2000);
    returned.fetch_add(1);
  });
  // The first seek is taken by the decoder thread and held; the second then waits in the queue.
  ASSERT_TRUE(waitUntil([&] { return held.load(); }));
  std::thread second([&] {
    v->Notify(nullptr, kPlayerEventTimeSet, 6000);
    returned.fetch_add(1);
  });
  ASSERT_TRUE(waitUntil([&] { return v->CommandPending(WM_DT_SEEK); }));
  EXPECT_EQ(returned.load(), 0);
  {
    std::lock_guard l(m);
    release = true;
  }
  cv.notify_all();
  first.join();
  second.join();
  v->SetCommandHook(nullptr);
  EXPECT_EQ(returned.load(), 2);
  EXPECT_EQ(v->SeeksExecuted(), 1);
  player->Time = 6000;
  v->Play(player.get(), false);
  EXPECT_EQ(Shown(*v), ClipPixel(150));
  EXPECT_GE(v->SampleStartTime(), 60'000'000);
  v->DeInit();
}

TEST_F(VideoPlayTest, DeviceLossSuspendsTheDecoderOnlyOnceItExists) {
  Ref<TVideoTestPlayer> player(New<TVideoTestPlayer>());
  Owned<TSimpleVideoSlideShowObject> idle(New<TSimpleVideoSlideShowObject>());
  // Nothing is posted before a decoder exists, and the restore posts nothing either.
  idle->OnDeviceLost(nullptr, true);
  idle->OnDeviceLost(nullptr, false);
  EXPECT_FALSE(idle->ThreadParams().EvtDeviceLostHandled.IsSet());

  Owned<TSimpleVideoSlideShowObject> v = Prepared(Clips.Clip10, player.get());
  v->Play(player.get(), false);
  v->OnDeviceLost(nullptr, true);
  EXPECT_TRUE(v->ThreadParams().EvtDeviceLostHandled.IsSet());
  v->OnDeviceLost(nullptr, false);
  player->Time = 3000;
  v->Play(player.get(), false);
  EXPECT_EQ(Shown(*v), ClipPixel(75));
  v->DeInit();
}

TEST_F(VideoPlayTest, VideoSoundListScalesTheMusicWhileItFades) {
  Ref<TRealTimeVideoTestPlayer> player(New<TRealTimeVideoTestPlayer>());
  player->Sound = test::MakeNullSoundSystem();
  Ref<TManualReferenceClock> clock(New<TManualReferenceClock>());
  TSlideShow show;
  auto* music = dynamic_cast<TMusicProperties*>(show.BackgroundMusic());
  ASSERT_TRUE(music);
  music->BackgroundMusicFadeDuration = 1000;
  music->BackgroundMusicFadeVolume = 40;
  auto* v = New<TSimpleVideoSlideShowObject>();
  show.Objects()->Add(v);
  v->SetFilename(Clips.Clip10);
  v->SetStartTime(0);
  v->SetReferenceClock(Ref<IReferenceClock>(clock.get()));
  v->BuildInitializationList(player.get(), -3);
  ASSERT_TRUE(v->Initialize(player->GetPaintBuffer(), player.get(), 1));
  ASSERT_TRUE(v->VideoSoundList());
  {
    // The video's node stands above the music list: its volume scales the music.
    Ref<ISoundListLock> lock = player->Sound->LockSoundList();
    TSoundListTreeItem* parent = lock->Music()->GetTreeItem()->ParentItem();
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->GetSoundList(), v->VideoSoundList());
    lock->UnLock();
  }
  ASSERT_TRUE(v->Decoder());
  EXPECT_TRUE(v->Decoder()->HasAudio());
  for (int i = 0; i < 200 && v->OldBackgroundMusicVolume() < 0; ++i) {
    v->Play(player.get(), false);
    clock->Advance(400'000);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(v->OldBackgroundMusicVolume(), 0);
  // The fade runs on the high-priority thread: halfway and at its end.
  player->Time = 0;
  player->RunHighPriority();
  player->Time = 500;
  player->RunHighPriority();
  const int32_t half = v->VideoSoundList()->GetChildVolume();
  EXPECT_LT(half, 255);
  EXPECT_GT(half, 40);
  player->Time = 1000;
  player->RunHighPriority();
  EXPECT_EQ(v->VideoSoundList()->GetChildVolume(), 40);
  v->DeInit();
}

TEST_F(VideoPlayTest, ShowResumedInsideTheVideoHasTheMusicDown) {
  // A saver resumed (or a show started) after the music's fade-down time: the music is down
  // under the video's sound from the first frames, as in a show played to that point.
  Ref<TRealTimeVideoTestPlayer> player(New<TRealTimeVideoTestPlayer>());
  player->Sound = test::MakeNullSoundSystem();
  Ref<TManualReferenceClock> clock(New<TManualReferenceClock>());
  TSlideShow show;
  auto* music = dynamic_cast<TMusicProperties*>(show.BackgroundMusic());
  ASSERT_TRUE(music);
  music->BackgroundMusicFadeDuration = 1000;
  music->BackgroundMusicFadeVolume = 40;
  auto* v = New<TSimpleVideoSlideShowObject>();
  show.Objects()->Add(v);
  v->SetFilename(Clips.Clip10);
  v->SetStartTime(0);
  v->SetReferenceClock(Ref<IReferenceClock>(clock.get()));
  player->Time = 4000;
  v->BuildInitializationList(player.get(), -3);
  ASSERT_TRUE(v->Initialize(player->GetPaintBuffer(), player.get(), 1));
  ASSERT_TRUE(v->VideoSoundList());
  for (int i = 0; i < 200 && v->OldBackgroundMusicVolume() < 0; ++i) {
    v->Play(player.get(), false);
    clock->Advance(400'000);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(v->OldBackgroundMusicVolume(), 0);
  EXPECT_EQ(v->VideoSoundList()->GetChildVolume(), 40);
  player->RunHighPriority();
  EXPECT_EQ(v->VideoSoundList()->GetChildVolume(), 40);
  // Before its end the music comes up again.
  player->Time = v->GetDuration() - 1000;
  v->Play(player.get(), false);
  EXPECT_EQ(v->OldBackgroundMusicVolume(), -2);
  player->RunHighPriority();
  player->Time = v->GetDuration();
  player->RunHighPriority();
  EXPECT_EQ(v->VideoSoundList()->GetChildVolume(), 255);
  v->DeInit();
}

}  // namespace
}  // namespace qb
