#pragma once
// TPicTextSoundPreviewEditor: the layout designer's editor of the picture/text/sound composite.
// It edits a track of its own with two fixed key frames, the picture's rectangle (key 0) and the
// caption's rectangle (key 1); the caption's rectangle shows and can be edited only while the
// caption is placed freely (tpDesigned).
#include "designbase/VisualDesignHelpers.h"
#include "objects/PicTextSoundCompositeSlideShowObject.h"

namespace qb {

class TPicTextSoundPreviewEditor : public TCantAddPointsMoveRectVisualDesignHelper {
  QB_CLASS(TPicTextSoundPreviewEditor, TCantAddPointsMoveRectVisualDesignHelper)
 public:
  TPicTextSoundPreviewEditor();

  // The first key frame is focused and selected.
  void ResetSelection() override;
  // The key frame of the focused index (nil for none).
  TTimeRect* GetFocusedValue() override;
  // Key 0 draws no grips; key 1 draws only while the caption is placed freely.
  void DrawItem(const TVisualDesignHelperInfo& Info, IBitmap32* Canvas, TTimeRect* Value, int32_t Index,
                bool Selected, bool Focused, const TPoint& Offset) override;
  // A hit on key 1 counts only while the caption is placed freely.
  int32_t HitTestItem(const TVisualDesignHelperInfo& Info, int32_t X, int32_t Y) override;
  int32_t HitTestGrip(const TVisualDesignHelperInfo& Info, int32_t X, int32_t Y, TFloatPoint& Distance,
                      Ref<IGrip>& Grip, TToolMode& Action) override;
  // Key 0 is always editable, key 1 only while the caption is placed freely.
  void AllowRenderSceneObject(int32_t Index, TGrip* Grip, bool& Allow) override;
  // Neither rectangle turns, and no path is inserted.
  bool CanRotate() override { return false; }
  bool CanInsertMovePath() override { return false; }
  // With one key frame left the object's movement goes back to its default.
  void DoDeleteLastItem() override;
  // The object lasts at least until the track's last key time; true when it grew.
  bool AdjustTargetDuration() override;

  // The edited track (owned): key 0 the picture, key 1 the caption.
  TMovementPathTrack* Track() const noexcept { return FTrack.get(); }
  // Key 0 takes Picture, key 1 Caption (each as centre, width and height).
  void SetRects(const TDoubleRect& Picture, const TDoubleRect& Caption);

 private:
  TPicTextSoundCompositeSlideShowObject* Composite() const;
  bool CaptionDesigned() const;
  Owned<TMovementPathTrack> FTrack;
};

}  // namespace qb
