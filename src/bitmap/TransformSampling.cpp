#include "bitmap/TransformSampling.h"

#include <emmintrin.h>

#include <algorithm>

#include "bitmap/BlendAVX2.h"

namespace qb {

void TOptimizationRecord::SetInverse(const TFloatMatrix& Inverse) noexcept {
  MInv = Inverse;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) MInv256[i][j] = Inverse[i][j] * 256.0f;
}

namespace {

// The float to integer conversions of the SSE2 unit, so scalar and vector forms agree even for
// positions beyond the integer range (both give 0x80000000).
inline int32_t RoundToInt(float V) noexcept { return _mm_cvtss_si32(_mm_set_ss(V)); }
inline int32_t FloorToInt(float V) noexcept {
  const int32_t t = _mm_cvttss_si32(_mm_set_ss(V));
  return static_cast<float>(t) > V ? static_cast<int32_t>(static_cast<uint32_t>(t) - 1u) : t;
}

inline TColor32 Pixel(const TOptimizationRecord& D, int32_t X, int32_t Y) noexcept {
  return D.Bits[static_cast<std::ptrdiff_t>(Y) * D.Pitch + X];
}

inline TColor32 NearestFromRounded(const TOptimizationRecord& D, int32_t ix, int32_t iy) noexcept {
  const TSourceLimits& l = D.Limits;
  if (ix < l.Left || ix >= l.Right || iy < l.Top || iy >= l.Bottom) return 0;
  return Pixel(D, ix, iy);
}

// Bilinear mix of the neighbours of the fixed-point position (vx, vy) (x 256).
inline TColor32 BilinearFromFixed(const TOptimizationRecord& D, int32_t vx, int32_t vy) noexcept {
  const TSourceLimits& l = D.Limits;
  const int32_t px = vx >> 8, py = vy >> 8;
  const uint32_t fx = static_cast<uint32_t>(vx) & 255u, fy = static_cast<uint32_t>(vy) & 255u;
  const int32_t x0 = std::clamp(px, l.Left, l.Right - 1), x1 = std::clamp(px + 1, l.Left, l.Right - 1);
  const int32_t y0 = std::clamp(py, l.Top, l.Bottom - 1), y1 = std::clamp(py + 1, l.Top, l.Bottom - 1);
  const TColor32 p00 = Pixel(D, x0, y0), p10 = Pixel(D, x1, y0), p01 = Pixel(D, x0, y1), p11 = Pixel(D, x1, y1);
  TColor32 result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t a0 = (((p00 >> shift) & 255u) * (256u - fy) + ((p01 >> shift) & 255u) * fy) >> 8;
    const uint32_t a1 = (((p10 >> shift) & 255u) * (256u - fy) + ((p11 >> shift) & 255u) * fy) >> 8;
    result |= ((a0 * (256u - fx) + a1 * fx) >> 8) << shift;
  }
  return result;
}

inline float MapX(const TFloatMatrix& M, float X, float Y) noexcept { return M[0][0] * X + M[1][0] * Y + M[2][0]; }
inline float MapY(const TFloatMatrix& M, float X, float Y) noexcept { return M[0][1] * X + M[1][1] * Y + M[2][1]; }

// The four lanes of (X + i, Y) mapped through M: the same products and sums as MapX/MapY.
inline void Map4(const TFloatMatrix& M, int32_t X, int32_t Y, __m128& OutX, __m128& OutY) noexcept {
  const __m128 xs = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(X), _mm_set_epi32(3, 2, 1, 0)));
  const __m128 y = _mm_set1_ps(static_cast<float>(Y));
  OutX = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(M[0][0]), xs), _mm_mul_ps(_mm_set1_ps(M[1][0]), y)),
                    _mm_set1_ps(M[2][0]));
  OutY = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(M[0][1]), xs), _mm_mul_ps(_mm_set1_ps(M[1][1]), y)),
                    _mm_set1_ps(M[2][1]));
}

