// The SSE2 rows and four-pixel kernels of the blend layer. Each kernel evaluates exactly the
// integer formulas of the plain routines (Blend.cpp) for four pixels at once, shortcuts
// included, so the bytes never depend on UseSSE2. Where the processor has AVX2 (and UseAVX2 is
// on) the rows take eight pixels at a time with the same arithmetic and leave the rest of the
// row to the four-pixel groups.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "bitmap/Blend.h"
#include "bitmap/BlendAVX2.h"

namespace qb {

// (The processor's features are read here explicitly: this initialiser may run before the
// run-time library's own.)
std::atomic<bool> UseAVX2{[] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}()};

namespace {

inline __m128i Zero() { return _mm_setzero_si128(); }

inline __m128i AlphaMask() { return _mm_set1_epi32(static_cast<int32_t>(0xFF000000u)); }

// Chooses a where Mask is set, else b.
inline __m128i Select(__m128i Mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(Mask, a), _mm_andnot_si128(Mask, b));
}

// Widens a per-pixel weight (one 32-bit lane per pixel, value 0..255) to four 16-bit words per
// pixel: Lo for pixels 0 and 1, Hi for pixels 2 and 3.
inline void WeightWords(__m128i W32, __m128i& Lo, __m128i& Hi) {
  const __m128i w = _mm_or_si128(W32, _mm_slli_epi32(W32, 16));
  Lo = _mm_unpacklo_epi32(w, w);
  Hi = _mm_unpackhi_epi32(w, w);
}

// term(v, w) = (v * w + 128) >> 8 on 16-bit lanes (v * w + 128 <= 65153).
inline __m128i Term(__m128i v, __m128i w) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(v, w), _mm_set1_epi16(128)), 8);
}

// term(F, W) + term(B, 255 - W) on 16-bit lanes.
inline __m128i Mix16(__m128i f, __m128i b, __m128i w) {
  return _mm_add_epi16(Term(f, w), Term(b, _mm_sub_epi16(_mm_set1_epi16(255), w)));
}

// The mix of four pixels with per-pixel weights (one 32-bit lane each).
inline __m128i Mix(__m128i F, __m128i B, __m128i W32) {
  __m128i wlo, whi;
  WeightWords(W32, wlo, whi);
  const __m128i lo = Mix16(_mm_unpacklo_epi8(F, Zero()), _mm_unpacklo_epi8(B, Zero()), wlo);
  const __m128i hi = Mix16(_mm_unpackhi_epi8(F, Zero()), _mm_unpackhi_epi8(B, Zero()), whi);
  return _mm_packus_epi16(lo, hi);
}

// ProductTable[x][y] on 16-bit lanes: t = x * y + 128, (t + t >> 8) >> 8 (exact rounding of x * y / 255).
inline __m128i Product(__m128i x, __m128i y) {
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, y), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

inline __m128i Alphas(__m128i F) { return _mm_srli_epi32(F, 24); }

inline __m128i CombineK(__m128i F, __m128i B, __m128i W32) { return Mix(F, B, W32); }

inline __m128i BlendK(__m128i F, __m128i B) {
  const __m128i a = _mm_and_si128(F, AlphaMask());
  const __m128i m0 = _mm_cmpeq_epi32(a, Zero());
  const __m128i m255 = _mm_cmpeq_epi32(a, AlphaMask());
  const int z = _mm_movemask_epi8(m0), o = _mm_movemask_epi8(m255);
  if (z == 0xFFFF) return B;
  if (o == 0xFFFF) return F;
  __m128i r = Mix(F, B, Alphas(F));
  r = Select(m255, F, r);
  return Select(m0, B, r);
}

inline __m128i BlendWeightedK(__m128i F, __m128i B, __m128i M1) {
  // A' = A * (M + 1) >> 8 (A * (M + 1) <= 65280: a 16-bit product of the low halves).
  const __m128i w = _mm_srli_epi32(_mm_mullo_epi16(Alphas(F), M1), 8);
  const __m128i m0 = _mm_cmpeq_epi32(w, Zero());
  if (_mm_movemask_epi8(m0) == 0xFFFF) return B;
  return Select(m0, B, Mix(F, B, w));
}

