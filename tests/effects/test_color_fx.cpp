// Colour effects: what each does to pixels and the master alpha, and their records.
#include <gtest/gtest.h>

#include "EffectsTestUtil.h"
#include "bitmap/WorkerPool.h"
#include "effects/ColorFX.h"

namespace qb::test::test_color_fx {
namespace {

class ColorTest : public EffectsTest {
 protected:
  template <class T>
  static Ref<T> Make() {
    return Ref<T>(New<T>());
  }
  // The cast is unchecked: P must be the property class that belongs to the effect passed in.
  template <class P>
  static P& Settings(TBitmapFX* Fx) {
    return static_cast<P&>(Fx->Properties());
  }
  // Applies the effect to a one-pixel picture without baking.
  static TColor32 OnePixel(TBitmapFX* Fx, TColor32 C) {
    Ref<IBitmap32> b = NewPicture(1, 1, C);
    TFloatMatrix m = IdentityFloatMatrix;
    Ref<IBitmap32> keep = b;
    Fx->ApplyEffect(b, m);
    EXPECT_EQ(b.get(), keep.get()) << "colour effects work in place";
    return b->GetPixel(0, 0);
  }
};

TEST_F(ColorTest, TransparencyMultipliesTheMasterAlphaAndClampsItsProduct) {
  Ref<TFXTransparency> fx = Make<TFXTransparency>();
  Ref<IBitmap32> picture = NewPicture(2, 2);
  TFloatMatrix m = Translation(1, 2);
  fx->ApplyEffect(picture, m);
  // The setting is multiplied into the alpha already there: the first call leaves 128, the second
  // halves that to 64. The pixels and the matrix stay as they were.
  EXPECT_EQ(picture->GetMasterAlpha(), 128u);
  fx->ApplyEffect(picture, m);
  EXPECT_EQ(picture->GetMasterAlpha(), 64u);
  EXPECT_EQ(picture->GetPixel(0, 0), 0xFF204060u);
  EXPECT_TRUE(SameMatrix(m, Translation(1, 2)));

  Settings<TFXTransparencyProperty>(fx.get()).MasterAlpha = 100000;  // a stored value beyond a byte
  picture = NewPicture(1, 1);
  fx->ApplyEffect(picture, m);
  // The clamp applies to the result for the picture only; the check after this one shows that the
  // stored setting keeps its value and would be saved unchanged.
  EXPECT_EQ(picture->GetMasterAlpha(), 255u);
  EXPECT_EQ(Settings<TFXTransparencyProperty>(fx.get()).MasterAlpha, 100000u);
}

TEST_F(ColorTest, ColourFillMovesColoursTowardsTheFillAndKeepsTransparency) {
  Ref<TFXColorFill> fx = Make<TFXColorFill>();
  // 100/255 of the way from 0 to 255 is 100 (the blend's rounding).
  EXPECT_EQ(OnePixel(fx.get(), 0x80000000u), 0x80646464u);
  // By default the fill changes the colour channels even of an invisible pixel but leaves its
  // alpha, so the pixel stays invisible.
  EXPECT_EQ(OnePixel(fx.get(), 0x00000000u), 0x00646464u) << "the alpha stays 0";
  Settings<TFXColorFillProperty>(fx.get()).FConsiderTransparency = false;
  EXPECT_NE(AlphaComponent(OnePixel(fx.get(), 0x00000000u)), 0) << "transparent areas are coloured too";
}

TEST_F(ColorTest, ColorizeTurnsHuesAndSaturation) {
  Ref<TFXColorize> fx = Make<TFXColorize>();
  auto& p = Settings<TFXColorizeProperty>(fx.get());
  EXPECT_EQ(OnePixel(fx.get(), 0x80FF0000u), 0x80FF0000u) << "defaults change nothing";
  // The hue is in degrees: half a turn takes red to cyan, and the alpha 0x80 is kept.
  p.FHue = 180;
  EXPECT_EQ(OnePixel(fx.get(), 0x80FF0000u), 0x8000FFFFu);
  // -540 is -180 less a whole turn, so it has to wrap to the same half turn. A single correction
  // by 360 would leave it at -180.
  p.FHue = -540;  // the same turn from below
  EXPECT_EQ(OnePixel(fx.get(), 0xFFFF0000u), 0xFF00FFFFu);
  p.FHue = 0;
  // The lowest saturation removes all colour, which shows as three equal channels.
  p.FSaturation = -255;
  const TColor32 grey = OnePixel(fx.get(), 0xFF3070C0u);
  EXPECT_EQ(RedComponent(grey), GreenComponent(grey));
  EXPECT_EQ(GreenComponent(grey), BlueComponent(grey));

  // With FColorize set, the hue and saturation replace those of the pixel instead of shifting
  // them: the green input comes out with hue 0. FSaturation 0 then means about half saturation,
  // 255 / 512 = 0.498, and not grey. The tolerance covers the rounding to whole channel values.
  p.FColorize = true;
  p.FSaturation = 0;
  const TColor32 c = OnePixel(fx.get(), 0xFF00FF00u);
  float h, s, l;
  RGBtoHSL(c, h, s, l);
  EXPECT_NEAR(s, 255.0 / 512.0, 0.01);
  EXPECT_NEAR(h, 0.0, 0.01);
}

TEST_F(ColorTest, CorrectionGammaAndBrightnessContrastMapTheChannels) {
  Ref<TFXColorCorrection> cc = Make<TFXColorCorrection>();
  Settings<TFXColorCorrectionProperty>(cc.get()).FR = 300;
  Settings<TFXColorCorrectionProperty>(cc.get()).FB = -20;
  // Each setting is added to its channel and the sum is clamped: 0x10 + 300 gives 255, and 0x30 -
  // 20 = 48 - 20 = 28 = 0x1C. Green has no offset set and stays 0x20.
  EXPECT_EQ(OnePixel(cc.get(), 0x7F102030u), 0x7FFF201Cu);

  Ref<TFXGammaCorrection> gamma = Make<TFXGammaCorrection>();
  Ref<IBitmap32> picture = PatternPicture(16, 16);
  const std::vector<TColor32> before = PixelsOf(picture.get());
  TFloatMatrix m = IdentityFloatMatrix;
  gamma->ApplyEffect(picture, m);
  EXPECT_EQ(PixelsOf(picture.get()), before) << "the default gamma changes nothing";
  auto& g = Settings<TFXGammaCorrectionProperty>(gamma.get());
  // The same gamma of 2 brightens or darkens the middle grey depending on FInverted, which is
  // switched between the two measurements.
  g.FGammaR = g.FGammaG = g.FGammaB = 2.0f;
  const TColor32 brighter = OnePixel(gamma.get(), 0xFF808080u);
  g.FInverted = false;
  const TColor32 darker = OnePixel(gamma.get(), 0xFF808080u);
  EXPECT_GT(RedComponent(brighter), 0x80);
  EXPECT_LT(RedComponent(darker), 0x80);

  Ref<TFXBrightnessContrast> bc = Make<TFXBrightnessContrast>();
  Settings<TFXBrightnessContrastProperty>(bc.get()).FContrast = 1.0f;
  // Full contrast splits the channels at the middle: 0x80 and 0x81 become 255, 0x7F becomes 0. The
  // alpha 0x40 is not touched.
  EXPECT_EQ(OnePixel(bc.get(), 0x40807F81u), 0x40FF00FFu);
  Settings<TFXBrightnessContrastProperty>(bc.get()).FBrightness = 0.5f;
  // Brightness comes after contrast: the green channel is first pushed to 0, then raised by half
  // of 255 to 0x7F. In the other order it would be raised to about 254 first and end at 255.
  EXPECT_EQ(OnePixel(bc.get(), 0x40807F81u), 0x40FF7FFFu);
}

TEST_F(ColorTest, RecordsRoundTripThroughTheChain) {
  Ref<IBitmapFXTree> chain = NewChain();
  Ref<TFXColorize> colorize = Make<TFXColorize>();
  Settings<TFXColorizeProperty>(colorize.get()).FHue = -77;
  Settings<TFXColorizeProperty>(colorize.get()).FColorize = true;
  Ref<TFXGammaCorrection> gamma = Make<TFXGammaCorrection>();
  Settings<TFXGammaCorrectionProperty>(gamma.get()).FGammaG = 0.25f;
  Settings<TFXGammaCorrectionProperty>(gamma.get()).FLinked = false;
  Ref<TFXColorFill> fill = Make<TFXColorFill>();
  Settings<TFXColorFillProperty>(fill.get()).FFillColor = 0x12345678u;
  // The order of this array is the order of the chain, and so also of the names expected in Shape
  // below.
  const Ref<TBitmapFX> all[] = {colorize, gamma, fill, Make<TFXTransparency>(), Make<TFXColorCorrection>(),
                                Make<TFXBrightnessContrast>()};
  for (const Ref<TBitmapFX>& fx : all) AddTo(chain, fx.get());
  const Bytes saved = SaveChain(chain);
  Ref<IBitmapFXTree> loaded = NewChain();
  ASSERT_TRUE(LoadChain(loaded, saved));
  EXPECT_EQ(Shape(loaded), "TFXColorize,TFXGammaCorrection,TFXColorFill,TFXTransparency,TFXColorCorrection,TFXBrightnessContrast");
  // Saving the loaded chain again compares every stored byte, including the settings this test
  // does not look at one by one.
  EXPECT_EQ(SaveChain(loaded), saved);
  EXPECT_EQ(Settings<TFXGammaCorrectionProperty>(gamma.get()).GetPropertySheets()->GetItem(0),
            "{EF883E4D-A7A4-450F-B5FD-AD763E0C426E}"_guid);
}

TEST_F(ColorTest, RowsOnTheWorkersGiveTheSameBytesAsOneThread) {
  Ref<TFXColorize> colorize = Make<TFXColorize>();
  Settings<TFXColorizeProperty>(colorize.get()).FHue = 77;
  Ref<TFXColorCorrection> correction = Make<TFXColorCorrection>();
  Settings<TFXColorCorrectionProperty>(correction.get()).FG = -40;
  Ref<TFXBrightnessContrast> bc = Make<TFXBrightnessContrast>();
  Settings<TFXBrightnessContrastProperty>(bc.get()).FContrast = 0.3f;
  Ref<TFXGammaCorrection> gamma = Make<TFXGammaCorrection>();
  Settings<TFXGammaCorrectionProperty>(gamma.get()).FGammaB = 1.7f;
  const Ref<TBitmapFX> all[] = {colorize, correction, bc, gamma, Make<TFXColorFill>()};
  // The switch is global to the program, so its value is remembered and put back for the tests
  // that follow.
  const bool threads = MultiThreadingEnabled.load();
  std::vector<TColor32> results[2];
  for (int pass = 0; pass < 2; ++pass) {
    // The first pass runs on one thread, the second on the workers.
    MultiThreadingEnabled.store(pass == 1);
    // Each pass needs a new picture, because the effects work in place and every effect takes the
    // output of the one before.
    Ref<IBitmap32> picture = PatternPicture(301, 97);
    for (const Ref<TBitmapFX>& fx : all) {
      TFloatMatrix m = IdentityFloatMatrix;
      fx->ApplyEffect(picture, m);
    }
    results[pass] = PixelsOf(picture.get());
  }
  MultiThreadingEnabled.store(threads);
  EXPECT_EQ(results[0], results[1]);
}

TEST_F(ColorTest, TintingThroughTheLightnessTableEqualsConvertingEveryPixel) {
  Ref<TFXColorize> fx = Make<TFXColorize>();
  auto& p = Settings<TFXColorizeProperty>(fx.get());
  p.FColorize = true;
  p.FHue = 211;
  p.FSaturation = -40;
  Ref<IBitmap32> picture = NewPicture(512, 257);  // above the table's threshold
  TColor32* px = picture->GetBits();
  // Unsigned multiplication wraps around, which spreads the counter over all 32 bits, alpha
  // included, and gives the same pixels on each run.
  for (uint32_t i = 0; i < 512u * 257u; ++i) px[i] = (i * 2654435761u) ^ (i << 7);  // every kind of pixel
  std::vector<TColor32> expected = PixelsOf(picture.get());
  // The reference converts a copy directly with the same three settings. The copy has to be taken
  // before ApplyEffect, which overwrites the picture.
  ColorizePixels(expected.data(), expected.size(), TColorizeParams{true, 211, -40});
  TFloatMatrix m = IdentityFloatMatrix;
  fx->ApplyEffect(picture, m);
  EXPECT_EQ(PixelsOf(picture.get()), expected);
}

}  // namespace
}  // namespace qb::test::test_color_fx