inline __m128i Floor4(__m128 V) noexcept {
  const __m128i t = _mm_cvttps_epi32(V);
  // Lanes where the truncation lies above the value (negative fractions) step down by one.
  const __m128i above = _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), V));
  return _mm_add_epi32(t, above);
}

}  // namespace

TColor32 SampleNearest(const TOptimizationRecord& D, int32_t X, int32_t Y) noexcept {
  const float x = static_cast<float>(X), y = static_cast<float>(Y);
  return NearestFromRounded(D, RoundToInt(MapX(D.MInv, x, y)), RoundToInt(MapY(D.MInv, x, y)));
}

TColor32 SampleBilinear(const TOptimizationRecord& D, int32_t X, int32_t Y) noexcept {
  const float x = static_cast<float>(X), y = static_cast<float>(Y);
  return BilinearFromFixed(D, FloorToInt(MapX(D.MInv256, x, y)), FloorToInt(MapY(D.MInv256, x, y)));
}

TColor32 SampleNearestAt(const TOptimizationRecord& D, float X, float Y) noexcept {
  return NearestFromRounded(D, RoundToInt(MapX(D.MInv, X, Y)), RoundToInt(MapY(D.MInv, X, Y)));
}

TColor32 SampleBilinearAt(const TOptimizationRecord& D, float X, float Y) noexcept {
  return BilinearFromFixed(D, FloorToInt(MapX(D.MInv256, X, Y)), FloorToInt(MapY(D.MInv256, X, Y)));
}

void SampleNearest4SSE2(const TOptimizationRecord& D, int32_t X, int32_t Y, TColor32* Out) noexcept {
  __m128 sx, sy;
  Map4(D.MInv, X, Y, sx, sy);
  alignas(16) int32_t ix[4], iy[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(ix), _mm_cvtps_epi32(sx));
  _mm_store_si128(reinterpret_cast<__m128i*>(iy), _mm_cvtps_epi32(sy));
  for (int i = 0; i < 4; ++i) Out[i] = NearestFromRounded(D, ix[i], iy[i]);
}

