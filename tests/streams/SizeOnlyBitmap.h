#pragma once
// A picture that only knows its size, for tests of code that stores and hands out pictures
// without looking at their pixels. Counts its live instances.
#include <atomic>

#include "core/CountedObjects.h"
#include "streams/pictures/Bitmap32Intf.h"

namespace qb::test {

inline std::atomic<int> gSizeOnlyBitmapsAlive{0};

class TSizeOnlyBitmap : public Implements<TInterfacedObject, IBitmap32> {
  QB_CLASS(TSizeOnlyBitmap, TInterfacedObject)
 public:
  TSizeOnlyBitmap(int32_t w = 1, int32_t h = 1) : FW(w), FH(h) { ++gSizeOnlyBitmapsAlive; }
  ~TSizeOnlyBitmap() override { --gSizeOnlyBitmapsAlive; }
  int32_t GetWidth() override { return FW; }
  int32_t GetHeight() override { return FH; }
  TRect GetBoundsRect() override { return Rect(0, 0, FW, FH); }
  bool Empty() override { return FW == 0 || FH == 0; }
  bool SetSize(int32_t w, int32_t h) override {
    FW = w;
    FH = h;
    return true;
  }
  TDrawMode GetDrawMode() override { return dmOpaque; }
  void SetDrawMode(TDrawMode) override {}
  Ref<IBitmap32> Clone() override { return Ref<IBitmap32>(New<TSizeOnlyBitmap>(FW, FH)); }
  void Clear(TColor32) override {}
  TColor32* GetBits() override { return nullptr; }
  TColor32* GetScanLine(int32_t) override { return nullptr; }
  void DrawTo(IBitmap32*) override {}
  void DrawTo(IBitmap32*, const TRect&) override {}

 private:
  int32_t FW, FH;
};

}  // namespace qb::test
