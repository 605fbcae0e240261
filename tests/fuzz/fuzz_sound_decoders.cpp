// The sound decoders and the waveform thumbnail over the bytes as a sound file.
#include "LeanSynthesiser.h"
#include "SoundDecodersHarness.h"
#include "core/Units.h"
#include "media/sound/FMODBinding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    qb::fuzz::UsePrivateEnvironment();
    qb::InitializeUnits({&qb::FMODBindingUnit});
    qb::snd::SetMidiSoundFont(qb::fuzz::WriteTinySoundFont());
    return true;
  }();
  (void)ready;
  qb::fuzz::RunSoundDecoders(data, size);
  return 0;
}
