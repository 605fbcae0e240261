// Mip-map chain and tile order of TBitmap32: the pixel side of the bitmap's texture binding.
#include <algorithm>

#include "bitmap/Bitmap32.h"
#include "bitmap/Resamplers.h"
#include "core/ScopeGuard.h"

namespace qb {

// Builds and frees the chain of reduced copies of a bitmap, and converts its pixels between row
// order and tile order. Levels are owned by the bitmap, so pointers handed out for them die when
// the chain is cleared or rebuilt.
void TBitmap32::ClearMipMaps() {
  for (TBitmap32* b : FMipMaps) b->Free();
  FMipMaps.clear();
}

// Level 0 is the bitmap itself, level 1 sits at index 0, and a level outside the chain gives null.
TBitmap32* TBitmap32::GetMipMapLevel(int32_t Level) noexcept {
  if (Level == 0) return this;
  if (Level < 0 || Level > MipMapLevels()) return nullptr;
  return FMipMaps[size_t(Level - 1)];
}

void TBitmap32::InitMipMaps(int32_t Levels, const std::string& ResamplerClassName,
                            const std::string& KernelClassName) {
  const TDrawMode oldDraw = FDrawMode;
  const TCombineMode oldCombine = FCombineMode;
  ClearMipMaps();
  if (Levels == 0) return;
  auto restoreModes = Finally([&] {
    SetDrawMode(oldDraw);
    SetCombineMode(oldCombine);
  });
  SetDrawMode(dmOpaque);
  SetResamplerClassName(ResamplerClassName);
  if (ResamplerClassName == "TKernelResampler")
    if (auto* kr = dynamic_cast<TKernelResampler*>(FResampler)) kr->SetKernelClassName(KernelClassName);
  // Halves round up and stop once a side reaches 1: 10x6 gives 5x3 and 3x2, but not 2x1.
  int32_t w = (FWidth + 1) / 2, h = (FHeight + 1) / 2;
  while (std::min(w, h) > 1) {
    Owned<TBitmap32> level(New<TBitmap32>());
    level->SetSize(w, h);
    // Drawn from the full bitmap, not the previous level, so resampling errors don't add up.
    level->Draw(level->BoundsRect(), BoundsRect(), this);
    // Released only after the push, so a throwing push_back still frees the level.
    FMipMaps.push_back(level.get());
    (void)level.Release();
    // A negative Levels never breaks here and builds the whole chain.
    if (Levels > 0 && MipMapLevels() == Levels) break;
    w = (w + 1) / 2;
    h = (h + 1) / 2;
  }
}

void TBitmap32::ReorderTile(int32_t TileSizeBits) {
  const int32_t T = 1 << TileSizeBits;
  const int32_t W = (FWidth + T - 1) / T * T, H = (FHeight + T - 1) / T * T;
  Owned<TBitmap32> scratch(New<TBitmap32>());
  scratch->SetSize(W, H);
  TColor32* dst = scratch->Bits();
  for (int32_t ty = 0; ty < H / T; ++ty)
    for (int32_t tx = 0; tx < W / T; ++tx) {
      // Tiles lie one after another, T*T pixels each: with T = 4 and W = 8, tile (1, 1) starts at
      // 48.
      TColor32* tile = dst + std::ptrdiff_t(T) * (std::ptrdiff_t(T) * tx + std::ptrdiff_t(W) * ty);
      for (int32_t y = 0; y < T; ++y)
        for (int32_t x = 0; x < T; ++x) *tile++ = GetPixelS(T * tx + x, T * ty + y);
    }
  SetSize(W, H);
  Clear(0);
  Draw(0, 0, scratch.get());
}

// Inverse of ReorderTile, but the size stays rounded up; sides must be multiples of T.
void TBitmap32::ReorderLine(int32_t TileSizeBits) {
  const int32_t T = 1 << TileSizeBits;
  Owned<TBitmap32> scratch(New<TBitmap32>());
  scratch->SetSize(FWidth, FHeight);
  for (int32_t ty = 0; ty < FHeight / T; ++ty)
    for (int32_t tx = 0; tx < FWidth / T; ++tx) {
      const TColor32* tile = FBits + std::ptrdiff_t(T) * (std::ptrdiff_t(T) * tx + std::ptrdiff_t(FWidth) * ty);
      for (int32_t y = 0; y < T; ++y)
        for (int32_t x = 0; x < T; ++x) scratch->SetPixelS(T * tx + x, T * ty + y, *tile++);
    }
  Clear(0);
  Draw(0, 0, scratch.get());
}

}  // namespace qb