// The merge of two pixels held as 16-bit lanes (f, b), their alphas broadcast in fa, ba.
inline __m128i MergeHalf(__m128i f, __m128i b, __m128i fa, __m128i ba) {
  const __m128i ra = _mm_sub_epi16(_mm_add_epi16(fa, ba), Product(ba, fa));
  const __m128i bp = Product(ba, b);
  const __m128i diff = _mm_sub_epi16(_mm_max_epi16(f, bp), _mm_min_epi16(f, bp));
  const __m128i d = Product(fa, diff);
  const __m128i t = Select(_mm_cmplt_epi16(f, bp), _mm_sub_epi16(bp, d), _mm_add_epi16(bp, d));
  // DivisionTable[ra][t] = t * 255 / ra rounded to nearest, ties to even: t * 255 and ra are
  // exact in single precision, the quotient is correctly rounded, and a non-tie quotient lies
  // at least 1/510 from a tie, more than half a unit of its last place, so the conversion
  // (rounding to nearest even, the thread's default) gives the table's value.
  const __m128i raSafe = _mm_max_epi16(ra, _mm_set1_epi16(1));
  const __m128 k255 = _mm_set1_ps(255.0f);
  const __m128i q0 = _mm_cvtps_epi32(_mm_div_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(t, Zero())), k255),
                                                _mm_cvtepi32_ps(_mm_unpacklo_epi16(raSafe, Zero()))));
  const __m128i q1 = _mm_cvtps_epi32(_mm_div_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(t, Zero())), k255),
                                                _mm_cvtepi32_ps(_mm_unpackhi_epi16(raSafe, Zero()))));
  const __m128i lowByte = _mm_set1_epi32(0xFF);
  __m128i q = _mm_packs_epi32(_mm_and_si128(q0, lowByte), _mm_and_si128(q1, lowByte));
  // The alpha lanes (3 and 7) take Ra.
  const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  return Select(alphaLanes, ra, q);
}

inline __m128i MergeK(__m128i F, __m128i B) {
  const __m128i fa = _mm_and_si128(F, AlphaMask());
  const __m128i ba = _mm_and_si128(B, AlphaMask());
  const __m128i fa0 = _mm_cmpeq_epi32(fa, Zero());
  if (_mm_movemask_epi8(fa0) == 0xFFFF) return B;
  const __m128i fa255 = _mm_cmpeq_epi32(fa, AlphaMask());
  // Four opaque foreground pixels replace the background whatever its alpha.
  if (_mm_movemask_epi8(fa255) == 0xFFFF) return F;
  const __m128i ba255 = _mm_cmpeq_epi32(ba, AlphaMask());
  const __m128i ba0 = _mm_cmpeq_epi32(ba, Zero());

  __m128i falo, fahi;
  WeightWords(Alphas(F), falo, fahi);
  const __m128i flo = _mm_unpacklo_epi8(F, Zero()), fhi = _mm_unpackhi_epi8(F, Zero());
  const __m128i blo = _mm_unpacklo_epi8(B, Zero()), bhi = _mm_unpackhi_epi8(B, Zero());
  // Over an opaque destination: the blend, made opaque.
  const __m128i blended = Select(fa255, F, _mm_packus_epi16(Mix16(flo, blo, falo), Mix16(fhi, bhi, fahi)));
  // All four over an opaque destination (a cross-fade onto a finished frame): no division needed.
  if (_mm_movemask_epi8(ba255) == 0xFFFF) return Select(fa0, B, _mm_or_si128(blended, AlphaMask()));

  __m128i balo, bahi;
  WeightWords(Alphas(B), balo, bahi);
  __m128i r = _mm_packus_epi16(MergeHalf(flo, blo, falo, balo), MergeHalf(fhi, bhi, fahi, bahi));

  r = Select(_mm_or_si128(fa255, ba0), F, r);
  r = Select(ba255, _mm_or_si128(blended, AlphaMask()), r);
  return Select(fa0, B, r);
}

// F's alpha replaced by ProductTable[M][alpha].
inline __m128i WeightAlpha(__m128i F, __m128i M) {
  const __m128i t = _mm_add_epi32(_mm_mullo_epi16(Alphas(F), M), _mm_set1_epi32(128));
  const __m128i a = _mm_srli_epi32(_mm_add_epi32(t, _mm_srli_epi32(t, 8)), 8);
  return _mm_or_si128(_mm_andnot_si128(AlphaMask(), F), _mm_slli_epi32(a, 24));
}

