// The picture-bearing object base: defaults, placement and its first key frame, the placement
// rectangle, the effective blend mode and the background-fill query.
#include <gtest/gtest.h>

#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "pictureobjects/BaseBitmapSlideShowObject.h"
#include "streams/files/Filenames.h"

namespace qb {
namespace {

// A picture object with a file name (the base itself has none).
class TNamedPicture : public Implements<TBaseBitmapSlideShowObject, IFilename> {
  QB_CLASS(TNamedPicture, TBaseBitmapSlideShowObject)
 public:
  std::string GetFilename() override { return Name; }
  void SetFilename(const std::string& Value) override { Name = Value; }
  Ref<IStringList> GetAllFilenames() override { return nullptr; }
  void ChangeFilename(const std::string&, const std::string&) override {}
  Ref<IStringList> GetAllRawFilenames() override { return nullptr; }
  std::string GetRawFilename() override { return Name; }
  void AddFilename(const std::string& Value) override { Name = Value; }
  int32_t AcceptedFileCount() override { return 1; }
  std::string Name;
};

// The unit is held as a member, so it is up before a test body starts and goes down after the
// body's locals are destroyed, which lets the pictures made there be released while it is still
// active.
class BaseBitmapObjectTest : public ::testing::Test {
 protected:
  static Owned<TNamedPicture> Picture() { return Owned<TNamedPicture>(New<TNamedPicture>()); }
  // Adds a key after those already in the track. A new object already has its default key at time
  // 0, so one call leaves two keys and the picture counts as moving.
  static void AddMoveKey(TBaseBitmapSlideShowObject& O, double Time, const TDoubleRect& R) {
    TTimeRect* k = O.GetMoveable()->Add();
    k->SetTime(Time);
    k->SetBounds(R);
  }
  UnitScope FUnits{&InterfaceFactoryUnit};
};

TEST_F(BaseBitmapObjectTest, NewObjectShowsTheWholeFrame) {
  auto o = Picture();
  ASSERT_EQ(o->GetMoveable()->Count(), 1);
  const TTimeRect* k = o->GetMoveable()->GetItem(0);
  EXPECT_EQ(k->Time(), 0);
  // A key stores its centre and size, while the placement is given by edges: centre 0.5 and size 1
  // on both axes give the edges 0, 0, 1, 1 checked below.
  EXPECT_EQ(k->X(), 0.5);
  EXPECT_EQ(k->Y(), 0.5);
  EXPECT_EQ(k->Width(), 1);
  EXPECT_EQ(k->Height(), 1);
  EXPECT_EQ(o->GetPlacement(), (TDoubleRect{0, 0, 1, 1}));
  EXPECT_TRUE(o->IsFixedBitmap());
  EXPECT_EQ(o->GetKeepProportions(), smKeepRatio);
  EXPECT_EQ(o->GetFillBackgroundMode(), fbAuto);
  EXPECT_EQ(o->GetFillColor(), 0xFF000000u);
  EXPECT_TRUE(o->GetStretch());
  ASSERT_TRUE(o->Properties());
  EXPECT_TRUE(Query<IBaseBitmapSlideShowObjectProperties>(o->Properties()));
}

TEST_F(BaseBitmapObjectTest, PlacementIsTheFirstMovementKey) {
  auto o = Picture();
  AddMoveKey(*o, 1000, TDoubleRect{0.125, 0.25, 0.375, 0.5});
  EXPECT_FALSE(o->IsFixedBitmap());
  // These are exact binary fractions, so the edges survive the way through centre and size (centre
  // 0.5, 0.25, size 0.5 by 0.5) and can be compared for equality without a tolerance.
  const TDoubleRect p{0.25, 0, 0.75, 0.5};
  o->SetPlacement(p);
  EXPECT_EQ(o->GetPlacement(), p);
  // Setting the placement touches key 0 alone; the key at 1000 keeps the bounds it was given.
  EXPECT_EQ(o->GetMoveable()->GetItem(1)->GetBounds(), (TDoubleRect{0.125, 0.25, 0.375, 0.5}));
  // An emptied track is refilled before the placement is read or set, never indexed empty.
  o->ClearMoveable();
  EXPECT_EQ(o->GetPlacement(), (TDoubleRect{0, 0, 1, 1}));
  o->ClearMoveable();
  o->SetPlacement(p);
  // The refill adds one default key, and the placement then overwrites that key instead of adding
  // a second one.
  ASSERT_EQ(o->GetMoveable()->Count(), 1);
  EXPECT_EQ(o->GetPlacement(), p);
}

TEST_F(BaseBitmapObjectTest, PlacementRectangle) {
  const TRect frame{0, 0, 1000, 500};
  const TDoubleRect whole{0, 0, 1, 1};
  struct Case {
    const char* name;
    int32_t w, h;
    TDoubleRect p;
    TBitmapStretchMode proportions;
    bool stretch;
    TPlacementMode mode;
    TRect expected;
  };
  // In the first case 400 x 300 is scaled by 500/300, which gives a width of 667; 333 pixels are
  // left over and 166 of them go to the left, so it spans 166 to 833. Aligned right, the same
  // width starts at 333. In the last case the area is 500 to 1000 by 250 to 500, the picture
  // becomes 250 x 250, and centring it puts its left edge at 500 + 125 = 625.
  const Case cases[] = {
      {"centred keeps ratio", 400, 300, whole, smKeepRatio, true, pmCenter, {166, 0, 833, 500}},
      {"top right", 400, 300, whole, smKeepRatio, true, pmTopRight, {333, 0, 1000, 500}},
      {"own size bottom left", 400, 300, whole, smKeepRatio, false, pmBottomLeft, {0, 200, 400, 500}},
      {"own size bottom right", 400, 300, whole, smKeepRatio, false, pmBottomRight, {600, 200, 1000, 500}},
      {"own size centre", 400, 300, whole, smKeepRatio, false, pmCenter, {300, 100, 700, 400}},
      {"wide picture limited by width", 1000, 100, whole, smKeepRatio, true, pmCenterLeft, {0, 200, 1000, 300}},
      {"stretch fills", 400, 300, whole, TBitmapStretchMode::smStretch, true, pmTopLeft, {0, 0, 1000, 500}},
      {"crop fills", 400, 300, whole, smCrop, true, pmCenter, {0, 0, 1000, 500}},
      {"empty picture gets the area", 0, 300, whole, smKeepRatio, true, pmCenter, {0, 0, 1000, 500}},
      {"part of the frame", 100, 100, TDoubleRect{0.5, 0.5, 1, 1}, smKeepRatio, true, pmBottomCenter,
       {625, 250, 875, 500}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CalcPlacementRect(c.w, c.h, c.p, c.proportions, c.stretch, c.mode, frame), c.expected) << c.name;
  // An offset frame moves the area with it.
  EXPECT_EQ(CalcPlacementRect(400, 300, whole, smKeepRatio, false, pmBottomLeft, TRect{10, 20, 1010, 520}),
            (TRect{10, 220, 410, 520}));
}

TEST_F(BaseBitmapObjectTest, AlphaFilesBlendTransparently) {
  auto o = Picture();
  // The stored mode differs from bmTransparent, so the cases show whether the answer comes from
  // the setter or from the file name. The extension is matched without regard to case and needs
  // its dot: "/p/png" keeps bmAdd.
  o->SetBlendMode(bmAdd);
  const struct {
    const char* name;
    TBlendMode expected;
  } cases[] = {{"", bmAdd}, {"/p/a.jpg", bmAdd}, {"/p/a.PNG", bmTransparent}, {"/p/a.Tiff", bmTransparent},
               {"/p/a.gif", bmTransparent}, {"/p/a.psd", bmTransparent}, {"/p/png", bmAdd}};
  for (const auto& c : cases) {
    o->Name = c.name;
    EXPECT_EQ(o->GetBlendMode(), c.expected) << c.name;
  }
  // A filled background decides the drawing blend mode by the fill colour's alpha.
  o->Name = "/p/a.png";
  // The fill colour is still the default with alpha 0xFF, so the filled area hides what lies below
  // and the drawing mode is opaque although the file is a png. Alpha 0x80 turns it transparent.
  o->SetFillBackgroundMode(fbOn);
  EXPECT_EQ(o->GetDrawBlendMode(), bmOpaque);
  o->SetFillColor(0x80000000);
  EXPECT_EQ(o->GetDrawBlendMode(), bmTransparent);
  // Without a fill the colour no longer counts, and the result is again the mode that the png name
  // gives.
  o->SetFillBackgroundMode(fbOff);
  EXPECT_EQ(o->GetDrawBlendMode(), bmTransparent);
}

TEST_F(BaseBitmapObjectTest, AutomaticFillAnswersWhyItFillsOrNot) {
  // Returns the answer byte (fill or not) and the reason byte. The buffer starts with 9, a value
  // no expected pair contains, so a byte that was left unwritten makes the comparison fail.
  auto ask = [](TBaseBitmapSlideShowObject& O) {
    uint8_t b[2] = {9, 9};
    int32_t needed = 0;
    EXPECT_EQ(O.QueryInformation(soiAutoFillBorder, b, 2, &needed), soirOK);
    EXPECT_EQ(needed, 2);
    return std::pair<int, int>(b[0], b[1]);
  };
  auto o = Picture();
  // The reason tells the cases apart: 1 for a still picture on its default track, 3 once a second
  // movement key exists, 2 for an object on track 2, and 0 when the fill mode is set explicitly
  // and nothing is worked out automatically.
  EXPECT_EQ(ask(*o), (std::pair<int, int>(1, 1)));
  EXPECT_TRUE(o->GetFillBorder());
  AddMoveKey(*o, 1000, TDoubleRect{0, 0, 0.5, 0.5});
  EXPECT_EQ(ask(*o), (std::pair<int, int>(0, 3)));
  EXPECT_FALSE(o->GetFillBorder());
  auto t = Picture();
  t->SetTrack(2);
  EXPECT_EQ(ask(*t), (std::pair<int, int>(0, 2)));
  t->SetFillBackgroundMode(fbOn);
  EXPECT_EQ(ask(*t), (std::pair<int, int>(1, 0)));
  EXPECT_TRUE(t->GetFillBorder());
  // Buffer checks.
  uint8_t one = 0;
  int32_t needed = 0;
  // The answer takes two bytes, so a buffer of one is refused. A null buffer is an invalid
  // argument and not a way to ask for the size.
  EXPECT_EQ(o->QueryInformation(soiAutoFillBorder, &one, 1, &needed), soirBufferTooSmall);
  EXPECT_EQ(o->QueryInformation(soiAutoFillBorder, nullptr, 0, &needed), soirInvalidArg);
  // Feature flags: moving adds bit $0200 to the inherited flags; the media kind is 1.
  uint16_t flags = 0;
  ASSERT_EQ(o->QueryInformation(soiModifiers, &flags, 2, &needed), soirOK);
  EXPECT_EQ(flags & 0x0200, 0x0200);
  EXPECT_EQ(flags & 1, 1);  // enabled, from the object base
  // This picture has its single default key, so the moving bit is clear here, in contrast to the
  // two-key picture above.
  ASSERT_EQ(t->QueryInformation(soiModifiers, &flags, 2, &needed), soirOK);
  EXPECT_EQ(flags & 0x0200, 0);
  uint8_t kind = 0;
  ASSERT_EQ(o->QueryInformation(soiObjectType, &kind, 1, &needed), soirOK);
  EXPECT_EQ(kind, 1);
}

}  // namespace
}  // namespace qb
