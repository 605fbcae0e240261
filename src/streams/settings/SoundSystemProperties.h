#pragma once
// The sound-output settings of the program, kept in the program's settings list.
#include <cstdint>

#include "streams/settings/Properties.h"

namespace qb {

// The output type the sound system uses when it does not choose one itself (the numbering of
// the sound library's output types).
inline constexpr int32_t SOUND_OUTPUTTYPE_WINMM = 7;

class TSoundSystemProperties : public TProperties {
  QB_CLASS(TSoundSystemProperties, TProperties)
 public:
  TSoundSystemProperties() = default;

  std::string PropertyEditorClassName() override;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;

  // True: the sound system chooses the output type itself.
  bool AutoDetectSoundOutputType = true;
  // Used when automatic detection is off.
  int32_t SoundOutputType = SOUND_OUTPUTTYPE_WINMM;
};

// Adds TSoundSystemProperties to the program's settings from the after-initialization queue.
extern Unit SoundSystemPropertiesUnit;

}  // namespace qb
