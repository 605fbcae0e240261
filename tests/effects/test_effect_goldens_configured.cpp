// Effects whose default settings leave the small picture as it is (frame, overlay) or show only
// one of their styles, with settings that exercise them, each compared byte for byte with its
// golden PNG in tests/data/effects (named after the class and the case). The frame's pieces and
// the overlay picture are drawn by the test. The goldens change only on request:
//   QB_WRITE_EFFECT_GOLDENS=1 build/dev/tests/effects/qb_effects_tests --gtest_filter='EffectGoldens*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "EffectsTestUtil.h"
#include "common/TempFolders.h"
#include "effects/ContourFX.h"
#include "effects/FrameFX.h"
#include "effects/OverlayFX.h"
#include "effects/ShadowBorderFX.h"

namespace qb::test::test_effect_goldens_configured {
namespace {

// Renders a table of configured effects and compares each result, size and pixels, with a stored
// PNG. The test first draws the frame pieces and the overlay picture into the fixture's folder,
// since two of the cases refer to those files by path. Each case then builds a chain of one
// effect, configures it, applies it at 72 dpi to a pattern with two transparent corners and looks
// up the golden under the case's name. In write mode the golden is saved first and read back
// through the same comparison.
class EffectGoldensConfigured : public EffectsTest {
 protected:
  // A small piece picture with a gradient and a dark first column, so that tiling shows.
  std::string Piece(const std::string& Name, int32_t W, int32_t H, TColor32 Colour) {
    Ref<IBitmap32> b = NewPicture(W, H, Colour);
    // Only the lowest colour byte changes from row to row: 0, 40, 80 for a piece three pixels
    // high. From row 7 on it wraps, as 280 % 256 = 24.
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        b->SetPixel(x, y, x == 0 ? 0xFF202020u : (Colour & 0xFFFFFF00u) | static_cast<TColor32>(40 * y % 256));
    EXPECT_TRUE(WritePng(FDir / Name, b.get()));
    return FDir / Name;
  }
  TempDir FDir{"goldens"};
};

TEST_F(EffectGoldensConfigured, ConfiguredEffectsMatchTheirGoldens) {
  // Only the presence of the variable counts, so even QB_WRITE_EFFECT_GOLDENS=0 rewrites the
  // goldens.
  const bool write = std::getenv("QB_WRITE_EFFECT_GOLDENS") != nullptr;
  const std::filesystem::path goldens = QB_EFFECTS_GOLDEN_DIR;
  const std::filesystem::path out = std::filesystem::path(::testing::TempDir()) / "effect-goldens";
  std::filesystem::create_directories(out);

  Piece("t.png", 5, 3, 0xFFC08000u);
  Piece("b.png", 5, 3, 0xFF0080C0u);
  Piece("l.png", 3, 5, 0xFF80C000u);
  Piece("r.png", 3, 5, 0xFFC00080u);
  Piece("c.png", 3, 3, 0xFF606060u);
  // The temporary stream closes at the end of this statement, so the description is complete on
  // disk before an effect reads it. Pieces are given by bare name, and c.png serves both corners
  // that are listed.
  std::ofstream(FDir / "frame.ini") << "[Frame]\nlt=c.png\nt=t.png\nb=b.png\nl=l.png\nr=r.png\nrb=c.png\n";
  Ref<IBitmap32> overlayPicture = PatternPicture(10, 6);
  ASSERT_TRUE(WritePng(FDir / "overlay.png", overlayPicture.get()));

  struct Case {
    std::string Name;
    const MetaClass* Class;
    // The callbacks cast the properties without a check, so the property type has to suit the
    // Class of the same row. The glow takes the contour's property type.
    std::function<void(TBitmapFX&)> Configure;
    TFXQuality Quality = fxqNonRealtime;
  };
  const std::string ini = FDir / "frame.ini", overlay = FDir / "overlay.png";
  const std::vector<Case> cases = {
      {"TFXFrame.edges", &TFXFrame::StaticClass(),
       [&](TBitmapFX& Fx) {
         auto& p = static_cast<TFXFrameProperty&>(Fx.Properties());
         p.FFileName = ini;
         p.FUnitType = utPixel;
         // The pixel unit counts at 72 dpi, the resolution used below, so this is one picture
         // pixel.
         p.FDistance = 1;
       }},
      {"TFXOverlay.turned", &TFXOverlay::StaticClass(),
       [&](TBitmapFX& Fx) {
         auto& p = static_cast<TFXOverlayProperty&>(Fx.Properties());
         p.FUnitType = utPixel;
         // Item 0 is used without being added, so the list has to start with one item.
         TOverlayItem& item = p.OverlayList().Items(0);
         item.FFiles.Add(overlay);
         item.FAlignment = paRightBottom;
         item.Transformation.ScaleX = 0.5f;
         item.Transformation.ScaleY = 0.5f;
         item.Transformation.RotAngle = 30;
         item.Transformation.TransX = 4;
       }},
      {"TFXBorder.gradient", &TFXBorder::StaticClass(),
       [](TBitmapFX& Fx) {
         auto& p = static_cast<TFXBorderProperty&>(Fx.Properties());
         p.FBorderStyle = bsGradient;
         p.FGradientDirection = gdCenter;
         p.FSimpleBorderSize = 0.1f;
       }},
      {"TFXBorder.stripes", &TFXBorder::StaticClass(),
       [](TBitmapFX& Fx) {
         auto& p = static_cast<TFXBorderProperty&>(Fx.Properties());
         p.FBorderStyle = bsStipple;
         p.FStippleRepeatCount = 12;
         p.FSimpleBorderSize = 0.07f;
       }},
      {"TFXBorder.3d", &TFXBorder::StaticClass(),
       [](TBitmapFX& Fx) {
         auto& p = static_cast<TFXBorderProperty&>(Fx.Properties());
         p.FBorderStyle = bs3D;
         p.FStartColor = 0xFFE0E0E0u;
         p.FEndColor = 0xFF404040u;
         p.FSimpleBorderSize = 0.1f;
       }},
      {"TFXShadow.preview", &TFXShadow::StaticClass(),
       [](TBitmapFX& Fx) { static_cast<TFXShadowProperty&>(Fx.Properties()).Angle = 200; }, fxqPreview},
      {"TFXContour.both-offset", &TFXContour::StaticClass(),
       [](TBitmapFX& Fx) {
         auto& p = static_cast<TFXContourProperty&>(Fx.Properties());
         p.FContourType = ctBoth;
         // Two pixels at 72 dpi, written in centimetres: 2 * 2.54 / 72 is about 0.071.
         p.FWidth = 2 * 2.54f / 72;
         p.FOffsetX = 2 * 2.54f / 72;
         p.FBorderColor = 0xC00000FFu;
       }},
      {"TFXGlow.wide", &TFXGlow::StaticClass(),
       [](TBitmapFX& Fx) {
         auto& p = static_cast<TFXContourProperty&>(Fx.Properties());
         p.FWidth = 4 * 2.54f / 72;
         p.FBorderColor = 0xFFFFD000u;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Seeding anew for each case keeps its random numbers independent of the cases before it, so
    // rows can be added or moved without changing other goldens.
    RandSeed(29);
    Ref<IBitmapFXTree> chain = NewChain();
    Ref<TBitmapFX> fx = NewEffect(*c.Class);
    c.Configure(*fx);
    AddTo(chain, fx.get());
    // A shape with transparent corners so that contours and shadows follow an outline.
    Ref<IBitmap32> picture = PatternPicture(24, 16);
    // Clears two blocks of 4 x 4 pixels: columns 0 to 3 of rows 0 to 3, and columns 20 to 23 of
    // rows 12 to 15.
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 24; ++x) {
        if ((x < 4 && y < 4) || (x > 19 && y > 11)) picture->SetPixel(x, y, 0);
      }
    }
    TFloatMatrix m = IdentityFloatMatrix;
    // The effect may change the picture's size, so the checks below ask the picture for it again.
    // The resulting matrix is not compared.
    ApplyBitmapFXTree(chain.get(), picture, m, c.Quality, 72, true);
    ASSERT_FALSE(IsEmptyPicture(picture.get()));
    const std::string golden = (goldens / (c.Name + ".png")).string();
    if (write) {
      ASSERT_TRUE(WritePng(golden, picture.get()));
    }
    int32_t w = 0, h = 0;
    std::vector<TColor32> expected;
    ASSERT_TRUE(ReadPng(golden, w, h, expected)) << "no golden " << golden;
    // The size has to be compared as well: pictures of 24 x 16 and 16 x 24 hold equally many
    // pixels and could have equal pixel lists.
    const bool same = w == picture->GetWidth() && h == picture->GetHeight() && expected == PixelsOf(picture.get());
    if (!same) {
      WritePng((out / (c.Name + ".actual.png")).string(), picture.get());
      // Without overwrite_existing the copy would throw when an earlier run has left a file of
      // that name.
      std::filesystem::copy_file(golden, out / (c.Name + ".expected.png"),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    // A mismatch is only recorded, so the remaining cases still run, whereas a failed ASSERT above
    // ends the whole test.
    EXPECT_TRUE(same) << "actual and expected pictures in " << out;
  }
}

}  // namespace
}  // namespace qb::test::test_effect_goldens_configured