namespace {

// The bilinear samples of four positions (x 256, floored) clamped by the limits into Out.
struct TBilinear4 {
  explicit TBilinear4(const TOptimizationRecord& D) noexcept
      : Bits(D.Bits), Pitch(D.Pitch), Lo(_mm_set1_epi32(D.Limits.Left)), HiX(_mm_set1_epi32(D.Limits.Right - 1)),
        Top(_mm_set1_epi32(D.Limits.Top)), HiY(_mm_set1_epi32(D.Limits.Bottom - 1)) {}
  static __m128i Clamp(__m128i V, __m128i A, __m128i B) noexcept {
    // SSE2 has no 32-bit min/max: select by comparisons.
    const __m128i belowA = _mm_cmplt_epi32(V, A);
    V = _mm_or_si128(_mm_and_si128(belowA, A), _mm_andnot_si128(belowA, V));
    const __m128i aboveB = _mm_cmpgt_epi32(V, B);
    return _mm_or_si128(_mm_and_si128(aboveB, B), _mm_andnot_si128(aboveB, V));
  }
  TColor32 At(int32_t X, int32_t Y) const noexcept { return Bits[static_cast<std::ptrdiff_t>(Y) * Pitch + X]; }
  void Sample(__m128 SX, __m128 SY, TColor32* Out) const noexcept {
    const __m128i vx = Floor4(SX), vy = Floor4(SY);
    const __m128i one = _mm_set1_epi32(1);
    const __m128i px = _mm_srai_epi32(vx, 8), py = _mm_srai_epi32(vy, 8);
    alignas(16) int32_t x0[4], x1[4], y0[4], y1[4], fx[4], fy[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(x0), Clamp(px, Lo, HiX));
    _mm_store_si128(reinterpret_cast<__m128i*>(x1), Clamp(_mm_add_epi32(px, one), Lo, HiX));
    _mm_store_si128(reinterpret_cast<__m128i*>(y0), Clamp(py, Top, HiY));
    _mm_store_si128(reinterpret_cast<__m128i*>(y1), Clamp(_mm_add_epi32(py, one), Top, HiY));
    const __m128i mask = _mm_set1_epi32(255);
    _mm_store_si128(reinterpret_cast<__m128i*>(fx), _mm_and_si128(vx, mask));
    _mm_store_si128(reinterpret_cast<__m128i*>(fy), _mm_and_si128(vy, mask));
    const __m128i zero = _mm_setzero_si128();
    const __m128i c256 = _mm_set1_epi16(256);
    for (int i = 0; i < 4; ++i) {
      // Row y0: p00 in the low four words, p10 in the high four; row y1 likewise.
      const __m128i r0 = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(At(x0[i], y0[i]))),
                                                              _mm_cvtsi32_si128(static_cast<int>(At(x1[i], y0[i])))),
                                           zero);
      const __m128i r1 = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(At(x0[i], y1[i]))),
                                                              _mm_cvtsi32_si128(static_cast<int>(At(x1[i], y1[i])))),
                                           zero);
      const __m128i wy = _mm_set1_epi16(static_cast<short>(fy[i]));
      // a = (p0 (256 - fy) + p1 fy) shr 8, for both columns at once (at most 255 x 256: no overflow).
      const __m128i a = _mm_srli_epi16(
          _mm_add_epi16(_mm_mullo_epi16(r0, _mm_sub_epi16(c256, wy)), _mm_mullo_epi16(r1, wy)), 8);
      const short wx = static_cast<short>(fx[i]);
      const __m128i w = _mm_set_epi16(wx, wx, wx, wx, static_cast<short>(256 - wx), static_cast<short>(256 - wx),
                                      static_cast<short>(256 - wx), static_cast<short>(256 - wx));
      const __m128i prod = _mm_mullo_epi16(a, w);
      const __m128i sum = _mm_srli_epi16(_mm_add_epi16(prod, _mm_srli_si128(prod, 8)), 8);
      Out[i] = static_cast<TColor32>(_mm_cvtsi128_si32(_mm_packus_epi16(sum, zero)));
    }
  }
  const TColor32* Bits;
  int32_t Pitch;
  __m128i Lo, HiX, Top, HiY;
};

}  // namespace

void SampleBilinear4SSE2(const TOptimizationRecord& D, int32_t X, int32_t Y, TColor32* Out) noexcept {
  __m128 sx, sy;
  Map4(D.MInv256, X, Y, sx, sy);
  TBilinear4(D).Sample(sx, sy, Out);
}

void SampleBilinearRowSSE2(const TOptimizationRecord& D, int32_t X, int32_t Y, int32_t Groups, TColor32* Out) noexcept {
  const TBilinear4 bilinear(D);
  const TFloatMatrix& M = D.MInv256;
  // Map4's products and sums, with the row's terms formed once.
  const __m128 y = _mm_set1_ps(static_cast<float>(Y));
  const __m128 m00 = _mm_set1_ps(M[0][0]), m01 = _mm_set1_ps(M[0][1]);
  const __m128 rowX = _mm_mul_ps(_mm_set1_ps(M[1][0]), y), rowY = _mm_mul_ps(_mm_set1_ps(M[1][1]), y);
  const __m128 m20 = _mm_set1_ps(M[2][0]), m21 = _mm_set1_ps(M[2][1]);
  __m128i xi = _mm_add_epi32(_mm_set1_epi32(X), _mm_set_epi32(3, 2, 1, 0));
  const __m128i four = _mm_set1_epi32(4);
  for (int32_t g = 0; g < Groups; ++g) {
    const __m128 xs = _mm_cvtepi32_ps(xi);
    const __m128 sx = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m00, xs), rowX), m20);
    const __m128 sy = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m01, xs), rowY), m21);
    bilinear.Sample(sx, sy, Out + 4 * g);
    xi = _mm_add_epi32(xi, four);
  }
}

namespace {

// AVX2 for these functions alone (chosen at run time); no fused multiply-add, so the position is
// the same single-precision products and sums as Map4's.
QB_TARGET_AVX2 inline __m256i Floor8(__m256 V) noexcept {
  const __m256i t = _mm256_cvttps_epi32(V);
  return _mm256_add_epi32(t, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(t), V, _CMP_GT_OQ)));
}

