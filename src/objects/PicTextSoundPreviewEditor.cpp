/*
 * Lets a preview editor move two rectangles, the picture's and the caption's, by holding them as
 * two keys of a track that the editor owns. The composite object creates the editor with its
 * current placements, hands it that track as its values and subscribes to its changes. Each change
 * notification, and each preparation of the preview bitmap, copies the rectangles back into the
 * object. The caption's key stays in the track throughout, but takes part in drawing and hit
 * testing only while the caption position is the designed one.
 */
#include "objects/PicTextSoundPreviewEditor.h"

#include <cmath>
#include <limits>

namespace qb {

namespace {

void SetKey(TTimeRect* K, double Time, const TDoubleRect& R) {
  K->SetTime(Time);
  K->SetBounds(R);
}

}  // namespace

TPicTextSoundPreviewEditor::TPicTextSoundPreviewEditor() : FTrack(NewOwned<TMovementPathTrack>()) {
  SetKey(FTrack->Add(), 0, TDoubleRect{0, 0, 1, 1});
  SetKey(FTrack->Add(), 1, TDoubleRect{0.25, 0.25, 0.75, 0.75});
  SetShowItems(true);
  SetFavourSelectedItems(false);
  SetDrawAllRects(true);
  SetMaxItems(2);
}

void TPicTextSoundPreviewEditor::SetRects(const TDoubleRect& Picture, const TDoubleRect& Caption) {
  // Both keys must exist, as the constructor arranges; the index tells picture from caption, and
  // times 0 and 1 keep them in that order.
  SetKey(FTrack->GetItem(0), 0, Picture);
  SetKey(FTrack->GetItem(1), 1, Caption);
}

// Null when detached or when the target is another kind of object, so callers check the result;
// CaptionDesigned then answers false.
TPicTextSoundCompositeSlideShowObject* TPicTextSoundPreviewEditor::Composite() const {
  return Detached() ? nullptr : dynamic_cast<TPicTextSoundCompositeSlideShowObject*>(TargetObject());
}

bool TPicTextSoundPreviewEditor::CaptionDesigned() const {
  TPicTextSoundCompositeSlideShowObject* o = Composite();
  return o && o->GetTextPosition() == tpDesigned;
}

void TPicTextSoundPreviewEditor::ResetSelection() {
  TCantAddPointsMoveRectVisualDesignHelper::ResetSelection();
  FSelection.clear();
  FFocusedItem = -1;
  if (KeyCount() == 0) return;
  FSelection.push_back(0);
  FFocusedItem = 0;
  FLastSelectedItem = 0;
}

TTimeRect* TPicTextSoundPreviewEditor::GetFocusedValue() {
  if (!FValues || FFocusedItem < 0 || FFocusedItem >= FValues->Count()) return nullptr;
  return FValues->GetItem(FFocusedItem);
}

void TPicTextSoundPreviewEditor::DrawItem(const TVisualDesignHelperInfo& Info, IBitmap32* Canvas, TTimeRect* Value,
                                          int32_t Index, bool Selected, bool Focused, const TPoint& Offset) {
  // The picture's key is not drawn here at all, though it can still be hit and selected.
  if (Index == 0 || (Index == 1 && !CaptionDesigned())) return;
  TCantAddPointsMoveRectVisualDesignHelper::DrawItem(Info, Canvas, Value, Index, Selected, Focused, Offset);
}

int32_t TPicTextSoundPreviewEditor::HitTestItem(const TVisualDesignHelperInfo& Info, int32_t X, int32_t Y) {
  const int32_t i = TCantAddPointsMoveRectVisualDesignHelper::HitTestItem(Info, X, Y);
  return i == 1 && !CaptionDesigned() ? -1 : i;
}

int32_t TPicTextSoundPreviewEditor::HitTestGrip(const TVisualDesignHelperInfo& Info, int32_t X, int32_t Y,
                                                TFloatPoint& Distance, Ref<IGrip>& Grip, TToolMode& Action) {
  const int32_t i = TCantAddPointsMoveRectVisualDesignHelper::HitTestGrip(Info, X, Y, Distance, Grip, Action);
  if (i != 1 || CaptionDesigned()) return i;
  // The inherited test may already have filled in a grip and an action for the hidden caption, so
  // both are cleared along with the index.
  Grip = nullptr;
  Action = tmNone;
  return -1;
}

void TPicTextSoundPreviewEditor::AllowRenderSceneObject(int32_t Index, TGrip* Grip, bool& Allow) {
  TCantAddPointsMoveRectVisualDesignHelper::AllowRenderSceneObject(Index, Grip, Allow);
  if (Index == 1 && !CaptionDesigned()) Allow = false;
}

void TPicTextSoundPreviewEditor::DoDeleteLastItem() {
  TCantAddPointsMoveRectVisualDesignHelper::DoDeleteLastItem();
  // Only when exactly one key remains does the object return to its default placement.
  if (!FValues || FValues->Count() != 1) return;
  if (TPicTextSoundCompositeSlideShowObject* o = Composite()) o->SetMoveableToDefault();
}

// Lengthens the object when its last key lies beyond its duration, never shortens it. With a
// duration of 1000 and a last key at 1501.5, the default rounding mode gives 1502. The limits are
// tested before the cast because converting an out-of-range double to an integer is undefined.
bool TPicTextSoundPreviewEditor::AdjustTargetDuration() {
  TPicTextSoundCompositeSlideShowObject* o = Composite();
  if (!o || !FValues || FValues->Count() == 0) return false;
  const double last = FValues->GetItem(FValues->Count() - 1)->Time();
  if (o->GetDuration() >= last) return false;
  const double rounded = std::nearbyint(last);
  const int32_t duration = rounded >= std::numeric_limits<int32_t>::max()   ? std::numeric_limits<int32_t>::max()
                           : rounded <= -std::numeric_limits<int32_t>::max() ? -std::numeric_limits<int32_t>::max()
                                                                              : static_cast<int32_t>(rounded);
  o->SetDuration(duration);
  DoChange(UpdateItemMoreSet(uimDurationChanged), true, 0);
  return true;
}

// ---- the object's side ----

TVisualDesignHelperBase* TPicTextSoundCompositeSlideShowObject::CreatePreviewEditor() {
  auto* e = New<TPicTextSoundPreviewEditor>();
  e->SetRects(GetPlacement(), FTextPlacement);
  return e;
}

void TPicTextSoundCompositeSlideShowObject::InitPreviewEditor(TVisualDesignHelperBase* Helper) {
  TPreviewEditorSlideShowObject::InitPreviewEditor(Helper);
  auto* e = dynamic_cast<TPicTextSoundPreviewEditor*>(Helper);
  if (!e) return;
  e->SetValues(e->Track());
  e->ResetSelection();
  if (Ref<IChangeNotifier> n = e->OnChange())
    n->AddChangeNotifier(TMethodNotifyCallBack(this, &TPicTextSoundCompositeSlideShowObject::PreviewEditorChanged),
                         nullptr);
}

void TPicTextSoundCompositeSlideShowObject::FreePreviewEditor() {
  // Unsubscribes while PreviewEditor still refers to the editor, before the inherited teardown.
  if (auto* e = dynamic_cast<TPicTextSoundPreviewEditor*>(PreviewEditor))
    if (Ref<IChangeNotifier> n = e->OnChange())
      n->RemoveChangeNotifier(
          TMethodNotifyCallBack(this, &TPicTextSoundCompositeSlideShowObject::PreviewEditorChanged));
  TPreviewEditorSlideShowObject::FreePreviewEditor();
}

void TPicTextSoundCompositeSlideShowObject::TakeRectsFromPreviewEditor() {
  auto* e = dynamic_cast<TPicTextSoundPreviewEditor*>(PreviewEditor);
  // With fewer than two keys the object keeps its rectangles, as key 1 could not be read.
  if (!e || e->Track()->Count() < 2) return;
  const TDoubleRect picture = e->Track()->GetItem(0)->GetBounds();
  const TDoubleRect caption = e->Track()->GetItem(1)->GetBounds();
  if (picture != GetPlacement()) SetPlacement(picture);
  if (caption != FTextPlacement) {
    // Stored directly rather than through SetTextPlacement, so no text change is announced from
    // here; the caption still has to be measured anew.
    FTextPlacement = caption;
    FVectorText->ForceMeasure();
  }
}

void TPicTextSoundCompositeSlideShowObject::PreviewEditorChanged(IInterface*, void*, void*) {
  TakeRectsFromPreviewEditor();
}

void TPicTextSoundCompositeSlideShowObject::PreparePreviewBitmap(TBitmap32* Target) {
  // The rectangles come first so that the inherited fitting works with the current placement.
  TakeRectsFromPreviewEditor();
  TPicSlideShowObject::PreparePreviewBitmap(Target);
}

}  // namespace qb
