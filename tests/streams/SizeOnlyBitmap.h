#pragma once
// A picture for tests of code that stores and hands out pictures without looking at their
// pixels: a real bitmap of the given size that counts its live instances.
#include <atomic>

#include "bitmap/Bitmap32.h"

namespace qb::test {

inline std::atomic<int> gSizeOnlyBitmapsAlive{0};

class TSizeOnlyBitmap : public TBitmap32Imp {
  QB_CLASS(TSizeOnlyBitmap, TBitmap32Imp)
 public:
  TSizeOnlyBitmap(int32_t w = 1, int32_t h = 1) : TBitmap32Imp(true) {
    TBitmap32::SetSize(w, h);
    ++gSizeOnlyBitmapsAlive;
  }
  ~TSizeOnlyBitmap() override { --gSizeOnlyBitmapsAlive; }
  Ref<IBitmap32> Clone() override {
    return Ref<IBitmap32>(static_cast<IBitmap32*>(New<TSizeOnlyBitmap>(GetWidth(), GetHeight())));
  }
};

}  // namespace qb::test
