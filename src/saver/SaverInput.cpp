/*
 * Input latches one end request and records what is held; Ended combines both into the decision to
 * close.
 */
#include "saver/SaverInput.h"

#include <cstdlib>

namespace qb::saver {

void TSaverEndingInput::End(int64_t NowMs) {
  // Later input must not restart the release wait.
  if (FEnding) return;
  FEnding = true;
  FEndingAt = NowMs;
}

void TSaverEndingInput::KeyDown(int64_t Key, int64_t NowMs) {
  FKeys.insert(Key);
  End(NowMs);
}

void TSaverEndingInput::KeyUp(int64_t Key) { FKeys.erase(Key); }

void TSaverEndingInput::Buttons(uint32_t Held, bool Pressed, int64_t NowMs) {
  FButtons = Held;
  if (Pressed) End(NowMs);
}

void TSaverEndingInput::Pointer(int32_t X, int32_t Y, int64_t NowMs) {
  // Widening to 64 bits keeps the difference from overflowing.
  if (std::abs(int64_t(X) - FStartX) > JitterPixels || std::abs(int64_t(Y) - FStartY) > JitterPixels) End(NowMs);
}

bool TSaverEndingInput::Ended(int64_t NowMs) const noexcept {
  if (!FEnding) return false;
  // If the end was asked at 1000, a key still held delays closing until 3000.
  return (FKeys.empty() && FButtons == 0) || NowMs - FEndingAt >= ReleaseWaitMs;
}

}  // namespace qb::saver
