// The layout designer's editors of picture-bearing objects: deleting the last key frame, the
// duration following the key frames, the content size while panning, the background fill.
#include <fstream>

#include "PictureTestUtil.h"
#include "common/TempFolders.h"
#include "core/Plugins.h"
#include "document/DocumentUnit.h"
#include "document/MetaDataMedia.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "pictureobjects/PicturePreviewEditors.h"

namespace qb::test {
namespace {

class TTurnedPicture : public TExtPicSlideShowObject {
  QB_CLASS(TTurnedPicture, TExtPicSlideShowObject)
 public:
  int32_t ReadExifOrientation() override { return Exif; }
  int32_t Exif = 0;
};

class PictureEditorTest : public PictureObjectTest {
 protected:
  template <class E, class O>
  static E* EditorOf(O& Object) {
    Ref<IVisualDesignHelper> h = Object.GetPreviewEditor();
    EXPECT_TRUE(h);
    return dynamic_cast<E*>(Object.PreviewEditor);
  }
  UnitScope FMore{&ObjectPluginsUnit, &DocumentUnit};
  TempDir FDir{"piceditor"};
};

TEST_F(PictureEditorTest, DeletingTheOnlyKeyFrameResetsThePlacement) {
  Owned<TBaseBitmapSlideShowObject> o = NewOwned<TBaseBitmapSlideShowObject>();
  o->SetPlacement(TDoubleRect{0.25, 0.25, 0.75, 0.5});
  auto* editor = EditorOf<TBaseBitmapPreviewEditor>(*o);
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->SlideShowObject, o.get());
  EXPECT_EQ(editor->GetValues(), o->GetMoveable());
  bool eventRaised = false;
  editor->SetOnDeleteLastItem([&](IVisualDesignHelper*, TObject*) { eventRaised = true; });
  editor->DoDeleteLastItem();
  EXPECT_FALSE(eventRaised);
  ASSERT_EQ(o->GetMoveable()->Count(), 1);
  EXPECT_EQ(o->GetPlacement(), (TDoubleRect{0, 0, 1, 1}));

  // With more key frames the deletion is left to the designer's event.
  AddKey(o->GetMoveable(), 1000, TDoubleRect{0, 0, 0.5, 0.5});
  editor->DoDeleteLastItem();
  EXPECT_TRUE(eventRaised);
  EXPECT_EQ(o->GetMoveable()->Count(), 2);
  Ref<IVisualDesignHelper> kept = o->GetPreviewEditor();  // a holder keeps the let-go editor alive
  o->ReleasePreviewEditor();
  EXPECT_EQ(editor->SlideShowObject, nullptr);
}

TEST_F(PictureEditorTest, TheDurationGrowsToTheLastKeyFrame) {
  Owned<TExtPicSlideShowObject> o(New<TExtPicSlideShowObject>());
  o->SetDuration(5000);
  int32_t durationChanges = 0;
  o->FOnChange = [&](TSlideShowObject*, TUpdateItemMoreInfo More, TObject*) {
    if (More & UpdateItemMoreSet(uimDurationChanged)) ++durationChanges;
  };
  auto* editor = EditorOf<TBaseExtBitmapPreviewEditor>(*o);
  ASSERT_TRUE(editor);
  AddKey(o->GetMoveable(), 5000, TDoubleRect{0, 0, 0.5, 0.5});
  EXPECT_FALSE(editor->AdjustTargetDuration());  // ends exactly with the object
  EXPECT_EQ(durationChanges, 0);
  o->GetMoveable()->GetItem(1)->SetTime(7000);
  EXPECT_TRUE(editor->AdjustTargetDuration());
  EXPECT_EQ(o->GetDuration(), 7000);
  EXPECT_EQ(durationChanges, 1);
  // A component reports to its composite.
  Owned<TExtPicSlideShowObject> composite(New<TExtPicSlideShowObject>());
  Owned<TExtPicSlideShowObjectComponent> part(New<TExtPicSlideShowObjectComponent>(composite.get()));
  EXPECT_EQ(PreviewChangeOwner(part.get()), composite.get());
  EXPECT_EQ(PreviewChangeOwner(o.get()), o.get());
}

TEST_F(PictureEditorTest, ContentSizeWhilePanningFollowsTheTurnedOriginalSize) {
  const std::string file = FDir / "big.jpg";
  std::ofstream(file) << "x";
  Owned<TTurnedPicture> o(New<TTurnedPicture>());
  o->SetFilename(file);
  o->StoreOriginalImageSize(3000, 2000);
  auto* editor = EditorOf<TBaseExtBitmapPreviewEditor>(*o);
  ASSERT_TRUE(editor);
  const struct {
    int32_t exif, w, h;
  } cases[] = {{0, 3000, 2000}, {1, 2000, 3000}, {3, 2000, 3000}, {2, 3000, 2000}};
  editor->SetEditorMode(mpemPanning);
  for (const auto& c : cases) {
    o->Exif = c.exif;
    int32_t w = 0, h = 0;
    editor->GetContentSize(w, h);
    EXPECT_EQ(w, c.w) << c.exif;
    EXPECT_EQ(h, c.h) << c.exif;
  }
  // A prepared bitmap gives its own size.
  o->Bitmap = CoordinatePicture(64, 48);
  int32_t w = 0, h = 0;
  editor->GetContentSize(w, h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
}

TEST_F(PictureEditorTest, BackgroundIsFilledOnlyWithAFilledBorder) {
  auto o = ExtPicture();
  o->SetFillColor(0xFF3366CCu);
  auto* editor = EditorOf<TBaseExtBitmapPreviewEditor>(*o);
  ASSERT_TRUE(editor);
  Owned<TBitmap32> target = NewOwned<TBitmap32Imp>();
  target->SetSize(20, 10);
  TVisualDesignHelperInfo info;
  info.TargetObjectBitmap = target.get();
  for (TFillbackgroundMode mode : {fbOff, fbOn}) {
    target->Clear(0xFF000000u);
    o->SetFillBackgroundMode(mode);
    editor->DoDrawBackground(info);
    EXPECT_EQ(target->GetPixel(10, 5), mode == fbOn ? 0xFF3366CCu : 0xFF000000u) << int(mode);
  }
}

}  // namespace
}  // namespace qb::test

