/*
 * Connects the designer's rectangle and pan helpers to picture objects. The object creates the
 * editor, and InitPreviewEditor hands it the key-frame tracks and a pointer back to the object,
 * which FreePreviewEditor clears again; the editors' methods therefore test that pointer before
 * using it. Drawing goes through the object's own DrawAt and CalcRects, and changes are reported
 * to whatever PreviewChangeOwner returns. The two editors derive from different helpers, so the
 * steps they share are free functions taking the object as a parameter.
 */
#include "pictureobjects/PicturePreviewEditors.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "document/MetaDataMedia.h"
#include "document/SlideShowDocument.h"
#include "document/SlideShowProperties.h"
#include "streams/pictures/RectTools.h"

namespace qb {

namespace {

void FillBackground(TBaseBitmapSlideShowObject* O, const TVisualDesignHelperInfo& Info) {
  if (!O || !Info.TargetObjectBitmap || !O->GetFillBorder()) return;
  Info.TargetObjectBitmap->FillRectTS(Info.TargetObjectBitmap->BoundsRect(), O->GetFillColor());
}

void Notify(TBaseBitmapSlideShowObject* O, const TVisualDesignHelperChange& Change, TObject* Sender) {
  if (!O) return;
  if (TSlideShowObject* owner = PreviewChangeOwner(O)) owner->Change(Change.ChangeInfo, Sender);
}

// Grows the object's duration to the time of the track's last key frame.
bool AdjustDuration(TVisualDesignHelperBase& Helper, TBaseBitmapSlideShowObject* O, TMovementPathTrack* Track) {
  if (!O || !Track || Track->Count() == 0) return false;
  // The last item by index is taken as the latest one, so the result relies on the track being
  // ordered by time.
  const double last = Track->GetItem(Track->Count() - 1)->Time();
  if (O->GetDuration() >= last) return false;
  const double rounded = std::round(last);
  // Clamped before the cast, because converting a double beyond the int32_t range is undefined.
  // With a duration of 4000, a last key frame at 5200.6 gives 5201.
  const int32_t duration = rounded >= std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                           : static_cast<int32_t>(rounded);
  {
    // The inner scope closes the update bracket before the owner is told of the new duration
    // below.
    TVisualDesignHelperBase::TUpdateBracket bracket(Helper);
    O->SetDuration(duration);
  }
  if (TSlideShowObject* owner = PreviewChangeOwner(O)) owner->Change(UpdateItemMoreSet(uimDurationChanged), &Helper);
  return true;
}

// The document's frame ratio (4:3 when unset).
void FrameRatio(TBaseBitmapSlideShowObject* O, int32_t& X, int32_t& Y) {
  // The defaults are set first so that both outputs are usable on every path, even with O null. A
  // stored ratio counts only when both parts are non-zero, since callers divide by either of them.
  X = 4;
  Y = 3;
  TSlideShow* show = O ? O->FindOwnerSlideShow() : nullptr;
  auto* p = show ? dynamic_cast<TSlideShowProperties*>(show->Properties()) : nullptr;
  if (p && p->GetRatioX() != 0 && p->GetRatioY() != 0) {
    X = p->GetRatioX();
    Y = p->GetRatioY();
  }
}

}  // namespace

// Falls back to Object whenever a step of the lookup yields nothing: no composite interface, no
// composite, or no slide show object behind it. The result is null only for a null Object. It goes
// up one level and does not look for a composite around the composite.
TSlideShowObject* PreviewChangeOwner(TSlideShowObject* Object) {
  if (!Object) return nullptr;
  if (Ref<ICompositeComponent> c = Query<ICompositeComponent>(Object->AsIInterface()))
    if (Ref<ISlideShowObject> composite = c->GetComposite())
      if (TSlideShowObject* o = composite->SlideShowObject()) return o;
  return Object;
}

// ---- TBaseBitmapPreviewEditor ----

void TBaseBitmapPreviewEditor::DoDrawBackground(const TVisualDesignHelperInfo& Info) {
  TMoveRectVisualDesignHelper::DoDrawBackground(Info);
  // The fill comes after the inherited background because it is blended over it.
  FillBackground(SlideShowObject, Info);
}

void TBaseBitmapPreviewEditor::NotifyChange(const TVisualDesignHelperChange& Change) {
  Notify(SlideShowObject, Change, this);
  TMoveRectVisualDesignHelper::NotifyChange(Change);
}

bool TBaseBitmapPreviewEditor::AdjustTargetDuration() { return AdjustDuration(*this, SlideShowObject, FValues); }

void TBaseBitmapPreviewEditor::DoDeleteLastItem() {
  auto* target = dynamic_cast<TBaseBitmapSlideShowObject*>(TargetObject());
  // Only an object offering IBitmapObject gets the reset; other objects, and tracks with more than
  // one key frame, take the inherited deletion.
  if (FValues && FValues->Count() == 1 && target && Query<IBitmapObject>(target->AsIInterface())) {
    target->SetMoveableToDefault();
    // The reset changes the placement on the object itself, so the editor's items have to be built
    // anew to match it.
    RebuildEditorItems();
    return;
  }
  TMoveRectVisualDesignHelper::DoDeleteLastItem();
}

// ---- TBaseExtBitmapPreviewEditor ----

void TBaseExtBitmapPreviewEditor::DoDrawBackground(const TVisualDesignHelperInfo& Info) {
  TMovePanVisualDesignHelper::DoDrawBackground(Info);
  FillBackground(SlideShowObject, Info);
}

void TBaseExtBitmapPreviewEditor::GetContentSize(int32_t& Width, int32_t& Height) {
  if (FEditorMode != mpemPanning || !SlideShowObject) {
    TMovePanVisualDesignHelper::GetContentSize(Width, Height);
    return;
  }
  TBaseBitmapSlideShowObject* o = SlideShowObject;
  if (o->Bitmap) {
    Width = o->Bitmap->GetWidth();
    Height = o->Bitmap->GetHeight();
    return;
  }
  // The original size the metadata recorded, turned as the picture is shown.
  const auto fromMetaData = [&]() {
    Ref<IInterface> c;
    // The lock lives until the lambda returns, so the sizes are read while it is held.
    Ref<IMetaDataContainerLock> lock = o->GetContainerThreadSafe(IOriginalImageSizeMetaData::IID, c);
    Ref<IOriginalImageSizeMetaData> size = Query<IOriginalImageSizeMetaData>(c);
    if (!size || !size->GetOriginalSizeAvailable()) return false;
    Width = size->GetOriginalWidth();
    Height = size->GetOriginalHeight();
    // The odd orientation values are the quarter turns (1 and 3), which exchange the sides: 4000 x
    // 3000 is reported as 3000 x 4000. A half turn (2) leaves them alone.
    if (o->GetOrientationFinally() & 1) std::swap(Width, Height);
    return true;
  };
  if (fromMetaData()) return;
  // Otherwise a preview preparation tells: a collage at the document's frame ratio fitted into
  // the editor, anything else at 1 x 1.
  Owned<TBitmap32> temp = NewOwned<TBitmap32Imp>();
  int32_t w = 1, h = 1;
  if (Query<ICollage>(o->AsIInterface())) {
    int32_t rx = 4, ry = 3;
    FrameRatio(o, rx, ry);
    const int32_t ew = std::max(1, FEditorWidth), eh = std::max(1, FEditorHeight);
    // Fits to the width first, and to the height if that is too tall. At 4:3, an 800 x 400 editor
    // first gives 800 x 600, then 533 x 400. The lower bound of 1 keeps extreme ratios from
    // rounding a side to zero.
    w = ew;
    h = std::max(1, static_cast<int32_t>(std::lround(static_cast<double>(ew) * ry / rx)));
    if (h > eh) {
      h = eh;
      w = std::max(1, static_cast<int32_t>(std::lround(static_cast<double>(eh) * rx / ry)));
    }
  }
  temp->SetSize(w, h);
  o->InitializePreview(temp.get());
  // The metadata is asked again because the preparation may have supplied it; the prepared bitmap
  // is the fallback. Both must be read before DeInitPreview ends the preparation.
  if (!fromMetaData() && o->Bitmap) {
    Width = o->Bitmap->GetWidth();
    Height = o->Bitmap->GetHeight();
  }
  o->DeInitPreview();
}

void TBaseExtBitmapPreviewEditor::DrawObject(const TVisualDesignHelperInfo& Info) {
  if (!SlideShowObject || !Info.TargetObjectBitmap) return;
  TBitmap32* t = Info.TargetObjectBitmap;
  SlideShowObject->DrawAt(t, t->GetWidth(), 255, FEditorMode == mpemPanning, false, true, 0, 0, 0, t->GetHeight());
}

void TBaseExtBitmapPreviewEditor::NotifyChange(const TVisualDesignHelperChange& Change) {
  Notify(SlideShowObject, Change, this);
  TMovePanVisualDesignHelper::NotifyChange(Change);
}

bool TBaseExtBitmapPreviewEditor::AdjustTargetDuration() { return AdjustDuration(*this, SlideShowObject, FValues); }

void TBaseExtBitmapPreviewEditor::DoDrawItem(int32_t Index, IBitmap32* Canvas, const TVisualDesignHelperInfo& Info,
                                             const TPoint& Offset) {
  TMovePanVisualDesignHelper::DoDrawItem(Index, Canvas, Info, Offset);
  // Key frame 0 gets no ghost, as DrawObject already shows the object at time 0.
  if (FEditorMode != mpemMoving || Index == 0 || !IsSelected(Index) || !SlideShowObject || !SlideShowObject->Bitmap)
    return;
  TBitmap32* target = Canvas ? AsTBitmap32(Canvas) : nullptr;
  if (!target || !FValues || Index >= FValues->Count()) return;
  // The focused key frame's ghost is drawn stronger than those of the other selected ones.
  const int32_t alpha = Index == FFocusedItem ? 200 : 100;
  const double time = FValues->GetItem(Index)->Time();
  // The offset goes in as Y before X, matching DrawAt's parameter order; swapping them would
  // misplace the ghost.
  SlideShowObject->DrawAt(target, Info.TargetObjectRect.Width(), alpha, false, false, true,
                          static_cast<int32_t>(std::lround(time)), Offset.Y, Offset.X, Info.TargetObjectRect.Height());
}

// Works in two passes: each visible camera rectangle is outlined and collected, then the merged
// area is lightened. Filling inside the loop would blend overlapping parts several times and make
// them brighter than the rest.
void TBaseExtBitmapPreviewEditor::LightenCameraRects(const TVisualDesignHelperInfo& Info) {
  auto* o = dynamic_cast<TBaseExtBitmapSlideShowObject*>(SlideShowObject);
  TBitmap32* target = Info.TargetObjectBitmap;
  if (!o || !target || !FValues || !o->Bitmap) return;
  TRectMerger merger;
  merger.Init(TRect{0, 0, Info.TargetObjectRect.Width(), Info.TargetObjectRect.Height()});
  int32_t rx = 4, ry = 3;
  FrameRatio(o, rx, ry);
  // Gives CalcRects a frame of the document's shape that does not depend on the editor's size; at
  // 4:3 it is 4000 x 3000.
  const TRect frame{0, 0, rx * 1000, ry * 1000};
  const int32_t pw = o->Bitmap->GetWidth(), ph = o->Bitmap->GetHeight();
  // Maps picture pixels to target pixels, with one factor for both axes. A 4000 pixel wide picture
  // on an 800 pixel wide target gives 0.2, so a source edge at 1000 lands at 200. A zero width
  // gives 0 instead of a division by zero.
  const double scale = pw > 0 ? static_cast<double>(target->GetWidth()) / pw : 0;
  for (int32_t i = 0; i < FValues->Count(); ++i) {
    if (!FDrawAllRects && !IsSelected(i)) continue;
    if (!IsItemVisible(i) || !IsItemRectVisible(i)) continue;
    const TPictureDrawRects r = o->CalcRects(FValues->GetItem(i)->Time(), frame, false, true, true, pw, ph);
    const TRect s{static_cast<int32_t>(std::lround(r.Source.Left * scale)),
                  static_cast<int32_t>(std::lround(r.Source.Top * scale)),
                  static_cast<int32_t>(std::lround(r.Source.Right * scale)),
                  static_cast<int32_t>(std::lround(r.Source.Bottom * scale))};
    target->FrameRectTS(s.Left, s.Top, s.Right, s.Bottom, 0x7F000000u);
    merger.AddRect(s);
  }
  merger.MergeLines();
  TRectList rects;
  merger.CreateOutputRects(rects, true);
  for (int32_t i = 0; i < rects.Count(); ++i) target->FillRectTS(rects.GetRect(i), 0x64FFFFFFu);
}

// ---- binding (the objects' side) ----

TVisualDesignHelperBase* TBaseBitmapSlideShowObject::CreatePreviewEditor() { return New<TBaseBitmapPreviewEditor>(); }

void TBaseBitmapSlideShowObject::InitPreviewEditor(TVisualDesignHelperBase* Helper) {
  TPreviewEditorSlideShowObject::InitPreviewEditor(Helper);
  // The editor works on the object's own track through a plain pointer; ownership stays with the
  // object.
  if (auto* items = dynamic_cast<TVisualDesignHelperItemEditorBase*>(Helper)) items->SetValues(FMoveBounds.get());
  // The two editor classes each declare their own SlideShowObject, so each is tried in turn; a
  // helper of neither kind is left unbound.
  if (auto* e = dynamic_cast<TBaseBitmapPreviewEditor*>(Helper)) e->SlideShowObject = this;
  if (auto* e = dynamic_cast<TBaseExtBitmapPreviewEditor*>(Helper)) e->SlideShowObject = this;
}

void TBaseBitmapSlideShowObject::FreePreviewEditor() {
  // Cleared before the inherited call lets go of the editor, so that it cannot reach the object
  // through a stale pointer afterwards.
  if (auto* e = dynamic_cast<TBaseBitmapPreviewEditor*>(PreviewEditor)) e->SlideShowObject = nullptr;
  if (auto* e = dynamic_cast<TBaseExtBitmapPreviewEditor*>(PreviewEditor)) e->SlideShowObject = nullptr;
  TPreviewEditorSlideShowObject::FreePreviewEditor();
}

TVisualDesignHelperBase* TBaseExtBitmapSlideShowObject::CreatePreviewEditor() {
  return New<TBaseExtBitmapPreviewEditor>();
}

void TBaseExtBitmapSlideShowObject::InitPreviewEditor(TVisualDesignHelperBase* Helper) {
  TBaseBitmapSlideShowObject::InitPreviewEditor(Helper);
  if (auto* e = dynamic_cast<TMovePanVisualDesignHelper*>(Helper)) {
    // The moving and panning tracks are both handed over before the mode is chosen; the editor
    // starts in moving mode.
    e->SetMoving(FMoveBounds.get());
    e->SetPanningTrack(FMovePanning.get());
    e->SetEditorMode(mpemMoving);
  }
}

}  // namespace qb
