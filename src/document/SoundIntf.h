#pragma once
// The interface of objects that play a sound of their own (the sound object, the sound part of
// a picture object).
#include <cstdint>
#include <string>

#include "core/Interfaces.h"

namespace qb {

class TSlideShowSound;
struct IBaseSlideShowPlayer;

struct ISound1 : IInterface {
  QB_INTERFACE(ISound1, IInterface, "{82715B8F-3BE1-4E73-A42E-0000000001B0}")
  // The open sound (owned by the object), or nil.
  virtual TSlideShowSound* GetSound() = 0;
  // A new sound on the stored file, owned by the caller; nil when the file cannot be opened.
  virtual TSlideShowSound* GetSoundCopy() = 0;
  // Fades the object's own sound to TargetVolume over Duration ms on the player's
  // high-priority thread.
  virtual void FadeTo(IBaseSlideShowPlayer* Player, uint8_t TargetVolume, int32_t Duration) = 0;
  // Whether a file name is stored.
  virtual bool HasSound() = 0;
  // The stored name resolved against the document.
  virtual std::string GetSoundFilename() = 0;
  virtual void SetSoundFilename(const std::string& Value) = 0;
};

struct ISound : ISound1 {
  QB_INTERFACE(ISound, ISound1, "{9DF1DC13-93BF-4C8D-8DC4-2ADFB7E6E871}")
  // The name as stored.
  virtual std::string GetSoundFileNameRaw() = 0;
};

}  // namespace qb
