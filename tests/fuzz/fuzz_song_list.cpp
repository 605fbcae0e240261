// The background music's song lists (".ksl", M3U, the document's music record) over the bytes.
#include "LeanSynthesiser.h"
#include "SongListHarness.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "media/sound/FMODBinding.h"
#include "platform/sound/SoundLayer.h"
#include "streams/chunked/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    qb::fuzz::UsePrivateEnvironment();
    qb::InitializeUnits({&qb::InterfaceFactoryUnit, &qb::StreamsUnit, &qb::FMODBindingUnit});
    qb::snd::SetMidiSoundFont(qb::fuzz::WriteTinySoundFont());
    return true;
  }();
  (void)ready;
  qb::fuzz::RunSongList(data, size);
  return 0;
}
