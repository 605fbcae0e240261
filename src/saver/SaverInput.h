#pragma once
// When a saver that runs full screen on its own ends, and which input it keeps to itself.
//
// A key, a mouse button or a mouse movement of more than 5 pixels (horizontally or vertically)
// from where the pointer stood when the show started ends it; smaller movements are jitter (the
// player windows' own rule for showing the cursor). The input that ends the saver belongs to it:
// the saver window takes every key and button event, and it closes only once every key and
// button pressed while it ran is released again, so that the release (a button click, a key
// that acts on release) does not reach the window behind it. A press whose release never comes
// (the release went elsewhere) ends the saver after ReleaseWaitMs anyway.
#include <cstdint>
#include <set>

namespace qb::saver {

class TSaverEndingInput {
 public:
  static constexpr int32_t JitterPixels = 5;
  static constexpr int64_t ReleaseWaitMs = 2000;

  TSaverEndingInput(int32_t StartX, int32_t StartY) : FStartX(StartX), FStartY(StartY) {}

  // A key went down or up (any stable code per key; auto-repeated presses are presses).
  void KeyDown(int64_t Key, int64_t NowMs);
  void KeyUp(int64_t Key);
  // The mouse buttons held down now (a bit set), after a press or a release.
  void Buttons(uint32_t Held, bool Pressed, int64_t NowMs);
  // Where the pointer is now (screen coordinates).
  void Pointer(int32_t X, int32_t Y, int64_t NowMs);

  // Whether input has asked the saver to end.
  bool Ending() const noexcept { return FEnding; }
  // Whether the saver is to close now: input asked it to end, and nothing pressed is still held
  // (or the wait for the releases is over).
  bool Ended(int64_t NowMs) const noexcept;

 private:
  void End(int64_t NowMs);
  int32_t FStartX, FStartY;
  bool FEnding = false;
  int64_t FEndingAt = 0;
  std::set<int64_t> FKeys;
  uint32_t FButtons = 0;
};

}  // namespace qb::saver
