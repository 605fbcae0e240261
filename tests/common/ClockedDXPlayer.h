#pragma once
// The GPU player with its show clock in a variable, for tests that play a show frame by frame at
// chosen show times: the clock never runs by itself, still frames do not sleep, and the music
// clock is the show clock.
#include <atomic>
#include <cstdint>

#include "player/DXSlideShowPlayer.h"

namespace qb::test {

class TClockedDXPlayer : public TDXSlideShowPlayer {
  QB_CLASS(TClockedDXPlayer, TDXSlideShowPlayer)
 public:
  int32_t GetSlideShowTime() override { return Now; }
  void SetSlideShowTime(int32_t Time) override { Now = Time; }
  void SetMusicTime(int32_t) override {}
  int32_t GetMusicClockTime() override { return Now; }
  void StartSlideShowClock(int32_t) override {}
  void StopSlideShowClock() override {}
  void ContinueSlideShowClock() override {}
  void StillFrameSleep(int32_t) override {}
  // Preparation threads: one by default (deterministic order), 0 for the player's own count.
  int32_t GetInitializationThreadCount() override {
    return Threads > 0 ? Threads : inherited::GetInitializationThreadCount();
  }
  int32_t Threads = 1;
  // Read by the preparation workers too (a postponed stage asks the show time).
  std::atomic<int32_t> Now{0};
};

}  // namespace qb::test