// Runs Kernel over a row: single pixels gathered into a group until the destination is 16-byte
// aligned, then groups of sixteen and of four pixels, then the remaining pixels gathered.
template <class K>
inline void RowDriver(const TColor32* Src, TColor32* Dst, int32_t Count, K Kernel) {
  if (Count <= 0) return;
  auto partial = [&](int32_t n) {
    alignas(16) TColor32 f[4] = {0, 0, 0, 0};
    alignas(16) TColor32 b[4] = {0, 0, 0, 0};
    // Plain loops of at most four pixels: a memcpy of a variable size is a library call, which
    // costs more than the group itself on the short rows of small pictures.
    for (int32_t i = 0; i < n; ++i) {
      f[i] = Src[i];
      b[i] = Dst[i];
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(b), Kernel(_mm_load_si128(reinterpret_cast<const __m128i*>(f)),
                                                          _mm_load_si128(reinterpret_cast<const __m128i*>(b))));
    for (int32_t i = 0; i < n; ++i) Dst[i] = b[i];
    Src += n;
    Dst += n;
    Count -= n;
  };
  const auto misalign = reinterpret_cast<uintptr_t>(Dst) & 15;
  if (misalign != 0 && (misalign & 3) == 0) {
    const int32_t head = static_cast<int32_t>((16 - misalign) / 4);
    partial(head < Count ? head : Count);
  } else if (misalign != 0) {
    // A destination not even on a pixel boundary: gather every group.
    while (Count > 0) partial(Count < 4 ? Count : 4);
    return;
  }
  while (Count >= 16) {
    for (int g = 0; g < 4; ++g) {
      auto* d = reinterpret_cast<__m128i*>(Dst + 4 * g);
      _mm_store_si128(d, Kernel(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 4 * g)), _mm_load_si128(d)));
    }
    Src += 16;
    Dst += 16;
    Count -= 16;
  }
  while (Count >= 4) {
    auto* d = reinterpret_cast<__m128i*>(Dst);
    _mm_store_si128(d, Kernel(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Src)), _mm_load_si128(d)));
    Src += 4;
    Dst += 4;
    Count -= 4;
  }
  if (Count > 0) partial(Count);
}

// ---- eight pixels at a time (functions compiled for AVX2 alone, chosen at run time)

QB_TARGET_AVX2 inline __m256i AlphaMask8() { return _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u)); }

QB_TARGET_AVX2 inline bool All8(__m256i Mask) { return _mm256_movemask_epi8(Mask) == -1; }

// term(F, W) + term(B, 255 - W) on 16-bit lanes.
QB_TARGET_AVX2 inline __m256i Mix16x(__m256i f, __m256i b, __m256i w) {
  return _mm256_add_epi16(avx2::Term16(f, w), avx2::Term16(b, _mm256_sub_epi16(_mm256_set1_epi16(255), w)));
}

// ProductTable[x][y] on 16-bit lanes, as Product.
QB_TARGET_AVX2 inline __m256i Product8(__m256i x, __m256i y) {
  const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(x, y), _mm256_set1_epi16(128));
  return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

struct TCombine8 {
  __m256i W;
  QB_TARGET_AVX2 __m256i operator()(__m256i F, __m256i B) const { return avx2::Mix8(F, B, W); }
};

struct TBlend8 {
  QB_TARGET_AVX2 __m256i operator()(__m256i F, __m256i B) const {
    const __m256i a = _mm256_and_si256(F, AlphaMask8());
    const __m256i m0 = _mm256_cmpeq_epi32(a, _mm256_setzero_si256());
    const __m256i m255 = _mm256_cmpeq_epi32(a, AlphaMask8());
    if (All8(m0)) return B;
    if (All8(m255)) return F;
    const __m256i r = _mm256_blendv_epi8(avx2::Mix8(F, B, _mm256_srli_epi32(F, 24)), F, m255);
    return _mm256_blendv_epi8(r, B, m0);
  }
};

struct TBlendWeighted8 {
  __m256i M1;  // M + 1 per 32-bit lane
  QB_TARGET_AVX2 __m256i operator()(__m256i F, __m256i B) const {
    const __m256i w = _mm256_srli_epi32(_mm256_mullo_epi16(_mm256_srli_epi32(F, 24), M1), 8);
    const __m256i m0 = _mm256_cmpeq_epi32(w, _mm256_setzero_si256());
    if (All8(m0)) return B;
    return _mm256_blendv_epi8(avx2::Mix8(F, B, w), B, m0);
  }
};

