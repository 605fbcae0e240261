#include "player/RealTimeSlideShowPlayer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bitmap/Blend.h"
#include "bitmap/WorkerPool.h"
#include "core/Logging.h"
#include "player/PlayerSwitches.h"

namespace qb {

namespace {

// The time a recording holds the show at (see StepForcedTime), or -1.
int32_t ReadHoldTime(const char* File) {
  std::ifstream in(File);
  long long value = -1;
  if (!(in >> value) || value < 0 || value > INT32_MAX) return -1;
  return static_cast<int32_t>(value);
}

// Writes Time into File + ".reached" through a temporary file, so a reader never sees half of it.
void ReportHeldTime(const char* File, int32_t Time) {
  const std::string target = std::string(File) + ".reached";
  const std::string temp = target + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << Time << '\n';
    if (!out) return;
  }
  std::rename(temp.c_str(), target.c_str());
}

}  // namespace

TRealTimeSlideShowPlayer::TRealTimeSlideShowPlayer() {
  SlideShowStopWatch = New<TStopWatch>();
  MusicStopWatch = New<TStopWatch>();
  FFramerate = 0;  // differs from -1, so the next call sets the period
  SetFrameRate(-1);
  FPacer = &GetFramePacer();
}

TRealTimeSlideShowPlayer::~TRealTimeSlideShowPlayer() {
  // The base's de-initialisation stops the clocks: it must run while the watches exist.
  try {
    DeInitSlideShow();
  } catch (...) {
    // Destruction goes on whatever releasing raised.
  }
  FreeAndNil(SlideShowStopWatch);
  FreeAndNil(MusicStopWatch);
}

void TRealTimeSlideShowPlayer::SetFrameRate(float Value) {
  if (Value == FFramerate) return;
  FFramerate = Value;
  if (Value <= 0.0001f) {
    FTimePerFrame = static_cast<int64_t>(std::nearbyint(Value));
    FTimePerFrameMs = 0;
  } else {
    FTimePerFrame = static_cast<int64_t>(std::nearbyint(1000.0 / Value * 10000.0));
    FTimePerFrameMs = static_cast<int32_t>(std::nearbyint(1000.0 / Value));
  }
}

// ---- clocks

int32_t TRealTimeSlideShowPlayer::ReadWatch(TStopWatch* Watch, std::atomic<int32_t>& Sample) {
  if (GetPlayerTimeStep() > 0) {
    const int32_t t = FForcedTime.load();
    if (OnOwnerThread()) Sample = t;
    return t;
  }
  if (OnOwnerThread()) {
    const int32_t s = Sample.load();
    if (s != -1) return s;
  }
  int32_t t;
  {
    std::lock_guard lock(FWatchLock);
    t = static_cast<int32_t>(Watch->Time());
  }
  // Only the frame's own thread fixes the time for the rest of the frame.
  if (OnOwnerThread()) Sample = t;
  return t;
}

void TRealTimeSlideShowPlayer::StartSlideShowClock(int32_t StartTime) {
  FForcedTime = 0;
  {
    std::lock_guard lock(FWatchLock);
    SlideShowStopWatch->Start(StartTime);
  }
  LastSlideShowStopWatchTime = StartTime;
}

void TRealTimeSlideShowPlayer::StopSlideShowClock() {
  std::lock_guard lock(FWatchLock);
  if (SlideShowStopWatch) SlideShowStopWatch->Stop();
}

void TRealTimeSlideShowPlayer::ContinueSlideShowClock() {
  TBaseSlideShowPlayer::ContinueSlideShowClock();
  {
    std::lock_guard lock(FWatchLock);
    SlideShowStopWatch->Continue();
  }
  LastSlideShowStopWatchTime = -1;
}

void TRealTimeSlideShowPlayer::SetSlideShowTime(int32_t Time) {
  {
    std::lock_guard lock(FWatchLock);
    SlideShowStopWatch->SetTime(Time);
  }
  LastSlideShowStopWatchTime = -1;
}

int32_t TRealTimeSlideShowPlayer::GetSlideShowTime() { return ReadWatch(SlideShowStopWatch, LastSlideShowStopWatchTime); }

