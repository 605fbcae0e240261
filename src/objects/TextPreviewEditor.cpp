#include "objects/TextPreviewEditor.h"

#include <cmath>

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
  if (TTextSlideShowObject* t = Text())
    Rect = t->CalcTextRect(TRect{0, 0, Info.TargetObjectRect.Width(), Info.TargetObjectRect.Height()}, t->TextRect());
}

bool TTextPreviewEditor::AdjustTargetDuration() {
  TTextSlideShowObject* t = Text();
  if (!t || t->MoveBounds()->Count() == 0) return false;
  const double last = t->MoveBounds()->LastTime();
  if (last <= t->GetDuration()) return false;
  t->SetDuration(static_cast<int32_t>(std::ceil(last)));
  DoChange(UpdateItemMoreSet(uimDurationChanged), true, 0);
  return true;
}

void TTextPreviewEditor::NotifyChange(const TVisualDesignHelperChange& Change) {
  TTextSlideShowObject* t = Text();
  // A moving path cannot keep a fixed position: the text becomes placed freely.
  if (t && !t->FixedPositionPossible() && t->Position() != tpDesigned) t->SetPosition(tpDesigned);
  TMoveRectVisualDesignHelper::NotifyChange(Change);
  if (t) AdjustTargetDuration();
}

}  // namespace qb
