// The contour tracer and the contour and glow effects: the working radius, where a contour may
// be drawn, the canvas and matrix, offsets, the width limit, threads and records.
#include <gtest/gtest.h>

#include <cmath>

#include "EffectsTestUtil.h"
#include "bitmap/WorkerPool.h"
#include "effects/ContourFX.h"

namespace qb::test::test_contour_fx {
namespace {

constexpr TColor32 Blue = 0xFF204060u;
constexpr TColor32 Red = 0xFFFF0000u;

class ContourTest : public EffectsTest {
 protected:
  // Creates effects that are held by reference count.
  template <class T>
  static Ref<T> Make() {
    return Ref<T>(New<T>());
  }
  // The glow effect can be passed as well, since it uses the same property class as the contour.
  // The cast is not checked, so other effects must not be.
  static TFXContourProperty& Settings(TBitmapFX* Fx) { return static_cast<TFXContourProperty&>(Fx->Properties()); }
  // A transparent picture with an opaque square (and, on request, a half-transparent pixel
  // inside it).
  static Ref<IBitmap32> Shape(int32_t Size, int32_t From, int32_t To, bool HalfPixel = true) {
    // Starts fully transparent. The border the tracer looks for lies where this emptiness meets
    // the filled square.
    Ref<IBitmap32> b = NewPicture(Size, Size, 0);
    b->FillRectS(From, From, To, To, Blue);
    if (HalfPixel) b->SetPixel(From + 2, From + 2, 0x80204060u);
    return b;
  }
  static void Apply(TBitmapFX* Fx, Ref<IBitmap32>& Picture, TFloatMatrix& M) {
    // Quality and resolution have to be set before the effect is applied. Widths are stored in
    // centimetres, so at 72 pixels per inch n * 2.54 / 72 stands for n pixels, the form used in
    // the tests below.
    Fx->SetQuality(fxqNonRealtime);
    Fx->SetPixelsPerInch(72);
    Fx->ApplyEffect(Picture, M);
  }
};

TEST_F(ContourTest, TheDefaultContourIsAThinRedLineOutsideTheShape) {
  Ref<TFXContour> fx = Make<TFXContour>();
  Ref<IBitmap32> picture = Shape(12, 3, 9);
  TFloatMatrix m = IdentityFloatMatrix;
  Apply(fx.get(), picture, m);
  // Width 0.1 pixel rounds to 0: W = 2, the canvas grows by 2 on every side.
  ASSERT_EQ(picture->GetWidth(), 16);
  ASSERT_EQ(picture->GetHeight(), 16);
  EXPECT_TRUE(SameMatrix(m, Translation(-2, -2)));
  // The canvas is shifted by 2, so (5, 5) is the source's (3, 3), the corner of the square.
  EXPECT_EQ(picture->GetPixel(5, 5), Blue) << "the shape's border pixels keep their colour";
  EXPECT_EQ(picture->GetPixel(8, 8), Blue);
  const TColor32 beside = picture->GetPixel(4, 8);  // one pixel left of the square
  EXPECT_EQ(beside & 0x00FFFFFFu, 0x00FF0000u);
  EXPECT_GT(AlphaComponent(beside), 128);
  // Canvas x = 2 is source x = 0, while the square begins at source x = 3.
  EXPECT_EQ(AlphaComponent(picture->GetPixel(2, 8)), 0) << "three pixels away: nothing";
  EXPECT_EQ(AlphaComponent(picture->GetPixel(0, 0)), 0);

  // Runs the tracer by itself on the same shape with width 0, to read the radius and the place of
  // the source, which the effect does not hand out.
  Owned<TContourTracer> tracer = NewOwned<TContourTracer>();
  TRect delta;
  Ref<IBitmap32> traced =
      tracer->Run(Shape(12, 3, 9).get(), 0, false, true, 0, 0, Red, true, 0, csPlain, 16, false, true, delta, 0, 1);
  EXPECT_EQ(tracer->ContourWidth(), 2);
  // The source's 12 pixels start at 2 and end before 14 in both directions.
  EXPECT_EQ(delta, Rect(2, 2, 14, 14)) << "where the source lies";
}

TEST_F(ContourTest, APictureWithoutTransparencyGetsAContourAroundItsRectangle) {
  Ref<TFXContour> fx = Make<TFXContour>();
  // There is no transparent pixel here, so the edge of the picture itself has to serve as the
  // border.
  Ref<IBitmap32> picture = NewPicture(6, 4, Blue);
  TFloatMatrix m = Translation(10, 20);
  Apply(fx.get(), picture, m);
  ASSERT_EQ(picture->GetWidth(), 10);
  ASSERT_EQ(picture->GetHeight(), 8);
  // The canvas grew by 2 to the left and to the top, so the origin moves from (10, 20) to (8, 18)
  // and the picture stays in place on the page.
  EXPECT_TRUE(SameMatrix(m, Translation(8, 18)));
  for (int32_t y = 2; y < 6; ++y)
    for (int32_t x = 2; x < 8; ++x) ASSERT_EQ(picture->GetPixel(x, y), Blue);
  // One point just outside each side: left, right, above and below the picture at x 2..7, y 2..5.
  for (const auto& [x, y] : {std::pair{1, 3}, std::pair{8, 3}, std::pair{4, 1}, std::pair{4, 6}})
    EXPECT_EQ(picture->GetPixel(x, y) & 0x00FFFFFFu, 0x00FF0000u) << x << "," << y;
}

TEST_F(ContourTest, InnerContoursDrawOnTheShapeAndOuterOnesBesideIt) {
  // Made without the half-transparent pixel, so a source pixel is either fully opaque or empty and
  // the counts below separate cleanly.
  const Ref<IBitmap32> source = Shape(20, 5, 15, false);
  for (const TContourType type : {ctInner, ctOuter, ctBoth}) {
    SCOPED_TRACE(static_cast<int>(type));
    Ref<TFXContour> fx = Make<TFXContour>();
    Settings(fx.get()).FContourType = type;
    Settings(fx.get()).FWidth = 3 * 2.54f / 72;  // 3 pixels: W = 4
    Settings(fx.get()).FBorderColor = 0xFF00FF00u;
    Ref<IBitmap32> picture = source->Clone();
    TFloatMatrix m = IdentityFloatMatrix;
    Apply(fx.get(), picture, m);
    // 20 pixels plus 4 on either side.
    ASSERT_EQ(picture->GetWidth(), 28);
    int32_t inside = 0, outside = 0;
    for (int32_t y = 0; y < 28; ++y)
      for (int32_t x = 0; x < 28; ++x) {
        // Turns canvas positions back into source positions. Whatever lies in the added margin
        // counts as transparent beforehand.
        const bool inPicture = x >= 4 && y >= 4 && x < 24 && y < 24;
        const TColor32 before = inPicture ? source->GetPixel(x - 4, y - 4) : 0;
        const TColor32 after = picture->GetPixel(x, y);
        // A colour change under alpha 0 cannot be seen and is not counted.
        if (after == before || (AlphaComponent(before) == 0 && AlphaComponent(after) == 0)) continue;
        if (AlphaComponent(before) > 0)
          ++inside;
        else
          ++outside;
      }
    // An inner contour must change pixels of the shape and none beside it, an outer one the
    // reverse, and ctBoth has to do both.
    EXPECT_EQ(inside > 0, type != ctOuter);
    EXPECT_EQ(outside > 0, type != ctInner);
  }
  // An outer contour also fills the shape with its colour below the picture: a half-transparent
  // pixel of the shape shows it.
  Ref<TFXContour> fx = Make<TFXContour>();
  Settings(fx.get()).FBorderColor = 0xFF00FF00u;
  Ref<IBitmap32> picture = Shape(20, 5, 15);
  TFloatMatrix m = IdentityFloatMatrix;
  Apply(fx.get(), picture, m);
  // The half-transparent pixel is at (7, 7) in the source, and the default width moves it by 2.
  const TColor32 half = picture->GetPixel(2 + 7, 2 + 7);
  EXPECT_EQ(AlphaComponent(half), 255);
  // The picture's own green is only 0x40 = 64, so a value above 100 must come from the contour
  // colour showing through.
  EXPECT_GT(GreenComponent(half), 100);
}

TEST_F(ContourTest, TheGlowFadesWithTheDistance) {
  Ref<TFXGlow> fx = Make<TFXGlow>();
  Settings(fx.get()).FWidth = 6 * 2.54f / 72;  // W = 7
  Ref<IBitmap32> picture = Shape(20, 5, 15);
  TFloatMatrix m = IdentityFloatMatrix;
  Apply(fx.get(), picture, m);
  ASSERT_EQ(picture->GetWidth(), 34);
  EXPECT_TRUE(SameMatrix(m, Translation(-7, -7)));
  // Left of the square (which starts at x = 12 on the canvas), along its middle row.
  int32_t previous = 256;
  // Starts beside the square and walks outwards. The first value of 256 is above any alpha, so the
  // first comparison passes and each later one demands a real drop.
  for (int32_t x = 11; x >= 6; --x) {
    const int32_t a = AlphaComponent(picture->GetPixel(x, 17));
    EXPECT_LT(a, previous) << x;
    previous = a;
  }
  // Nine pixels from the square, beyond the working radius of 7.
  EXPECT_EQ(AlphaComponent(picture->GetPixel(3, 17)), 0);
  EXPECT_EQ(picture->GetPixel(13, 17), Blue);
}

TEST_F(ContourTest, AnOffsetShiftsTheContourAndLeavesTheBorderPixelsAlone) {
  Ref<TFXContour> fx = Make<TFXContour>();
  Settings(fx.get()).FWidth = 2 * 2.54f / 72;     // W = 3
  Settings(fx.get()).FOffsetX = -4 * 2.54f / 72;  // 4 pixels to the left
  Ref<IBitmap32> picture = NewPicture(6, 6, Blue);
  TFloatMatrix m = IdentityFloatMatrix;
  Apply(fx.get(), picture, m);
  // The picture, a margin of 3 on both sides, and 4 more for the offset.
  ASSERT_EQ(picture->GetWidth(), 6 + 6 + 4);
  ASSERT_EQ(picture->GetHeight(), 12);
  // The extra 4 are added on the left only, the side the contour moves to: -3 - 4 = -7 across, and
  // the plain margin of -3 down.
  EXPECT_TRUE(SameMatrix(m, Translation(-7, -3))) << "the picture keeps its place";
  // The picture lies at x 7..12; the contour, 4 pixels to the left, rings x 0..2 and 9..11 and
  // lies over the picture there. Its border pixels are not recoloured.
  for (int32_t y = 3; y < 9; ++y)
    for (const int32_t x : {7, 8, 12}) ASSERT_EQ(picture->GetPixel(x, y), Blue) << x << "," << y;
  EXPECT_GT(RedComponent(picture->GetPixel(10, 5)), 200) << "the contour over the picture";
  EXPECT_EQ(picture->GetPixel(1, 5) & 0x00FFFFFFu, 0x00FF0000u) << "the shifted contour left of the picture";
  // Without the offset the contour would run here, just right of the picture.
  EXPECT_EQ(AlphaComponent(picture->GetPixel(14, 5)), 0);
}

TEST_F(ContourTest, WidthsAbove255PixelsAreHeldTo255) {
  Owned<TContourTracer> tracer = NewOwned<TContourTracer>();
  TRect delta;
  Ref<IBitmap32> traced =
      tracer->Run(NewPicture(2, 2, Blue).get(), 100000, true, true, 0, 0, Red, true, 0, csGlow, 16, false, true,
                  delta, 0, 1);
  // A width of 255 gives a radius of 256, one more, as with the smaller widths above. The canvas
  // therefore grows by 2 * 256 = 512.
  EXPECT_EQ(tracer->ContourWidth(), 256);
  ASSERT_TRUE(traced);
  EXPECT_EQ(traced->GetWidth(), 2 + 512);

  Ref<TFXContour> fx = Make<TFXContour>();
  // At 72 pixels per inch this is more than 28000 pixels, so the same limit must also hold on the
  // way through the effect.
  Settings(fx.get()).FWidth = 1000;  // centimetres
  Ref<IBitmap32> picture = NewPicture(1, 1, Blue);
  TFloatMatrix m = IdentityFloatMatrix;
  Apply(fx.get(), picture, m);
  EXPECT_EQ(picture->GetWidth(), 1 + 512);
  EXPECT_TRUE(SameMatrix(m, Translation(-256, -256)));
}

// Neither the size nor the matrix may change: growing an empty picture by the contour's margin
// would give a canvas with nothing to draw around.
TEST_F(ContourTest, EmptyPicturesPassUnchanged) {
  for (const MetaClass* cls : {&TFXContour::StaticClass(), &TFXGlow::StaticClass()}) {
    Ref<TBitmapFX> fx = NewEffect(*cls);
    Ref<IBitmap32> picture = NewPicture(0, 0);
    TFloatMatrix m = Translation(1, 1);
    Apply(fx.get(), picture, m);
    EXPECT_EQ(picture->GetWidth(), 0);
    EXPECT_TRUE(SameMatrix(m, Translation(1, 1)));
  }
}

TEST_F(ContourTest, TheResultDoesNotDependOnTheNumberOfThreads) {
  Ref<IBitmap32> shape = NewPicture(160, 120, 0);
  // Twelve overlapping rectangles of different greys, each 7 to the right and 5 below the last,
  // give a border with many steps. The last ends at 117 by 85, inside the picture.
  for (int32_t i = 0; i < 12; ++i) shape->FillRectS(7 * i, 5 * i, 7 * i + 40, 5 * i + 30, 0xFF000000u | (i * 0x131313u));
  auto trace = [&](TContourShaderType Shader) {
    // Each run gets a new tracer, so no working data of the threaded run can reach the
    // single-threaded one.
    Owned<TContourTracer> tracer = NewOwned<TContourTracer>();
    TRect delta;
    return PixelsOf(
        tracer->Run(shape.get(), 9, true, true, 0, 0, Red, true, 0, Shader, 16, false, true, delta, 0, 1).get());
  };
  for (const TContourShaderType shader : {csPlain, csGlow}) {
    const auto many = trace(shader);
    MultiThreadingEnabled = false;
    const auto one = trace(shader);
    MultiThreadingEnabled = true;
    EXPECT_EQ(many, one);
  }
}

TEST_F(ContourTest, TheGlowStrengthIsTheLargestAlphaStampedByTheShapesDiscs) {
  // A shape of many alphas, partly opaque, so that both the shortcut (an opaque nearest border
  // pixel) and the search are taken; the reference stamps a disc of radius W around every pixel
  // of the picture with alpha above 0 and keeps the largest alpha.
  Ref<IBitmap32> shape = NewPicture(14, 12, 0);
  // Left of x = 7 the shape is opaque. From there the alpha is 20 * x + y, from 142 up to 229, so
  // it fits in a byte and differs from pixel to pixel.
  for (int32_t y = 2; y < 10; ++y)
    for (int32_t x = 2; x < 12; ++x) shape->SetPixel(x, y, Color32(9, 9, 9, static_cast<uint8_t>(x < 7 ? 255 : 20 * x + y)));
  Owned<TContourTracer> tracer = NewOwned<TContourTracer>();
  TRect delta;
  // This run must come first: it fills ExpandedOriginal and BorderDeltaMin, which the reference
  // and the comparison below read.
  ASSERT_TRUE(tracer->Run(shape.get(), 3, true, true, 0, 0, Red, true, 0, csGlow, 16, false, true, delta, 0, 1));
  const int32_t W = tracer->ContourWidth(), w = 14 + 2 * W, h = 12 + 2 * W;
  std::vector<uint8_t> stamped(static_cast<std::size_t>(w) * h, 0);
  // Only the picture's own area can hold a source pixel. Keeping W away from the canvas edge also
  // means that sy + e never leaves the canvas, so the rows need no clamping.
  for (int32_t sy = W; sy < h - W; ++sy)
    for (int32_t sx = W; sx < w - W; ++sx) {
      const uint8_t a = AlphaComponent(tracer->ExpandedOriginal->GetPixel(sx, sy));
      if (a == 0) continue;
      for (int32_t e = -W; e <= W; ++e) {
        // Half the width of the disc in row e, worked out in 1/256 pixel and cut down to whole
        // pixels. With W = 4 and e = 1 the root of 15 is 3.87, which gives 3; at e = 4 only the
        // centre column is left.
        const auto r = static_cast<int32_t>(std::lround(std::sqrt(double(W * W - e * e)) * 256) >> 8);
        for (int32_t x = std::max(sx - r, 0); x <= std::min(sx + r, w - 1); ++x) {
          uint8_t& v = stamped[static_cast<std::size_t>(sy + e) * w + x];
          // Keeps the largest alpha where discs overlap, so the order of the stamps does not
          // matter.
          v = std::max(v, a);
        }
      }
    }
  int32_t checked = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t d = tracer->BorderDeltaMin[static_cast<std::size_t>(y) * w + x];
      // The comparison covers only the entries between these two bounds; the others are passed
      // over.
      if (d <= 255 || d >= 0x7FFFFF00u) continue;
      ASSERT_EQ(tracer->RadMaxAlpha(x, y), stamped[static_cast<std::size_t>(y) * w + x]) << x << "," << y;
      ++checked;
    }
  // Makes sure that the condition above did not skip nearly everything, which would let the test
  // pass without comparing.
  EXPECT_GT(checked, 100);
}

TEST_F(ContourTest, RecordsKeepEveryFieldAndTheGlowHasItsOwnSheet) {
  Ref<TFXContour> fx = Make<TFXContour>();
  // The contour's own record is 25 bytes long. Adding or removing a stored field changes this and
  // with it the format of saved files.
  EXPECT_EQ(OwnRecordOf(fx.get()).size(), 4u + 21u);
  auto& p = Settings(fx.get());
  EXPECT_EQ(p.FUnitType, utPixel);
  p.FWidth = 0.5f;
  p.FBorderColor = 0x80112233u;
  p.FOffsetY = -0.25f;
  p.FContourType = ctBoth;
  Ref<TBitmapFX> copy = fx->CloneEffect();
  // Comparing the record bytes covers all stored fields at once; the two checks after it make sure
  // that changed values were carried over and not defaults on both sides.
  EXPECT_EQ(OwnRecordOf(copy.get()), OwnRecordOf(fx.get()));
  EXPECT_EQ(Settings(copy.get()).FContourType, ctBoth);
  EXPECT_EQ(Settings(copy.get()).FBorderColor, 0x80112233u);

  Ref<TFXGlow> glow = Make<TFXGlow>();
  // The property class is shared with the contour, so the sheet's identity is what leads to a
  // different editor page for the glow.
  Ref<IGUIDList> sheets = glow->Properties().GetPropertySheets();
  ASSERT_EQ(sheets->GetCount(), 1);
  EXPECT_EQ(sheets->GetItem(0), "{B7DBF666-961F-4250-B42B-2F9D2DA631E7}"_guid);
}

}  // namespace
}  // namespace qb::test::test_contour_fx
