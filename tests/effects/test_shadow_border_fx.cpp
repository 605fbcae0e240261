// Shadow and border: the enlarged canvas, where the picture and the shadow lie, the matrix that
// keeps the picture in place, the border thicknesses and styles, empty pictures and records.
#include <gtest/gtest.h>

#include <set>

#include "EffectsTestUtil.h"
#include "effects/ShadowBorderFX.h"

namespace qb::test::test_shadow_border_fx {
namespace {

constexpr TColor32 Blue = 0xFF204060u;

// Make builds an effect with its default settings, Settings gives typed access to them, and Apply
// runs the effect at 72 pixels per inch. The pixel sizes expected below hold for that resolution
// alone: 1 cm is 28.35 pixels.
class ShadowBorderTest : public EffectsTest {
 protected:
  template <class T>
  static Ref<T> Make() {
    return Ref<T>(New<T>());
  }
  template <class P>
  static P& Settings(TBitmapFX* Fx) {
    // The cast is unchecked, so P must be the property class that belongs to Fx; a wrong pairing
    // still compiles.
    return static_cast<P&>(Fx->Properties());
  }
  // Quality and resolution are set on each call, so one effect can be run again after its settings
  // change, as the gradient test does.
  static void Apply(TBitmapFX* Fx, Ref<IBitmap32>& Picture, TFloatMatrix& M, TFXQuality Q = fxqNonRealtime) {
    Fx->SetQuality(Q);
    Fx->SetPixelsPerInch(72);
    Fx->ApplyEffect(Picture, M);
  }
};

TEST_F(ShadowBorderTest, ShadowEnlargesTheCanvasAndKeepsThePictureInPlace) {
  struct Case {
    float Angle;
    TFXQuality Quality;
    int32_t W, H;          // result size
    float MX, MY;          // pending translation afterwards
    int32_t PX, PY;        // where the picture lies
    int32_t SX, SY;        // a pixel of the shadow's silhouette beside the picture
  } cases[] = {
      // 0.2 cm at 72 dpi = 5.67 px: dx = dy = Round(4.01) = 4; 0.1 cm = 2.83 px: r = 3.
      {45, fxqNonRealtime, 110, 110, -3, -3, 3, 3, 104, 60},
      {45, fxqPreview, 110, 110, -3, -3, 3, 3, 106, 60},
      // 180 degrees: dx = -6 (to the left), dy = 0; the picture lies at r - dx.
      {180, fxqPreview, 112, 106, -9, -3, 9, 3, 3, 50},
  };
  // At 45 degrees the canvas is 100 + 4 + 2 * 3 = 110 each way; the picture starts at 3 and the
  // silhouette at 3 + 4 = 7, so it ends at column 106. At 180 degrees the width is 100 + 6 + 2 * 3
  // = 112, the picture starts at 3 + 6 = 9, and the silhouette shows in columns 3 to 8. The matrix
  // moves by the negative of the picture's start.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Angle);
    Ref<TFXShadow> fx = Make<TFXShadow>();
    Settings<TFXShadowProperty>(fx.get()).Angle = c.Angle;
    Ref<IBitmap32> picture = NewPicture(100, 100, Blue);
    TFloatMatrix m = IdentityFloatMatrix;
    Apply(fx.get(), picture, m, c.Quality);
    ASSERT_EQ(picture->GetWidth(), c.W);
    ASSERT_EQ(picture->GetHeight(), c.H);
    EXPECT_TRUE(SameMatrix(m, Translation(c.MX, c.MY)));
    EXPECT_EQ(picture->GetPixel(c.PX, c.PY), Blue);
    // The opposite corner shows that the picture is neither scaled nor covered by its own shadow.
    EXPECT_EQ(picture->GetPixel(c.PX + 99, c.PY + 99), Blue);
    EXPECT_NE(picture->GetPixel(c.PX - 1, c.PY + 50), Blue);
    const TColor32 s = picture->GetPixel(c.SX, c.SY);
    if (c.Quality == fxqPreview) {
      EXPECT_EQ(s, 0xFF000000u) << "preview: a sharp black silhouette as opaque as the picture";
      // One pixel further out than the silhouette: to the left when the shadow falls left,
      // otherwise to the right. In preview the blur margin exists but stays transparent.
      EXPECT_EQ(AlphaComponent(picture->GetPixel(c.SX + (c.Angle == 180 ? -1 : 1), c.SY)), 0) << "the sharp edge";
    } else {
      EXPECT_LT(RedComponent(s), 64) << "dark";
      EXPECT_GT(AlphaComponent(s), 100);
      EXPECT_LE(AlphaComponent(s), 170) << "the shadow's own opacity";
    }
  }
}

TEST_F(ShadowBorderTest, FinalQualityBlursTheShadowEdgeAndPreviewDoesNot) {
  // Collects the alpha values of row 25 from column 40 to the right edge. The 40 pixel picture
  // lies in columns 3 to 42 and its silhouette in 7 to 46, on a canvas 50 wide, so the run starts
  // inside the picture and crosses the shadow's edge. Row 25 is far from the corners, where a blur
  // would mix in the other direction.
  auto edgeAlphas = [&](TFXQuality Q) {
    Ref<TFXShadow> fx = Make<TFXShadow>();
    Ref<IBitmap32> picture = NewPicture(40, 40, Blue);
    TFloatMatrix m = IdentityFloatMatrix;
    Apply(fx.get(), picture, m, Q);
    std::vector<int32_t> a;
    for (int32_t x = 40; x < picture->GetWidth(); ++x) a.push_back(AlphaComponent(picture->GetPixel(x, 25)));
    return a;
  };
  const auto sharp = edgeAlphas(fxqPreview);
  const auto soft = edgeAlphas(fxqNonRealtime);
  auto distinct = [](const std::vector<int32_t>& V) { return std::set<int32_t>(V.begin(), V.end()).size(); };
  // Columns 40 to 46 are opaque and 47 to 49 are transparent, so nothing lies in between.
  EXPECT_EQ(distinct(sharp), 2u) << "only 255 and 0";
  EXPECT_GE(distinct(soft), 4u) << "a ramp";
}

TEST_F(ShadowBorderTest, BorderThicknessesAreWholePixelsAndZeroStaysZero) {
  TFXBorderProperty p;  // centimetres at 72 dpi
  EXPECT_EQ(BorderThickness(p, 0), 0);
  // 0.0001 cm is about 0.003 pixels and would round to 0. A border that is asked for must stay
  // visible, so it is raised to one pixel; exactly 0 means no border on that side.
  EXPECT_EQ(BorderThickness(p, 0.0001), 1);
  EXPECT_EQ(BorderThickness(p, 0.02), 1) << "Round(0.567)";
  EXPECT_EQ(BorderThickness(p, 0.1), 3);

  Ref<TFXBorder> fx = Make<TFXBorder>();
  auto& s = Settings<TFXBorderProperty>(fx.get());
  s.FComplex = true;
  // The order is left, top, right, bottom: nothing at the sides, 0.567 pixels rounded to 1 at the
  // top and 2.83 rounded to 3 at the bottom. The height becomes 10 + 1 + 3 = 14, and the matrix
  // moves up by the top thickness alone, from 5 to 4.
  s.SetBorderSize(0, 0.02, 0, 0.1);
  Ref<IBitmap32> picture = NewPicture(10, 10, Blue);
  TFloatMatrix m = Translation(5, 5);
  Apply(fx.get(), picture, m);
  EXPECT_EQ(picture->GetWidth(), 10);
  EXPECT_EQ(picture->GetHeight(), 14);
  EXPECT_TRUE(SameMatrix(m, Translation(5, 4)));
  EXPECT_EQ(picture->GetPixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(picture->GetPixel(0, 1), Blue);
  EXPECT_EQ(picture->GetPixel(9, 13), 0xFFFF0000u);
}

TEST_F(ShadowBorderTest, TheDefaultBorderIsAOnePixelRedFrame) {
  Ref<TFXBorder> fx = Make<TFXBorder>();
  Ref<IBitmap32> picture = NewPicture(10, 8, Blue);
  // Sets a mode that the effect might change for its own drawing, so that the check after Apply
  // can tell whether it is still in place.
  picture->SetDrawMode(dmBlend);
  TFloatMatrix m = IdentityFloatMatrix;
  Apply(fx.get(), picture, m);
  ASSERT_EQ(picture->GetWidth(), 12);
  ASSERT_EQ(picture->GetHeight(), 10);
  EXPECT_TRUE(SameMatrix(m, Translation(-1, -1)));
  EXPECT_EQ(picture->GetDrawMode(), dmBlend) << "the picture's draw mode stays";
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      const bool edge = x == 0 || y == 0 || x == 11 || y == 9;
      // Stops at the first wrong pixel instead of reporting up to 120 of them.
      ASSERT_EQ(picture->GetPixel(x, y), edge ? 0xFFFF0000u : Blue) << x << "," << y;
    }
}

TEST_F(ShadowBorderTest, BorderStylesPaintTheirBands) {
  constexpr TColor32 Start = 0xFFFF0000u, End = 0xFF000000u;
  struct Case {
    TBorderStyle Style;
    TGradientDirection Direction;
    int32_t Count;
    int32_t W;  // picture width (height 10)
    std::vector<std::pair<std::pair<int32_t, int32_t>, TColor32>> Pixels;
  } cases[] = {
      // Two stripes on a square: m = Round(0.5) = 0, so the lines never leave the start colour.
      {bsStipple, gdHorz, 2, 10, {{{0, 0}, Start}, {{15, 7}, Start}, {{2, 15}, Start}, {{8, 1}, Start}}},
      {bs3D, gdHorz, 2, 10, {{{0, 8}, Start}, {{8, 0}, Start}, {{15, 8}, End}, {{8, 15}, End}, {{2, 2}, Start}}},
      {bsGradient, gdCenter, 2, 10, {{{0, 8}, Start}, {{15, 15}, Start}}},
      {bsGradient, gdHorz, 2, 10, {{{5, 0}, Start}}},
  };
  // With a border of 3 the canvas is 16 high and, for these pictures, 16 wide: the bands are 0 to
  // 2 and 13 to 15, the picture 3 to 12. The 3D style gives the left and top bands the start
  // colour and the right and bottom bands the end colour.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Style));
    Ref<TFXBorder> fx = Make<TFXBorder>();
    auto& s = Settings<TFXBorderProperty>(fx.get());
    s.FBorderStyle = c.Style;
    s.FGradientDirection = c.Direction;
    s.FStippleRepeatCount = c.Count;
    s.FSimpleBorderSize = 0.1f;  // 3 pixels
    Ref<IBitmap32> picture = NewPicture(c.W, 10, Blue);
    TFloatMatrix m = IdentityFloatMatrix;
    Apply(fx.get(), picture, m);
    ASSERT_EQ(picture->GetWidth(), c.W + 6);
    EXPECT_TRUE(SameMatrix(m, Translation(-3, -3)));
    // The first picture pixel inside the frame, which no band may reach.
    EXPECT_EQ(picture->GetPixel(3, 3), Blue);
    for (const auto& [pt, colour] : c.Pixels) EXPECT_EQ(picture->GetPixel(pt.first, pt.second), colour) << pt.first << "," << pt.second;
  }
  // The centre gradient runs from the start colour outside towards the end colour inside, and the
  // horizontal gradient from the top row down.
  Ref<TFXBorder> fx = Make<TFXBorder>();
  auto& s = Settings<TFXBorderProperty>(fx.get());
  s.FBorderStyle = bsGradient;
  s.FGradientDirection = gdCenter;
  s.FSimpleBorderSize = 0.1f;
  Ref<IBitmap32> picture = NewPicture(10, 10, Blue);
  TFloatMatrix m = IdentityFloatMatrix;
  Apply(fx.get(), picture, m);
  // Columns 0, 1 and 2 are the whole left band. The start colour is red and the end colour black,
  // so the red part has to fall with each step inwards.
  EXPECT_GT(RedComponent(picture->GetPixel(0, 8)), RedComponent(picture->GetPixel(1, 8)));
  EXPECT_GT(RedComponent(picture->GetPixel(1, 8)), RedComponent(picture->GetPixel(2, 8)));
  s.FGradientDirection = gdHorz;
  // The last run left a framed picture of 16 x 16 behind, so a fresh one is needed for the
  // expected positions to hold. The matrix simply goes on adding up and is not checked again.
  picture = NewPicture(10, 10, Blue);
  Apply(fx.get(), picture, m);
  // Both points are in the left band, so the difference comes from the row alone.
  EXPECT_GT(RedComponent(picture->GetPixel(0, 5)), RedComponent(picture->GetPixel(0, 12)));
}

