#pragma once
// Millisecond stop watches: TStopWatch on the program's clock (GetClock of core/Clock.h), and
// TSlideShowPlayerStopWatch on the show time of a player.
#include <cstdint>

#include "core/ObjectModel.h"

namespace qb {

struct IBaseSlideShowPlayer;

class TStopWatch : public TObject {
  QB_CLASS(TStopWatch, TObject)
 public:
  // Starts at 0 ms.
  TStopWatch() { Start(0); }

  // Runs from now, reading StartAt at once.
  virtual void Start(int64_t StartAt = 0);
  // Stops; answers the time reached.
  virtual int64_t Stop();
  // Stopped: the time reached when stopped; running: the time now.
  virtual int64_t Time();
  // Runs on from the time reached when stopped; a running watch is left alone.
  virtual void Continue();
  // Reads Value from now on; a stopped watch stays stopped and reads Value until continued.
  virtual void SetTime(int64_t Value);

  bool Stopped() const noexcept { return _Stop; }

 protected:
  // The watch's clock in ms. A descendant with its own clock starts itself again in its
  // constructor (the base constructor runs before that clock is reachable).
  virtual int64_t Clock();

  int64_t AddTime = 0;    // ms added to the measured span
  bool _Stop = false;     // stopped
  int64_t StartTime = 0;  // clock value at the start
  int64_t StopTime = 0;   // span measured when stopped
};

// A stop watch bound to a player.
class TRealTimeSlideShowPlayerStopWatch : public TStopWatch {
  QB_CLASS(TRealTimeSlideShowPlayerStopWatch, TStopWatch)
 public:
  explicit TRealTimeSlideShowPlayerStopWatch(IBaseSlideShowPlayer* ASlideShowPlayer)
      : FSlideShowPlayer(ASlideShowPlayer) {}

 protected:
  IBaseSlideShowPlayer* FSlideShowPlayer;
};

// A stop watch on the player's show time (GetSlideShowTime).
class TSlideShowPlayerStopWatch : public TRealTimeSlideShowPlayerStopWatch {
  QB_CLASS(TSlideShowPlayerStopWatch, TRealTimeSlideShowPlayerStopWatch)
 public:
  explicit TSlideShowPlayerStopWatch(IBaseSlideShowPlayer* ASlideShowPlayer)
      : TRealTimeSlideShowPlayerStopWatch(ASlideShowPlayer) {
    Start(0);
  }

 protected:
  int64_t Clock() override;
};

}  // namespace qb