// (p0 (256 - w) + p1 w) shr 8 on 16-bit lanes (at most 255 x 256: no overflow).
QB_TARGET_AVX2 inline __m256i Lerp16(__m256i P0, __m256i P1, __m256i W) noexcept {
  const __m256i inv = _mm256_sub_epi16(_mm256_set1_epi16(256), W);
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(P0, inv), _mm256_mullo_epi16(P1, W)), 8);
}

using avx2::Mix8;
using avx2::Weights16;

}  // namespace

bool HasBilinearBlendAVX2() noexcept { return avx2::HasAVX2(); }

// The bilinear samples of (X + i, Y) for i in [0, Count) (Count a multiple of eight) into Out,
// eight at a time: the bytes of SampleBilinear (the position as Map4 forms it, floored; the four
// neighbours clamped to the limits and gathered; the vertical then the horizontal mix).
QB_TARGET_AVX2 void SampleBilinearRowAVX2(const TOptimizationRecord& D, int32_t X, int32_t Y, int32_t Count,
                                          TColor32* Out) noexcept {
  const TFloatMatrix& M = D.MInv256;
  const __m256 y = _mm256_set1_ps(static_cast<float>(Y));
  const __m256 m00 = _mm256_set1_ps(M[0][0]), m01 = _mm256_set1_ps(M[0][1]);
  const __m256 rowX = _mm256_mul_ps(_mm256_set1_ps(M[1][0]), y), rowY = _mm256_mul_ps(_mm256_set1_ps(M[1][1]), y);
  const __m256 m20 = _mm256_set1_ps(M[2][0]), m21 = _mm256_set1_ps(M[2][1]);
  const __m256i left = _mm256_set1_epi32(D.Limits.Left), right = _mm256_set1_epi32(D.Limits.Right - 1);
  const __m256i top = _mm256_set1_epi32(D.Limits.Top), bottom = _mm256_set1_epi32(D.Limits.Bottom - 1);
  const __m256i pitch = _mm256_set1_epi32(D.Pitch), one = _mm256_set1_epi32(1), low8 = _mm256_set1_epi32(255);
  const __m256i zero = _mm256_setzero_si256(), eight = _mm256_set1_epi32(8);
  const int* const bits = reinterpret_cast<const int*>(D.Bits);
  __m256i xi = _mm256_add_epi32(_mm256_set1_epi32(X), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  for (int32_t i = 0; i < Count; i += 8) {
    const __m256 xs = _mm256_cvtepi32_ps(xi);
    xi = _mm256_add_epi32(xi, eight);
    const __m256i vx = Floor8(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m00, xs), rowX), m20));
    const __m256i vy = Floor8(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m01, xs), rowY), m21));
    const __m256i px = _mm256_srai_epi32(vx, 8), py = _mm256_srai_epi32(vy, 8);
    const __m256i x0 = _mm256_min_epi32(_mm256_max_epi32(px, left), right);
    const __m256i x1 = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(px, one), left), right);
    const __m256i r0 = _mm256_mullo_epi32(_mm256_min_epi32(_mm256_max_epi32(py, top), bottom), pitch);
    const __m256i r1 =
        _mm256_mullo_epi32(_mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(py, one), top), bottom), pitch);
    const __m256i p00 = _mm256_i32gather_epi32(bits, _mm256_add_epi32(r0, x0), 4);
    const __m256i p10 = _mm256_i32gather_epi32(bits, _mm256_add_epi32(r0, x1), 4);
    const __m256i p01 = _mm256_i32gather_epi32(bits, _mm256_add_epi32(r1, x0), 4);
    const __m256i p11 = _mm256_i32gather_epi32(bits, _mm256_add_epi32(r1, x1), 4);
    __m256i fyLo, fyHi, fxLo, fxHi;
    Weights16(_mm256_and_si256(vy, low8), fyLo, fyHi);
    Weights16(_mm256_and_si256(vx, low8), fxLo, fxHi);
    const __m256i lo = Lerp16(Lerp16(_mm256_unpacklo_epi8(p00, zero), _mm256_unpacklo_epi8(p01, zero), fyLo),
                              Lerp16(_mm256_unpacklo_epi8(p10, zero), _mm256_unpacklo_epi8(p11, zero), fyLo), fxLo);
    const __m256i hi = Lerp16(Lerp16(_mm256_unpackhi_epi8(p00, zero), _mm256_unpackhi_epi8(p01, zero), fyHi),
                              Lerp16(_mm256_unpackhi_epi8(p10, zero), _mm256_unpackhi_epi8(p11, zero), fyHi), fxHi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + i), _mm256_packus_epi16(lo, hi));
  }
  _mm256_zeroupper();
}

