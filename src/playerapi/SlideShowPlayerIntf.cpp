/*
 * Answers no GPU system or device by default, and lets an event reach its bound player, doing
 * nothing or answering null without one.
 */
#include "playerapi/SlideShowPlayerIntf.h"

#include "platform/gpu/GpuDevice.h"

namespace qb {

void THighPriorityEvent::Delete() {
  if (FSlideShowPlayer) FSlideShowPlayer->RemoveHighPriorityEvent(this);
}

Ref<gpu::IGpuSystem> IDXSlideShowPlayer::GetDirect3D() { return nullptr; }
Ref<gpu::IGpuDevice> IDXSlideShowPlayer::GetDirect3DDevice() { return nullptr; }

ISoundSystem* THighPriorityEvent::SoundSystem() const {
  return FSlideShowPlayer ? FSlideShowPlayer->GetSoundSystem() : nullptr;
}

}  // namespace qb
