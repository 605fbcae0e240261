#pragma once
// The saver program's player: plays the slideshow in a player window (the GPU player's when the
// settings ask for it and it can run here, else the software player's), full screen or filling
// the window xscreensaver gives, looping and without a navigation bar, until it is told to stop.
#include <vector>

#include "core/Units.h"
#include "objects/TextSlideShowObject.h"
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

// The text object through which ShowMessage shows Text for Milliseconds. Once it knows the frame
// it is drawn on, the whole text fits that frame with a margin, in the middle: it takes the
// largest size up to a text object's own at which it does. A run of characters without a break
// place that is wider than a line (a file's path, whose hyphens and blanks are the non-breaking
// ones) breaks after its folder separators only, as the program's dialogs break a path; a run that
// fits on a line stays whole.
Owned<TTextSlideShowObject> NewSaverMessageObject(const std::string& Text, int32_t Milliseconds);

// Applies what the saver needs to the show's player settings: full screen (a window given by
// xscreensaver is filled anyway), no navigation bar, no question at the end, repeated when
// Loop is set. The show's display mode is kept only when the saver has the screen to itself
// (OwnScreen); inside a given window the desktop's mode stays.
void PrepareShowForSaver(TSlideShow& Show, bool Loop, bool OwnScreen = false);

}  // namespace qb::saver