namespace {

// The nearest samples of eight neighbouring pixels of a row: the position as Map4 forms it (the
// same products and sums, the row's terms formed once), rounded to nearest; a position outside
// the limits gives 0.
struct TNearest8 {
  __m256 M00, M01, RowX, RowY, M20, M21;
  __m256i LeftM1, Right, TopM1, Bottom, Pitch;
  const int* Bits;
  QB_TARGET_AVX2 TNearest8(const TOptimizationRecord& D, int32_t Y) noexcept {
    const TFloatMatrix& M = D.MInv;
    const __m256 y = _mm256_set1_ps(static_cast<float>(Y));
    M00 = _mm256_set1_ps(M[0][0]);
    M01 = _mm256_set1_ps(M[0][1]);
    RowX = _mm256_mul_ps(_mm256_set1_ps(M[1][0]), y);
    RowY = _mm256_mul_ps(_mm256_set1_ps(M[1][1]), y);
    M20 = _mm256_set1_ps(M[2][0]);
    M21 = _mm256_set1_ps(M[2][1]);
    LeftM1 = _mm256_set1_epi32(D.Limits.Left - 1);
    Right = _mm256_set1_epi32(D.Limits.Right);
    TopM1 = _mm256_set1_epi32(D.Limits.Top - 1);
    Bottom = _mm256_set1_epi32(D.Limits.Bottom);
    Pitch = _mm256_set1_epi32(D.Pitch);
    Bits = reinterpret_cast<const int*>(D.Bits);
  }
  QB_TARGET_AVX2 __m256i operator()(int32_t X) const noexcept {
    const __m256 xs =
        _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(X), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    const __m256i ix = _mm256_cvtps_epi32(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(M00, xs), RowX), M20));
    const __m256i iy = _mm256_cvtps_epi32(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(M01, xs), RowY), M21));
    const __m256i inX = _mm256_and_si256(_mm256_cmpgt_epi32(ix, LeftM1), _mm256_cmpgt_epi32(Right, ix));
    const __m256i inY = _mm256_and_si256(_mm256_cmpgt_epi32(iy, TopM1), _mm256_cmpgt_epi32(Bottom, iy));
    const __m256i in = _mm256_and_si256(inX, inY);
    const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(iy, Pitch), ix);
    return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), Bits, index, in, 4);
  }
};

// BlendK (M1 0: alpha 0 keeps B, 255 gives F, else the mix by alpha) or BlendWeightedK (M1 the
// master alpha + 1: weight A M1 shr 8, 0 keeps B) of eight pixels.
QB_TARGET_AVX2 inline __m256i BlendNearest8(__m256i F, __m256i B, __m256i M1, bool Weighted) noexcept {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i a = _mm256_srli_epi32(F, 24);
  const __m256i w = Weighted ? _mm256_srli_epi32(_mm256_mullo_epi16(a, M1), 8) : a;
  const __m256i keep = _mm256_cmpeq_epi32(w, zero);
  if (_mm256_movemask_epi8(keep) == -1) return B;
  __m256i r = Mix8(F, B, w);
  if (!Weighted) r = _mm256_blendv_epi8(r, F, _mm256_cmpeq_epi32(a, _mm256_set1_epi32(255)));
  return _mm256_blendv_epi8(r, B, keep);
}

}  // namespace

