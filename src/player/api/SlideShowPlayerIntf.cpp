/*
 * Forwards an event's removal and its sound system lookup to its player, with no effect or null
 * when it has none.
 */
#include "player/api/SlideShowPlayerIntf.h"

namespace qb {

void THighPriorityEvent::Delete() {
  if (FSlideShowPlayer) FSlideShowPlayer->RemoveHighPriorityEvent(this);
}

ISoundSystem* THighPriorityEvent::SoundSystem() const {
  return FSlideShowPlayer ? FSlideShowPlayer->GetSoundSystem() : nullptr;
}

}  // namespace qb
