#pragma once
// A player for the sound tests of the document: show time set by the test (a manual clock), the
// real sound system on its stepped null output, a benchmark, and a high-priority list that the
// test runs by hand (RunHighPriority) or on a thread of its own, as the player does.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "../platform_sound/SoundFixtures.h"
#include "core/CountedObjects.h"
#include "media/sound/SoundSystem.h"
#include "playerapi/Benchmark.h"
#include "playerapi/SlideShowPlayerIntf.h"

namespace qb::test {

class TSoundTestPlayer : public Implements<TInterfacedObject, IBaseSlideShowPlayer> {
 public:
  std::atomic<int32_t> Time{0};
  Ref<ISoundSystem> Sound;
  TBenchmark Benchmark;
  std::recursive_mutex EventsLock;
  std::vector<THighPriorityEvent*> Events;
  // Calls of the list fades: (kind 0 sound, 1 music, 2 both; volume; duration).
  std::vector<std::array<int32_t, 3>> Fades;

  ~TSoundTestPlayer() override {
    for (THighPriorityEvent* e : Events)
      if (e->AutoFree()) e->Free();
  }

  int32_t GetSlideShowTime() override { return Time.load(); }
  TBitmap32* GetPaintBuffer() override { return nullptr; }
  TBitmap32* GetPersistenceBuffer() override { return nullptr; }
  ISoundSystem* GetSoundSystem() override { return Sound.get(); }
  TSlideShow* GetSlideShow() override { return nullptr; }
  bool GetPaused() override { return false; }
  bool GetIsPlayStep() override { return false; }
  bool GetStartPaused() override { return false; }
  d3d::TWPool* GetWPool() override { return nullptr; }
  TBenchmark* GetBenchmark() override { return &Benchmark; }
  Ref<IErrorCounter> GetErrorCounter() override { return nullptr; }
  Ref<IChangeNotifier> GetOnPlayerPauseChanged() override { return nullptr; }
  void SetPaused(bool) override {}
  void FadeSoundTo(int32_t V, int32_t D) override { Fades.push_back({0, V, D}); }
  void FadeMusicTo(int32_t V, int32_t D) override { Fades.push_back({1, V, D}); }
  void FadeSoundAndMusicTo(int32_t V, int32_t D) override { Fades.push_back({2, V, D}); }
  void AddHighPriorityEvent(THighPriorityEvent* Event) override {
    std::lock_guard g(EventsLock);
    if (std::find(Events.begin(), Events.end(), Event) == Events.end()) Events.push_back(Event);
  }
  void RemoveHighPriorityEvent(THighPriorityEvent* Event) override {
    std::lock_guard g(EventsLock);
    Events.erase(std::remove(Events.begin(), Events.end(), Event), Events.end());
  }
  // One step of the high-priority thread: the events from the last to the first under the
  // list's lock; finished ones leave the list, auto-free ones are freed.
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
  std::size_t EventCount() {
    std::lock_guard g(EventsLock);
    return Events.size();
  }
};

// A stepped sound system without output (the real mixer).
inline Ref<ISoundSystem> MakeNullSoundSystem() {
  Ref<ISoundSystem> sys;
  CreateAndInitializeSoundSystem(false, snd::OUTPUT_NOSOUND_NRT, 44100, 0, 0, 0, 3, {}, 0, nullptr, sys);
  return sys;
}

}  // namespace qb::test