// MergeHalf on eight pixels' halves (as the byte unpacking lays them: two pixels per 128-bit lane).
QB_TARGET_AVX2 inline __m256i MergeHalf8(__m256i f, __m256i b, __m256i fa, __m256i ba) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ra = _mm256_sub_epi16(_mm256_add_epi16(fa, ba), Product8(ba, fa));
  const __m256i bp = Product8(ba, b);
  const __m256i diff = _mm256_sub_epi16(_mm256_max_epi16(f, bp), _mm256_min_epi16(f, bp));
  const __m256i d = Product8(fa, diff);
  const __m256i t = _mm256_blendv_epi8(_mm256_add_epi16(bp, d), _mm256_sub_epi16(bp, d), _mm256_cmpgt_epi16(bp, f));
  // The division of MergeHalf: the same single-precision quotient, rounded to nearest even.
  const __m256i raSafe = _mm256_max_epi16(ra, _mm256_set1_epi16(1));
  const __m256 k255 = _mm256_set1_ps(255.0f);
  const __m256i q0 = _mm256_cvtps_epi32(_mm256_div_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_unpacklo_epi16(t, zero)), k255),
                                                      _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(raSafe, zero))));
  const __m256i q1 = _mm256_cvtps_epi32(_mm256_div_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_unpackhi_epi16(t, zero)), k255),
                                                      _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(raSafe, zero))));
  const __m256i lowByte = _mm256_set1_epi32(0xFF);
  const __m256i q = _mm256_packs_epi32(_mm256_and_si256(q0, lowByte), _mm256_and_si256(q1, lowByte));
  const __m256i alphaLanes = _mm256_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0);
  return _mm256_blendv_epi8(q, ra, alphaLanes);
}

struct TMerge8 {
  QB_TARGET_AVX2 __m256i operator()(__m256i F, __m256i B) const {
    const __m256i zero = _mm256_setzero_si256(), am = AlphaMask8();
    const __m256i fa = _mm256_and_si256(F, am), ba = _mm256_and_si256(B, am);
    const __m256i fa0 = _mm256_cmpeq_epi32(fa, zero);
    if (All8(fa0)) return B;
    const __m256i fa255 = _mm256_cmpeq_epi32(fa, am);
    if (All8(fa255)) return F;
    const __m256i ba255 = _mm256_cmpeq_epi32(ba, am);
    const __m256i ba0 = _mm256_cmpeq_epi32(ba, zero);
    __m256i falo, fahi;
    avx2::Weights16(_mm256_srli_epi32(F, 24), falo, fahi);
    const __m256i flo = _mm256_unpacklo_epi8(F, zero), fhi = _mm256_unpackhi_epi8(F, zero);
    const __m256i blo = _mm256_unpacklo_epi8(B, zero), bhi = _mm256_unpackhi_epi8(B, zero);
    const __m256i blended =
        _mm256_blendv_epi8(_mm256_packus_epi16(Mix16x(flo, blo, falo), Mix16x(fhi, bhi, fahi)), F, fa255);
    if (All8(ba255)) return _mm256_blendv_epi8(_mm256_or_si256(blended, am), B, fa0);
    __m256i balo, bahi;
    avx2::Weights16(_mm256_srli_epi32(B, 24), balo, bahi);
    __m256i r = _mm256_packus_epi16(MergeHalf8(flo, blo, falo, balo), MergeHalf8(fhi, bhi, fahi, bahi));
    r = _mm256_blendv_epi8(r, F, _mm256_or_si256(fa255, ba0));
    r = _mm256_blendv_epi8(r, _mm256_or_si256(blended, am), ba255);
    return _mm256_blendv_epi8(r, B, fa0);
  }
};

// F's alpha replaced by ProductTable[M][alpha] (M per 32-bit lane), as WeightAlpha.
QB_TARGET_AVX2 inline __m256i WeightAlpha8(__m256i F, __m256i M) {
  const __m256i t = _mm256_add_epi32(_mm256_mullo_epi16(_mm256_srli_epi32(F, 24), M), _mm256_set1_epi32(128));
  const __m256i a = _mm256_srli_epi32(_mm256_add_epi32(t, _mm256_srli_epi32(t, 8)), 8);
  return _mm256_or_si256(_mm256_andnot_si256(AlphaMask8(), F), _mm256_slli_epi32(a, 24));
}

