#pragma once
// The designer's pictures at the screen's pixels. The design helpers draw their key points, grips
// and item icons into bitmaps of one pixel per layout unit (the preview's buffer and the output
// bitmap laid over it), which a scaled screen shows enlarged. While a view's TDesignerFineLayer
// is current, a picture that also comes drawn twice as fine ("<name>@2x") is not drawn into those
// bitmaps: the layer keeps it with its place on the view's buffer, and the view draws it over the
// buffer at the screen's pixels. Places, sizes and hit areas stay in layout units.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "streams/pictures/Bitmap32Intf.h"
#include "streams/pictures/RectTools.h"

namespace qb {

class TDesignerFineLayer {
 public:
  struct TItem {
    Ref<IBitmap32> Picture;  // the picture drawn twice as fine
    TRect Rect;              // its place on the view's buffer, in units
  };

  // Forgets the items and the bitmaps; Ratio is the screen's pixels per unit (at 1 or less the
  // layer takes nothing).
  void Reset(double Ratio);
  // Canvas shows on the view's buffer moved by Offset (the buffer itself: no offset).
  void AddCanvas(IBitmap32* Canvas, TPoint Offset);
  // Takes the picture Name drawn twice as fine for Rect of Canvas and answers true (the caller
  // then draws nothing); false where the ratio is 1 or less, Canvas is none of the layer's, or
  // there is no such picture. The same picture at the same place on the buffer (drawn into the
  // buffer and into the bitmap laid over it) is kept once.
  bool Take(IBitmap32* Canvas, const TRect& Rect, const std::string& Name);
  const std::vector<TItem>& Items() const noexcept { return FItems; }

  // The layer the designer's drawing reports to (nil: none, everything goes into the bitmaps).
  static TDesignerFineLayer* Current() noexcept;
  // Makes Layer the current one for its lifetime.
  class TScope {
   public:
    explicit TScope(TDesignerFineLayer* Layer);
    ~TScope();
    TScope(const TScope&) = delete;
    TScope& operator=(const TScope&) = delete;

   private:
    TDesignerFineLayer* FBefore;
  };

 private:
  double FRatio = 1;
  std::vector<std::pair<IBitmap32*, TPoint>> FCanvases;
  std::vector<TItem> FItems;
};

// Draws the designer's picture Name (GetDesignerPicture) with its top-left corner at (X, Y) of
// Canvas, or hands the same drawn twice as fine to the current layer; answers the plain picture
// (nil when there is none: nothing is drawn).
Ref<IBitmap32> DrawDesignerPicture(IBitmap32* Canvas, int32_t X, int32_t Y, const std::string& Name);

}  // namespace qb
