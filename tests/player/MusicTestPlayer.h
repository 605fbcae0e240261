#pragma once
// A base player for tests of the sound side: its show and music clocks are plain variables, its
// sound system mixes only when stepped (no output device), and like a window-based player it
// can run its high-priority events on a thread of their own while the events are enabled.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "../platform_sound/SoundFixtures.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/SlideShow.h"
#include "media/sound/FMODBinding.h"
#include "media/sound/MusicPlayList.h"
#include "media/sound/SoundSystem.h"
#include "player/BaseSlideShowPlayer.h"
#include "player/HighPriorityEvents.h"
#include "streams/chunked/Streams.h"

namespace qb::test {

class TMusicTestPlayer : public TBaseSlideShowPlayer {
  QB_CLASS(TMusicTestPlayer, TBaseSlideShowPlayer)
 public:
  using TBaseSlideShowPlayer::ResetSynchronizedMusic;
  int32_t GetSlideShowTime() override { return Now.load(); }
  void SetSlideShowTime(int32_t Time) override { Now = Time; }
  void SetMusicTime(int32_t Time) override { Music = Time; }
  int32_t GetMusicClockTime() override { return Music.load(); }
  TBitmap32* GetPaintBuffer() override { return nullptr; }
  TBitmap32* GetPersistenceBuffer() override { return nullptr; }
  void InitSoundSystem() override {
    if (!FSoundSystem)
      CreateAndInitializeSoundSystem(false, snd::OUTPUT_NOSOUND_NRT, 44100, 0, 0, 0, 3, {}, 0, nullptr, FSoundSystem);
  }
  void EnableHighPriorityEvents() override {
    TBaseSlideShowPlayer::EnableHighPriorityEvents();
    if (Thread) Thread->Start();
  }
  void DisableHighPriorityEvents() override {
    TBaseSlideShowPlayer::DisableHighPriorityEvents();
    if (Thread) Thread->Stop();
  }
  // Runs the events on a thread whenever they are enabled (call before StartSlideShow).
  void UseEventsThread(int32_t IntervalMs) { Thread = std::make_unique<THighPriorityEventsThread>(this, IntervalMs); }
  void DropEventsThread() {
    if (!Thread) return;
    Thread->SetSlideShowPlayer(nullptr);
    Thread->Stop();
    Thread.reset();
  }
  THighPriorityEvent* Event(size_t Index) {
    std::lock_guard<std::recursive_mutex> g(FHighPriorityLock);
    return Index < FHighPriorityEvents.size() ? FHighPriorityEvents[Index] : nullptr;
  }
  TBackgroundMusicHighPriorityEvent* MusicEvent() {
    std::lock_guard<std::recursive_mutex> g(FHighPriorityLock);
    for (THighPriorityEvent* e : FHighPriorityEvents)
      if (auto* m = dynamic_cast<TBackgroundMusicHighPriorityEvent*>(e)) return m;
    return nullptr;
  }
  void SetMusicClock(int32_t T) { Music = T; }

  std::atomic<int32_t> Now{0};
  std::atomic<int32_t> Music{0};
  std::unique_ptr<THighPriorityEventsThread> Thread;  // last: goes first
};

// Units, a temp folder and songs made on demand.
class MusicFixture {
 public:
  MusicFixture() : Dir(SoundTempDir()) {}

  // A stereo 44.1 kHz tone of Ms milliseconds.
  std::string Song(const std::string& Name, int32_t Ms) {
    const std::string path = Dir + "/" + Name;
    WriteFileBytes(path, WavBytes(SineSamples(44100 * Ms / 1000, 2, 44100, 440.0), 2, 44100));
    return path;
  }

  // A show whose music plays the given files (empty name: a file that does not exist).
  TSlideShow* NewShow(const std::vector<std::string>& Files, int32_t WaitForNextDelay = 500) {
    TSlideShow* show = New<TSlideShow>();
    auto* music = dynamic_cast<TMusicProperties*>(show->BackgroundMusic());
    music->AutoFadeOutOnSlideShowEnd = false;
    for (const std::string& f : Files) {
      auto* item = New<TMusicPlayListItem>();
      item->SetFilename(f.empty() ? Dir + "/missing.wav" : f);
      item->WaitForNextDelay = WaitForNextDelay;
      music->PlayList()->Add(item);
    }
    return show;
  }

  static TMusicProperties* Music(TSlideShow* Show) {
    return dynamic_cast<TMusicProperties*>(Show->BackgroundMusic());
  }

  UnitScope Units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit, &MusicPlayListUnit, &FMODBindingUnit};
  std::string Dir;
};

}  // namespace qb::test
