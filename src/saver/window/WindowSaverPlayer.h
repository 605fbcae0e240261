#pragma once
// The saver program's player: plays the slideshow in a player window (the GPU player's when the
// settings ask for it and it can run here, else the software player's), full screen or filling
// the window xscreensaver gives, looping and without a navigation bar, until it is told to stop.
#include <vector>

#include "core/Units.h"
#include "saver/SaverProgram.h"

namespace qb::saver {

class TWindowSaverPlayer : public ISaverPlayer {
 public:
  // Needs a QApplication and the saver's units (saver/window/SaverUnits.h). Full screen on its
  // own, the saver ends on input as saver/SaverInput.h says.
  int32_t Play(TSlideShow& Show, const TSaverPlayOptions& Options, const std::atomic<bool>& Stop) override;
  // Plays a show of one text, the message, on the software player.
  void ShowMessage(const std::string& Text, const TSaverArguments& Target, int32_t Milliseconds,
                   const std::atomic<bool>& Stop) override;
};

// Applies what the saver needs to the show's player settings: full screen (a window given by
// xscreensaver is filled anyway), no navigation bar, no question at the end, repeated when
// Loop is set. The show's display mode is kept only when the saver has the screen to itself
// (OwnScreen); inside a given window the desktop's mode stays.
void PrepareShowForSaver(TSlideShow& Show, bool Loop, bool OwnScreen = false);

}  // namespace qb::saver
