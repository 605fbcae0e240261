// Replays the inputs kept for the fuzz target of object preset files, with damaged variants.
#include <gtest/gtest.h>

#include "../fuzz/ObjectPresetHarness.h"
#include "common/DamagedInputs.h"
#include "editor/EditorProgramFixture.h"
#include "editor/EditorServiceTestUnits.h"

namespace qb {
namespace {

class ObjectPresetFuzzInputs : public test::EditorProgramTest {
 protected:
  test::EditorServiceTestUnits ServiceUnits;
};

TEST_F(ObjectPresetFuzzInputs, PresetFilesAndTheirDamagedVariantsReadCleanly) {
  const std::vector<test::Input> inputs = test::FuzzInputs("object_preset");
  ASSERT_GE(inputs.size(), 1u);
  test::ReplayDamaged(inputs, {.Seed = 83, .Rounds = 60}, fuzz::RunObjectPreset);
}

}  // namespace
}  // namespace qb
