/*
 * Stands in for a real player by answering from plain public fields, so a test drives the code
 * under test by writing the show time or pause state and reading back the registered events.
 * Nothing advances by itself.
 */
#pragma once
// A player for the tests of the player contract: show time set by the test, a benchmark, and a
// locked high-priority event list.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "core/CountedObjects.h"
#include "playerapi/Benchmark.h"
#include "playerapi/SlideShowPlayerIntf.h"

namespace qb::test {

class TFakePlayer : public Implements<TInterfacedObject, IBaseSlideShowPlayer> {
 public:
  // Atomic, so a test can move the show time while another thread polls it through
  // GetSlideShowTime.
  std::atomic<int32_t> Time{0};
  bool Paused = false;
  TBenchmark Benchmark;
  std::mutex EventsLock;
  // Holds bare pointers that are not deleted here; code that reads the list directly while other
  // threads may register must take EventsLock itself.
  std::vector<THighPriorityEvent*> Events;

  int32_t GetSlideShowTime() override { return Time.load(); }
  TBitmap32* GetPaintBuffer() override { return nullptr; }
  TBitmap32* GetPersistenceBuffer() override { return nullptr; }
  ISoundSystem* GetSoundSystem() override { return nullptr; }
  TSlideShow* GetSlideShow() override { return nullptr; }
  bool GetPaused() override { return Paused; }
  bool GetIsPlayStep() override { return false; }
  bool GetStartPaused() override { return false; }
  d3d::TWPool* GetWPool() override { return nullptr; }
  TBenchmark* GetBenchmark() override { return &Benchmark; }
  Ref<IErrorCounter> GetErrorCounter() override { return nullptr; }
  Ref<IChangeNotifier> GetOnPlayerPauseChanged() override { return nullptr; }
  void SetPaused(bool Value) override { Paused = Value; }
  void FadeSoundTo(int32_t, int32_t) override {}
  void FadeMusicTo(int32_t, int32_t) override {}
  void FadeSoundAndMusicTo(int32_t, int32_t) override {}
  void AddHighPriorityEvent(THighPriorityEvent* Event) override {
    std::lock_guard<std::mutex> g(EventsLock);
    // Adding the same pointer twice keeps one entry, so a single removal is enough.
    if (std::find(Events.begin(), Events.end(), Event) == Events.end()) Events.push_back(Event);
  }
  void RemoveHighPriorityEvent(THighPriorityEvent* Event) override {
    std::lock_guard<std::mutex> g(EventsLock);
    // An event that was not registered leaves the list unchanged.
    Events.erase(std::remove(Events.begin(), Events.end(), Event), Events.end());
  }
};

}  // namespace qb::test
