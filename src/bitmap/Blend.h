#pragma once
// Pixel blending: every raster operation that mixes colours goes through the slots declared
// here. A slot is a global procedure pointer bound once at start-up (SetCPUFeatures) to the plain
// routine or, for rows, to the SSE2 routine. Both compute exactly the same bytes: the plain
// formulas are the reference and the SSE2 forms evaluate the same integer arithmetic four pixels
// at a time, so switching UseSSE2 only changes speed.
//
// Pixels are TColor32 (AARRGGBB, not premultiplied). Weights W and master alphas M are 0..255.
// term(v, w) = (v * w + 128) div 256 is the rounded product every formula is built from:
//   CombinePixel(X, Y, W)      W = 0 -> Y, W = 255 -> X, else term(X, W) + term(Y, 255 - W) per channel.
//   BlendPixel(F, B)           A = alpha of F: 0 -> B, 255 -> F, else term(F, A) + term(B, 255 - A).
//   BlendPixelWeighted(F,B,M)  A' = A * (M + 1) div 256; A = 0 or A' = 0 -> B, else the blend with A'
//                              on all four channels.
//   MergePixel(F, B)           "F over B" that respects B's alpha, through ProductTable and
//                              DivisionTable (see Blend.cpp).
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/Units.h"
#include "streams/pictures/Bitmap32Intf.h"

