// Replays the caption fuzz target's seeds (every kind of line break, right-to-left runs and marks,
// lone surrogates, combining marks, characters no font has) and damaged variants of them through
// the vector text, a picture's caption and the bitmap text, so that every test run checks them.
#include <gtest/gtest.h>

#include "../fuzz/CaptionTextHarness.h"
#include "common/DamagedInputs.h"
#include "core/Plugins.h"
#include "platform/Fonts.h"

namespace qb::test::test_caption_text_fuzz_inputs {
namespace {

TEST(CaptionTextFuzzInputs, CaptionsOfAnyTextAreLaidOutAndDrawn) {
  UnitScope units{&PluginsUnit, &PathTextEffectsUnit, &VectorTextEffectsUnit};
  platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                              "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                              "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"});
  const std::vector<Input> inputs = FuzzInputs("caption_text");
  ASSERT_GE(inputs.size(), 10u);
  ReplayDamaged(inputs, {.Seed = 104, .Rounds = 6, .MaxEdits = 3, .Keep = 3}, fuzz::RunCaptionText);
  platform::UseSystemFonts();
}

}  // namespace
}  // namespace qb::test::test_caption_text_fuzz_inputs
