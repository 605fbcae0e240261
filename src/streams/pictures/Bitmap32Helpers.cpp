/*
 * Flattens and resizes pictures through IBitmap32 alone. ResizeBitmap32 first settles the size of
 * Dest and the target rectangle in it, then prepares the background, and draws last. Source and
 * Dest must be different objects, otherwise the routines return without doing anything.
 */
#include "streams/pictures/Bitmap32Helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/InterfaceFactory.h"

namespace qb {

namespace {

// Fills the part of Area that lies inside the picture.
void FillRect(IBitmap32* Bitmap, TRect Area, TColor32 Color) {
  // GetScanLine raises for rows outside the picture and std::fill checks nothing, so the area is
  // clipped first.
  Area.Left = std::max(Area.Left, 0);
  Area.Top = std::max(Area.Top, 0);
  Area.Right = std::min(Area.Right, Bitmap->GetWidth());
  Area.Bottom = std::min(Area.Bottom, Bitmap->GetHeight());
  if (Area.IsEmpty()) return;
  for (int32_t y = Area.Top; y < Area.Bottom; ++y) {
    TColor32* row = Bitmap->GetScanLine(y);
    std::fill(row + Area.Left, row + Area.Right, Color);
  }
}

}  // namespace

void FlattenBitmap32(IBitmap32* Source, IBitmap32* Dest, TColor32 BackgroundColor) {
  // With one object in both roles, resizing and clearing Dest would destroy the pixels still to be
  // read.
  if (!Source || !Dest || SameInterfaceObject(Source, Dest)) return;
  const int32_t w = Source->GetWidth();
  const int32_t h = Source->GetHeight();
  if (Source->GetDrawMode() == dmBlend) {
    Dest->SetSize(w, h);
    Dest->Clear(BackgroundColor);
    Source->DrawTo(Dest);
    // The background is now part of the pixels, so nothing is left to blend.
    Dest->SetDrawMode(dmOpaque);
    return;
  }
  Dest->SetSize(w, h);
  // An empty picture has null bits. Rows have no padding, so one copy covers them all.
  if (!Source->Empty())
    std::memcpy(Dest->GetBits(), Source->GetBits(), sizeof(TColor32) * static_cast<std::size_t>(w) * h);
  Dest->SetDrawMode(Source->GetDrawMode());
}

void ResizeBitmap32(IBitmap32* Source, IBitmap32* Dest, TColor32 BackgroundColor, int32_t Width,
                    int32_t Height, bool KeepRatio, bool Center) {
  if (!Source || !Dest || SameInterfaceObject(Source, Dest)) return;
  // Negative sizes become 0 and so count as not given.
  Width = std::max(Width, 0);
  Height = std::max(Height, 0);
  // Source sizes below 1 count as 1 in the ratios.
  const double sw = std::max(Source->GetWidth(), 1);
  const double sh = std::max(Source->GetHeight(), 1);
  int32_t dw = Width;
  int32_t dh = Height;
  TRect target;
  if (Width == 0) {
    // A 200 x 100 source with Height 50 gives 200 / 100 x 50 = 100 wide. With both sizes 0, Dest
    // becomes 1 x 0.
    dw = std::max(RoundToInt32(sw / sh * Height), 1);
    target = Rect(0, 0, dw, dh);
  } else if (Height == 0) {
    dh = std::max(RoundToInt32(sh / sw * Width), 1);
    target = Rect(0, 0, dw, dh);
  } else if (KeepRatio) {
    // 200 x 100 into 100 x 100 with Center gives the target (0, 25, 100, 75); without it Dest
    // shrinks to 100 x 50.
    target = FitRectProportional(Source->BoundsRect(), Rect(0, 0, Width, Height), Center);
    if (!Center) {
      dw = target.Width();
      dh = target.Height();
    }
  } else {
    target = Rect(0, 0, dw, dh);
  }

  Dest->SetSize(dw, dh);
  // Modes other than dmOpaque can let Dest show through, so all of it needs the background, not
  // just the bands.
  if (Source->GetDrawMode() != dmOpaque) {
    Dest->Clear(BackgroundColor);
  } else if (Center) {
    // Top and bottom bands span the full width, the side bands only the target's rows, so none
    // overlap. Bands without area are dropped by FillRect.
    FillRect(Dest, Rect(0, 0, dw, target.Top), BackgroundColor);
    FillRect(Dest, Rect(0, target.Bottom, dw, dh), BackgroundColor);
    FillRect(Dest, Rect(0, target.Top, target.Left, target.Bottom), BackgroundColor);
    FillRect(Dest, Rect(target.Right, target.Top, dw, target.Bottom), BackgroundColor);
  }
  Source->DrawTo(Dest, target);
}

// The draw mode of Source is not carried over; callers that need it set it themselves. A null
// Source leaves the new picture undrawn.
Ref<IBitmap32> StretchToNewBitmap32(IBitmap32* Source, int32_t Width, int32_t Height) {
  Ref<IBitmap32> result = CreateInterfaceOf<IBitmap32>();
  result->SetSize(Width, Height);
  if (Source) Source->DrawTo(result.get(), result->BoundsRect());
  return result;
}

}  // namespace qb