// Whole groups of eight along the row; a row whose length is not a multiple of eight then takes
// its last eight pixels once more, from the samples and the destination as they were before the
// row was drawn (each result depends only on its own pixel pair, so the shared pixels get the
// same values again).
QB_TARGET_AVX2 void BlendNearestRowAVX2(const TOptimizationRecord& D, int32_t X, int32_t Y, int32_t Count,
                                        TColor32* Dst, uint32_t Alpha) noexcept {
  if (Count < 8) return;
  const TNearest8 sample(D, Y);
  const bool weighted = (Alpha & 0xFF) != 255;
  const __m256i m1 = _mm256_set1_epi32(static_cast<int32_t>((Alpha & 0xFF) + 1));
  const int32_t last = Count - 8;
  const bool tail = Count % 8 != 0;
  __m256i tailF = _mm256_setzero_si256(), tailB = _mm256_setzero_si256();
  if (tail) {
    tailF = sample(X + last);
    tailB = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Dst + last));
  }
  for (int32_t i = 0; i + 8 <= Count; i += 8) {
    auto* d = reinterpret_cast<__m256i*>(Dst + i);
    _mm256_storeu_si256(d, BlendNearest8(sample(X + i), _mm256_loadu_si256(d), m1, weighted));
  }
  if (tail) _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + last), BlendNearest8(tailF, tailB, m1, weighted));
  _mm256_zeroupper();
}

