#pragma once
// Sampling for transformed drawing: the colour a destination pixel (x, y) takes from the source
// at M^-1 (x, y) (pixel indices), one pixel at a time (plain) or four neighbouring pixels of a
// row at a time (SSE2). Both forms evaluate the same single-precision products and sums in the
// same order, so they give identical bytes.
//
// Nearest: the position is rounded (to nearest, ties to even); a position outside the source
// limits gives 0 (transparent black).
// Bilinear: the position x 256 is floored; its upper bits are the pixel, its low 8 bits the
// fraction f; the four neighbours are clamped to the source limits and mixed per channel, first
// vertically a = (p0 (256 - fy) + p1 fy) shr 8, then horizontally (a0 (256 - fx) + a1 fx) shr 8.
#include <cstdint>

#include "bitmap/Transformations.h"

namespace qb {

class TKernelResampler;

// What a transformed draw needs to sample: prepared by the transformer from the source bitmap,
// its limits and the inverse matrix, read by the rasterizer's rows.
struct TOptimizationRecord {
  using TSample4 = void (*)(const TOptimizationRecord& R, int32_t X, int32_t Y, TColor32* Out) noexcept;

  const TColor32* Bits = nullptr;  // the source's first pixel
  int32_t Pitch = 0;               // pixels per source row
  TSourceLimits Limits;            // readable pixels; must not be empty
  TFloatMatrix MInv{};             // destination -> source
  TFloatMatrix MInv256{};          // MInv with every entry x 256 (bilinear)
  TFloatMatrix MOrig{};            // source -> destination
  TSample4 Get4Samples = nullptr;  // four samples of a row at once; null: none (plain path only)
  const TKernelResampler* Kernel = nullptr;  // the kernel resampler sampled at MInv (kernel filters)

  // Fills the matrices from the inverse matrix.
  void SetInverse(const TFloatMatrix& Inverse) noexcept;
};

TColor32 SampleNearest(const TOptimizationRecord& D, int32_t X, int32_t Y) noexcept;
TColor32 SampleBilinear(const TOptimizationRecord& D, int32_t X, int32_t Y) noexcept;
// The samples of (X, Y), (X + 1, Y), (X + 2, Y), (X + 3, Y) into Out.
void SampleNearest4SSE2(const TOptimizationRecord& D, int32_t X, int32_t Y, TColor32* Out) noexcept;
void SampleBilinear4SSE2(const TOptimizationRecord& D, int32_t X, int32_t Y, TColor32* Out) noexcept;
// Groups runs of four: the samples of (X + i, Y) for i in [0, 4 Groups) into Out, the same bytes as
// SampleBilinear4SSE2 at X, X + 4, ... (the row's constants set up once).
void SampleBilinearRowSSE2(const TOptimizationRecord& D, int32_t X, int32_t Y, int32_t Groups, TColor32* Out) noexcept;

// A destination row's span: the pixels (X + i, Y) for i in [0, Count > 0), Dst the first one's (all
// spans of one call in one bitmap).
struct TRowSpan {
  int32_t X, Y, Count;
  TColor32* Dst;
};

// The samples of (X + i, Y) for i in [0, Count) (Count a multiple of eight) into Out, eight at a
// time with AVX2: the bytes of SampleBilinear. Only where HasBilinearBlendAVX2().
void SampleBilinearRowAVX2(const TOptimizationRecord& D, int32_t X, int32_t Y, int32_t Count, TColor32* Out) noexcept;

// Whether BlendBilinearSpansAVX2 and SampleBilinearRowAVX2 can run here (the processor has AVX2).
bool HasBilinearBlendAVX2() noexcept;
// The bilinear samples of the spans' pixels laid on them, eight at a time: by the blend when Alpha
// is 255, else by the blend weighted with Alpha; the bytes of SampleBilinear and the SSE2 blend
// kernels. Only where HasBilinearBlendAVX2().
void BlendBilinearSpansAVX2(const TOptimizationRecord& D, const TRowSpan* Spans, int32_t Count, uint32_t Alpha) noexcept;

// The nearest samples of (X + i, Y) for i in [0, Count >= 8) laid on Dst[0 .. Count), eight at a
// time with AVX2: by the blend when Alpha is 255, else by the blend weighted with Alpha; the bytes
// of SampleNearest and the plain blend pixel by pixel. Pitch x Limits.Bottom must fit in 31 bits.
// Only where HasBilinearBlendAVX2().
void BlendNearestRowAVX2(const TOptimizationRecord& D, int32_t X, int32_t Y, int32_t Count, TColor32* Dst,
                         uint32_t Alpha) noexcept;

// Nearest and bilinear at a float destination position (super-sampling offsets).
TColor32 SampleNearestAt(const TOptimizationRecord& D, float X, float Y) noexcept;
TColor32 SampleBilinearAt(const TOptimizationRecord& D, float X, float Y) noexcept;

}  // namespace qb
