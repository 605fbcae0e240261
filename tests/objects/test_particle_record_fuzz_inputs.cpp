// Replays the particle-record reader's fuzz seeds and damaged variants of a record with every
// setting, so every test run checks that damaged records load cleanly or not at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "../fuzz/ParticleRecordHarness.h"
#include "common/DamagedInputs.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "effects/BitmapFX.h"
#include "core/Units.h"
#include "streams/chunked/Streams.h"

namespace qb::test::test_particle_record_fuzz_inputs {
namespace {

TEST(ParticleRecordFuzzInputs, DamagedRecordsLoadCleanlyOrNotAtAll) {
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &AfterInitializationUnit, &BitmapFXUnit};
  GetAfterInitialization()->RunList(false);
  Owned<TParticleSlideShowObject> o(New<TParticleSlideShowObject>());
  o->Filenames = "schnee.png\r\nregen.png\r\n";
  o->ParticleCount = 300;
  o->ParticleMove = pmRandomXY;
  o->Clipping = true;
  TTransparencyTrack* alpha = o->CreateTransparency();
  alpha->Add()->SetValues(0, 90);
  TMemoryStream ms;
  {
    Owned<TKVFStreamWinTypes> w(New<TKVFStreamWinTypes>(&ms, ssSimpleStream));
    Owned<TPropertyHeader> h = NewOwned<TPropertyHeader>();
    o->InitHeader(*h);
    ASSERT_TRUE(o->SaveToKVFStream(*w, *h));
  }
  const auto* p = static_cast<const uint8_t*>(ms.Memory());
  const Input all(p, p + ms.GetSize());
  if (std::getenv("QB_WRITE_PARTICLE_FUZZ_SEED")) {
    std::ofstream(std::string(QB_TEST_DATA_DIR) + "/fuzz/particle_record/everything.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
  }
  std::vector<Input> inputs = FuzzInputs("particle_record");
  ASSERT_FALSE(inputs.empty());
  inputs.push_back(all);
  ReplayDamaged(inputs, {.Seed = 37, .Rounds = 200, .MaxEdits = 3}, fuzz::RunParticleRecordReader);
  // Every cut of the record as well.
  for (std::size_t n = 0; n < all.size(); ++n) fuzz::RunParticleRecordReader(all.data(), n);
}

}  // namespace
}  // namespace qb::test::test_particle_record_fuzz_inputs