// The spans' pixels are taken eight at a time into the lanes, across spans (a character's rows are
// short, so a row's last group would often be mostly empty). Per lane: the position as Map4 forms
// it (the same products and sums, the row's term per lane), floored; the four neighbours' indices
// clamped to the limits (always readable) and gathered; the vertical then the horizontal mix per
// channel as BilinearFromFixed does; then BlendK (Alpha 255: alpha 0 keeps the pixel, 255
// replaces it, else the mix by alpha) or BlendWeightedK (weight A (Alpha + 1) shr 8; 0 keeps the
// pixel). The destination pixels are gathered, and only the changed ones written.
QB_TARGET_AVX2 void BlendBilinearSpansAVX2(const TOptimizationRecord& D, const TRowSpan* Spans, int32_t Count,
                                    uint32_t Alpha) noexcept {
  if (Count <= 0) return;
  const TFloatMatrix& M = D.MInv256;
  const __m256 m00 = _mm256_set1_ps(M[0][0]), m01 = _mm256_set1_ps(M[0][1]);
  const __m256 m10 = _mm256_set1_ps(M[1][0]), m11 = _mm256_set1_ps(M[1][1]);
  const __m256 m20 = _mm256_set1_ps(M[2][0]), m21 = _mm256_set1_ps(M[2][1]);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i left = _mm256_set1_epi32(D.Limits.Left), right = _mm256_set1_epi32(D.Limits.Right - 1);
  const __m256i top = _mm256_set1_epi32(D.Limits.Top), bottom = _mm256_set1_epi32(D.Limits.Bottom - 1);
  const __m256i pitch = _mm256_set1_epi32(D.Pitch), one = _mm256_set1_epi32(1), low8 = _mm256_set1_epi32(255);
  const __m256i zero = _mm256_setzero_si256();
  const int* const bits = reinterpret_cast<const int*>(D.Bits);
  const bool weighted = Alpha != 255;
  const __m256i m1 = _mm256_set1_epi32(static_cast<int32_t>((Alpha & 0xFF) + 1));
  TColor32* const base = Spans[0].Dst;
  int32_t s = 0, pos = 0;
  while (s < Count) {
    __m256i xv = zero, yv = zero, ov = zero;
    int32_t filled = 0;
    while (filled < 8 && s < Count) {
      const TRowSpan& sp = Spans[s];
      const int32_t take = std::min(8 - filled, sp.Count - pos);
      const __m256i in = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(filled), lane),
                                             _mm256_cmpgt_epi32(_mm256_set1_epi32(filled + take), lane));
      xv = _mm256_blendv_epi8(xv, _mm256_add_epi32(_mm256_set1_epi32(sp.X + pos - filled), lane), in);
      yv = _mm256_blendv_epi8(yv, _mm256_set1_epi32(sp.Y), in);
      const int32_t offset = static_cast<int32_t>(sp.Dst - base) + pos - filled;
      ov = _mm256_blendv_epi8(ov, _mm256_add_epi32(_mm256_set1_epi32(offset), lane), in);
      filled += take;
      pos += take;
      if (pos == sp.Count) {
        ++s;
        pos = 0;
      }
    }
    const __m256 xs = _mm256_cvtepi32_ps(xv), ys = _mm256_cvtepi32_ps(yv);
    const __m256i vx = Floor8(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m00, xs), _mm256_mul_ps(m10, ys)), m20));
    const __m256i vy = Floor8(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m01, xs), _mm256_mul_ps(m11, ys)), m21));
    const __m256i px = _mm256_srai_epi32(vx, 8), py = _mm256_srai_epi32(vy, 8);
    const __m256i x0 = _mm256_min_epi32(_mm256_max_epi32(px, left), right);
    const __m256i x1 = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(px, one), left), right);
    const __m256i r0 = _mm256_mullo_epi32(_mm256_min_epi32(_mm256_max_epi32(py, top), bottom), pitch);
    const __m256i r1 =
        _mm256_mullo_epi32(_mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(py, one), top), bottom), pitch);
    const __m256i p00 = _mm256_i32gather_epi32(bits, _mm256_add_epi32(r0, x0), 4);
    const __m256i p10 = _mm256_i32gather_epi32(bits, _mm256_add_epi32(r0, x1), 4);
    const __m256i p01 = _mm256_i32gather_epi32(bits, _mm256_add_epi32(r1, x0), 4);
    const __m256i p11 = _mm256_i32gather_epi32(bits, _mm256_add_epi32(r1, x1), 4);
    __m256i fyLo, fyHi, fxLo, fxHi;
    Weights16(_mm256_and_si256(vy, low8), fyLo, fyHi);
    Weights16(_mm256_and_si256(vx, low8), fxLo, fxHi);
    const __m256i lo = Lerp16(Lerp16(_mm256_unpacklo_epi8(p00, zero), _mm256_unpacklo_epi8(p01, zero), fyLo),
                              Lerp16(_mm256_unpacklo_epi8(p10, zero), _mm256_unpacklo_epi8(p11, zero), fyLo), fxLo);
    const __m256i hi = Lerp16(Lerp16(_mm256_unpackhi_epi8(p00, zero), _mm256_unpackhi_epi8(p01, zero), fyHi),
                              Lerp16(_mm256_unpackhi_epi8(p10, zero), _mm256_unpackhi_epi8(p11, zero), fyHi), fxHi);
    const __m256i valid = _mm256_cmpgt_epi32(_mm256_set1_epi32(filled), lane);
    const __m256i f = _mm256_and_si256(_mm256_packus_epi16(lo, hi), valid);
    const __m256i a = _mm256_srli_epi32(f, 24);
    const __m256i w = weighted ? _mm256_srli_epi32(_mm256_mullo_epi16(a, m1), 8) : a;
    const __m256i keep = _mm256_cmpeq_epi32(w, zero);
    const int changed = ~_mm256_movemask_ps(_mm256_castsi256_ps(keep)) & 0xFF;
    if (changed == 0) continue;
    const __m256i b = _mm256_mask_i32gather_epi32(zero, reinterpret_cast<const int*>(base), ov, valid, 4);
    __m256i r = Mix8(f, b, w);
    if (!weighted) r = _mm256_blendv_epi8(r, f, _mm256_cmpeq_epi32(a, low8));
    alignas(32) uint32_t result[8];
    alignas(32) int32_t offsets[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(result), r);
    _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), ov);
    for (int m = changed; m != 0; m &= m - 1) {
      const int j = __builtin_ctz(static_cast<unsigned>(m));
      base[offsets[j]] = result[j];
    }
  }
}


}  // namespace qb
