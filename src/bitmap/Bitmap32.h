#pragma once
// TBitmap32: a plain 32-bit ARGB picture (colours not premultiplied), and its creator for the
// interface factory.
//
// Drawing: draw mode dmOpaque copies the source pixels as they are (alpha included); dmBlend
// lays them over the destination by their alpha ("source over" for straight alpha: the result
// alpha is a + b(1 - a), the colour the alpha-weighted mix of both, divided by the result alpha;
// over an opaque destination this is (source x a + destination x (255 - a)) / 255, rounded).
//
// Stretched drawing resamples with an exact box (area) filter: every destination pixel is the
// average of the source area it covers, each source pixel weighted by the covered part of it,
// colours weighted by alpha. Integer scale factors therefore repeat pixels when enlarging and
// average whole blocks when reducing; all arithmetic is integer, so results are exact.
#include <cstdint>
#include <vector>

#include "core/CountedObjects.h"
#include "core/Units.h"
#include "streams/pictures/Bitmap32Intf.h"

namespace qb {

class TBitmap32 : public Implements<TInterfacedObject, IBitmap32> {
  QB_CLASS(TBitmap32, TInterfacedObject)
 public:
  // An empty picture (0 x 0, opaque draw mode).
  TBitmap32() = default;

  int32_t GetWidth() override { return FWidth; }
  int32_t GetHeight() override { return FHeight; }
  TRect GetBoundsRect() override { return Rect(0, 0, FWidth, FHeight); }
  bool Empty() override { return FWidth == 0 || FHeight == 0; }
  bool SetSize(int32_t NewWidth, int32_t NewHeight) override;
  TDrawMode GetDrawMode() override { return FDrawMode; }
  void SetDrawMode(TDrawMode Value) override { FDrawMode = Value; }
  Ref<IBitmap32> Clone() override;
  void Clear(TColor32 FillColor) override;
  TColor32* GetBits() override { return FBits.empty() ? nullptr : FBits.data(); }
  TColor32* GetScanLine(int32_t Y) override;
  void DrawTo(IBitmap32* Dst) override;
  void DrawTo(IBitmap32* Dst, const TRect& DstRect) override;

  // Pixel access with bounds checks (reading outside gives 0, writing outside does nothing).
  TColor32 GetPixel(int32_t X, int32_t Y) const noexcept;
  void SetPixel(int32_t X, int32_t Y, TColor32 Value) noexcept;

 private:
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  TDrawMode FDrawMode = dmOpaque;
  std::vector<TColor32> FBits;
};

// Makes a new empty TBitmap32 per request.
class TIBitmap32Creator : public TICreatorImplement {
  QB_CLASS(TIBitmap32Creator, TICreatorImplement)
 public:
  Ref<IInterface> CreateInterface() override;
};

// Lays Src over Dst by Src's alpha (straight alpha).
TColor32 BlendOver(TColor32 Src, TColor32 Dst) noexcept;

// Registers TIBitmap32Creator on demand for IBitmap32 (after InterfaceFactoryUnit).
extern Unit BitmapUnit;

}  // namespace qb