namespace qb::test {
namespace {

// Presses the point grip at the centre of a W x H output and drags it Dx pixels to the right
// (Ctrl held: no snapping).
void DragCentre(IVisualDesignHelper* H, int32_t W, int32_t Hgt, int32_t Dx) {
  auto at = [&](int32_t X, TShiftState S) {
    TVisualDesignHelperInfo i;
    i.TargetObjectX = X;
    i.TargetObjectY = Hgt / 2;
    i.Shift = S;
    i.TargetObjectRect = TRect{0, 0, W, Hgt};
    return i;
  };
  H->MouseDown(at(W / 2, ShiftState({ssLeft})));
  H->MouseMove(at(W / 2 + Dx / 2, ShiftState({ssLeft, ssCtrl})));
  H->MouseMove(at(W / 2 + Dx, ShiftState({ssLeft, ssCtrl})));
  H->MouseUp(at(W / 2 + Dx, ShiftState({ssLeft, ssCtrl})));
}

}  // namespace

TEST_F(PictureEditorTest, TheEditorsMoveTheMovementPathOrTheCameraPath) {
  // A picture without a camera path: its editor moves the placement's key.
  Owned<TPicSlideShowObject> plain(New<TPicSlideShowObject>());
  plain->SetPlacement(TDoubleRect{0.25, 0.25, 0.75, 0.75});
  Ref<IVisualDesignHelper> p = plain->GetPreviewEditor();
  ASSERT_TRUE(p);
  plain->PreviewEditor->SetEditorSize(400, 200);
  DragCentre(p.get(), 400, 200, 40);
  EXPECT_NEAR(plain->GetMoveable()->GetItem(0)->X(), 0.6, 1e-6);

  // The picture with a camera path: moving mode moves the movement path, panning mode the
  // camera path, each leaving the other alone.
  Owned<TExtPicSlideShowObject> o(New<TExtPicSlideShowObject>());
  o->SetPlacement(TDoubleRect{0.25, 0.25, 0.75, 0.75});
  o->ClearPanning();
  AddKey(o->GetPanning(), 0, TDoubleRect{0.25, 0.25, 0.75, 0.75});
  auto* editor = EditorOf<TBaseExtBitmapPreviewEditor>(*o);
  ASSERT_TRUE(editor);
  Ref<IVisualDesignHelper> h(editor->AsHelper());
  editor->SetEditorSize(400, 200);
  DragCentre(h.get(), 400, 200, 40);
  EXPECT_NEAR(o->GetMoveable()->GetItem(0)->X(), 0.6, 1e-6);
  EXPECT_NEAR(o->GetPanning()->GetItem(0)->X(), 0.5, 1e-6);
  Query<IMovePanDesignHelper>(h)->SetPanning(true);
  editor->SetEditorSize(400, 200);
  editor->RebuildEditorItems();
  ASSERT_EQ(editor->GetValues(), o->GetPanning());
  DragCentre(h.get(), 400, 200, -80);
  EXPECT_NEAR(o->GetPanning()->GetItem(0)->X(), 0.3, 1e-6);
  EXPECT_NEAR(o->GetMoveable()->GetItem(0)->X(), 0.6, 1e-6);
}

}  // namespace qb::test
