/*
 * Decides for each picture whether it is drawn into the canvas or left to a finer layer. A TScope
 * makes a layer current, DrawDesignerPicture offers it the picture through Take, and a refusal
 * leads to plain drawing. Reset also drops the canvases, so AddCanvas must follow it.
 */
#include "designbase/DesignerFinePictures.h"

#include <algorithm>

#include "designbase/GripSceneObjects.h"
#include "streams/pictures/ImageList.h"

namespace qb {

namespace {
// The designer paints on the main thread only.
TDesignerFineLayer* gCurrentLayer = nullptr;
}  // namespace

void TDesignerFineLayer::Reset(double Ratio) {
  FRatio = Ratio;
  FCanvases.clear();
  FItems.clear();
}

void TDesignerFineLayer::AddCanvas(IBitmap32* Canvas, TPoint Offset) {
  // Stored as a plain pointer without a reference, and compared by address in Take.
  if (Canvas) FCanvases.emplace_back(Canvas, Offset);
}

bool TDesignerFineLayer::Take(IBitmap32* Canvas, const TRect& Rect, const std::string& Name) {
  if (FRatio <= 1.0 || !Canvas || Name.empty()) return false;
  const auto canvas =
      std::find_if(FCanvases.begin(), FCanvases.end(), [Canvas](const auto& C) { return C.first == Canvas; });
  if (canvas == FCanvases.end()) return false;
  Ref<IBitmap32> fine = GetDesignerPicture(Name + FinePictureSuffix);
  if (!fine || fine->Empty()) return false;
  const TPoint o = canvas->second;
  // Moved into buffer coordinates, so one picture drawn through two canvases gets equal places and
  // is recognised as a duplicate.
  const TRect place{Rect.Left + o.X, Rect.Top + o.Y, Rect.Right + o.X, Rect.Bottom + o.Y};
  if (std::none_of(FItems.begin(), FItems.end(),
                   [&](const TItem& I) { return I.Picture.get() == fine.get() && I.Rect == place; }))
    FItems.push_back({fine, place});
  return true;
}

TDesignerFineLayer* TDesignerFineLayer::Current() noexcept { return gCurrentLayer; }

// Remembering the previous layer lets scopes nest; they must end in reverse order.
TDesignerFineLayer::TScope::TScope(TDesignerFineLayer* Layer) : FBefore(gCurrentLayer) { gCurrentLayer = Layer; }

TDesignerFineLayer::TScope::~TScope() { gCurrentLayer = FBefore; }

Ref<IBitmap32> DrawDesignerPicture(IBitmap32* Canvas, int32_t X, int32_t Y, const std::string& Name) {
  Ref<IBitmap32> picture = GetDesignerPicture(Name);
  if (!picture || !Canvas) return picture;
  const TRect rect{X, Y, X + picture->GetWidth(), Y + picture->GetHeight()};
  TDesignerFineLayer* layer = TDesignerFineLayer::Current();
  if (!layer || !layer->Take(Canvas, rect, Name)) Canvas->Draw(X, Y, picture.get());
  return picture;
}

}  // namespace qb
