// The picture-bearing object base: EXIF orientation and its record part.
#include <gtest/gtest.h>

#include "bitmap/Bitmap32.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "pictureobjects/BaseBitmapSlideShowObject.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/chunked/StreamBase.h"

namespace qb {
namespace {

// A picture whose EXIF orientation is given by the test instead of loaded metadata.
class TExifPicture : public TBaseBitmapSlideShowObject {
  QB_CLASS(TExifPicture, TBaseBitmapSlideShowObject)
 public:
  int32_t ReadExifOrientation() override { return Exif; }
  int32_t Exif = 0;
};

class BaseBitmapRecordTest : public ::testing::Test {
 protected:
  // The inherited record parts of a fresh object, then Own (the base part as given).
  template <class F>
  static void WriteRecord(TMemoryStream& S, F&& Own) {
    Owned<TExifPicture> plain(New<TExifPicture>());
    Owned<TKVFStreamWinTypes> w = NewOwned<TKVFStreamWinTypes>(&S, ssSimpleStream);
    TPropertyHeader h;
    ASSERT_TRUE(plain->TPreviewEditorSlideShowObject::SaveToKVFStream(*w, h));
    Own(*w);
  }
  static bool Read(TMemoryStream& S, TBaseBitmapSlideShowObject& Into, int32_t HeaderVersion) {
    S.SetPosition(0);
    Owned<TKVFStreamWinTypes> r = NewOwned<TKVFStreamWinTypes>(&S, ssSimpleStream);
    TPropertyHeader h;
    h.Version = HeaderVersion;
    return Into.DoLoadFromKVFStreamV6(*r, h);
  }
  UnitScope FUnits{&InterfaceFactoryUnit};
};

TEST_F(BaseBitmapRecordTest, ExifTextsAndFinalOrientation) {
  const struct {
    const char* text;
    int32_t orientation;
  } texts[] = {{"Normal", 0}, {"Clockwise 90", 1}, {"Rotated 180", 2}, {"CounterClockwise 90", 3}, {"", 0},
               {"clockwise 90", 0}};
  for (const auto& t : texts) EXPECT_EQ(ExifOrientationFromText(t.text), t.orientation) << t.text;

  Owned<TExifPicture> o(New<TExifPicture>());
  o->Exif = 1;
  EXPECT_EQ(o->GetOrientationFinally(), 1);
  // Each adjustment turns the shown picture back by its own amount.
  const int32_t expected[4] = {1, 0, 3, 2};
  for (int32_t a = 0; a < 4; ++a) {
    o->SetOrientationAdjust(static_cast<TImageOrientation>(a));
    EXPECT_EQ(o->GetOrientationFinally(), expected[a]) << a;
  }
  // Taking the EXIF orientation over as the adjustment makes the final orientation 0.
  for (int32_t e = 0; e < 4; ++e) {
    o->Exif = e;
    o->SetOrientationAdjust(static_cast<TImageOrientation>(e));
    EXPECT_EQ(o->GetOrientationFinally(), 0) << e;
  }
}

TEST_F(BaseBitmapRecordTest, OrientationTurnsThePictureUpright) {
  // A 3 x 2 picture with distinct pixels; after the turn it is 2 x 3.
  auto source = [] {
    Owned<TBitmap32> b(New<TBitmap32>());
    b->SetSize(3, 2);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x) b->SetPixel(x, y, 0xFF000000u | static_cast<uint32_t>(y * 3 + x));
    return b;
  };
  // Orientation 3 (EXIF "CounterClockwise 90") turns clockwise: the top-left pixel was the
  // source's bottom-left; orientation 1 turns counter-clockwise: the top-left was the top-right.
  const struct {
    int32_t orientation;
    int32_t w, h;
    uint32_t topLeft;
  } cases[] = {{0, 3, 2, 0}, {3, 2, 3, 3}, {1, 2, 3, 2}, {2, 3, 2, 5}};
  for (const auto& c : cases) {
    auto b = source();
    ApplyOrientation(b.get(), c.orientation);
    EXPECT_EQ(b->GetWidth(), c.w) << c.orientation;
    EXPECT_EQ(b->GetHeight(), c.h) << c.orientation;
    EXPECT_EQ(b->GetPixel(0, 0) & 0xFFFFFFu, c.topLeft) << c.orientation;
  }
  ApplyOrientation(nullptr, 1);
}

TEST_F(BaseBitmapRecordTest, RecordRoundTrip) {
  Owned<TExifPicture> a(New<TExifPicture>());
  a->SetKeepProportions(smCrop);
  a->SetPlacementMode(pmBottomCenter);
  a->SetPlacement(TDoubleRect{0.25, 0.125, 0.75, 0.5});
  a->SetFillBackgroundMode(fbOff);
  a->SetFillColor(0x80FF0000);
  a->SetBlendMode(bmMax);
  a->SetOrientationAdjust(ioRotated180);
  a->SetStretch(false);
  TMemoryStream ms;
  {
    Owned<TKVFStreamWinTypes> w = NewOwned<TKVFStreamWinTypes>(&ms, ssSimpleStream);
    TPropertyHeader h;
    ASSERT_TRUE(a->SaveToKVFStream(*w, h));
  }
  Owned<TExifPicture> b(New<TExifPicture>());
  ASSERT_TRUE(Read(ms, *b, a->PropertyVersion()));
  EXPECT_EQ(b->GetKeepProportions(), smCrop);
  EXPECT_EQ(b->GetPlacementMode(), pmBottomCenter);
  EXPECT_EQ(b->GetPlacement(), (TDoubleRect{0.25, 0.125, 0.75, 0.5}));
  EXPECT_EQ(b->GetFillBackgroundMode(), fbOff);
  EXPECT_EQ(b->GetFillColor(), 0x80FF0000u);
  EXPECT_EQ(b->GetBlendMode(), bmMax);
  EXPECT_EQ(b->GetOrientationAdjust(), ioRotated180);
  EXPECT_TRUE(b->GetStretch());  // not stored
}

TEST_F(BaseBitmapRecordTest, HeaderVersionOneStoresAFillFlagAndNoOrientation) {
  TMemoryStream ms;
  WriteRecord(ms, [](TKVFStreamWinTypes& W) {
    W.BeginSubChunk(0);
    W.WriteByte(0);  // smKeepRatio
    W.WriteByte(pmTopLeft);
    for (double v : {0.0, 0.0, 0.5, 0.5}) W.WriteDouble(v);
    W.WriteByte(5);  // any non-zero fill flag
    W.WriteCardinal(0xFF00FF00);
    W.WriteByte(bmAdd);
    W.EndSubChunk();
  });
  Owned<TExifPicture> b(New<TExifPicture>());
  b->SetOrientationAdjust(ioClockWise90);
  ASSERT_TRUE(Read(ms, *b, 1));
  EXPECT_EQ(b->GetFillBackgroundMode(), fbOn);
  EXPECT_EQ(b->GetFillColor(), 0xFF00FF00u);
  EXPECT_EQ(b->GetBlendMode(), bmAdd);
  EXPECT_EQ(b->GetOrientationAdjust(), ioClockWise90);
  EXPECT_EQ(b->GetPlacement(), (TDoubleRect{0, 0, 0.5, 0.5}));
}

TEST_F(BaseBitmapRecordTest, AFailingPartLeavesAWorkingMovementTrack) {
  TMemoryStream ms;
  WriteRecord(ms, [](TKVFStreamWinTypes& W) {
    W.BeginSubChunk(0);
    W.WriteByte(0);  // smKeepRatio
    W.WriteByte(pmTopLeft);
    W.WriteDouble(0.25);  // the placement is cut off here
    W.EndSubChunk();
  });
  Owned<TExifPicture> b(New<TExifPicture>());
  TTimeRect* k = b->GetMoveable()->Add();
  k->SetTime(500);
  k->SetBounds(TDoubleRect{0, 0, 0.5, 0.5});
  EXPECT_FALSE(Read(ms, *b, 2));
  ASSERT_EQ(b->GetMoveable()->Count(), 1);
  EXPECT_EQ(b->GetPlacement(), (TDoubleRect{0, 0, 1, 1}));
}

}  // namespace
}  // namespace qb
