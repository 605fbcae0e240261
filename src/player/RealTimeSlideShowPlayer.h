#pragma once
// TRealTimeSlideShowPlayer: the base player on a clock that runs in real time. It keeps a stop
// watch for the show and one for the background music, samples each once per frame (every
// object of a frame sees the same time) and, after a frame's calculation, waits on the frame
// pacer until the next frame is due: a fixed period when a frame rate is set, otherwise the time
// until an object needs the next frame. With the registry switch "PlayerTimeStep" above 0 the
// show time instead advances by that step per frame and no frame waits (recording frame by
// frame).
//
// The clocks are read from other threads too (initialisation workers, the high-priority events
// thread): the watches are guarded by a lock, and only the owner thread stores the per-frame
// samples; another thread reads the live watch.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "player/BaseSlideShowPlayer.h"
#include "player/FramePacer.h"
#include "playerapi/StopWatch.h"

namespace qb {

QB_RESOURCESTRING(SAdviseRequestFailed,
                  "Advise-Request kann nicht erzeugt werden. (%.08x), RtNow = %d, FTimePerFrame = %d")

class TRealTimeSlideShowPlayer : public Implements<TBaseSlideShowPlayer, IRealTimeSlideShowPlayer> {
  QB_CLASS(TRealTimeSlideShowPlayer, TBaseSlideShowPlayer)
 public:
  TRealTimeSlideShowPlayer();
  ~TRealTimeSlideShowPlayer() override;

  // ---- IRealTimeSlideShowPlayer
  // Nothing when Value is the current rate. At most 0.0001 frames per second: no fixed period
  // (the period is the rate rounded, 0 or -1); above: 1000 / Value ms, in 100 ns units too.
  void SetFrameRate(float Value) override;
  float GetFrameRate() override { return FFramerate; }
  int64_t TimePerFrame() const noexcept { return FTimePerFrame; }
  int32_t TimePerFrameMs() const noexcept { return FTimePerFrameMs; }

  // The pacer this player waits on (the process-wide one unless set).
  void SetPacer(IFramePacer* Value) noexcept { FPacer = Value ? Value : &GetFramePacer(); }
  IFramePacer* Pacer() const noexcept { return FPacer; }
  // The show time in fixed-step mode.
  int32_t ForcedTime() const noexcept { return FForcedTime.load(); }
  void SetForcedTime(int32_t Value) noexcept { FForcedTime = Value; }
  // Fixed-step mode: moves the show time on by the step unless the player is paused or held.
  // Answers whether fixed-step mode is on. Called once per frame before the frame's
  // calculation.
  //
  // A recording can hold the show at a time of its choice: when the environment variable
  // QB_PLAYER_HOLD_FILE names a file that holds a time in ms, the show time does not step past
  // it; once three frames were calculated at that time, the time is written to the file of the
  // same name with ".reached" appended, so that whoever records knows the frame of that time is
  // on the screen. A missing file, or one holding -1 or no number, holds nothing.
  bool StepForcedTime();
  // Whether the last StepForcedTime held the show time.
  bool ForcedTimeHeld() const noexcept { return FHeldFrames > 0; }

  // ---- clocks
  void StartSlideShowClock(int32_t StartTime) override;
  void StopSlideShowClock() override;
  void ContinueSlideShowClock() override;
  void SetSlideShowTime(int32_t Time) override;
  int32_t GetSlideShowTime() override;
  void StartMusicClock(int32_t StartTime) override;
  void StopMusicClock() override;
  void ContinueMusicClock() override;
  void SetMusicTime(int32_t Time) override;
  int32_t GetMusicClockTime() override;
  // The frame period when one is set, else the base margin.
  int32_t GetStillFrameMargin() override;
  // The wait between frames while paused, in 100 ns units (40 ms).
  virtual int64_t GetPausedFrameInterval() { return 400000; }

  // Paces one frame: samples the clocks anew, runs the frame calculation and waits until the
  // next frame is due. In fixed-step mode the show time advances by the step instead, the
  // objects are played at that time and nothing waits.
  bool CalculateFrame(int32_t& Spare) override;
  // The time form of JumpTo also sets the fixed-step time.
  void JumpTo(int32_t StartTime, bool FullInitialization) override;
  using TBaseSlideShowPlayer::JumpTo;

 protected:
  // The frame calculation of the base player.
  virtual bool BaseCalculateFrame(int32_t& Spare);
  // Still frames wait on the pacer too.
  void StillFrameSleep(int32_t Ms) override;
  bool OnOwnerThread() const noexcept { return std::this_thread::get_id() == OwnerThread; }

  TStopWatch* SlideShowStopWatch = nullptr;  // owned
  TStopWatch* MusicStopWatch = nullptr;      // owned
  float FFramerate = 0;
  int64_t FTimePerFrame = 0;
  int32_t FTimePerFrameMs = 0;
  IFramePacer* FPacer = nullptr;
  std::atomic<int32_t> LastSlideShowStopWatchTime{-1};
  std::atomic<int32_t> LastMusicStopWatchTime{-1};
  std::atomic<int32_t> FForcedTime{0};
  int32_t FHeldFrames = 0;  // frames calculated in a row while the show time was held

 private:
  int32_t ReadWatch(TStopWatch* Watch, std::atomic<int32_t>& Sample);
  std::mutex FWatchLock;  // guards both stop watches
};

}  // namespace qb
