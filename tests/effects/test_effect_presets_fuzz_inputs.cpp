// Replays the inputs kept for the fuzz targets of the frame descriptions (".ini" with piece
// pictures, drawn by the frame effect) and of the preset folders (built from the input, links
// and loops included, walked by the toolbox loaders) with fixed damaged variants.
#include <gtest/gtest.h>

#include "../fuzz/FramePresetHarness.h"
#include "../fuzz/PresetFoldersHarness.h"
#include "ToolboxTestUtil.h"
#include "common/DamagedInputs.h"

namespace qb::test::test_effect_presets_fuzz_inputs {
namespace {

TEST_F(EffectsTest, FramePresetFuzzInputsDrawCleanly) {
  const std::vector<Input> inputs = FuzzInputs("frame_preset");
  ASSERT_GE(inputs.size(), 2u);
  ReplayDamaged(inputs, {.Seed = 67, .Rounds = 40, .Keep = 1}, fuzz::RunFramePreset);
}

class PresetFolderFuzzInputs : public ToolboxTest {};

TEST_F(PresetFolderFuzzInputs, FoldersAndTheirDamagedVariantsLoadCleanly) {
  const std::vector<Input> inputs = FuzzInputs("preset_folders");
  ASSERT_GE(inputs.size(), 1u);
  ReplayDamaged(inputs, {.Seed = 71, .Rounds = 25}, fuzz::RunPresetFolders);
}

}  // namespace
}  // namespace qb::test::test_effect_presets_fuzz_inputs
