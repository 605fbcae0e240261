#pragma once
// The blend layer's mix of eight pixels at once with AVX2, for the raster loops that choose AVX2
// at run time (only functions compiled for AVX2 may call these). The arithmetic is the plain
// routines' (Blend.cpp), so the bytes do not depend on the form.
#include <immintrin.h>

#include <atomic>

#define QB_TARGET_AVX2 __attribute__((target("avx2")))

namespace qb {
// Whether the SSE2 rows of the blend layer, the linear stretch and the bilinear transform take eight
// pixels at a time with AVX2: on where the processor has it; tests clear it to reach the four-pixel
// forms (the bytes are the same either way). Read only where UseSSE2 is on.
extern std::atomic<bool> UseAVX2;
}  // namespace qb

namespace qb::avx2 {

// Whether the processor has AVX2 (asked once).
inline bool HasAVX2() noexcept {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

// A per-pixel weight (one 32-bit lane per pixel) as four 16-bit words per pixel, in the order the
// byte unpacking puts the pixels' channels: Lo for pixels 0, 1 (and 4, 5), Hi for 2, 3 (6, 7).
QB_TARGET_AVX2 inline void Weights16(__m256i W32, __m256i& Lo, __m256i& Hi) noexcept {
  const __m256i w = _mm256_or_si256(W32, _mm256_slli_epi32(W32, 16));
  Lo = _mm256_unpacklo_epi32(w, w);
  Hi = _mm256_unpackhi_epi32(w, w);
}

// term(v, w) = (v w + 128) shr 8 on 16-bit lanes.
QB_TARGET_AVX2 inline __m256i Term16(__m256i V, __m256i W) noexcept {
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(V, W), _mm256_set1_epi16(128)), 8);
}

// The mix term(F, W) + term(B, 255 - W) of eight pixels, W one 32-bit lane per pixel (0..255).
QB_TARGET_AVX2 inline __m256i Mix8(__m256i F, __m256i B, __m256i W32) noexcept {
  __m256i lo, hi;
  Weights16(W32, lo, hi);
  const __m256i zero = _mm256_setzero_si256(), c255 = _mm256_set1_epi16(255);
  const __m256i rl = _mm256_add_epi16(Term16(_mm256_unpacklo_epi8(F, zero), lo),
                                      Term16(_mm256_unpacklo_epi8(B, zero), _mm256_sub_epi16(c255, lo)));
  const __m256i rh = _mm256_add_epi16(Term16(_mm256_unpackhi_epi8(F, zero), hi),
                                      Term16(_mm256_unpackhi_epi8(B, zero), _mm256_sub_epi16(c255, hi)));
  return _mm256_packus_epi16(rl, rh);
}

}  // namespace qb::avx2