namespace qb {

// The processor switches. UseMMX is always false (there are no MMX forms); UseSSE2 is settled by
// SetCPUFeatures and may be cleared later (the player's "DisableSSE2"), never set again; the SSE2
// paths of the raster layer read it at each call.
extern bool UseMMX;
extern std::atomic<bool> UseSSE2;

using TByteTable = std::array<std::array<uint8_t, 256>, 256>;
// ProductTable[x][y] = x * y / 255, rounded to nearest (never a tie).
extern const TByteTable ProductTable;
// DivisionTable[a][x] = x * 255 / a rounded to nearest, ties to even, low byte; row 0 all zero.
extern const TByteTable DivisionTable;

// Entry i: eight 16-bit words i (SSEWordTable) or sixteen bytes i (SSEByteTable); page aligned.
struct alignas(4096) TSSEWordTable {
  uint16_t Words[256][8];
};
struct alignas(4096) TSSEByteTable {
  uint8_t Bytes[256][16];
};
extern const TSSEWordTable SSEWordTable;
extern const TSSEByteTable SSEByteTable;

using TCombineReg = TColor32 (*)(TColor32 X, TColor32 Y, uint32_t W);
using TCombineMem = void (*)(TColor32 F, TColor32& B, uint32_t W);
using TBlendReg = TColor32 (*)(TColor32 F, TColor32 B);
using TBlendMem = void (*)(TColor32 F, TColor32& B);
using TBlendRegEx = TColor32 (*)(TColor32 F, TColor32 B, uint32_t M);
using TBlendMemEx = void (*)(TColor32 F, TColor32& B, uint32_t M);
using TBlendLine = void (*)(const TColor32* Src, TColor32* Dst, int32_t Count);
using TBlendLineEx = void (*)(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t M);
using TCombineLine = void (*)(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t W);
using TChannelOp = TColor32 (*)(TColor32 A, TColor32 B);
using TChannelScaleOp = TColor32 (*)(TColor32 C, uint32_t W);

// The slots.
extern TCombineReg CombinePixel;
extern TCombineMem CombinePixelInPlace;
extern TBlendReg BlendPixel;
extern TBlendMem BlendPixelInPlace;
extern TBlendRegEx BlendPixelWeighted;
extern TBlendMemEx BlendPixelWeightedInPlace;
extern TBlendLine BlendRow;
extern TBlendLineEx BlendRowWeighted;
extern TCombineLine CombineRow;
extern TBlendReg MergePixel;
extern TBlendMem MergePixelInPlace;
extern TBlendRegEx MergePixelWeighted;
extern TBlendMemEx MergePixelWeightedInPlace;
extern TBlendLine MergeRow;
extern TBlendLineEx MergeRowWeighted;
extern TChannelOp ChannelAdd, ChannelSubtract, ChannelDivide, ChannelModulate, ChannelMax, ChannelMin,
    ChannelDifference, ChannelAverage, ChannelExclusion;
extern TChannelScaleOp ChannelScale;

// Slot tables by combine mode: [cmBlend] the blend routine, [cmMerge] the merge routine.
extern TBlendReg PixelOpByMode[2];
extern TBlendMem PixelInPlaceOpByMode[2];
extern TBlendRegEx PixelWeightedOpByMode[2];
extern TBlendMemEx PixelWeightedInPlaceOpByMode[2];
extern TBlendLine RowOpByMode[2];
extern TBlendLineEx RowWeightedOpByMode[2];
// Only the SSE2 rows; null unless UseSSE2 was set when the slots were bound.
extern TBlendLine SSE2RowOpByMode[2];
extern TBlendLineEx SSE2RowWeightedOpByMode[2];

// The SSE2 block copy and the four-pixel kernels (each works on four pixels in memory: F[0..3]
// laid over B[0..3]). All null unless UseSSE2 was set when the slots were bound.
struct TSSE2Kernels {
  void (*CopyPixels)(const TColor32* Src, TColor32* Dst, int32_t Count) = nullptr;
  void (*Combine)(const TColor32* F, TColor32* B, uint32_t W) = nullptr;
  void (*Blend)(const TColor32* F, TColor32* B) = nullptr;
  void (*BlendWeighted)(const TColor32* F, TColor32* B, uint32_t M) = nullptr;
  void (*Merge)(const TColor32* F, TColor32* B) = nullptr;
  void (*MergeWeighted)(const TColor32* F, TColor32* B, uint32_t M) = nullptr;
};
extern TSSE2Kernels SSE2Kernels;

// Settles UseMMX (always false) and UseSSE2 (WantSSE2 and the processor has SSE2), then binds
// every slot. Call only while no other thread uses the slots (start-up, tests).
void SetCPUFeatures(bool WantMMX, bool WantSSE2);
// Writes the rounding field (bits 13-14) of the calling thread's SSE control register; 0 = nearest.
void SetSSERounding(uint32_t Mode);
// Ends MMX use; a no-op here (no MMX code), kept so callers mark where a batch of pixels ends.
inline void EMMS() noexcept {}
// Copies Count >= 1 pixels with SSE2 (a plain copy for Count < 1 does nothing).
void SSE2CopyPixels(const TColor32* Src, TColor32* Dst, int32_t Count);

// The plain and SSE2 routines by name, for tests and benchmarks that compare them.
namespace blend {
TColor32 PlainCombinePixel(TColor32 X, TColor32 Y, uint32_t W);
void PlainCombinePixelInPlace(TColor32 F, TColor32& B, uint32_t W);
TColor32 PlainBlendPixel(TColor32 F, TColor32 B);
void PlainBlendPixelInPlace(TColor32 F, TColor32& B);
TColor32 PlainBlendPixelWeighted(TColor32 F, TColor32 B, uint32_t M);
void PlainBlendPixelWeightedInPlace(TColor32 F, TColor32& B, uint32_t M);
TColor32 PlainMergePixel(TColor32 F, TColor32 B);
void PlainMergePixelInPlace(TColor32 F, TColor32& B);
TColor32 PlainMergePixelWeighted(TColor32 F, TColor32 B, uint32_t M);
void PlainMergePixelWeightedInPlace(TColor32 F, TColor32& B, uint32_t M);
void PlainBlendRow(const TColor32* Src, TColor32* Dst, int32_t Count);
void PlainBlendRowWeighted(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t M);
void PlainCombineRow(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t W);
void PlainMergeRow(const TColor32* Src, TColor32* Dst, int32_t Count);
void PlainMergeRowWeighted(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t M);

void SSE2BlendRow(const TColor32* Src, TColor32* Dst, int32_t Count);
void SSE2BlendRowWeighted(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t M);
// A block of H rows of W pixels of Src (rows SrcPitch pixels apart) blended over Dst (rows DstPitch
// pixels apart) in one call: the bytes of SSE2BlendRow row by row (M 255) or of
// SSE2BlendRowWeighted with M. Src and Dst do not overlap.
void SSE2BlendBlock(const TColor32* Src, std::ptrdiff_t SrcPitch, TColor32* Dst, std::ptrdiff_t DstPitch, int32_t W,
                    int32_t H, uint32_t M);
void SSE2CombineRow(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t W);
void SSE2MergeRow(const TColor32* Src, TColor32* Dst, int32_t Count);
void SSE2MergeRowWeighted(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t M);
void SSE2CombineKernel(const TColor32* F, TColor32* B, uint32_t W);
void SSE2BlendKernel(const TColor32* F, TColor32* B);
void SSE2BlendWeightedKernel(const TColor32* F, TColor32* B, uint32_t M);
void SSE2MergeKernel(const TColor32* F, TColor32* B);
void SSE2MergeWeightedKernel(const TColor32* F, TColor32* B, uint32_t M);
}  // namespace blend

// Builds nothing (the tables are compile-time constants) and binds the slots for this processor.
extern Unit BlendUnit;

}  // namespace qb