TEST_F(ShadowBorderTest, EmptyPicturesPassUnchanged) {
  // One loop for both effects, created through their class objects. A border thickness does not
  // depend on the picture, so without a check for empty input the canvas would grow and the matrix
  // would move.
  for (const MetaClass* cls : {&TFXShadow::StaticClass(), &TFXBorder::StaticClass()}) {
    SCOPED_TRACE(cls->ClassName());
    Ref<TBitmapFX> fx = NewEffect(*cls);
    // Null for the shadow, which has no border settings.
    auto* border = dynamic_cast<TFXBorderProperty*>(&fx->Properties());
    if (border) border->FBorderStyle = bsStipple;  // the style that divides by the sides
    Ref<IBitmap32> picture = NewPicture(0, 0);
    TFloatMatrix m = Translation(2, 3);
    Apply(fx.get(), picture, m);
    EXPECT_EQ(picture->GetWidth(), 0);
    EXPECT_EQ(picture->GetHeight(), 0);
    EXPECT_TRUE(SameMatrix(m, Translation(2, 3)));
  }
}

TEST_F(ShadowBorderTest, RecordsKeepEveryField) {
  Ref<TFXShadow> shadow = Make<TFXShadow>();
  // The block length takes 4 bytes and the fields 13. The sizes are fixed here because a field
  // added or widened would change the stored form of the effect.
  EXPECT_EQ(OwnRecordOf(shadow.get()).size(), 4u + 13u);
  auto& sp = Settings<TFXShadowProperty>(shadow.get());
  sp.Angle = 200;
  sp.Distance = 1.5f;
  sp.ShadowSize = 0.3f;
  sp.Alpha = 99;
  Ref<TBitmapFX> shadowCopy = shadow->CloneEffect();
  auto& sc = Settings<TFXShadowProperty>(shadowCopy.get());
  EXPECT_EQ(sc.Angle, 200);
  EXPECT_EQ(sc.Distance, 1.5f);
  EXPECT_EQ(sc.ShadowSize, 0.3f);
  EXPECT_EQ(sc.Alpha, 99);
  // Never set in this test, so it shows that a default survives the copy next to the changed
  // values.
  EXPECT_EQ(sc.FUnitType, utCentimeter);

  Ref<TFXBorder> border = Make<TFXBorder>();
  EXPECT_EQ(OwnRecordOf(border.get()).size(), 4u + 51u);
  auto& bp = Settings<TFXBorderProperty>(border.get());
  bp.FComplex = true;
  // Four different values, so that two swapped sides would be noticed.
  bp.SetBorderSize(1, 2, 3, 4);
  bp.FStartColor = 0x11223344u;
  bp.FEndColor = 0x55667788u;
  bp.FBorderStyle = bs3D;
  bp.FGradientDirection = gdCenter;
  bp.FStippleRepeatCount = 7;
  Ref<TBitmapFX> borderCopy = border->CloneEffect();
  // The byte comparison also covers both colours and the gradient direction, which have no check
  // of their own below.
  EXPECT_EQ(OwnRecordOf(borderCopy.get()), OwnRecordOf(border.get()));
  auto& bc = Settings<TFXBorderProperty>(borderCopy.get());
  EXPECT_EQ(bc.FBorderSize, (TDoubleRect{1, 2, 3, 4}));
  EXPECT_EQ(bc.FBorderStyle, bs3D);
  EXPECT_EQ(bc.FStippleRepeatCount, 7);
}

}  // namespace
}  // namespace qb::test::test_shadow_border_fx