void TRealTimeSlideShowPlayer::StartMusicClock(int32_t StartTime) {
  FForcedTime = 0;
  {
    std::lock_guard lock(FWatchLock);
    MusicStopWatch->Start(StartTime);
  }
  LastMusicStopWatchTime = StartTime;
}

void TRealTimeSlideShowPlayer::StopMusicClock() {
  std::lock_guard lock(FWatchLock);
  if (MusicStopWatch) MusicStopWatch->Stop();
}

void TRealTimeSlideShowPlayer::ContinueMusicClock() {
  std::lock_guard lock(FWatchLock);
  MusicStopWatch->Continue();
}

void TRealTimeSlideShowPlayer::SetMusicTime(int32_t Time) {
  {
    std::lock_guard lock(FWatchLock);
    MusicStopWatch->SetTime(Time);
  }
  LastMusicStopWatchTime = -1;
}

int32_t TRealTimeSlideShowPlayer::GetMusicClockTime() { return ReadWatch(MusicStopWatch, LastMusicStopWatchTime); }

int32_t TRealTimeSlideShowPlayer::GetStillFrameMargin() {
  return FTimePerFrameMs != 0 ? FTimePerFrameMs : TBaseSlideShowPlayer::GetStillFrameMargin();
}

// ---- the paced frame

bool TRealTimeSlideShowPlayer::BaseCalculateFrame(int32_t& Spare) { return TBaseSlideShowPlayer::CalculateFrame(Spare); }

void TRealTimeSlideShowPlayer::StillFrameSleep(int32_t Ms) {
  // Fixed-step frames never wait: the show time does not depend on real time there.
  if (Ms <= 0 || GetPlayerTimeStep() > 0) return;
  FPacer->WaitUntil(FPacer->Now() + int64_t{Ms} * 10000, Ms);
}

void TRealTimeSlideShowPlayer::JumpTo(int32_t StartTime, bool FullInitialization) {
  FForcedTime = StartTime;
  TBaseSlideShowPlayer::JumpTo(StartTime, FullInitialization);
}

bool TRealTimeSlideShowPlayer::StepForcedTime() {
  const int32_t step = GetPlayerTimeStep();
  if (step <= 0) return false;
  if (FPaused) return true;
  const char* holdFile = std::getenv("QB_PLAYER_HOLD_FILE");
  const int32_t hold = holdFile && *holdFile ? ReadHoldTime(holdFile) : -1;
  if (hold >= 0 && FForcedTime.load() + step > hold) {
    // The frame before already showed this time: two more make three.
    if (++FHeldFrames == 2) ReportHeldTime(holdFile, FForcedTime.load());
  } else {
    FHeldFrames = 0;
    FForcedTime += step;
  }
  return true;
}

bool TRealTimeSlideShowPlayer::CalculateFrame(int32_t& Spare) {
  // A cleared switch stays cleared.
  if (IsSSE2Disabled()) UseSSE2 = false;
  if (IsMultiThreadingDisabled()) MultiThreadingEnabled = false;

  LastSlideShowStopWatchTime = -1;
  LastMusicStopWatchTime = -1;

  if (GetPlayerTimeStep() > 0 && !FPaused) {
    StepForcedTime();
    BaseCalculateFrame(Spare);
    // A held show does not spin: its frames come at the paused interval.
    if (ForcedTimeHeld()) FPacer->WaitUntil(FPacer->Now() + GetPausedFrameInterval(), 2 * int32_t(GetPausedFrameInterval() / 10000));
    return true;
  }

  const int64_t now = FPacer->Now();
  const bool answer = BaseCalculateFrame(Spare);

  int64_t wait;
  if (FPaused && !Playstep)
    wait = GetPausedFrameInterval();
  else if (FTimePerFrame == 0)
    wait = std::max<int64_t>(static_cast<int64_t>(Spare) * 10000, 0);
  else if (FTimePerFrame > 0)
    wait = FTimePerFrame;
  else
    wait = 0;

  if (wait > 0) {
    if (!FPacer->WaitUntil(now + wait, static_cast<int32_t>(2 * (wait / 10000))))
      LogMessageFmt(LoadResString(SAdviseRequestFailed), static_cast<int32_t>(E_FAIL), now, wait);
  }
  return answer;
}

}  // namespace qb