struct TMergeWeighted8 {
  __m256i M, W;  // M per 32-bit lane, M per 16-bit lane
  bool Between;
  QB_TARGET_AVX2 __m256i operator()(__m256i F, __m256i B) const {
    const __m256i am = AlphaMask8();
    if (Between && All8(_mm256_cmpeq_epi32(_mm256_and_si256(_mm256_and_si256(F, B), am), am))) {
      const __m256i zero = _mm256_setzero_si256();
      const __m256i lo = Mix16x(_mm256_unpacklo_epi8(F, zero), _mm256_unpacklo_epi8(B, zero), W);
      const __m256i hi = Mix16x(_mm256_unpackhi_epi8(F, zero), _mm256_unpackhi_epi8(B, zero), W);
      return _mm256_or_si256(_mm256_packus_epi16(lo, hi), am);
    }
    return TMerge8{}(WeightAlpha8(F, M), B);
  }
};

// Runs Kernel over the row's whole groups of eight pixels (any alignment); returns how many
// pixels it did.
template <class K>
QB_TARGET_AVX2 int32_t Rows8(const TColor32* Src, TColor32* Dst, int32_t Count, K Kernel) {
  int32_t i = 0;
  for (; i + 16 <= Count; i += 16) {
    auto* d = reinterpret_cast<__m256i*>(Dst + i);
    const __m256i r0 = Kernel(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + i)), _mm256_loadu_si256(d));
    const __m256i r1 =
        Kernel(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + i + 8)), _mm256_loadu_si256(d + 1));
    _mm256_storeu_si256(d, r0);
    _mm256_storeu_si256(d + 1, r1);
  }
  for (; i + 8 <= Count; i += 8) {
    auto* d = reinterpret_cast<__m256i*>(Dst + i);
    _mm256_storeu_si256(d, Kernel(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + i)), _mm256_loadu_si256(d)));
  }
  return i;
}

QB_TARGET_AVX2 int32_t BlendRows8(const TColor32* Src, TColor32* Dst, int32_t Count) {
  const int32_t n = Rows8(Src, Dst, Count, TBlend8{});
  _mm256_zeroupper();
  return n;
}

QB_TARGET_AVX2 int32_t BlendWeightedRows8(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t M) {
  const int32_t n = Rows8(Src, Dst, Count, TBlendWeighted8{_mm256_set1_epi32(static_cast<int32_t>((M & 0xFF) + 1))});
  _mm256_zeroupper();
  return n;
}

QB_TARGET_AVX2 int32_t CombineRows8(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t W) {
  const int32_t n = Rows8(Src, Dst, Count, TCombine8{_mm256_set1_epi32(static_cast<int32_t>(W))});
  _mm256_zeroupper();
  return n;
}

QB_TARGET_AVX2 int32_t MergeRows8(const TColor32* Src, TColor32* Dst, int32_t Count) {
  const int32_t n = Rows8(Src, Dst, Count, TMerge8{});
  _mm256_zeroupper();
  return n;
}

QB_TARGET_AVX2 int32_t MergeWeightedRows8(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t M) {
  const uint32_t m = M & 0xFF;
  const int32_t n = Rows8(Src, Dst, Count,
                          TMergeWeighted8{_mm256_set1_epi32(static_cast<int32_t>(m)),
                                          _mm256_set1_epi16(static_cast<int16_t>(m)), m != 0 && m != 255});
  _mm256_zeroupper();
  return n;
}

