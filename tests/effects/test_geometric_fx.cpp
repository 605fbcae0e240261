// Geometric effects: the transformation's matrix for each kind, rotation that fills its
// rectangle, mirroring beside the picture, cropping and the crop record's versions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "EffectsTestUtil.h"
#include "effects/GeometricFX.h"

namespace qb::test::test_geometric_fx {
namespace {

// Runs crop, mirror, rotation and scaling effects on small pictures and checks three results: the
// picture's size, its pixels and the matrix that places it. The picture and the matrix are passed
// by reference through a one-effect chain, so a test reads back what the effect left in them.
// Settings are changed through references into the effect's own property object before the run.
// The record tests write properties to a memory stream and compare sizes or bytes, and the last
// test calls the crop settings' rectangle check without a picture.
class GeometricTest : public EffectsTest {
 protected:
  template <class T>
  static Ref<T> Make() {
    return Ref<T>(New<T>());
  }
  // Runs one effect over the picture and bakes the result, as picture objects do.
  static void Run(TBitmapFX* Fx, Ref<IBitmap32>& Picture, TFloatMatrix& M) {
    // A new chain for each call keeps the effects of one run from acting on the next. The final
    // true asks for the matrix to be baked into the pixels, which is why callers can measure the
    // picture itself.
    Ref<IBitmapFXTree> chain = NewChain();
    AddTo(chain, Fx);
    ApplyBitmapFXTree(chain.get(), Picture, M, fxqNonRealtime, 72, true);
  }
  // The effect's record after the settings header: the base block, then the class's own blocks.
  static Bytes OwnRecord(TBitmapFX* Fx) {
    Ref<IMemoryStream> mem = CreateInterfaceOf<IMemoryStream>();
    Ref<IKVFStream> kvf = CreateInterfaceOf<IKVFStream>();
    kvf->SetBaseStream(mem.get(), ssSimpleStream);
    EXPECT_TRUE(Fx->GetProperties()->SaveToStream(kvf.get()));
    // The 14 skipped bytes are 4 + 4 for the version block (length and integer) and 4 + 2 for the
    // base block (length, unit byte, bool). A change to either block moves the start of what is
    // returned.
    const auto* p = static_cast<const uint8_t*>(mem->GetMemory());
    // version header (8) and base block (4 + 2)
    return Bytes(p + 14, p + mem->GetSize());
  }
};

TEST_F(GeometricTest, ScalingToCentimetresResizesAboutTheCentre) {
  struct Case {
    const char* what;
    bool relative;
    float cm;
    // Expected side in pixels. 5 cm at 72 dpi is 5 / 2.54 x 72 = 141.7, so 142. In relative mode 5
    // is the neutral value, and 6 adds 28.3 pixels to 100, which gives 128.
    int32_t width;
  } cases[] = {
      {"5 cm at 72 dpi", false, 5, 142},
      {"relative 5 cm: unchanged", true, 5, 100},
      {"relative 6 cm adds one centimetre", true, 6, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<TFXTransformation> fx = Make<TFXTransformation>();
    // The reference matters: it reaches the settings inside the effect, while a copy would leave
    // the effect at its defaults.
    auto& t = static_cast<TFXTransformationProperty&>(fx->Properties()).Transformation;
    t.TransformationType = ttScale;
    t.ScaleUnit = suCentimeter;
    t.ScaleRelative = c.relative;
    t.ScaleXcm = t.ScaleYcm = c.cm;
    Ref<IBitmap32> picture = NewPicture(100, 100);
    TFloatMatrix m = IdentityFloatMatrix;
    Run(fx.get(), picture, m);
    EXPECT_EQ(picture->GetWidth(), c.width);
    EXPECT_EQ(picture->GetHeight(), c.width);
    // centred: the new picture's centre is the old one's
    EXPECT_NEAR(m[2][0] + c.width / 2.0, 50.0, 1.0);
  }
}

TEST_F(GeometricTest, AScaleBeyondAnyPictureIsRefusedBeforeAllocating) {
  // The factors cover a huge value, 1e5 (100 pixels would become ten million) and a negative one,
  // whose magnitude has to count as well.
  for (float factor : {1e30f, 1e5f, -1e9f}) {
    Ref<TFXTransformation> fx = Make<TFXTransformation>();
    auto& t = static_cast<TFXTransformationProperty&>(fx->Properties()).Transformation;
    t.TransformationType = ttScale;
    t.ScaleX = factor;
    Ref<IBitmap32> picture = NewPicture(100, 100);
    // Kept only to compare identity: after the exception the caller's handle must still point to
    // the same picture.
    IBitmap32* before = picture.get();
    TFloatMatrix m = IdentityFloatMatrix;
    EXPECT_THROW(Run(fx.get(), picture, m), EInvalidOperation) << factor;
    EXPECT_EQ(picture.get(), before);
  }
  // Stored values that are no numbers change nothing.
  for (bool fill : {false, true}) {
    Ref<TFXRotation> fx = Make<TFXRotation>();
    auto& p = static_cast<TFXRotationProperty&>(fx->Properties());
    p.FCropStretchInnerRect = fill;
    p.Transformation.RotAngle = std::numeric_limits<float>::quiet_NaN();
    Ref<IBitmap32> picture = PatternPicture(8, 6);
    const std::vector<TColor32> pixels = PixelsOf(picture.get());
    TFloatMatrix m = IdentityFloatMatrix;
    Run(fx.get(), picture, m);
    EXPECT_EQ(PixelsOf(picture.get()), pixels);
    EXPECT_TRUE(SameMatrix(m, IdentityFloatMatrix));
  }
}

TEST_F(GeometricTest, ARandomSpreadGivesWholeDegreesAroundTheAngle) {
  // The settings object computes its matrix alone here; neither an effect nor a picture is needed.
  TFXTransformationProperty p;
  p.Transformation.RotAngle = 30;
  p.Transformation.RandomRotAngle = 10;
  std::set<int32_t> seen;
  // A new angle is drawn on each call of Matrix. With ten equally likely values, the chance that
  // 400 draws miss a given one is 0.9^400, about 5e-19, so the comparison of whole sets does not
  // fail by bad luck.
  for (int i = 0; i < 400; ++i) {
    const TFloatMatrix m = p.Matrix(TRect{0, 0, 10, 10});
    // Only the upper left 2 x 2 part holds the rotation, so the shift that keeps the centre in
    // place does not disturb the angle. The minus sign makes a positive setting read back as
    // positive.
    const double deg = std::atan2(-m[0][1], m[0][0]) * 180 / 3.14159265358979;
    seen.insert(static_cast<int32_t>(std::lround(deg)));
  }
  std::set<int32_t> expected;
  // A spread of 10 gives ten values, from 30 - 4 to 30 + 5, so the range is not symmetrical about
  // the angle.
  for (int32_t a = 26; a <= 35; ++a) expected.insert(a);
  EXPECT_EQ(seen, expected);
  p.Transformation.RandomRotAngle = 0;
  const TFloatMatrix fixed = p.Matrix(TRect{0, 0, 10, 10});
  EXPECT_NEAR(std::atan2(-fixed[0][1], fixed[0][0]) * 180 / 3.14159265358979, 30, 1e-4);
}

TEST_F(GeometricTest, RotationWithCropStretchFillsTheSameRectangle) {
  Ref<TFXRotation> fx = Make<TFXRotation>();
  auto& p = static_cast<TFXRotationProperty&>(fx->Properties());
  p.Transformation.RotAngle = 90;
  // The flag has to be on by default, and the expectations up to the second run depend on it.
  ASSERT_TRUE(p.FCropStretchInnerRect);
  // left half red, right half blue: turned by 90 degrees and enlarged by 2, the halves become
  // the upper and lower halves of the whole rectangle.
  Ref<IBitmap32> picture = NewPicture(200, 100, 0xFFFF0000);
  picture->FillRectS(100, 0, 200, 100, 0xFF0000FF);
  // Starting from a shifted matrix shows that the position is kept; an identity matrix could not
  // tell a kept matrix from a reset one.
  TFloatMatrix m = Translation(3, 4);
  Run(fx.get(), picture, m);
  EXPECT_EQ(picture->GetWidth(), 200);
  EXPECT_EQ(picture->GetHeight(), 100);
  EXPECT_TRUE(SameMatrix(m, Translation(3, 4)));
  // Both samples lie 40 rows away from the seam at row 50, where interpolation may mix the two
  // colours.
  const TColor32 top = picture->GetPixel(100, 10), bottom = picture->GetPixel(100, 90);
  EXPECT_NE(top, bottom);
  // Either order is accepted, so the direction of the turn is not fixed by this test.
  EXPECT_TRUE((top == 0xFFFF0000u && bottom == 0xFF0000FFu) || (top == 0xFF0000FFu && bottom == 0xFFFF0000u));
  EXPECT_EQ(picture->GetPixel(0, 10), top) << "enlarged: no empty corners";

  p.FCropStretchInnerRect = false;  // through the matrix: the bounds turn
  picture = NewPicture(200, 100);
  m = IdentityFloatMatrix;
  Run(fx.get(), picture, m);
  EXPECT_EQ(picture->GetWidth(), 100);
  EXPECT_EQ(picture->GetHeight(), 200);
}

TEST_F(GeometricTest, MirrorsFlipAndMoveBesideThePicture) {
  struct Case {
    TMirrorType type;
    bool upsideDown;
    // Expected shift of the matrix. The side mirrors move by the picture's own size: 300 across
    // for left and right, 2 down or up for bottom and top. The centred kinds stay in place.
    float dx, dy;
  } cases[] = {
      {mtHorizontallyCentered, true, 0, 0}, {mtVerticallyCentered, false, 0, 0}, {mtLeft, false, -300, 0},
      {mtRight, false, 300, 0},             {mtTop, true, 0, -2},                {mtBottom, true, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    Ref<TFXMirror> fx = Make<TFXMirror>();
    static_cast<TFXMirrorProperty&>(fx->Properties()).FAlign = c.type;
    Ref<IBitmap32> picture = NewPicture(300, 2, 0xFF000000);
    // One white pixel in the top left corner marks the orientation. A left-right flip takes it to
    // (299, 0), an upside-down flip to (0, 1).
    picture->SetPixel(0, 0, 0xFFFFFFFF);
    TFloatMatrix m = IdentityFloatMatrix;
    Run(fx.get(), picture, m);
    EXPECT_EQ(picture->GetPixel(c.upsideDown ? 0 : 299, c.upsideDown ? 1 : 0), 0xFFFFFFFFu);
    EXPECT_TRUE(SameMatrix(m, Translation(c.dx, c.dy)));
  }
  EXPECT_EQ(Make<TFXMirrorH>()->GetText(), "Spiegeln");
  EXPECT_EQ(static_cast<TFXMirrorProperty&>(Make<TFXMirrorV>()->Properties()).FAlign, mtVerticallyCentered);
  EXPECT_EQ(Make<TFXMirrorV>()->Properties().GetPropertySheets()->GetCount(), 0);
  EXPECT_TRUE(Query<IFXMirrorV>(static_cast<IBitmapFX*>(static_cast<TBitmapFX*>(Make<TFXMirrorV>().get()))));
}

TEST_F(GeometricTest, CroppingKeepsTheChosenEdgesAndThePlace) {
  Ref<TFXCrop> fx = Make<TFXCrop>();
  auto& p = static_cast<TFXCropProperty&>(fx->Properties());
  p.FCropUnit = cuPercent;
  // Only the left bit is set, so of the four margins of 0.25 just the left one cuts: 40 x 0.25 =
  // 10 columns go, and 30 x 20 remain.
  p.FCropPositions = 1u << cpLeft;
  p.FCropSizeRel = TDoubleRect{0.25, 0.25, 0.25, 0.25};
  Ref<IBitmap32> picture = PatternPicture(40, 20);
  // Column 10 is the first one kept, so this pixel has to turn up at column 0 after the crop.
  const TColor32 kept = picture->GetPixel(10, 5);
  TFloatMatrix m = Translation(100, 0);
  Run(fx.get(), picture, m);
  EXPECT_EQ(picture->GetWidth(), 30);
  EXPECT_EQ(picture->GetHeight(), 20);
  EXPECT_EQ(picture->GetPixel(0, 5), kept);
  // The matrix moves right by the 10 columns cut off, 100 + 10, so the remaining pixels stay where
  // they were.
  EXPECT_TRUE(SameMatrix(m, Translation(110, 0)));

  // Nothing left: an empty picture, and later effects leave it so.
  p.FCropPositions = AllCropPositions;
  // Left and right margins add up to 1.2 of the width, more than there is, so the width would be
  // negative without a limit.
  p.FCropSizeRel = TDoubleRect{0.6, 0, 0.6, 0};
  Ref<IBitmapFXTree> chain = NewChain();
  AddTo(chain, fx.get());
  Ref<TFXTransformation> scale = Make<TFXTransformation>();
  static_cast<TFXTransformationProperty&>(scale->Properties()).Transformation.TransformationType = ttScale;
  // A size in centimetres has no ratio to a width of 0, which makes this scale a demanding
  // successor for an empty picture.
  static_cast<TFXTransformationProperty&>(scale->Properties()).Transformation.ScaleUnit = suCentimeter;
  AddTo(chain, scale.get());
  // The mirror's handle is a temporary that ends with this statement; from then on the chain has
  // to keep the effect alive.
  AddTo(chain, Make<TFXMirror>().get());
  picture = PatternPicture(40, 20);
  m = IdentityFloatMatrix;
  ApplyBitmapFXTree(chain.get(), picture, m, fxqNonRealtime, 72, true);
  EXPECT_EQ(picture->GetWidth(), 0);
  EXPECT_EQ(picture->GetHeight(), 0);

  // A unit outside the known values raises instead of falling back to some default.
  EXPECT_THROW(TFXCropProperty::CropUnitToUnitType(7), EConvertError);
  EXPECT_EQ(TFXCropProperty::CropUnitToUnitType(cuPercent), utPercent);
}

TEST_F(GeometricTest, RecordsHaveTheirSizesAndOlderCropRecordsHoldPercent) {
  Ref<TFXTransformation> t = Make<TFXTransformation>();
  const Bytes tr = OwnRecord(t.get());
  // The 4 is the block's length field, and 56 is the content. The crop block's content is 110
  // bytes, 28 more than the 82 of the version-2 block written below (16 + 32 + 1 + 1 + 32).
  EXPECT_EQ(tr.size(), 4u + 56u);
  Ref<TFXCrop> c = Make<TFXCrop>();
  const Bytes cr = OwnRecord(c.get());
  EXPECT_EQ(cr.size(), 4u + 110u);

  // A version-2 record whose relative margins were 25 percent.
  Ref<IMemoryStream> mem = CreateInterfaceOf<IMemoryStream>();
  Ref<IKVFStream> kvf = CreateInterfaceOf<IKVFStream>();
  kvf->SetBaseStream(mem.get(), ssSimpleStream);
  // The record is written by hand, block by block: version, base settings, crop settings. The
  // order and width of each write are the stored format, so they must not follow later changes of
  // the class.
  kvf->BeginSubChunk(0);
  kvf->WriteInteger(2);
  kvf->EndSubChunk();
  kvf->BeginSubChunk(0);
  const uint8_t unit = utCentimeter;
  kvf->WriteData(&unit, 1);
  kvf->WriteBool(true);
  kvf->EndSubChunk();
  kvf->BeginSubChunk(0);
  const int32_t px[4] = {1, 2, 3, 4};
  kvf->WriteData(px, 16);
  const double cm[4] = {0, 0, 0, 0};
  kvf->WriteData(cm, 32);
  // 15 sets the four lowest bits of the position set.
  const uint8_t cropUnit = cuPercent, positions = 15;
  kvf->WriteData(&cropUnit, 1);
  kvf->WriteData(&positions, 1);
  // Version 2 stores percent, while the loaded object holds fractions: 25 has to become 0.25.
  const double rel[4] = {25, 25, 25, 25};
  kvf->WriteData(rel, 32);
  kvf->EndSubChunk();
  // Writing leaves the stream at its end, so it must go back to the start before loading.
  kvf->Seek(0);
  TFXCropProperty loaded;
  ASSERT_TRUE(loaded.LoadFromStream(kvf.get()));
  EXPECT_EQ(loaded.FCropSizeRel, (TDoubleRect{0.25, 0.25, 0.25, 0.25}));
  EXPECT_EQ(loaded.FCropSize, (TRect{1, 2, 3, 4}));
  EXPECT_EQ(loaded.FCropUnit, cuPercent);

  // Save and load give the same record.
  auto& cp = static_cast<TFXCropProperty&>(c->Properties());
  // These values are set so that a field left out by cloning would show as a difference between
  // the two records.
  cp.FCropOffsetRel = TFloatPoint{0.5f, -0.25f};
  cp.FCropRotAngle = 12;
  // The cast gives null if the clone is of another class, and the new handle takes its own
  // reference before the temporary one ends.
  Ref<TFXCrop> copy(dynamic_cast<TFXCrop*>(c->CloneEffect().get()));
  EXPECT_EQ(OwnRecord(copy.get()), OwnRecord(c.get()));
}

TEST_F(GeometricTest, TheEditorRectangleStaysInsideAndOnTheEdgesThatMayMove) {
  TFXCropProperty p;
  p.FCropPositions = (1u << cpLeft) | (1u << cpRight) | (1u << cpTop);
  Owned<TTimeRect> oldRect = NewOwned<TTimeRect>();
  oldRect->SetBounds(TDoubleRect{0.1, 0.2, 0.5, 0.6});
  Owned<TTimeRect> moved = NewOwned<TTimeRect>();
  // The old rectangle shifted by -0.2 across and +0.3 down. The check corrects it in place: the
  // left edge stops at 0 and the width of 0.4 is kept, so the right edge becomes 0.4.
  moved->SetBounds(TDoubleRect{-0.1, 0.5, 0.3, 0.9});
  EXPECT_TRUE(p.ValidateVDHValue(*oldRect, *moved, tmMove));
  const TDoubleRect r = moved->GetBounds();
  EXPECT_NEAR(r.Left, 0.0, 1e-9);
  EXPECT_NEAR(r.Right, 0.4, 1e-9);
  EXPECT_NEAR(r.Top, 0.2, 1e-9) << "no bottom edge: the vertical position stays";
  EXPECT_NEAR(r.Bottom, 0.6, 1e-9);

  Owned<TTimeRect> resized = NewOwned<TTimeRect>();
  // Reaches past both sides. Left and right are limited to 0 and 1, the top may go to 0.1, and the
  // bottom returns to the old 0.6. The right edge is limited even though the top left handle is
  // the one dragged.
  resized->SetBounds(TDoubleRect{-0.5, 0.1, 1.5, 0.9});
  EXPECT_TRUE(p.ValidateVDHValue(*oldRect, *resized, tmResizeTopLeft));
  const TDoubleRect b = resized->GetBounds();
  EXPECT_NEAR(b.Left, 0, 1e-9);
  EXPECT_NEAR(b.Top, 0.1, 1e-9);
  EXPECT_NEAR(b.Right, 1, 1e-9);
  EXPECT_NEAR(b.Bottom, 0.6, 1e-9) << "the bottom edge may not move";
  // Rotating is not a change this check accepts, which it reports by its return value.
  EXPECT_FALSE(p.ValidateVDHValue(*oldRect, *resized, tmRotate));
}

}  // namespace
}  // namespace qb::test::test_geometric_fx
