// Collage and overlay: the collage's kept original, where overlays are placed and how the result
// grows, the placeholder, the cached pictures that must stay as they are, file names and records.
#include <gtest/gtest.h>

#include <cstring>

#include "EffectsTestUtil.h"
#include "common/TempFolders.h"
#include "effects/BitmapFXResources.h"
#include "effects/OverlayFX.h"
#include "streams/services/DirManager.h"

namespace qb::test::test_overlay_fx {
namespace {

constexpr TColor32 Blue = 0xFF204060u;
constexpr TColor32 Red = 0xFFFF0000u;

// Each test writes its pictures into its own FDir, builds an effect with Overlay, adjusts the
// first item through Item and runs it with Apply. The expected positions are worked out by hand
// from the sizes, so a change to a picture size here means recalculating the pixels checked next
// to it.
class OverlayTest : public EffectsTest {
 protected:
  // Returns Path so that the call can stand where a file name is needed. A failed write is
  // reported but does not end the test; the overlay would then draw the placeholder, and the pixel
  // checks would fail as a consequence.
  std::string WritePicture(const std::string& Path, int32_t W, int32_t H, TColor32 C) {
    Ref<IBitmap32> b = NewPicture(W, H, C);
    EXPECT_TRUE(WritePng(Path, b.get()));
    return Path;
  }
  // An overlay effect with one item of the given files, lengths in pixels.
  static Ref<TFXOverlay> Overlay(std::initializer_list<std::string> Files) {
    Ref<TFXOverlay> fx(New<TFXOverlay>());
    fx->Settings().FUnitType = utPixel;
    // Relies on a new effect already holding one default item, which
    // ItemsWithoutFilesAndEmptyPicturesChangeNothing asserts. All files go into that one item; a
    // second item comes from AddFilename.
    for (const std::string& f : Files) fx->Settings().OverlayList().Items(0).FFiles.Add(f);
    return fx;
  }
  static TOverlayItem& Item(TFXOverlay* Fx, int32_t I = 0) { return Fx->Settings().OverlayList().Items(I); }
  // Quality and resolution are set before ApplyEffect because the effect reads them while it runs.
  // Picture and M are references: the effect may put a larger bitmap in Picture, and it then adds
  // to M the shift that keeps the picture where it was.
  static void Apply(TBitmapFX* Fx, Ref<IBitmap32>& Picture, TFloatMatrix& M, TFXQuality Q = fxqNonRealtime) {
    Fx->SetQuality(Q);
    Fx->SetPixelsPerInch(72);
    Fx->ApplyEffect(Picture, M);
  }
  TempDir FDir{"overlay"};
};

TEST_F(OverlayTest, DefaultsFitTheOverlayIntoThePictureAndCentreIt) {
  const std::string file = WritePicture(FDir / "tall.png", 50, 100, Red);
  Ref<TFXOverlay> fx = Overlay({file});
  // min(200 / 50, 100 / 100) = 1: the overlay keeps its size and sits at x 75.
  const TFloatMatrix m = fx->Settings().OverlayMatrix(Item(fx.get()), 50, 100, 200, 100, 1.0f);
  EXPECT_TRUE(SameMatrix(m, Translation(75, 0)));

  // Both qualities must place the overlay alike. It covers columns 75 to 124, since 75 + 50 = 125,
  // so the pixels on both sides of each edge are checked: 74 and 75, then 124 and 125.
  for (const TFXQuality q : {fxqNonRealtime, fxqPreview}) {
    Ref<IBitmap32> picture = NewPicture(200, 100, Blue);
    TFloatMatrix pending = Translation(3, 4);
    Apply(fx.get(), picture, pending, q);
    ASSERT_EQ(picture->GetWidth(), 200);
    ASSERT_EQ(picture->GetHeight(), 100);
    // The overlay lies wholly inside, so the canvas does not grow and the translation handed in
    // must come back unchanged.
    EXPECT_TRUE(SameMatrix(pending, Translation(3, 4)));
    EXPECT_EQ(picture->GetPixel(74, 50), Blue);
    EXPECT_EQ(picture->GetPixel(75, 50), Red);
    EXPECT_EQ(picture->GetPixel(124, 0), Red);
    EXPECT_EQ(picture->GetPixel(125, 99), Blue);
  }
}

TEST_F(OverlayTest, AMissingPictureShowsThePlaceholder) {
  Ref<IBitmap32> placeholder = MakeOverlayPlaceholder();
  ASSERT_EQ(placeholder->GetWidth(), 100);
  ASSERT_EQ(placeholder->GetHeight(), 100);
  EXPECT_EQ(placeholder->GetPixel(50, 0), 0xFF000000u) << "frame";
  EXPECT_EQ(placeholder->GetPixel(99, 50), 0xFF000000u) << "frame";
  EXPECT_EQ(placeholder->GetPixel(30, 30), 0xFF000000u) << "diagonal";
  // The second diagonal of a 100 pixel square holds the points with x + y = 99, and 30 + 69 = 99.
  // The point (50, 20) below is on neither diagonal nor on the frame, so it shows the white
  // ground.
  EXPECT_EQ(placeholder->GetPixel(30, 69), 0xFF000000u) << "diagonal";
  EXPECT_EQ(placeholder->GetPixel(50, 20), 0xFFFFFFFFu);

  Ref<TFXOverlay> fx = Overlay({FDir / "missing.png"});
  // The same size as the placeholder, so the default fit gives factor 1 and the placeholder covers
  // the whole picture. That is what makes the exact comparison of all pixels possible.
  Ref<IBitmap32> picture = NewPicture(100, 100, Blue);
  TFloatMatrix m = IdentityFloatMatrix;
  Apply(fx.get(), picture, m, fxqPreview);
  EXPECT_EQ(PixelsOf(picture.get()), PixelsOf(placeholder.get()));
}

TEST_F(OverlayTest, AnOverlayPartlyOutsideEnlargesTheResultAndKeepsThePictureInPlace) {
  const std::string file = WritePicture(FDir / "square.png", 40, 40, Red);
  Ref<TFXOverlay> fx = Overlay({file});
  TOverlayItem& item = Item(fx.get());
  item.FAlignment = paLeftTop;
  item.Transformation.ScaleFromBounds = 0;  // factor 1 of the overlay itself
  // The overlay now covers x from -20 to 20 and y from -10 to 30. Joined with the 100 x 50 picture
  // this gives 120 x 60, with the picture starting at (20, 10); the pending translation becomes 5
  // - 20 = -15 and 5 - 10 = -5.
  item.Transformation.TransX = -20;
  item.Transformation.TransY = -10;
  Ref<IBitmap32> picture = NewPicture(100, 50, Blue);
  TFloatMatrix m = Translation(5, 5);
  Apply(fx.get(), picture, m);
  ASSERT_EQ(picture->GetWidth(), 120);
  ASSERT_EQ(picture->GetHeight(), 60);
  EXPECT_TRUE(SameMatrix(m, Translation(-15, -5)));
  EXPECT_EQ(picture->GetPixel(0, 0), Red);
  EXPECT_EQ(picture->GetPixel(39, 39), Red);
  // The first column to the right of the overlay, in a row the picture reaches. The picture fills
  // rows 10 to 59 of the result, so (119, 0) further down belongs to neither of the two.
  EXPECT_EQ(picture->GetPixel(40, 20), Blue);
  EXPECT_EQ(picture->GetPixel(119, 59), Blue);
  EXPECT_EQ(picture->GetPixel(119, 0), 0u) << "outside both: transparent";
}

TEST_F(OverlayTest, PlacementFollowsAlignmentScaleSkewAndRotation) {
  Ref<TFXOverlay> fx = Overlay({"x.png"});
  TOverlayItem& item = Item(fx.get());
  // Reads just the translation, which lies in the third row of the matrix. The item is captured by
  // reference, so each call sees the settings made since the last one. A 20 x 10 overlay in 100 x
  // 50 leaves 80 x 40 free: right bottom takes all of it, centre top half the width.
  auto origin = [&] {
    const TFloatMatrix m = fx->Settings().OverlayMatrix(item, 20, 10, 100, 50, 1.0f);
    return std::pair{m[2][0], m[2][1]};
  };
  item.Transformation.ScaleFromBounds = 0;
  item.FAlignment = paRightBottom;
  EXPECT_EQ(origin(), (std::pair{80.0f, 40.0f}));
  item.FAlignment = paCenterTop;
  EXPECT_EQ(origin(), (std::pair{40.0f, 0.0f}));
  item.FAlignment = paStretch;
  EXPECT_EQ(origin(), (std::pair{0.0f, 0.0f}));
  // Sizes in the unit relative to the overlay: 144 x 36 pixels give 7.2 x 3.6, the ratio kept: 3.6.
  item.Transformation.ScaleUnit = suCentimeter;
  // 144 / 20 = 7.2 across and 36 / 10 = 3.6 down. While KeepRatio is set, the smaller factor is
  // used for both axes.
  item.Transformation.ScaleXcm = 144;
  item.Transformation.ScaleYcm = 36;
  const TFloatMatrix scaled = fx->Settings().OverlayMatrix(item, 20, 10, 100, 50, 1.0f);
  EXPECT_FLOAT_EQ(scaled[0][0], 3.6f);
  EXPECT_FLOAT_EQ(scaled[1][1], 3.6f);
  // Without the ratio each axis keeps its own factor, so the same two sizes now distort the
  // overlay.
  item.Transformation.KeepRatio = 0;
  const TFloatMatrix free = fx->Settings().OverlayMatrix(item, 20, 10, 100, 50, 1.0f);
  EXPECT_FLOAT_EQ(free[0][0], 7.2f);
  EXPECT_FLOAT_EQ(free[1][1], 3.6f);
  // A half turn about the centre of the placed overlay keeps its bounds.
  item.Transformation.ScaleUnit = suPercent;
  item.FAlignment = paLeftTop;
  // The turn must use the overlay's centre. Turned about its left top corner instead, the overlay
  // would land at -20 to 0 and -10 to 0, and the bounds would move.
  item.Transformation.RotAngle = 180;
  const TFloatMatrix turned = fx->Settings().OverlayMatrix(item, 20, 10, 100, 50, 1.0f);
  EXPECT_EQ(TransformRectBounds(TFloatRect{0, 0, 20, 10}, turned, true), Rect(0, 0, 20, 10));
  // An overlay without width has no usable scale, so the identity comes back even though a
  // rotation of 180 degrees is still set.
  EXPECT_TRUE(SameMatrix(fx->Settings().OverlayMatrix(item, 0, 10, 100, 50, 1.0f), IdentityFloatMatrix));
  // Now the factor comes from the picture's size, so a picture of 0 x 0 is the degenerate case and
  // must give the identity too.
  item.Transformation.ScaleFromBounds = 1;
  EXPECT_TRUE(SameMatrix(fx->Settings().OverlayMatrix(item, 20, 10, 0, 0, 1.0f), IdentityFloatMatrix));
}

TEST_F(OverlayTest, CachedPicturesKeepTheirSettings) {
  const std::string file = WritePicture(FDir / "cached.png", 10, 10, Red);
  Ref<TFXOverlay> fx = Overlay({file});
  Ref<IBitmap32> picture = NewPicture(10, 10, Blue);
  TFloatMatrix m = IdentityFloatMatrix;
  // This first run reads the file, and the settings noted afterwards are the reference for the
  // second run.
  Apply(fx.get(), picture, m);
  Ref<IBitmap32Cache> cache = CreateInterfaceOf<IBitmap32Cache>();
  Ref<IBitmap32> cached = cache->GetBitmapReference(file);
  ASSERT_TRUE(cached);
  const TStretchFilter before = cached->GetStretchFilter();
  const TDrawMode mode = cached->GetDrawMode();
  const TCombineMode combine = cached->GetCombineMode();
  // At 30 x 30 the 10 x 10 overlay has to be enlarged by 3, so the effect really needs a filter
  // and a new size. If it set either on the shared cached bitmap instead of on something of its
  // own, the checks below would show it.
  picture = NewPicture(30, 30, Blue);
  Apply(fx.get(), picture, m, fxqPreview);
  cached = cache->GetBitmapReference(file);
  EXPECT_EQ(cached->GetStretchFilter(), before);
  EXPECT_EQ(cached->GetDrawMode(), mode);
  EXPECT_EQ(cached->GetCombineMode(), combine);
  // Guards the filter comparison: if the cached picture already had this filter, an effect that
  // set it on the cached bitmap would go unnoticed.
  EXPECT_NE(before, sfLanczos);
  EXPECT_EQ(cached->GetWidth(), 10) << "not resized";
}

TEST_F(OverlayTest, ItemsWithoutFilesAndEmptyPicturesChangeNothing) {
  // An item with no file name at all draws nothing. That differs from a name that cannot be found,
  // which draws the placeholder.
  Ref<TFXOverlay> fx(New<TFXOverlay>());
  ASSERT_EQ(fx->Settings().OverlayList().Count(), 1) << "one default item";
  Ref<IBitmap32> picture = PatternPicture(8, 6);
  const auto before = PixelsOf(picture.get());
  TFloatMatrix m = Translation(2, 2);
  Apply(fx.get(), picture, m);
  EXPECT_EQ(PixelsOf(picture.get()), before);
  EXPECT_TRUE(SameMatrix(m, Translation(2, 2)));

  // The missing file would call for the placeholder, but an empty picture gives no area to fit it
  // into, so size and matrix stay as they are.
  Ref<TFXOverlay> withFile = Overlay({"missing.png"});
  Ref<IBitmap32> empty = NewPicture(0, 0);
  Apply(withFile.get(), empty, m);
  EXPECT_EQ(empty->GetWidth(), 0);
  EXPECT_TRUE(SameMatrix(m, Translation(2, 2)));
}

TEST_F(OverlayTest, FileNamesCoverEveryItemAndResolveInTheImagesFolders) {
  std::filesystem::create_directories(FDir.Path() / "user" / "Images");
  // Points the user folder at the temporary one, so that the bare name "star.png" can be found in
  // its Images folder.
  GetDirManager()->SetDir(UserBitmapFXVar, FDir.Dir("user"), 0);
  WritePicture(FDir.Dir("user") + "Images/star.png", 4, 4, Red);

  Ref<TFXOverlay> fx = Overlay({"star.png", "|pack.png"});
  // Opens a second item instead of extending the first. Later lists run through the items in
  // order: two names from the first item, then this one.
  fx->AddFilename("other.png");
  ASSERT_EQ(fx->Settings().OverlayList().Count(), 2);
  Ref<IStringList> raw = fx->GetAllRawFilenames();
  ASSERT_EQ(raw->GetCount(), 3);
  EXPECT_EQ(raw->Get(1), "|pack.png");
  EXPECT_EQ(raw->Get(2), "other.png");
  EXPECT_EQ(fx->AcceptedFileCount(), 4);
  Ref<IStringList> all = fx->GetAllFilenames();
  EXPECT_EQ(all->Get(0), FDir.Dir("user") + "Images/star.png");
  // A name that cannot be resolved keeps its place as an empty text, so an index means the same
  // file in the raw and in the resolved list.
  EXPECT_EQ(all->Get(2), "") << "not found";
  EXPECT_EQ(fx->GetFilename(), FDir.Dir("user") + "Images/star.png");

  // The item stores "star.png", but the caller passes the full path, so names must also be matched
  // in their resolved form. "other.png" resolves to nothing and is matched as it is stored. Both
  // replacements keep the order of the names.
  fx->ChangeFilename(FDir.Dir("user") + "Images/star.png", "|star.png");
  fx->ChangeFilename("other.png", "moved.png");
  EXPECT_EQ(fx->GetAllRawFilenames()->GetText(), "|star.png\r\n|pack.png\r\nmoved.png\r\n");
  // Replaces the first name and leaves the others, which is why the chain below still reports
  // three resources.
  fx->SetFilename("first.png");
  EXPECT_EQ(fx->GetRawFilename(), "first.png");

  Ref<IBitmapFXTree> chain = NewChain();
  AddTo(chain, fx.get());
  EXPECT_EQ(Query<IResourceReferences>(chain)->GetResources()->GetCount(), 3);
}

TEST_F(OverlayTest, RecordsHoldEachItemsTransformationImage) {
  Ref<TFXOverlay> fx = Overlay({"a.png", "b.png"});
  const Bytes record = OwnRecordOf(fx.get());
  // Own block length (4), item count (4), the item's block length (4), then its 52-byte image.
  ASSERT_GT(record.size(), 12u + 52u);
  const TOverlayItem::TTransformationData defaults;
  // Compares raw bytes, so a field moved or resized in the transformation breaks this test even if
  // cloning still works.
  EXPECT_EQ(std::memcmp(record.data() + 12, &defaults, 52), 0);
  float rotCenterX = 0;
  std::memcpy(&rotCenterX, record.data() + 12 + 16, 4);
  EXPECT_EQ(rotCenterX, 0.5f);
  EXPECT_EQ(record[12 + 41], 1) << "ScaleFromBounds";
  EXPECT_EQ(record[12 + 42], 1) << "KeepRatio";
  // The alignment is the last byte of the item, and with a single item also the last byte of the
  // record.
  EXPECT_EQ(record.back(), paCenter);

  Item(fx.get()).FAlignment = paRightBottom;
  Item(fx.get()).Transformation.SkewYcm = 1.25f;
  // Gives the effect a second item, so the clone also has to carry the item count and the border
  // between the two file lists.
  fx->AddFilename("c.png");
  Ref<TBitmapFX> copy = fx->CloneEffect();
  auto* c = dynamic_cast<TFXOverlay*>(copy.get());
  ASSERT_TRUE(c);
  ASSERT_EQ(c->Settings().OverlayList().Count(), 2);
  EXPECT_EQ(Item(c).FAlignment, paRightBottom);
  EXPECT_EQ(Item(c).Transformation.SkewYcm, 1.25f);
  EXPECT_EQ(Item(c).FFiles.GetText(), "a.png\r\nb.png\r\n");
  EXPECT_EQ(Item(c, 1).FFiles.Get(0), "c.png");
  // Comparing the records as a whole also covers the fields that are not checked one by one above.
  EXPECT_EQ(OwnRecordOf(copy.get()), OwnRecordOf(fx.get()));
}

TEST_F(OverlayTest, TheCollageKeepsTheOriginalWhenAsked) {
  for (const bool keep : {true, false}) {
    Ref<TFXCollage> collage(New<TFXCollage>());
    static_cast<TFXCollageProperty&>(collage->Properties()).KeepOriginal = keep;
    // The flag is set before cloning, so the copy shows that it is written to the record and read
    // back in both states.
    Ref<TBitmapFX> copy = collage->CloneEffect();
    EXPECT_EQ(Query<IBitmapFXCollage>(static_cast<IBitmapFX*>(copy.get()))->KeepOriginal(), keep);
    Ref<TFXMirror> mirror(New<TFXMirror>());
    static_cast<TFXMirrorProperty&>(mirror->Properties()).FAlign = mtRight;
    AddTo(collage->CreateItems().get(), mirror.get());
    Ref<IBitmapFXTree> chain = NewChain();
    AddTo(chain, collage.get());
    Ref<IBitmap32> picture = NewPicture(10, 6, Blue);
    TFloatMatrix m = IdentityFloatMatrix;
    ApplyBitmapFXTree(chain.get(), picture, m, fxqNonRealtime, 72, true);
    // Mirroring to the right turns the picture over beyond its right edge. With the original kept,
    // the two stand side by side, 10 + 10 = 20 wide, and the matrix stays. Without it just the
    // mirrored 10 pixels remain, and the matrix carries the shift of 10.
    EXPECT_EQ(picture->GetWidth(), keep ? 20 : 10);
    EXPECT_TRUE(SameMatrix(m, keep ? IdentityFloatMatrix : Translation(10, 0)));
  }
}

}  // namespace
}  // namespace qb::test::test_overlay_fx