// Runs Kernel over a block of H rows of W >= 8 pixels. Each row takes its whole groups of eight;
// a row whose width is not a multiple of eight then takes its last eight pixels once more, from
// the source and the destination as they were before the row was blended: the pixels this group
// shares with the one before get the same values again (every result depends only on its own
// pair of pixels), and no pixel goes through a gathered group. The destination rows a few rows
// ahead are fetched while a row is blended: the rows of a small picture lie a frame's pitch apart,
// and each would otherwise wait for memory at its first group.
template <class K>
QB_TARGET_AVX2 void Block8(const TColor32* Src, std::ptrdiff_t SrcPitch, TColor32* Dst, std::ptrdiff_t DstPitch,
                           int32_t W, int32_t H, K Kernel) {
  constexpr int32_t kAhead = 3;
  const int32_t whole = W & ~7;
  const bool tail = whole != W;
  const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(W) * 4;
  for (int32_t y = 0; y < H; ++y) {
    if (y + kAhead < H) {
      const char* ahead = reinterpret_cast<const char*>(Dst + kAhead * DstPitch);
      for (std::ptrdiff_t o = 0; o < rowBytes; o += 64) _mm_prefetch(ahead + o, _MM_HINT_T0);
      _mm_prefetch(ahead + rowBytes - 1, _MM_HINT_T0);
    }
    __m256i tailF = _mm256_setzero_si256(), tailB = _mm256_setzero_si256();
    if (tail) {
      tailF = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + W - 8));
      tailB = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Dst + W - 8));
    }
    for (int32_t i = 0; i < whole; i += 8) {
      auto* d = reinterpret_cast<__m256i*>(Dst + i);
      _mm256_storeu_si256(d,
                          Kernel(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + i)), _mm256_loadu_si256(d)));
    }
    if (tail) _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + W - 8), Kernel(tailF, tailB));
    Src += SrcPitch;
    Dst += DstPitch;
  }
  _mm256_zeroupper();
}

QB_TARGET_AVX2 void BlendBlock8(const TColor32* Src, std::ptrdiff_t SrcPitch, TColor32* Dst, std::ptrdiff_t DstPitch,
                                int32_t W, int32_t H, uint32_t M) {
  if ((M & 0xFF) == 255)
    Block8(Src, SrcPitch, Dst, DstPitch, W, H, TBlend8{});
  else
    Block8(Src, SrcPitch, Dst, DstPitch, W, H,
           TBlendWeighted8{_mm256_set1_epi32(static_cast<int32_t>((M & 0xFF) + 1))});
}

// Whether the rows take eight pixels at a time here (rows shorter than a group never do).
inline bool Wide(int32_t Count) { return Count >= 8 && UseAVX2.load(std::memory_order_relaxed); }

}  // namespace

void SSE2CopyPixels(const TColor32* Src, TColor32* Dst, int32_t Count) {
  if (Count <= 0) return;
  while ((reinterpret_cast<uintptr_t>(Dst) & 15) != 0 && Count > 0) {
    *Dst++ = *Src++;
    --Count;
  }
  while (Count >= 32) {
    _mm_prefetch(reinterpret_cast<const char*>(Src) + 256, _MM_HINT_NTA);
    for (int i = 0; i < 8; ++i)
      _mm_store_si128(reinterpret_cast<__m128i*>(Dst) + i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src) + i));
    Src += 32;
    Dst += 32;
    Count -= 32;
  }
  while (Count >= 4) {
    _mm_store_si128(reinterpret_cast<__m128i*>(Dst), _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src)));
    Src += 4;
    Dst += 4;
    Count -= 4;
  }
  while (Count-- > 0) *Dst++ = *Src++;
}

