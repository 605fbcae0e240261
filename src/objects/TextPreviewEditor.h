#pragma once
// TTextPreviewEditor: the layout designer's rectangle editor adapted to the text object.
#include "designbase/GripSceneObjects.h"
#include "designbase/VisualDesignHelpers.h"
#include "objects/TextSlideShowObject.h"

namespace qb {

// The canvas editor of a text object's movement path. Rotation grips only while the text turns
// as a block; the text's area is where the object places it in the output area; grips only while
// the text is placed freely (at the top, middle or bottom, or below a picture, the object places
// it). A path that comes to move makes the text placed freely (the document hears of it), and a
// path longer than the object lengthens it.
class TTextPreviewEditor : public TMoveRectVisualDesignHelper {
  QB_CLASS(TTextPreviewEditor, TMoveRectVisualDesignHelper)
 public:
  bool CanRotate() override;
  void GetBoundsRect(const TVisualDesignHelperInfo& Info, TRect& Rect) override;
  // Lengthens the text object (or the composite carrying it) to the path's last key time, rounded
  // up to whole milliseconds, and tells the document (uimDurationChanged); true when it did.
  bool AdjustTargetDuration() override;
  void NotifyChange(const TVisualDesignHelperChange& Change) override;
  // A selected key after the first shows the text where that key places it (turned by its
  // angle), under its grips; not while single characters follow the path.
  void DrawItem(const TVisualDesignHelperInfo& Info, IBitmap32* Canvas, TTimeRect* Value, int32_t Index, bool Selected,
                bool Focused, const TPoint& Offset) override;
  // While single characters follow the path only its first and last point show their time.
  Ref<IEditorItem> CreateEditorItem(TTimeRect* Value, int32_t Index) override;
  // The path is designed on the canvas only while the text is placed freely (tpDesigned).
  void AllowRenderSceneObject(int32_t Index, TGrip* Grip, bool& Allow) override;
  // Deleting the only key frame puts the object's path back to its default (the text placed in
  // the middle at half the size) instead of raising OnDeleteLastItem.
  void DoDeleteLastItem() override;

 private:
  TTextSlideShowObject* Text() const;
  bool CharactersFollowPath() const;
};

}  // namespace qb
