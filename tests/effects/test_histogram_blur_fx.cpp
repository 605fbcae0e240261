// Histogram and automatic exposure correction, blur and sharpen: levels and factors, the
// automatic points, the sizes and offsets of the blur, the sharpened layer's opacity, records.
#include <gtest/gtest.h>

#include "EffectsTestUtil.h"
#include "effects/BlurFX.h"
#include "effects/HistogramFX.h"
#include "streams/pictures/Bitmap32Helpers.h"

namespace qb::test::test_histogram_blur_fx {
namespace {

// Checks the tonal corrections, blur and sharpen by applying single effects directly to small
// pictures whose results can be worked out by hand. The histogram tests compare pixels with a
// reference formula that takes a low and a high level; the automatic correction is compared with
// its two steps, finding the points and then stretching between them. Blur is judged by size,
// position and alpha, sharpen by a separately sharpened copy. The last test saves a chain of
// effects, loads it and applies it.
class HistogramBlurTest : public EffectsTest {
 protected:
  template <class P>
  static P& Settings(TBitmapFX* Fx) {
    // The cast is unchecked, so P must be the property class that the effect really uses.
    return static_cast<P&>(Fx->Properties());
  }
  static TColor32 Channel(TColor32 C, int Shift) { return (C >> Shift) & 0xFF; }
};

// Reference of the stretch: clamp(Round((v - low) x 255 / (high - low)), 0, 255).
uint32_t Stretched(int32_t V, int32_t Low, int32_t High) {
  // Equal levels would divide by zero; the factor 255 turns this case into a threshold, because
  // one level above Low already gives 255.
  const double f = High == Low ? 255.0 : 255.0 / (High - Low);
  // Values outside the two levels are cut off. With levels 0 and 199, 100 gives 128.1 and so 128,
  // while 200 gives 256.3 and is limited to 255.
  return static_cast<uint32_t>(std::clamp<int64_t>(RoundHalfEven((V - Low) * f), 0, 255));
}

TEST_F(HistogramBlurTest, DefaultsStretchTheBrightestLevelPresentToWhite) {
  Ref<TFXHistogramCorrection> fx = NewFX<TFXHistogramCorrection>();
  Ref<IBitmap32> picture = NewPicture(4, 2, Color32(200, 200, 200));
  // Different values per channel show that each channel is mapped by its own value: with the
  // levels 0 and 199 the results are 13, 128 and 192.
  picture->SetPixel(0, 0, Color32(10, 100, 150));
  picture->SetPixel(1, 0, Color32(0, 0, 0, 0));  // uncounted, but mapped like the rest
  // A second handle keeps the source alive after the effect has replaced the picture, so that it
  // can still be inspected.
  const Ref<IBitmap32> before = picture;
  TFloatMatrix m = Translation(3, 4);
  fx->ApplyEffect(picture, m);
  EXPECT_NE(picture.get(), before.get()) << "the picture is replaced by the corrected copy";
  EXPECT_TRUE(SameMatrix(m, Translation(3, 4)));
  // Low 0 (0 % is reached at level 0); high Round(200 x 255 / 256) = 199 in every channel.
  EXPECT_EQ(picture->GetPixel(2, 1), Color32(255, 255, 255));
  EXPECT_EQ(picture->GetPixel(0, 0), Color32(Stretched(10, 0, 199), Stretched(100, 0, 199), Stretched(150, 0, 199)));
  EXPECT_EQ(AlphaComponent(picture->GetPixel(1, 0)), 0) << "alpha kept";
  EXPECT_EQ(before->GetPixel(2, 1), Color32(200, 200, 200)) << "the source is not changed";
}

TEST_F(HistogramBlurTest, LevelsCombineByModeAndEqualLevelsGiveFactor255) {
  // Red spans 0..100, green 0..200, blue 0..50 (two pixels each, opaque): highs are
  // Round(v x 255 / 256) = 100, 199, 50 (the 100 % level is the highest bin present).
  auto picture = [] {
    // A new picture for each case, since the effect replaces the one it is given. Black fixes the
    // low level at 0 in all three channels, which leaves only the high level to differ.
    Ref<IBitmap32> b = NewPicture(2, 1);
    b->SetPixel(0, 0, Color32(0, 0, 0));
    b->SetPixel(1, 0, Color32(100, 200, 50));
    return b;
  };
  struct Case {
    TKVHistogramChannelCombineMode Mode;
    // Expected high level for red, green and blue. With the lows all 0, hgccmMin takes the largest
    // high (199) and so the widest range, while hgccmMax takes the smallest (50). The middle is an
    // integer division: 349 / 3 = 116.
    int32_t High[3];
  } cases[] = {{hgccmSeparate, {100, 199, 50}},
               {hgccmMin, {199, 199, 199}},
               {hgccmMax, {50, 50, 50}},
               {hgccmMiddle, {(100 + 199 + 50) / 3, (100 + 199 + 50) / 3, (100 + 199 + 50) / 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Mode));
    Ref<TFXHistogramCorrection> fx = NewFX<TFXHistogramCorrection>();
    Settings<TFXHistogramCorrectionProperty>(fx.get()).FChannelCombineMode = c.Mode;
    Ref<IBitmap32> b = picture();
    TFloatMatrix m = IdentityFloatMatrix;
    fx->ApplyEffect(b, m);
    // Values above the common high level saturate: with hgccmMax, red 100 against a high of 50
    // would be 510 and becomes 255.
    EXPECT_EQ(b->GetPixel(1, 0), Color32(Stretched(100, 0, c.High[0]), Stretched(200, 0, c.High[1]),
                                         Stretched(50, 0, c.High[2])));
  }
  // Black and white points at the same level: at or below it 0, above it 255.
  Ref<TFXHistogramCorrection> fx = NewFX<TFXHistogramCorrection>();
  auto& p = Settings<TFXHistogramCorrectionProperty>(fx.get());
  // Sets both points in one go, so that the low and the high level fall on the same bin and the
  // factor 255 is used.
  p.FBlackPoint = p.FWhitePoint = 0xFF808080u;  // 50 %: reached at level 1 (2 of 3 pixels)
  p.FChannelCombineMode = hgccmSeparate;
  Ref<IBitmap32> b = NewPicture(3, 1, Color32(0, 0, 0));
  b->SetPixel(1, 0, Color32(1, 1, 1));
  b->SetPixel(2, 0, Color32(90, 90, 90));
  TFloatMatrix m = IdentityFloatMatrix;
  fx->ApplyEffect(b, m);
  // With both levels at 1, 0 gives -255 and is cut to 0, 1 gives 0, and 90 gives far more than 255
  // and is cut to 255.
  EXPECT_EQ(b->GetPixel(0, 0), Color32(0, 0, 0));
  EXPECT_EQ(b->GetPixel(1, 0), Color32(0, 0, 0));
  EXPECT_EQ(b->GetPixel(2, 0), Color32(255, 255, 255));
}

TEST_F(HistogramBlurTest, OnlyChosenChannelsChangeAndValueOrIntensityRaise) {
  Ref<TFXHistogramCorrection> fx = NewFX<TFXHistogramCorrection>();
  auto& p = Settings<TFXHistogramCorrectionProperty>(fx.get());
  // Red and blue must keep their 100. Green has a high level of 78, so 100 x 255 / 78 = 327 is
  // limited to 255.
  p.FChannels = HistogramChannel(hgcGreen);
  Ref<IBitmap32> b = NewPicture(1, 1, Color32(100, 100, 100, 200));
  TFloatMatrix m = IdentityFloatMatrix;
  fx->ApplyEffect(b, m);
  // Level of 100 at alpha 200: Round(100 x 200 / 256) = 78.
  EXPECT_EQ(b->GetPixel(0, 0), Color32(100, Stretched(100, 0, 78), 100, 200));

  for (TKVHistogramChannel c : {hgcValue, hgcIntensity}) {
    // Red is chosen as well, so a channel that could be corrected does not make the set
    // acceptable.
    p.FChannels = HistogramChannel(hgcRed) | HistogramChannel(c);
    Ref<IBitmap32> picture = NewPicture(2, 2, Color32(10, 20, 30));
    const Ref<IBitmap32> before = picture;
    EXPECT_THROW(fx->ApplyEffect(picture, m), Exception);
    // The exception has to come before anything is replaced; a picture with only red corrected
    // must not be left behind.
    EXPECT_EQ(picture.get(), before.get());
    EXPECT_EQ(picture->GetPixel(0, 0), Color32(10, 20, 30));
  }
}

TEST_F(HistogramBlurTest, APictureWithoutVisiblePixelsStaysAsItIs) {
  // Both effects are created from their class objects, so the same checks run for the automatic
  // correction too, which first searches for its points.
  for (const MetaClass* cls : {&TFXHistogramCorrection::StaticClass(), &TFXAutoLightCorrection::StaticClass()}) {
    SCOPED_TRACE(cls->ClassName());
    Ref<TBitmapFX> fx = NewEffect(*cls);
    // Alpha 0 with a colour beneath it: no pixel is counted, so there are no levels to stretch by,
    // and the hidden colour must survive too.
    Ref<IBitmap32> picture = NewPicture(3, 3, 0x00FF8010u);
    const std::vector<TColor32> before = PixelsOf(picture.get());
    TFloatMatrix m = IdentityFloatMatrix;
    fx->ApplyEffect(picture, m);
    EXPECT_EQ(PixelsOf(picture.get()), before);
    // A picture of size 0 x 0 has to pass through without an exception.
    Ref<IBitmap32> empty = NewPicture(0, 0);
    fx->ApplyEffect(empty, m);
    EXPECT_TRUE(IsEmptyPicture(empty.get()));
  }
}

TEST_F(HistogramBlurTest, AutoFindBlackWhiteTakesTheFirstDarkestAndBrightestVisiblePixel) {
  TFXHistogramCorrectionProperty p;
  // Recognisable start values show whether a point was written or left alone.
  p.FBlackPoint = 0x11223344u;
  p.FWhitePoint = 0x55667788u;
  // The search for the darkest pixel needs a value strictly below 255, which pure white never
  // reaches, so only the white point changes.
  Ref<IBitmap32> white = NewPicture(3, 2, 0xFFFFFFFFu);
  p.AutoFindBlackWhite(white.get());
  EXPECT_EQ(p.FBlackPoint, 0x11223344u) << "nothing is darker than 255";
  EXPECT_EQ(p.FWhitePoint, 0xFFFFFFFFu);

  Ref<IBitmap32> b = NewPicture(3, 2, Color32(100, 100, 100));
  b->SetPixel(0, 0, Color32(0, 0, 0, 0));       // invisible: not looked at
  b->SetPixel(2, 0, Color32(30, 30, 30, 128));  // intensity Round(90 x 128 / 255 / 3) = 15
  // Equal intensity does not replace the point found first, so the order of the pixels decides
  // between equals.
  b->SetPixel(0, 1, Color32(15, 15, 15));       // the same intensity later: not below
  // Intensity (250 + 240 + 230) / 3 = 240, the highest here.
  b->SetPixel(1, 1, Color32(250, 240, 230, 255));
  p.AutoFindBlackWhite(b.get());
  EXPECT_EQ(p.FBlackPoint, Color32(30, 30, 30, 128)) << "its own colour and alpha";
  EXPECT_EQ(p.FWhitePoint, Color32(250, 240, 230, 255));

  // The effect stores the points it found and corrects with them.
  Ref<TFXAutoLightCorrection> fx = NewFX<TFXAutoLightCorrection>();
  // The effect works on a copy, so that the same source is still there for the expected picture.
  Ref<IBitmap32> picture = b->Clone();
  TFloatMatrix m = IdentityFloatMatrix;
  fx->ApplyEffect(picture, m);
  EXPECT_EQ(Settings<TFXAutoLightCorrectionProperty>(fx.get()).FBlackPoint, Color32(30, 30, 30, 128));
  Ref<IBitmap32> expected = b->Clone();
  // The other settings stay at their defaults, so the match also relies on the automatic effect
  // using the same defaults for channels and combine mode.
  TFXHistogramCorrectionProperty same;
  same.FBlackPoint = Color32(30, 30, 30, 128);
  same.FWhitePoint = Color32(250, 240, 230, 255);
  ApplyHistogramCorrection(expected, same);
  EXPECT_EQ(PixelsOf(picture.get()), PixelsOf(expected.get()));
  EXPECT_TRUE(Settings<TFXAutoLightCorrectionProperty>(fx.get()).GetPropertySheets()->GetCount() == 0);
}

TEST_F(HistogramBlurTest, BlurGrowsByTheRimInFinalQualityOnly) {
  struct Case {
    float Factor;
    // M is the rim added on each side. The expected values fit a factor kept within 0.1 to 0.9 and
    // the whole part of 1 / (1 - factor): 0.5 gives 2, 0.1 gives 1 and 0.9 gives 10. Hence 0 and
    // -3 behave alike, as do 1 and 7.
    int32_t SmallW, M;
  } cases[] = {{0.5f, 100, 2}, {0.0f, 180, 1}, {-3.0f, 180, 1}, {1.0f, 20, 10}, {7.0f, 20, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Factor);
    Ref<TFXBlur> fx = NewFX<TFXBlur>();
    Settings<TFXBlurProperty>(fx.get()).FFactor = c.Factor;
    Ref<IBitmap32> picture = PatternPicture(200, 100);
    // Chosen before the call so that a filter or mode changed during the blur and not put back
    // would be noticed.
    picture->SetStretchFilter(sfLinear);
    picture->SetDrawMode(dmBlend);
    TFloatMatrix m = Translation(5, 6);
    fx->ApplyEffect(picture, m);
    EXPECT_EQ(picture->GetWidth(), 200 + 2 * c.M);
    EXPECT_EQ(picture->GetHeight(), 100 + 2 * c.M);
    // The picture grows by M to the left and above as well, so its origin moves back by M and the
    // content stays in place.
    EXPECT_TRUE(SameMatrix(m, Translation(5.0f - c.M, 6.0f - c.M)));
    EXPECT_EQ(picture->GetStretchFilter(), sfLinear) << "filter and draw mode given back";
    EXPECT_EQ(picture->GetDrawMode(), dmBlend);
    // The rim fades: the corners are (nearly) transparent, the middle opaque.
    EXPECT_LT(AlphaComponent(picture->GetPixel(0, 0)), 64);
    EXPECT_EQ(AlphaComponent(picture->GetPixel(100 + c.M, 50 + c.M)), 255);

    // The same effect switched to preview must add no rim and leave the position alone.
    fx->SetQuality(fxqPreview);
    Ref<IBitmap32> preview = PatternPicture(200, 100);
    TFloatMatrix pm = Translation(5, 6);
    fx->ApplyEffect(preview, pm);
    EXPECT_EQ(preview->GetWidth(), 200);
    EXPECT_EQ(preview->GetHeight(), 100);
    EXPECT_TRUE(SameMatrix(pm, Translation(5, 6)));
  }
  // A rotation is baked first; a one-pixel picture keeps a pixel to stretch.
  Ref<TFXBlur> fx = NewFX<TFXBlur>();
  Settings<TFXBlurProperty>(fx.get()).FFactor = 0.9f;
  // At factor 0.9 one pixel would shrink to a tenth of a pixel, so the reduced size needs a lower
  // limit. The rim does not depend on the picture's size: 1 + 2 x 10 = 21.
  Ref<IBitmap32> tiny = NewPicture(1, 1);
  TFloatMatrix m = IdentityFloatMatrix;
  fx->ApplyEffect(tiny, m);
  EXPECT_EQ(tiny->GetWidth(), 21);
  Ref<IBitmap32> turned = NewPicture(40, 20);
  TFloatMatrix r = IdentityFloatMatrix;
  // Turning 40 x 20 by 90 degrees gives 20 x 40, and only then is the rim of 10 added on each
  // side. Adding the rim before the turn would leave it out of the check's reach, but not baking
  // at all would give 60 x 40.
  MatrixRotate(r, 90);
  fx->ApplyEffect(turned, r);
  EXPECT_EQ(turned->GetWidth(), 20 + 20);
  EXPECT_EQ(turned->GetHeight(), 40 + 20);
}

TEST_F(HistogramBlurTest, SharpenLaysTheSharpenedCopyAtItsOpacity) {
  auto picture = [](TDrawMode Mode) {
    Ref<IBitmap32> b = PatternPicture(9, 7);
    // A patch with alpha 200 makes the test notice if sharpening alters the alpha or weights the
    // colours by it.
    b->FillRectS(3, 2, 6, 5, Color32(250, 10, 10, 200));
    b->SetDrawMode(Mode);
    return b;
  };
  Ref<IBitmap32> sharpened = picture(dmBlend);
  SharpenBitmap32(AsTBitmap32(sharpened.get()), 9);
  // The reference takes its alpha back from an unsharpened picture, so it holds sharpened colours
  // over the original alpha. The temporary picture lives until the end of this statement.
  CopyAlphaChannel(AsTBitmap32(picture(dmBlend).get()), AsTBitmap32(sharpened.get()));

  Ref<TFXSharpen> fx = NewFX<TFXSharpen>();
  auto& p = Settings<TFXSharpenProperty>(fx.get());
  TFloatMatrix m = Translation(2, 2);
  // A scaling matrix would double the size if it were baked, so the width of 9 checked below shows
  // that it is not.
  MatrixScale(m, 2, 2);
  const TFloatMatrix before = m;

  p.FSharpenValue = 0;
  Ref<IBitmap32> b = picture(dmBlend);
  fx->ApplyEffect(b, m);
  EXPECT_EQ(PixelsOf(b.get()), PixelsOf(picture(dmBlend).get())) << "opacity 0 changes nothing";
  EXPECT_EQ(b->GetWidth(), 9) << "the matrix is not baked";
  EXPECT_TRUE(SameMatrix(m, before));

  p.FSharpenValue = 255;
  // The source is in opaque mode here while the reference was built in blend mode; at full opacity
  // the pixels must agree all the same.
  b = picture(dmOpaque);
  fx->ApplyEffect(b, m);
  EXPECT_EQ(PixelsOf(b.get()), PixelsOf(sharpened.get())) << "full opacity replaces the colours";
  EXPECT_NE(PixelsOf(b.get()), PixelsOf(picture(dmOpaque).get()));

  // For half opacity only the two extremes are ruled out; the exact mixture is not fixed.
  p.FSharpenValue = 128;
  b = picture(dmBlend);
  fx->ApplyEffect(b, m);
  const std::vector<TColor32> half = PixelsOf(b.get());
  EXPECT_NE(half, PixelsOf(picture(dmBlend).get()));
  EXPECT_NE(half, PixelsOf(sharpened.get()));
}

TEST_F(HistogramBlurTest, RecordsRoundTripAndAStoredIntensityChannelRaises) {
  Ref<IBitmapFXTree> chain = NewChain();
  Ref<TFXHistogramCorrection> histogram = NewFX<TFXHistogramCorrection>();
  auto& h = Settings<TFXHistogramCorrectionProperty>(histogram.get());
  h.FBlackPoint = 0x01020304u;
  h.FWhitePoint = 0xF0E0D0C0u;
  h.FChannelCombineMode = hgccmMax;
  // The intensity channel can be set and stored, although applying it raises. The failure belongs
  // to applying, not to saving or loading.
  h.FChannels = HistogramChannel(hgcBlue) | HistogramChannel(hgcIntensity);
  Ref<TFXBlur> blur = NewFX<TFXBlur>();
  Settings<TFXBlurProperty>(blur.get()).FFactor = 0.25f;
  Ref<TFXSharpen> sharpen = NewFX<TFXSharpen>();
  // A negative value checks that the sign survives the record.
  Settings<TFXSharpenProperty>(sharpen.get()).FSharpenValue = -7;
  const Ref<TBitmapFX> all[] = {histogram, blur, sharpen, NewFX<TFXAutoLightCorrection>()};
  for (const Ref<TBitmapFX>& fx : all) AddTo(chain, fx.get());
  const Bytes saved = SaveChain(chain);
  // The channel set: a count byte and the members' ordinals in ascending order.
  const Bytes set{2, hgcBlue, hgcIntensity};
  // Colours are stored with the lowest byte first, so 0x01020304 becomes 04 03 02 01. The combine
  // mode follows as one byte, and the channel set comes directly after it.
  const Bytes points{0x04, 0x03, 0x02, 0x01, 0xC0, 0xD0, 0xE0, 0xF0, hgccmMax};
  Bytes own = points;
  own.insert(own.end(), set.begin(), set.end());
  // The bytes are searched for anywhere in the stream, so the test does not depend on the headers
  // written before them.
  EXPECT_NE(std::search(saved.begin(), saved.end(), own.begin(), own.end()), saved.end());

  Ref<IBitmapFXTree> loaded = NewChain();
  ASSERT_TRUE(LoadChain(loaded, saved));
  EXPECT_EQ(Shape(loaded), "TFXHistogramCorrection,TFXBlur,TFXSharpen,TFXAutoLightCorrection");
  // Saving again and comparing bytes covers the fields of all four effects without reading them
  // one by one.
  EXPECT_EQ(SaveChain(loaded), saved);
  // This handle keeps the item alive while the plain pointer below is in use.
  Ref<ITreeItem> first = TreeOf(loaded)->GetItems()->GetItem(0);
  auto* back = dynamic_cast<TFXHistogramCorrection*>(first->Self());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Settings<TFXHistogramCorrectionProperty>(back).FChannels, h.FChannels);
  // The second pass shows that a failed run does not leave the chain in a state where the next one
  // passes quietly.
  for (int pass = 0; pass < 2; ++pass) {
    Ref<IBitmap32> picture = NewPicture(4, 4);
    TFloatMatrix m = IdentityFloatMatrix;
    EXPECT_THROW(ApplyBitmapFXTree(loaded.get(), picture, m, fxqNonRealtime, 72, true), Exception);
  }
  EXPECT_EQ(TFXBlurProperty().FUnitType, utCentimeter);
  EXPECT_EQ(TFXSharpenProperty().FUnitType, utCentimeter);
  EXPECT_EQ(TFXBlur::Caption(), "Weichzeichnen");
  EXPECT_EQ(TFXAutoLightCorrection::Caption(), "Belichtung-Autokorrektur");
}

}  // namespace
}  // namespace qb::test::test_histogram_blur_fx
