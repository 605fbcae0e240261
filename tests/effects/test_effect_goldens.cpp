// Every registered effect with its default settings over one small picture, compared byte for
// byte with its golden PNG in tests/data/effects. On a mismatch the actual and the expected
// picture are written to the test's output folder. The goldens change only on request:
//   QB_WRITE_EFFECT_GOLDENS=1 build/dev/tests/effects/qb_effects_tests --gtest_filter='EffectGoldens*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "EffectsTestUtil.h"

namespace qb::test::test_effect_goldens {
namespace {

class EffectGoldens : public EffectsTest {};

TEST_F(EffectGoldens, EveryRegisteredEffectMatchesItsGolden) {
  const bool write = std::getenv("QB_WRITE_EFFECT_GOLDENS") != nullptr;
  const std::filesystem::path goldens = QB_EFFECTS_GOLDEN_DIR;
  const std::filesystem::path out = std::filesystem::path(::testing::TempDir()) / "effect-goldens";
  std::filesystem::create_directories(out);
  int32_t checked = 0;
  for (const TBitmapFXClassEntry& e : BitmapFXClassTable()) {
    if (!e.Class) continue;
    SCOPED_TRACE(e.ClassName);
    RandSeed(29);
    Ref<IBitmapFXTree> chain = NewChain();
    Ref<TBitmapFX> fx = NewEffect(*e.Class);
    AddTo(chain, fx.get());
    Ref<IBitmap32> picture = PatternPicture(24, 16);
    TFloatMatrix m = IdentityFloatMatrix;
    ApplyBitmapFXTree(chain.get(), picture, m, fxqNonRealtime, 72, true);
    ASSERT_FALSE(IsEmptyPicture(picture.get()));
    const std::string golden = (goldens / (std::string(e.ClassName) + ".png")).string();
    if (write) {
      std::filesystem::create_directories(goldens);
      ASSERT_TRUE(WritePng(golden, picture.get()));
    }
    int32_t w = 0, h = 0;
    std::vector<TColor32> expected;
    ASSERT_TRUE(ReadPng(golden, w, h, expected)) << "no golden " << golden;
    const bool same = w == picture->GetWidth() && h == picture->GetHeight() && expected == PixelsOf(picture.get());
    if (!same) {
      WritePng((out / (std::string(e.ClassName) + ".actual.png")).string(), picture.get());
      std::filesystem::copy_file(golden, out / (std::string(e.ClassName) + ".expected.png"),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    EXPECT_TRUE(same) << "actual and expected pictures in " << out;
    ++checked;
  }
  EXPECT_GE(checked, 13);
}

}  // namespace
}  // namespace qb::test::test_effect_goldens
