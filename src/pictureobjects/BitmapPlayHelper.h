#pragma once
// The state of one playback of a picture-bearing object (made by the first preparation stage,
// freed by DeInit), the rectangles of one frame, and the process-wide lock that keeps picture
// files from loading in parallel.
#include <cstdint>
#include <mutex>

#include "core/ObjectModel.h"
#include "document/SlideShowProperties.h"
#include "streams/chunked/DoubleRect.h"
#include "streams/pictures/RectTools.h"

namespace qb {

class TBaseBitmapPlayHelper : public TObject {
  QB_CLASS(TBaseBitmapPlayHelper, TObject)
 public:
  TBaseBitmapPlayHelper() = default;

  // True when neither track moves nor changes size.
  bool NoMovementAtAll() const noexcept {
    return !PanPosChanging && !PanSizeChanging && !MoveSizeChanging && !MovePosChanging;
  }

  // The placement in effect during this playback, in fractions of the frame.
  TDoubleRect PlayPlacement{0, 0, 1, 1};
  bool PanPosChanging = true;    // the pan track has more than one key frame
  bool PanSizeChanging = true;   // the pan track changes its size
  bool MoveSizeChanging = true;  // the movement track changes its size
  bool MovePosChanging = true;   // the movement track has more than one key frame
  // Width of the prepared picture / width the player draws it at.
  float BitmapScaleFactor = 1.0f;
  TSlideShowQualityMode QualityMode = ssqmNonRealtime;
  bool DirectX = false;  // the player offers a GPU pool
  // The picture was drawn once onto a full-frame background of the fill colour.
  bool MergedWithBackground = false;
  // The prepared picture has exactly the size it is drawn at.
  bool ResizedCompletely = true;
  // Where the picture lies inside a merged full-frame bitmap.
  TRect OriginalImageRect;
};

// Where a picture goes in one frame: the movement track's rectangle scaled to the frame, the
// destination of the shown part (frame pixels), the rotation and the shown part of the picture
// (picture pixels).
struct TPictureDrawRects {
  TDoubleRect KeyFrameRect;
  TDoubleRect Dest;
  TRect DestInt;
  float Angle = 0;
  TDoubleRect Source;
  TRect SourceInt;
  // The movement rectangle in whole pixels (before the picture's ratio shapes it).
  TRect MoveRectInt;
};

// Held around every picture file load of the process (the player's workers and the editor's
// thumbnail worker alike): decoders of large pictures are not run in parallel.
std::mutex& PictureLoadingLock();

}  // namespace qb
