#pragma once
// The layout designer's editors of picture-bearing objects. They adapt the generic rectangle
// helpers: the background is filled with the object's fill colour, the duration grows with the
// key frames, deleting the last key frame resets the placement, and the pan editor draws the
// whole picture, reports its size as the content size, shows the picture as a ghost at the
// other key frames and lightens the camera rectangles on it.
#include "designbase/VisualDesignHelpers.h"
#include "pictureobjects/BaseExtBitmapSlideShowObject.h"

namespace qb {

class TBaseBitmapPreviewEditor : public TMoveRectVisualDesignHelper {
  QB_CLASS(TBaseBitmapPreviewEditor, TMoveRectVisualDesignHelper)
 public:
  // With a filled border, the target's bitmap is filled (blended) with the fill colour.
  void DoDrawBackground(const TVisualDesignHelperInfo& Info) override;
  // The change goes to the composite that owns the object (or the object), then the items are
  // rebuilt.
  void NotifyChange(const TVisualDesignHelperChange& Change) override;
  // The object's duration grows to the time of the track's last key frame; true when it grew.
  bool AdjustTargetDuration() override;
  // Deleting the only key frame resets the placement to the whole frame.
  void DoDeleteLastItem() override;

  // Set by the object while it is bound; not owned.
  TBaseBitmapSlideShowObject* SlideShowObject = nullptr;
};

class TBaseExtBitmapPreviewEditor : public TMovePanVisualDesignHelper {
  QB_CLASS(TBaseExtBitmapPreviewEditor, TMovePanVisualDesignHelper)
 public:
  void DoDrawBackground(const TVisualDesignHelperInfo& Info) override;
  // In panning mode the picture's size: the prepared bitmap's, else the original size of the
  // metadata (turned by the final orientation), else what a preview preparation gives.
  void GetContentSize(int32_t& Width, int32_t& Height) override;
  // The object at time 0 into the target's bitmap; the whole picture while panning.
  void DrawObject(const TVisualDesignHelperInfo& Info) override;
  void NotifyChange(const TVisualDesignHelperChange& Change) override;
  bool AdjustTargetDuration() override;
  // While moving: a translucent ghost of the picture at the time of each selected key frame
  // other than the first.
  void DoDrawItem(int32_t Index, IBitmap32* Canvas, const TVisualDesignHelperInfo& Info, const TPoint& Offset) override;
  // The camera rectangles as the picture shows them: outlined, and lightened once each.
  void LightenCameraRects(const TVisualDesignHelperInfo& Info) override;

  TBaseBitmapSlideShowObject* SlideShowObject = nullptr;
};

// The object that hears of the editor's changes: the composite owning Object, else Object.
TSlideShowObject* PreviewChangeOwner(TSlideShowObject* Object);

}  // namespace qb
