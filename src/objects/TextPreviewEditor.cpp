/*
 * Edits a text object's movement path on the design canvas by adapting the rectangle editor it
 * derives from. Text() looks the object up anew on each call and gives null when the editor is
 * detached or its target is no text object, so the overrides test it before use. A change of the
 * path runs through NotifyChange, which first frees the text's position if it must, then lets the
 * base class react, and last has AdjustTargetDuration lengthen the object to fit the path.
 */
#include "objects/TextPreviewEditor.h"

#include <cmath>
#include <limits>

#include "pictureobjects/PicturePreviewEditors.h"

namespace qb {

TTextSlideShowObject* TTextPreviewEditor::Text() const {
  return Detached() ? nullptr : dynamic_cast<TTextSlideShowObject*>(TargetObject());
}

bool TTextPreviewEditor::CanRotate() {
  TTextSlideShowObject* t = Text();
  return t && (t->TextPathRotation() == tprBlock || t->TextPathRotation() == tprBlockTangential);
}

void TTextPreviewEditor::GetBoundsRect(const TVisualDesignHelperInfo& Info, TRect& Rect) {
  Rect = TRect{};
  // Where the text is drawn: a caption kept on its picture or in view may lie above its place.
  if (TTextSlideShowObject* t = Text())
    Rect = t->PlacedTextRect(TRect{0, 0, Info.TargetObjectRect.Width(), Info.TargetObjectRect.Height()},
                             Info.TargetObjectBitmap);
}

bool TTextPreviewEditor::AdjustTargetDuration() {
  TTextSlideShowObject* t = Text();
  if (!t || t->MoveBounds()->Count() == 0) return false;
  const double last = t->MoveBounds()->LastTime();
  if (!(last > t->GetDuration())) return false;  // also for a damaged (NaN) time
  // Whole milliseconds up, so that the object ends at or after its last key; at most the largest
  // duration there is.
  const double up = std::ceil(last);
  // Compared as doubles before the cast, because converting a double outside the int32_t range is
  // undefined. A last key at 1500.2 gives a duration of 1501.
  const int32_t duration =
      up >= static_cast<double>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                      : static_cast<int32_t>(up);
  {
    TUpdateBracket bracket(*this);
    t->SetDuration(duration);
  }
  // Reported after the bracket above has closed, so the owner hears of a duration that is already
  // set.
  if (TSlideShowObject* owner = PreviewChangeOwner(t)) owner->Change(UpdateItemMoreSet(uimDurationChanged), this);
  return true;
}

void TTextPreviewEditor::NotifyChange(const TVisualDesignHelperChange& Change) {
  TTextSlideShowObject* t = Text();
  // A moving path cannot keep a fixed position: the text becomes placed freely, and the document
  // (through the composite that carries the text, if any) hears that the text's place changed.
  if (t && !t->FixedPositionPossible() && t->Position() != tpDesigned) {
    // Set before the base class handles the change, so that it already finds the text placed
    // freely.
    t->SetPosition(tpDesigned);
    if (TSlideShowObject* owner = PreviewChangeOwner(t)) owner->Change(UpdateItemMoreSet(uimPositionChanged), this);
  }
  TMoveRectVisualDesignHelper::NotifyChange(Change);
  if (t) AdjustTargetDuration();
}

void TTextPreviewEditor::AllowRenderSceneObject(int32_t Index, TGrip* Grip, bool& Allow) {
  // The base class decides first; the text can only withdraw the permission, not grant it.
  TMoveRectVisualDesignHelper::AllowRenderSceneObject(Index, Grip, Allow);
  TTextSlideShowObject* t = Text();
  if (!t || t->Position() != tpDesigned) Allow = false;
}

void TTextPreviewEditor::DoDeleteLastItem() {
  TTextSlideShowObject* t = Text();
  // SetMoveableToDefault clears the path and adds one new key, so the grips belong to a key that
  // is gone and have to be rebuilt.
  if (t && FValues && FValues->Count() == 1 && Query<IBitmapObject>(t->AsIInterface())) {
    t->SetMoveableToDefault();
    RebuildEditorItems();
    return;
  }
  TMoveRectVisualDesignHelper::DoDeleteLastItem();
}

bool TTextPreviewEditor::CharactersFollowPath() const {
  TTextSlideShowObject* t = Text();
  return t && (t->TextPathRotation() == tprChar || t->TextPathRotation() == tprCharTangential);
}

void TTextPreviewEditor::DrawItem(const TVisualDesignHelperInfo& Info, IBitmap32* Canvas, TTimeRect* Value,
                                  int32_t Index, bool Selected, bool Focused, const TPoint& Offset) {
  TTextSlideShowObject* t = Text();
  // On a canvas that is neither of the two known bitmaps dst stays null: the text is left out, but
  // the base class still draws the item.
  TBitmap32* dst = Canvas == Info.TargetObjectBitmapInt   ? Info.TargetObjectBitmap
                   : Canvas == Info.BackgroundBitmapInt ? Info.BackgroundBitmap
                                                        : nullptr;
  if (t && dst && Value && Selected && Index >= 1 && !CharactersFollowPath()) {
    const int32_t w = Info.TargetObjectRect.Width(), h = Info.TargetObjectRect.Height();
    const TDoubleRect b = Value->GetBounds();
    // Key bounds are fractions of the target's size. A left edge of 0.25 on a width of 800 with an
    // offset of 10 lands at 210.
    const TRect r{static_cast<int32_t>(std::nearbyint(b.Left * w)) + Offset.X,
                  static_cast<int32_t>(std::nearbyint(b.Top * h)) + Offset.Y,
                  static_cast<int32_t>(std::nearbyint(b.Right * w)) + Offset.X,
                  static_cast<int32_t>(std::nearbyint(b.Bottom * h)) + Offset.Y};
    t->DrawTextInRect(dst, r, false, static_cast<float>(Value->RotationAngle()), w, h);
  }
  TMoveRectVisualDesignHelper::DrawItem(Info, Canvas, Value, Index, Selected, Focused, Offset);
}

Ref<IEditorItem> TTextPreviewEditor::CreateEditorItem(TTimeRect* Value, int32_t Index) {
  Ref<IEditorItem> item = TMoveRectVisualDesignHelper::CreateEditorItem(Value, Index);
  // With four keys the points 1 and 2 lose their information, while 0 and 3 keep it.
  if (item && CharactersFollowPath() && Index > 0 && Index < KeyCount() - 1)
    for (const Ref<IGrip>& g : item->GetEditorItem()->Grips)
      if (auto* point = dynamic_cast<TSceneObject_MovePoint*>(g->GetGrip()->SceneObject.get())) point->ShowInfo = false;
  return item;
}

}  // namespace qb
