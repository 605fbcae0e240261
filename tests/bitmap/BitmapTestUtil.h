/*
 * Builds reference-counted bitmaps from a literal pixel list or a single colour, and copies their
 * pixels into vectors that a test can compare whole.
 */
#pragma once
// Small hand-made pictures for the bitmap tests.
#include <initializer_list>
#include <vector>

#include "bitmap/Bitmap32.h"

namespace qb::test {

// The list runs row by row and must hold at most w * h values: in a 2 x 2 picture the third one
// starts row 1.
inline Ref<IBitmap32> MakeBitmap(int32_t w, int32_t h, std::initializer_list<TColor32> pixels,
                                 TDrawMode mode = dmOpaque) {
  Ref<IBitmap32> b(New<TBitmap32Imp>(true));
  b->SetSize(w, h);
  b->SetDrawMode(mode);
  TColor32* p = b->GetBits();
  for (TColor32 c : pixels) *p++ = c;
  return b;
}

inline Ref<IBitmap32> Filled(int32_t w, int32_t h, TColor32 c, TDrawMode mode = dmOpaque) {
  Ref<IBitmap32> b = MakeBitmap(w, h, {}, mode);
  b->Clear(c);
  return b;
}

// Null bits, as an empty bitmap has, give an empty vector.
inline std::vector<TColor32> Pixels(IBitmap32* b) {
  const TColor32* p = b->GetBits();
  return p ? std::vector<TColor32>(p, p + b->GetWidth() * b->GetHeight()) : std::vector<TColor32>{};
}

}  // namespace qb::test
