// Replays the effect-file reader's fuzz seeds and damaged variants of a chain holding every
// effect, so every test run checks that damaged files load cleanly or not at all.
#include <gtest/gtest.h>

#include "../fuzz/EffectFileHarness.h"
#include "EffectsTestUtil.h"
#include "common/DamagedInputs.h"

namespace qb::test::test_effect_file_fuzz_inputs {
namespace {

class EffectFileFuzzInputs : public EffectsTest {};

TEST_F(EffectFileFuzzInputs, DamagedEffectFilesLoadCleanlyOrNotAtAll) {
  Ref<IBitmapFXTree> chain = NewChain();
  for (const TBitmapFXClassEntry& e : BitmapFXClassTable())
    if (e.Class) AddTo(chain, NewEffect(*e.Class).get());
  const Bytes all = SaveChain(chain);
  if (std::getenv("QB_WRITE_EFFECT_GOLDENS")) {
    std::ofstream(std::string(QB_TEST_DATA_DIR) + "/fuzz/effect_file/every_effect.BitmapFX", std::ios::binary)
        .write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
  }
  std::vector<Input> inputs = FuzzInputs("effect_file");
  ASSERT_FALSE(inputs.empty());
  inputs.push_back(all);
  ReplayDamaged(inputs, {.Seed = 29, .Rounds = 300, .MaxEdits = 3}, fuzz::RunEffectFileReader);
}

}  // namespace
}  // namespace qb::test::test_effect_file_fuzz_inputs