namespace blend {

void SSE2BlendRow(const TColor32* Src, TColor32* Dst, int32_t Count) {
  if (Wide(Count)) {
    const int32_t n = BlendRows8(Src, Dst, Count);
    Src += n;
    Dst += n;
    Count -= n;
  }
  RowDriver(Src, Dst, Count, [](__m128i F, __m128i B) { return BlendK(F, B); });
}

void SSE2BlendBlock(const TColor32* Src, std::ptrdiff_t SrcPitch, TColor32* Dst, std::ptrdiff_t DstPitch, int32_t W,
                    int32_t H, uint32_t M) {
  if (W <= 0 || H <= 0) return;
  if (Wide(W)) {
    BlendBlock8(Src, SrcPitch, Dst, DstPitch, W, H, M);
    return;
  }
  const bool full = (M & 0xFF) == 255;
  for (int32_t y = 0; y < H; ++y, Src += SrcPitch, Dst += DstPitch)
    if (full)
      SSE2BlendRow(Src, Dst, W);
    else
      SSE2BlendRowWeighted(Src, Dst, W, M);
}

void SSE2BlendRowWeighted(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t M) {
  if (Wide(Count)) {
    const int32_t n = BlendWeightedRows8(Src, Dst, Count, M);
    Src += n;
    Dst += n;
    Count -= n;
  }
  const __m128i m1 = _mm_set1_epi32(static_cast<int32_t>((M & 0xFF) + 1));
  RowDriver(Src, Dst, Count, [m1](__m128i F, __m128i B) { return BlendWeightedK(F, B, m1); });
}

void SSE2CombineRow(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t W) {
  if (Count <= 0 || W == 0) return;
  if (W >= 255) {
    SSE2CopyPixels(Src, Dst, Count);
    return;
  }
  if (Wide(Count)) {
    const int32_t n = CombineRows8(Src, Dst, Count, W);
    Src += n;
    Dst += n;
    Count -= n;
  }
  const __m128i w = _mm_set1_epi32(static_cast<int32_t>(W));
  RowDriver(Src, Dst, Count, [w](__m128i F, __m128i B) { return CombineK(F, B, w); });
}

void SSE2MergeRow(const TColor32* Src, TColor32* Dst, int32_t Count) {
  if (Wide(Count)) {
    const int32_t n = MergeRows8(Src, Dst, Count);
    Src += n;
    Dst += n;
    Count -= n;
  }
  RowDriver(Src, Dst, Count, [](__m128i F, __m128i B) { return MergeK(F, B); });
}

void SSE2MergeRowWeighted(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t M) {
  if (Wide(Count)) {
    const int32_t n = MergeWeightedRows8(Src, Dst, Count, M);
    Src += n;
    Dst += n;
    Count -= n;
  }
  const __m128i m = _mm_set1_epi32(static_cast<int32_t>(M & 0xFF));
  // An opaque pixel weighted by M has the alpha M exactly, and over an opaque destination the
  // merge is the blend at that alpha, made opaque: with both sides opaque (a picture faded over
  // a finished frame) the weights are the same for all four pixels.
  // (At M 0 the destination stays and at 255 the source replaces it: MergeK's own shortcuts.)
  const __m128i w = _mm_set1_epi16(static_cast<int16_t>(M & 0xFF));
  const bool between = (M & 0xFF) != 0 && (M & 0xFF) != 255;
  RowDriver(Src, Dst, Count, [m, w, between](__m128i F, __m128i B) {
    const __m128i both = _mm_and_si128(_mm_and_si128(F, B), AlphaMask());
    if (between && _mm_movemask_epi8(_mm_cmpeq_epi32(both, AlphaMask())) == 0xFFFF) {
      const __m128i lo = Mix16(_mm_unpacklo_epi8(F, Zero()), _mm_unpacklo_epi8(B, Zero()), w);
      const __m128i hi = Mix16(_mm_unpackhi_epi8(F, Zero()), _mm_unpackhi_epi8(B, Zero()), w);
      return _mm_or_si128(_mm_packus_epi16(lo, hi), AlphaMask());
    }
    return MergeK(WeightAlpha(F, m), B);
  });
}

namespace {
template <class K>
void Kernel4(const TColor32* F, TColor32* B, K Kernel) {
  auto* b = reinterpret_cast<__m128i*>(B);
  _mm_storeu_si128(b, Kernel(_mm_loadu_si128(reinterpret_cast<const __m128i*>(F)), _mm_loadu_si128(b)));
}
}  // namespace

void SSE2CombineKernel(const TColor32* F, TColor32* B, uint32_t W) {
  if (W == 0) return;
  if (W >= 255) {
    std::memcpy(B, F, 4 * sizeof(TColor32));
    return;
  }
  const __m128i w = _mm_set1_epi32(static_cast<int32_t>(W));
  Kernel4(F, B, [w](__m128i f, __m128i b) { return CombineK(f, b, w); });
}

void SSE2BlendKernel(const TColor32* F, TColor32* B) {
  Kernel4(F, B, [](__m128i f, __m128i b) { return BlendK(f, b); });
}

void SSE2BlendWeightedKernel(const TColor32* F, TColor32* B, uint32_t M) {
  const __m128i m1 = _mm_set1_epi32(static_cast<int32_t>((M & 0xFF) + 1));
  Kernel4(F, B, [m1](__m128i f, __m128i b) { return BlendWeightedK(f, b, m1); });
}

void SSE2MergeKernel(const TColor32* F, TColor32* B) {
  Kernel4(F, B, [](__m128i f, __m128i b) { return MergeK(f, b); });
}

void SSE2MergeWeightedKernel(const TColor32* F, TColor32* B, uint32_t M) {
  const __m128i m = _mm_set1_epi32(static_cast<int32_t>(M & 0xFF));
  Kernel4(F, B, [m](__m128i f, __m128i b) { return MergeK(WeightAlpha(f, m), b); });
}

}  // namespace blend

}  // namespace qb
