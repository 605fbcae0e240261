#include "bitmap/Resamplers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__)
// The kernel stretch has AVX passes, compiled for AVX alone and chosen at run time.
#include <immintrin.h>
#define QB_STRETCH_AVX 1
#include "bitmap/BlendAVX2.h"
#endif

#include "bitmap/MultiThreadedBlender.h"
#include "bitmap/WorkerPool.h"
#include "platform/FilePaths.h"

namespace qb {

QB_RESOURCESTRING(SDstNilTransfer, "Destination bitmap is nil")
QB_RESOURCESTRING(SSrcNil, "Source bitmap is nil")
QB_RESOURCESTRING(SSrcInvalid, "Source rectangle is invalid")
QB_RESOURCESTRING(SInvalidSrcRect, "Invalid SrcRect")

#if defined(QB_STRETCH_AVX)
// (The processor's features are read here explicitly: this initialiser may run before the
// run-time library's own.)
std::atomic<bool> UseAVXStretch{[] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx") != 0;
}()};
std::atomic<bool> UseAVX512Stretch{[] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
}()};
#else
std::atomic<bool> UseAVXStretch{false};
std::atomic<bool> UseAVX512Stretch{false};
#endif

namespace {

inline int32_t TruncF(float v) noexcept { return static_cast<int32_t>(v); }
inline int32_t RoundF(float v) noexcept { return static_cast<int32_t>(std::nearbyint(v)); }

bool Inside(const TRect& R, const TRect& Bounds) noexcept {
  return R.Left >= Bounds.Left && R.Top >= Bounds.Top && R.Right <= Bounds.Right && R.Bottom <= Bounds.Bottom;
}

// How finished rows meet the destination: straight (no blending), by a blend row routine with
// or without the master alpha, a combine row with the master alpha as weight, or the
// transparent copy that skips the source's outer colour.
struct TRowOutput {
  bool DoBlending = false;
  bool Transparent = false;
  TColor32 OuterColor = 0;
  uint32_t MasterAlpha = 255;
  TBlendLine BlendLine = nullptr;
  TBlendLineEx BlendLineEx = nullptr;
  TCombineLine CombineLine = nullptr;

  void Setup(TBitmap32* Src, TDrawMode CombineOp) {
    MasterAlpha = Src->GetMasterAlpha() & 0xFF;
    const bool sse2 = UseSSE2.load(std::memory_order_relaxed);
    const TCombineMode cm = Src->GetCombineMode();
    if (CombineOp == dmOpaque) {
      DoBlending = MasterAlpha != 255;
      CombineLine = sse2 ? &blend::SSE2CombineRow : &blend::PlainCombineRow;
    } else if (CombineOp == dmTransparent) {
      DoBlending = true;
      Transparent = true;
      OuterColor = Src->GetOuterColor();
    } else {
      DoBlending = true;
      BlendLine = sse2 && SSE2RowOpByMode[cm] ? SSE2RowOpByMode[cm] : RowOpByMode[cm];
      BlendLineEx = sse2 && SSE2RowWeightedOpByMode[cm] ? SSE2RowWeightedOpByMode[cm] : RowWeightedOpByMode[cm];
    }
  }

  // Puts Count finished pixels of Buffer into Dst.
  void Put(const TColor32* Buffer, TColor32* Dst, int32_t Count) const {
    if (Transparent) {
      for (int32_t i = 0; i < Count; ++i)
        if (Buffer[i] != OuterColor) Dst[i] = Buffer[i];
    } else if (CombineLine) {
      CombineLine(Buffer, Dst, Count, MasterAlpha);
    } else if (MasterAlpha == 255) {
      BlendLine(Buffer, Dst, Count);
    } else {
      BlendLineEx(Buffer, Dst, Count, MasterAlpha);
    }
    EMMS();
  }
};

// ---------------------------------------------------------------------------------------------
// Scaler jobs

// The common part of every scaler: the destination rows of the clip are shared over the
// workers; each row is computed into the destination (or into the worker's scratch and then
// blended) from the source alone.
class TCustomMultiThreadedScaler : public TCustomMultiThread {
 public:
  TBitmap32* Src = nullptr;
  TBitmap32* Dst = nullptr;
  TRect SrcRect, DstRect, DstClip;
  int32_t DstWidthClipped = 0;
  TRowOutput Output;
  std::atomic<int32_t> DstLineCounter{0};
  int32_t DstLineEnd = 0;

  bool CanRunSimple() override { return true; }

  void RunSimple() override {
    std::vector<TColor32> buffer(Output.DoBlending ? static_cast<std::size_t>(DstWidthClipped) : 0);
    for (int32_t y = DstClip.Top; y < DstClip.Bottom; ++y) Row(y, buffer.data());
  }

  void InitThread(TWorkThread* Thread) override {
    Thread->FData = this;
    Thread->StartEvent.SetEvent();
  }

  void ExecThread(TWorkThread* Thread) override {
    TColor32* buffer = nullptr;
    if (Output.DoBlending) {
      Thread->CheckLocalMemory(DstWidthClipped * 4 + ExtraScratch());
      buffer = static_cast<TColor32*>(Thread->LocalData);
    }
    const int32_t chunk = RowChunk(DstClip.Height());
    int32_t first = 0, last = 0;
    while (ClaimRows(DstLineCounter, DstLineEnd, chunk, first, last))
      for (int32_t y = first; y < last; ++y) Row(y, buffer);
  }

  void ExitThread(TWorkThread*) override {}

  // Runs the job over the clip's rows.
  void Execute(bool SingleThreaded) {
    DstLineCounter = DstClip.Top - 1;
    DstLineEnd = DstClip.Bottom;
    Run(SingleThreaded);
    EMMS();
  }

 protected:
  virtual int32_t ExtraScratch() const { return 0; }
  // Computes the clipped pixels of destination row Y into Out.
  virtual void DoLine(int32_t Y, TColor32* Out) = 0;

  void Row(int32_t Y, TColor32* Buffer) {
    TColor32* dstRow = Dst->GetPixelPtr(DstClip.Left, Y);
    if (!Output.DoBlending) {
      DoLine(Y, dstRow);
      return;
    }
    DoLine(Y, Buffer);
    Output.Put(Buffer, dstRow, DstWidthClipped);
  }

 public:
  using TCustomMultiThread::TCustomMultiThread;
};

// Per clipped destination column, the source x in 24.8 fixed point.
class TMappedScaler : public TCustomMultiThreadedScaler {
 public:
  float fSrcXStep = 0, fSrcYStep = 0, ScaleCorrection = 0;
  float fSrcRectTop = 0, fSrcRectBottomM1 = 0;
  std::vector<int32_t> MappingTable;

  // The source row of destination row Y in 24.8 fixed point.
  int32_t SrcLine(int32_t Y) const {
    float v = (static_cast<float>(Y - DstRect.Top) + ScaleCorrection) * fSrcYStep + fSrcRectTop - ScaleCorrection;
    v = std::clamp(v, fSrcRectTop, fSrcRectBottomM1);
    return RoundF(v * 256);
  }

  void Prepare(float Correction) {
    const int32_t srcW = SrcRect.Width(), srcH = SrcRect.Height();
    const int32_t dstW = DstRect.Width(), dstH = DstRect.Height();
    fSrcXStep = static_cast<float>(srcW) / static_cast<float>(std::max(dstW, 1));
    fSrcYStep = static_cast<float>(srcH) / static_cast<float>(std::max(dstH, 1));
    ScaleCorrection = Correction;
    fSrcRectTop = static_cast<float>(SrcRect.Top);
    fSrcRectBottomM1 = static_cast<float>(SrcRect.Bottom - 1);
  }
};

class TMultiThreadedNearestScaler : public TMappedScaler {
 public:
  using TMappedScaler::TMappedScaler;
  void Build() {
    Prepare(0);
    const int32_t clipX = DstClip.Left - DstRect.Left;
    MappingTable.resize(static_cast<std::size_t>(DstWidthClipped));
    const int32_t hi = (SrcRect.Right - 1) * 256;
    for (int32_t i = 0; i < DstWidthClipped; ++i) {
      const int32_t e = TruncF((static_cast<float>(i + clipX) * fSrcXStep + static_cast<float>(SrcRect.Left)) * 256);
      MappingTable[static_cast<std::size_t>(i)] = std::clamp(e, 0, hi);
    }
  }

 protected:
  void DoLine(int32_t Y, TColor32* Out) override {
    float v = static_cast<float>(Y - DstRect.Top) * fSrcYStep + fSrcRectTop;
    v = std::clamp(v, fSrcRectTop, fSrcRectBottomM1);
    const TColor32* row = Src->GetPixelPtr(0, TruncF(v));
    const int32_t* map = MappingTable.data();
    int32_t i = 0;
    for (; i + 4 <= DstWidthClipped; i += 4) {
      Out[i] = row[map[i] >> 8];
      Out[i + 1] = row[map[i + 1] >> 8];
      Out[i + 2] = row[map[i + 2] >> 8];
      Out[i + 3] = row[map[i + 3] >> 8];
    }
    for (; i < DstWidthClipped; ++i) Out[i] = row[map[i] >> 8];
  }
};

#if defined(__SSE2__)
// The linear stretch's columns [0, Count) (Count a multiple of four) of a destination row with
// SSE2, four pixels at a time: for each, the source pixels x and x + 1 (Map's upper bits) of the
// rows P0 and P1 are read as one pair, mixed vertically (p0 (256 - Wy) + p1 Wy) shr 8 and then
// horizontally (a0 (256 - fx) + a1 fx) shr 8 on 16-bit lanes (at most 255 x 256: no overflow),
// the plain row's integer formulas. Returns Count.
int32_t LinearRowSSE2(const TColor32* P0, const TColor32* P1, uint32_t Wy, const int32_t* Map, int32_t Count,
                      TColor32* Out) noexcept {
  const __m128i zero = _mm_setzero_si128();
  const __m128i fy = _mm_set1_epi16(static_cast<int16_t>(Wy)), gy = _mm_set1_epi16(static_cast<int16_t>(256 - Wy));
  const __m128i low8 = _mm_set1_epi32(255), c256 = _mm_set1_epi32(256);
  // The vertical mix of the pairs at Xa and Xb: Xa's two pixels in the low four words, Xb's high.
  auto vertical = [&](int32_t Xa, int32_t Xb, __m128i& A, __m128i& B) {
    const __m128i r0 = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(P0 + Xa)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(P0 + Xb)));
    const __m128i r1 = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(P1 + Xa)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(P1 + Xb)));
    A = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(r0, zero), gy),
                                     _mm_mullo_epi16(_mm_unpacklo_epi8(r1, zero), fy)),
                       8);
    B = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(r0, zero), gy),
                                     _mm_mullo_epi16(_mm_unpackhi_epi8(r1, zero), fy)),
                       8);
  };
  for (int32_t i = 0; i < Count; i += 4) {
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Map + i));
    alignas(16) int32_t x[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(x), _mm_srai_epi32(e, 8));
    // Per pixel the words 256 - fx (four) then fx (four), as the pairs lie.
    const __m128i f = _mm_and_si128(e, low8), g = _mm_sub_epi32(c256, f);
    const __m128i fw = _mm_or_si128(f, _mm_slli_epi32(f, 16)), gw = _mm_or_si128(g, _mm_slli_epi32(g, 16));
    const __m128i gg01 = _mm_unpacklo_epi32(gw, gw), ff01 = _mm_unpacklo_epi32(fw, fw);
    const __m128i gg23 = _mm_unpackhi_epi32(gw, gw), ff23 = _mm_unpackhi_epi32(fw, fw);
    __m128i v0, v1, v2, v3;
    vertical(x[0], x[1], v0, v1);
    vertical(x[2], x[3], v2, v3);
    const __m128i t0 = _mm_mullo_epi16(v0, _mm_unpacklo_epi64(gg01, ff01));
    const __m128i t1 = _mm_mullo_epi16(v1, _mm_unpackhi_epi64(gg01, ff01));
    const __m128i t2 = _mm_mullo_epi16(v2, _mm_unpacklo_epi64(gg23, ff23));
    const __m128i t3 = _mm_mullo_epi16(v3, _mm_unpackhi_epi64(gg23, ff23));
    const __m128i s01 = _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1)), 8);
    const __m128i s23 = _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + i), _mm_packus_epi16(s01, s23));
  }
  return Count;
}
#endif

#if defined(QB_STRETCH_AVX)
// The pairs of source pixels at A, B (low half) and C, D (high half) of row P.
QB_TARGET_AVX2 inline __m256i LinearPairs8(const TColor32* P, int32_t A, int32_t B, int32_t C, int32_t D) noexcept {
  const __m128i lo = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(P + A)),
                                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(P + B)));
  const __m128i hi = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(P + C)),
                                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(P + D)));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// (R0 Gy + R1 Fy) shr 8 on 16-bit lanes.
QB_TARGET_AVX2 inline __m256i LinearVertical8(__m256i R0, __m256i R1, __m256i Gy, __m256i Fy) noexcept {
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(R0, Gy), _mm256_mullo_epi16(R1, Fy)), 8);
}

// LinearRowSSE2's columns eight at a time with AVX2 (Count a multiple of eight): the 128-bit
// halves hold the pairs of columns 0, 1 and 4, 5 (and 2, 3 and 6, 7), so that the lane-wise
// unpacking and packing give the pixels back in order. Returns Count.
QB_TARGET_AVX2 int32_t LinearRowAVX2(const TColor32* P0, const TColor32* P1, uint32_t Wy, const int32_t* Map,
                                     int32_t Count, TColor32* Out) noexcept {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i fy = _mm256_set1_epi16(static_cast<int16_t>(Wy)), gy = _mm256_set1_epi16(static_cast<int16_t>(256 - Wy));
  const __m256i low8 = _mm256_set1_epi32(255), c256 = _mm256_set1_epi32(256);
  for (int32_t i = 0; i < Count; i += 8) {
    const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Map + i));
    alignas(32) int32_t x[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(x), _mm256_srai_epi32(e, 8));
    const __m256i f = _mm256_and_si256(e, low8), g = _mm256_sub_epi32(c256, f);
    const __m256i fw = _mm256_or_si256(f, _mm256_slli_epi32(f, 16)), gw = _mm256_or_si256(g, _mm256_slli_epi32(g, 16));
    const __m256i gg01 = _mm256_unpacklo_epi32(gw, gw), ff01 = _mm256_unpacklo_epi32(fw, fw);
    const __m256i gg23 = _mm256_unpackhi_epi32(gw, gw), ff23 = _mm256_unpackhi_epi32(fw, fw);
    const __m256i a0 = LinearPairs8(P0, x[0], x[1], x[4], x[5]), a1 = LinearPairs8(P1, x[0], x[1], x[4], x[5]);
    const __m256i b0 = LinearPairs8(P0, x[2], x[3], x[6], x[7]), b1 = LinearPairs8(P1, x[2], x[3], x[6], x[7]);
    const __m256i v0 = LinearVertical8(_mm256_unpacklo_epi8(a0, zero), _mm256_unpacklo_epi8(a1, zero), gy, fy);
    const __m256i v1 = LinearVertical8(_mm256_unpackhi_epi8(a0, zero), _mm256_unpackhi_epi8(a1, zero), gy, fy);
    const __m256i v2 = LinearVertical8(_mm256_unpacklo_epi8(b0, zero), _mm256_unpacklo_epi8(b1, zero), gy, fy);
    const __m256i v3 = LinearVertical8(_mm256_unpackhi_epi8(b0, zero), _mm256_unpackhi_epi8(b1, zero), gy, fy);
    const __m256i t0 = _mm256_mullo_epi16(v0, _mm256_unpacklo_epi64(gg01, ff01));
    const __m256i t1 = _mm256_mullo_epi16(v1, _mm256_unpackhi_epi64(gg01, ff01));
    const __m256i t2 = _mm256_mullo_epi16(v2, _mm256_unpacklo_epi64(gg23, ff23));
    const __m256i t3 = _mm256_mullo_epi16(v3, _mm256_unpackhi_epi64(gg23, ff23));
    const __m256i s01 =
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_unpacklo_epi64(t0, t1), _mm256_unpackhi_epi64(t0, t1)), 8);
    const __m256i s23 =
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_unpacklo_epi64(t2, t3), _mm256_unpackhi_epi64(t2, t3)), 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + i), _mm256_packus_epi16(s01, s23));
  }
  _mm256_zeroupper();
  return Count;
}
#endif

class TMultiThreadedLinearScaler : public TMappedScaler {
 public:
  using TMappedScaler::TMappedScaler;
  void Build() {
    // Full edge: the pixel grids' edges meet, sample centres are corrected by half a pixel.
    Prepare(0.5f);
    const float c = ScaleCorrection;
    const int32_t clipX = DstClip.Left - DstRect.Left;
    MappingTable.resize(static_cast<std::size_t>(DstWidthClipped));
    const int32_t hi = (SrcRect.Right - 1) * 256;
    for (int32_t i = 0; i < DstWidthClipped; ++i) {
      const float x = static_cast<float>(SrcRect.Left) - c + (c + static_cast<float>(i + clipX)) * fSrcXStep;
      MappingTable[static_cast<std::size_t>(i)] = std::clamp(TruncF(x * 256), 0, hi);
    }
    // The columns before the first one whose right neighbour is the source's edge column itself
    // read two neighbouring source pixels at once.
    PairColumns = 0;
    while (PairColumns < DstWidthClipped && (MappingTable[static_cast<std::size_t>(PairColumns)] >> 8) + 1 < SrcRect.Right)
      ++PairColumns;
  }

  bool SSE2 = false;  // four destination pixels at a time
  bool AVX2 = false;  // eight at a time (with SSE2)

 protected:
  int32_t PairColumns = 0;

  void DoLine(int32_t Y, TColor32* Out) override {
    const int32_t s = std::max(SrcLine(Y), 0);
    const int32_t r0 = std::min(s >> 8, SrcRect.Bottom - 1), r1 = std::min((s >> 8) + 1, SrcRect.Bottom - 1);
    const int32_t fy = s & 255;
    const TColor32* p0 = Src->GetPixelPtr(0, r0);
    const TColor32* p1 = Src->GetPixelPtr(0, r1);
    // (fy (p1 - p0) + 256 p0) >> 8 = (p0 (256 - fy) + p1 fy) >> 8 per channel, two channels per
    // multiply (each 16-bit field stays below 65536).
    auto lerp = [](TColor32 a, TColor32 b, uint32_t f) -> TColor32 {
      const uint32_t g = 256 - f;
      const uint32_t rb = (((a & 0x00FF00FFu) * g + (b & 0x00FF00FFu) * f) >> 8) & 0x00FF00FFu;
      const uint32_t ag = ((((a >> 8) & 0x00FF00FFu) * g + ((b >> 8) & 0x00FF00FFu) * f)) & 0xFF00FF00u;
      return rb | ag;
    };
    const uint32_t wy = static_cast<uint32_t>(fy);
    int32_t i = 0;
#if defined(__SSE2__)
    if (SSE2) {
#if defined(QB_STRETCH_AVX)
      if (AVX2) i = LinearRowAVX2(p0, p1, wy, MappingTable.data(), PairColumns & ~7, Out);
#endif
      i += LinearRowSSE2(p0, p1, wy, MappingTable.data() + i, (PairColumns - i) & ~3, Out + i);
    }
#endif
    for (; i < DstWidthClipped; ++i) {
      const int32_t e = MappingTable[static_cast<std::size_t>(i)];
      const int32_t x = e >> 8;
      const int32_t xr = x + 1 == SrcRect.Right ? x : x + 1;
      Out[i] = lerp(lerp(p0[x], p1[x], wy), lerp(p0[xr], p1[xr], wy), static_cast<uint32_t>(e & 255));
    }
  }
};

class TMultiThreadedDraftScaler : public TMappedScaler {
 public:
  using TMappedScaler::TMappedScaler;
  void Build() {
    Prepare(0);
    const int32_t clipX = DstClip.Left - DstRect.Left;
    MappingTable.resize(static_cast<std::size_t>(DstWidthClipped) + 1);
    const int32_t hi = SrcRect.Right * 256;
    for (int32_t i = 0; i <= DstWidthClipped; ++i) {
      const int32_t e = TruncF((static_cast<float>(i + clipX) * fSrcXStep + static_cast<float>(SrcRect.Left)) * 256);
      MappingTable[static_cast<std::size_t>(i)] = std::clamp(e, 0, hi);
    }
  }

 protected:
  void DoLine(int32_t Y, TColor32* Out) override {
    const int32_t y0 = std::min(SrcLine(Y) >> 8, SrcRect.Bottom - 1);
    const int32_t y1 = std::min(std::max(SrcLine(Y + 1) >> 8, y0 + 1), SrcRect.Bottom);
    const int32_t w = Src->GetWidth();
    for (int32_t i = 0; i < DstWidthClipped; ++i) {
      int32_t x0 = MappingTable[static_cast<std::size_t>(i)] >> 8;
      int32_t x1 = MappingTable[static_cast<std::size_t>(i) + 1] >> 8;
      x0 = std::min(x0, SrcRect.Right - 1);
      x1 = std::max(x1, x0 + 1);
      uint32_t sum[4] = {0, 0, 0, 0};
      const TColor32* row = Src->GetPixelPtr(0, y0);
      for (int32_t y = y0; y < y1; ++y, row += w)
        for (int32_t x = x0; x < x1; ++x) {
          const TColor32 p = row[x];
          sum[0] += p & 0xFF;
          sum[1] += (p >> 8) & 0xFF;
          sum[2] += (p >> 16) & 0xFF;
          sum[3] += p >> 24;
        }
      // The rounded mean: a uniform block keeps its colour.
      const uint32_t n = static_cast<uint32_t>((x1 - x0) * (y1 - y0));
      TColor32 r = 0;
      for (int c = 0; c < 4; ++c) r |= ((sum[c] + n / 2) / n) << (8 * c);
      Out[i] = r;
    }
  }
};

// The clusters of source positions and weights of the destination columns (or rows), one after
// another in three arrays (a few allocations per stretch, not two per column): cluster i holds
// the taps [First[i], First[i + 1]).
struct TClusterTable {
  struct TCluster {
    const int32_t* Pos;
    const float* Weight;
    std::size_t Size;
  };
  std::vector<int32_t> First{0};
  std::vector<int32_t> Pos;
  std::vector<float> Weight;

  std::size_t Count() const { return First.size() - 1; }
  bool Empty() const { return Count() == 0; }
  TCluster operator[](std::size_t I) const {
    const auto f = static_cast<std::size_t>(First[I]);
    return TCluster{Pos.data() + f, Weight.data() + f, static_cast<std::size_t>(First[I + 1]) - f};
  }
  void Add(int32_t P, float W) {
    Pos.push_back(P);
    Weight.push_back(W);
  }
  // Ends the cluster being added.
  void Close() { First.push_back(static_cast<int32_t>(Pos.size())); }
};

// The weighted mapping of destination positions [ClipLo, ClipHi) of [DstLo, DstHi) onto
// source [SrcLo, SrcHi), positions multiplied by Stride.
TClusterTable BuildWeightedMapping(int32_t DstLo, int32_t DstHi, int32_t ClipLo, int32_t ClipHi, int32_t SrcLo,
                                   int32_t SrcHi, const TKernelResampler& Kernel, int32_t Stride) {
  TClusterTable table;
  const int32_t srcW = SrcHi - SrcLo, dstW = DstHi - DstLo, clipW = ClipHi - ClipLo;
  if (srcW <= 0 || clipW <= 0) return table;
  table.First.reserve(static_cast<std::size_t>(clipW) + 1);
  if (srcW == 1) {
    for (int32_t i = 0; i < clipW; ++i) {
      table.Add(Stride * SrcLo, 1.0f);
      table.Close();
    }
    return table;
  }
  const float scale = static_cast<float>(dstW) / static_cast<float>(srcW);
  const float width = Kernel.GetWidth();
  if (scale == 0) {
    table.Add(Stride * ((SrcHi + SrcLo) / 2), 1.0f);
    for (int32_t i = 0; i < clipW; ++i) table.Close();
    return table;
  }
  const float reach = scale >= 1 ? width : width / scale;
  const auto perCluster = static_cast<std::size_t>(std::min(2.0f * std::ceil(reach) + 2.0f, 4096.0f));
  table.Pos.reserve(static_cast<std::size_t>(clipW) * perCluster);
  table.Weight.reserve(static_cast<std::size_t>(clipW) * perCluster);
  for (int32_t i = 0; i < clipW; ++i) {
    const std::size_t first = table.Pos.size();
    const float center = static_cast<float>(SrcLo) - 0.5f + (static_cast<float>(i + ClipLo - DstLo) + 0.5f) / scale;
    const int32_t lo = static_cast<int32_t>(std::floor(center - reach));
    const int32_t hi = static_cast<int32_t>(std::ceil(center + reach));
    for (int32_t j = lo; j <= hi; ++j) {
      const float d = center - static_cast<float>(j);
      const float w = scale >= 1 ? Kernel.Evaluate(d) : scale * Kernel.Evaluate(scale * d);
      if (w == 0) continue;
      table.Add(Stride * std::clamp(j, SrcLo, SrcHi - 1), w);
    }
    const std::size_t n = table.Pos.size() - first;
    if (n == 0) {
      table.Add(Stride * std::clamp(static_cast<int32_t>(std::floor(center)), SrcLo, SrcHi - 1), 1.0f);
    } else {
      float sum = -1;
      for (std::size_t k = first; k < first + n; ++k) sum += table.Weight[k];
      if (sum != 0) table.Weight[first + (n - 1) / 2] -= sum;
    }
    table.Close();
  }
  return table;
}

#if defined(QB_STRETCH_AVX)
// GCC 12's AVX-512 intrinsics start their results from an "undefined" value that its
// maybe-uninitialized warning takes for a real one (in the inlined intrinsics of the AVX-512 pass).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define QB_STRETCH_DIAGNOSTIC_PUSHED 1
#endif
// Four columns of four rows (A0 .. A3: columns c .. c + 3 of rows 0 .. 3) stored interleaved at
// Out (per column the four floats of row 0, then of rows 1, 2 and 3): a transpose of 4 x 4
// blocks of four floats.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void StoreRowsInterleaved(__m512 A0, __m512 A1,
                                                                                             __m512 A2, __m512 A3,
                                                                                             float* Out) noexcept {
  const __m512 t0 = _mm512_shuffle_f32x4(A0, A1, 0x44), t1 = _mm512_shuffle_f32x4(A0, A1, 0xEE);
  const __m512 t2 = _mm512_shuffle_f32x4(A2, A3, 0x44), t3 = _mm512_shuffle_f32x4(A2, A3, 0xEE);
  _mm512_storeu_ps(Out, _mm512_shuffle_f32x4(t0, t2, 0x88));
  _mm512_storeu_ps(Out + 16, _mm512_shuffle_f32x4(t0, t2, 0xDD));
  _mm512_storeu_ps(Out + 32, _mm512_shuffle_f32x4(t1, t3, 0x88));
  _mm512_storeu_ps(Out + 48, _mm512_shuffle_f32x4(t1, t3, 0xDD));
}
#endif

class TMultiThreadedKernelScaler : public TCustomMultiThreadedScaler {
 public:
  using TCustomMultiThreadedScaler::TCustomMultiThreadedScaler;
  TClusterTable MapX, MapY;
  using TCluster = TClusterTable::TCluster;
  int32_t MapXLoPos = 0, MapXHiPos = 0;

  void Build(const TKernelResampler& Kernel) {
    MapX = BuildWeightedMapping(DstRect.Left, DstRect.Right, DstClip.Left, DstClip.Right, SrcRect.Left, SrcRect.Right,
                                Kernel, 1);
    MapY = BuildWeightedMapping(DstRect.Top, DstRect.Bottom, DstClip.Top, DstClip.Bottom, SrcRect.Top,
                                SrcRect.Bottom, Kernel, 1);
    MapXLoPos = INT32_MAX;
    MapXHiPos = INT32_MIN;
    for (int32_t p : MapX.Pos) {
      MapXLoPos = std::min(MapXLoPos, p);
      MapXHiPos = std::max(MapXHiPos, p);
    }
    if (!SSE2 || !Ready()) return;
    // The horizontal taps as offsets into the column sums and as weights (repeated for the four
    // channels for the SSE2 pass), every destination column given the same number of taps: a
    // column with fewer taps than the widest is padded at its end with taps of weight 0 at its
    // last column. Adding 0 x (a finite column sum) leaves a float sum unchanged, so the padded
    // sums are the plain pass's; the passes then run without a loop whose length changes from
    // column to column (a mispredicted branch every few pixels).
    XTaps = 1;
    for (std::size_t i = 0; i < MapX.Count(); ++i) XTaps = std::max(XTaps, static_cast<int32_t>(MapX[i].Size));
    const std::size_t padded = MapX.Count() * static_cast<std::size_t>(XTaps);
    XOffset.assign(padded, 0);
    XWeight.assign(padded, 0.0f);
    XWeight4.assign(padded * 4, 0.0f);
    for (std::size_t i = 0; i < MapX.Count(); ++i) {
      const TCluster cx = MapX[i];
      int32_t* offset = XOffset.data() + i * static_cast<std::size_t>(XTaps);
      float* weight = XWeight.data() + i * static_cast<std::size_t>(XTaps);
      for (std::size_t k = 0; k < static_cast<std::size_t>(XTaps); ++k) {
        if (k < cx.Size) {
          offset[k] = 4 * (cx.Pos[k] - MapXLoPos);
          weight[k] = cx.Weight[k];
        } else {
          offset[k] = k > 0 ? offset[k - 1] : 0;
        }
        std::fill_n(XWeight4.data() + 4 * (i * static_cast<std::size_t>(XTaps) + k), 4, weight[k]);
      }
    }
    // The source rows a destination row reads lie in a short range: converted to floats once,
    // they are kept in a small direct-mapped set of rows per worker (a slot per row number modulo
    // a power of two at least as large as that range), so that neighbouring destination rows
    // that share source rows do not convert them again.
    // The AVX passes compute two neighbouring destination rows at once: the range covers the
    // rows of both.
    int32_t range = 1;
    for (std::size_t i = 0; i < MapY.Count(); ++i) {
      int32_t lo = INT32_MAX, hi = INT32_MIN;
      for (std::size_t j = i; j < std::min(i + 2, MapY.Count()); ++j) {
        const TCluster cy = MapY[j];
        for (std::size_t k = 0; k < cy.Size; ++k) {
          lo = std::min(lo, cy.Pos[k]);
          hi = std::max(hi, cy.Pos[k]);
        }
      }
      if (lo <= hi) range = std::max(range, hi - lo + 1);
    }
    int32_t slots = 1;
    while (slots < range) slots *= 2;
    const int64_t bytes = int64_t{slots} * Columns() * 16;
    CacheSlots = slots <= 64 && bytes <= (int64_t{8} << 20) ? slots : 0;
    AVX = CacheSlots > 0 && UseAVXStretch.load(std::memory_order_relaxed);
    AVX512 = UseAVX512Stretch.load(std::memory_order_relaxed);
  }
  bool Ready() const { return !MapX.Empty() && !MapY.Empty() && MapXLoPos <= MapXHiPos; }

 protected:
  // Rows handed to a worker at a time: neighbouring rows on one worker share their converted
  // source rows.
  static constexpr int32_t kBlockRows = 32;

  // A worker's converted source rows: Slots rows of Columns() x 4 floats, and the source row
  // each slot holds.
  struct TRowCache {
    float* Rows = nullptr;
    int32_t* Tags = nullptr;
    int32_t Slots = 0;
  };

  int32_t Columns() const { return MapXHiPos - MapXLoPos + 1; }
  int32_t ExtraScratch() const override { return Columns() * 16; }
  // Bytes of a worker's scratch: the column sums and the output rows (of up to four rows for
  // the AVX-512 passes; rounded up to 64 bytes), the cached rows and their tags.
  int32_t SumBytes() const { return (Columns() * 64 + 63) / 64 * 64; }
  int32_t OutBytes() const { return (DstWidthClipped * 16 + 63) / 64 * 64; }
  int32_t ScratchBytes() const { return SumBytes() + OutBytes() + CacheSlots * (Columns() * 16 + 4); }
  TRowCache CacheIn(unsigned char* Scratch) const {
    TRowCache cache;
    if (CacheSlots == 0) return cache;
    unsigned char* at = Scratch + SumBytes() + OutBytes();
    cache.Rows = reinterpret_cast<float*>(at);
    cache.Tags = reinterpret_cast<int32_t*>(at + static_cast<std::size_t>(CacheSlots) * Columns() * 16);
    cache.Slots = CacheSlots;
    std::fill_n(cache.Tags, CacheSlots, INT32_MIN);
    return cache;
  }

  // The scratch starts on a 64-byte boundary: the column sums are read 16, 32 or 64 bytes at a
  // time, and a read that straddles two cache lines costs two (an allocation of this size comes
  // from mmap at 16 bytes past a page's start).
  static unsigned char* AlignScratch(void* P) {
    return reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(P) + 63) & ~std::uintptr_t{63});
  }

  void RunSimple() override {
    // The calling thread keeps its scratch from stretch to stretch (as a worker keeps its local
    // memory): a new one for every stretch was a fresh mapping of pages, zeroed and faulted in
    // each time.
    thread_local std::vector<unsigned char> scratch;
    const std::size_t bytes = static_cast<std::size_t>(ScratchBytes()) + 64;
    if (scratch.size() < bytes) scratch.resize(bytes);
    unsigned char* base = AlignScratch(scratch.data());
    TRowCache cache = CacheIn(base);
    Rows(DstClip.Top, DstClip.Bottom, base, cache);
  }

  // Destination rows [First, Last): four at a time with AVX-512, two with AVX, else one at a
  // time.
  void Rows(int32_t First, int32_t Last, unsigned char* Scratch, const TRowCache& Cache) {
    auto* columns = reinterpret_cast<float*>(Scratch);
    auto* buffer = reinterpret_cast<TColor32*>(Scratch + SumBytes());
    int32_t y = First;
#if defined(QB_STRETCH_AVX)
    if (SSE2 && AVX512)
      for (; y + 4 <= Last; y += 4) KernelRowQuadAVX512(y, columns, buffer);
    if (SSE2 && AVX)
      for (; y + 2 <= Last; y += 2) KernelRowPairAVX(y, columns, buffer, Cache);
#endif
    for (; y < Last; ++y) KernelRow(y, columns, buffer, Cache);
  }

  void ExecThread(TWorkThread* Thread) override {
    Thread->CheckLocalMemory(ScratchBytes() + 64);
    unsigned char* base = AlignScratch(Thread->LocalData);
    TRowCache cache = CacheIn(base);
    int32_t first = 0, last = 0;
    while (ClaimRows(DstLineCounter, DstLineEnd, kBlockRows, first, last)) Rows(first, last, base, cache);
  }

  void DoLine(int32_t, TColor32*) override {}

  void KernelRow(int32_t Y, float* Columns4, TColor32* Buffer, const TRowCache& Cache) {
    const TCluster cy = MapY[static_cast<std::size_t>(Y - DstClip.Top)];
    TColor32* out = Output.DoBlending ? Buffer : Dst->GetPixelPtr(DstClip.Left, Y);
#if defined(__SSE2__)
    if (SSE2) {
      if (Cache.Slots > 0)
        VerticalPassCachedSSE2(cy, Columns4, Cache);
      else
        VerticalPassSSE2(cy, Columns4);
      HorizontalPassSSE2(Columns4, out);
    } else
#endif
    {
      (void)Cache;
      // Vertical pass over every source column any destination column needs.
      for (int32_t c = MapXLoPos; c <= MapXHiPos; ++c) {
        float acc[4] = {0, 0, 0, 0};
        for (std::size_t k = 0; k < cy.Size; ++k) {
          const TColor32 p = *Src->GetPixelPtr(c, cy.Pos[k]);
          const float w = cy.Weight[k];
          acc[0] += w * static_cast<float>(p & 0xFF);
          acc[1] += w * static_cast<float>((p >> 8) & 0xFF);
          acc[2] += w * static_cast<float>((p >> 16) & 0xFF);
          acc[3] += w * static_cast<float>(p >> 24);
        }
        std::memcpy(Columns4 + 4 * (c - MapXLoPos), acc, sizeof acc);
      }
      for (int32_t i = 0; i < DstWidthClipped; ++i) {
        const TCluster cx = MapX[static_cast<std::size_t>(i)];
        float acc[4] = {0, 0, 0, 0};
        for (std::size_t k = 0; k < cx.Size; ++k) {
          const float* col = Columns4 + 4 * (cx.Pos[k] - MapXLoPos);
          const float w = cx.Weight[k];
          for (int ch = 0; ch < 4; ++ch) acc[ch] += w * col[ch];
        }
        TColor32 r = 0;
        for (int ch = 0; ch < 4; ++ch) r |= static_cast<TColor32>(std::clamp(RoundF(acc[ch]), 0, 255)) << (8 * ch);
        out[i] = r;
      }
    }
    if (Output.DoBlending) Output.Put(Buffer, Dst->GetPixelPtr(DstClip.Left, Y), DstWidthClipped);
  }

#if defined(__SSE2__)
  // The SSE2 passes take the same products and sums per channel as the plain passes, in the same
  // order, the four channels at once; the rounding to nearest (ties to even) and the saturating
  // packs give the plain form's bytes.

  // Vertical pass, four neighbouring columns at a time (four independent sums), then the rest.
  void VerticalPassSSE2(const TCluster& Cy, float* Columns4) {
    const std::size_t taps = Cy.Size;
    thread_local std::vector<const TColor32*> rows;
    rows.resize(taps);
    for (std::size_t k = 0; k < taps; ++k) rows[k] = Src->GetPixelPtr(0, Cy.Pos[k]);
    const float* wy = Cy.Weight;
    const __m128i zero = _mm_setzero_si128();
    const auto floats = [&](__m128i Words, bool High) {
      return _mm_cvtepi32_ps(High ? _mm_unpackhi_epi16(Words, zero) : _mm_unpacklo_epi16(Words, zero));
    };
    int32_t c = MapXLoPos;
    for (; c + 3 <= MapXHiPos; c += 4) {
      __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
      for (std::size_t k = 0; k < taps; ++k) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + c));
        const __m128i lo = _mm_unpacklo_epi8(p, zero), hi = _mm_unpackhi_epi8(p, zero);
        const __m128 w = _mm_set1_ps(wy[k]);
        a0 = _mm_add_ps(a0, _mm_mul_ps(w, floats(lo, false)));
        a1 = _mm_add_ps(a1, _mm_mul_ps(w, floats(lo, true)));
        a2 = _mm_add_ps(a2, _mm_mul_ps(w, floats(hi, false)));
        a3 = _mm_add_ps(a3, _mm_mul_ps(w, floats(hi, true)));
      }
      float* col = Columns4 + 4 * (c - MapXLoPos);
      _mm_storeu_ps(col, a0);
      _mm_storeu_ps(col + 4, a1);
      _mm_storeu_ps(col + 8, a2);
      _mm_storeu_ps(col + 12, a3);
    }
    for (; c <= MapXHiPos; ++c) {
      __m128 acc = _mm_setzero_ps();
      for (std::size_t k = 0; k < taps; ++k) {
        const __m128i p = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(rows[k][c])), zero);
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(wy[k]), floats(p, false)));
      }
      _mm_storeu_ps(Columns4 + 4 * (c - MapXLoPos), acc);
    }
  }

  // Source row Y of the needed columns as floats, from the cache or converted into its slot.
  const float* CachedRow(int32_t Y, const TRowCache& Cache) {
    const int32_t slot = Y & (Cache.Slots - 1);
    float* row = Cache.Rows + static_cast<std::size_t>(slot) * Columns() * 4;
    if (Cache.Tags[slot] == Y) return row;
    const TColor32* p = Src->GetPixelPtr(MapXLoPos, Y);
    const int32_t n = Columns();
    const __m128i zero = _mm_setzero_si128();
    int32_t c = 0;
    for (; c + 4 <= n; c += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + c));
      const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
      _mm_storeu_ps(row + 4 * c, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
      _mm_storeu_ps(row + 4 * c + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
      _mm_storeu_ps(row + 4 * c + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
      _mm_storeu_ps(row + 4 * c + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
    }
    for (; c < n; ++c) {
      const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(p[c])), zero);
      _mm_storeu_ps(row + 4 * c, _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero)));
    }
    Cache.Tags[slot] = Y;
    return row;
  }

  // The vertical pass over source rows converted once per worker (the same products and sums
  // as VerticalPassSSE2: converting a byte to a float is exact).
  void VerticalPassCachedSSE2(const TCluster& Cy, float* Columns4, const TRowCache& Cache) {
    const std::size_t taps = Cy.Size;
    thread_local std::vector<const float*> rows;
    thread_local std::vector<float> weights;  // each tap's weight four times
    rows.resize(taps);
    weights.resize(taps * 4);
    for (std::size_t k = 0; k < taps; ++k) {
      rows[k] = CachedRow(Cy.Pos[k], Cache);
      std::fill_n(weights.begin() + static_cast<std::ptrdiff_t>(4 * k), 4, Cy.Weight[k]);
    }
    const int32_t n = Columns() * 4;
    int32_t f = 0;
    for (; f + 16 <= n; f += 16) {
      __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
      for (std::size_t k = 0; k < taps; ++k) {
        const float* r = rows[k] + f;
        const __m128 w = _mm_loadu_ps(weights.data() + 4 * k);
        a0 = _mm_add_ps(a0, _mm_mul_ps(w, _mm_loadu_ps(r)));
        a1 = _mm_add_ps(a1, _mm_mul_ps(w, _mm_loadu_ps(r + 4)));
        a2 = _mm_add_ps(a2, _mm_mul_ps(w, _mm_loadu_ps(r + 8)));
        a3 = _mm_add_ps(a3, _mm_mul_ps(w, _mm_loadu_ps(r + 12)));
      }
      _mm_storeu_ps(Columns4 + f, a0);
      _mm_storeu_ps(Columns4 + f + 4, a1);
      _mm_storeu_ps(Columns4 + f + 8, a2);
      _mm_storeu_ps(Columns4 + f + 12, a3);
    }
    for (; f < n; f += 4) {
      __m128 acc = _mm_setzero_ps();
      for (std::size_t k = 0; k < taps; ++k)
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(weights.data() + 4 * k), _mm_loadu_ps(rows[k] + f)));
      _mm_storeu_ps(Columns4 + f, acc);
    }
  }

  // Horizontal pass, four destination pixels at a time (four independent sums) over the padded
  // taps; a pixel's own sum keeps its order.
  void HorizontalPassSSE2(const float* Columns4, TColor32* Out) {
    const int32_t taps = XTaps;
    const int32_t* offset = XOffset.data();
    const float* weight = XWeight4.data();
    const auto tap = [&](__m128 Acc, int32_t K) {
      return _mm_add_ps(Acc, _mm_mul_ps(_mm_loadu_ps(weight + 4 * K), _mm_loadu_ps(Columns4 + offset[K])));
    };
    int32_t i = 0;
    for (; i + 4 <= DstWidthClipped; i += 4) {
      const int32_t f0 = i * taps, f1 = f0 + taps, f2 = f1 + taps, f3 = f2 + taps;
      __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
      for (int32_t k = 0; k < taps; ++k) {
        a0 = tap(a0, f0 + k);
        a1 = tap(a1, f1 + k);
        a2 = tap(a2, f2 + k);
        a3 = tap(a3, f3 + k);
      }
      const __m128i v01 = _mm_packs_epi32(_mm_cvtps_epi32(a0), _mm_cvtps_epi32(a1));
      const __m128i v23 = _mm_packs_epi32(_mm_cvtps_epi32(a2), _mm_cvtps_epi32(a3));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + i), _mm_packus_epi16(v01, v23));
    }
    for (; i < DstWidthClipped; ++i) {
      __m128 acc = _mm_setzero_ps();
      for (int32_t k = 0; k < taps; ++k) acc = tap(acc, i * taps + k);
      const __m128i words = _mm_packs_epi32(_mm_cvtps_epi32(acc), _mm_cvtps_epi32(acc));
      Out[i] = static_cast<TColor32>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    }
  }
#endif

#if defined(QB_STRETCH_AVX)
  // Two destination rows at once: the vertical pass sums eight floats (two columns of a row) at
  // a time and interleaves the rows (per column the four channels of the first row, then those
  // of the second), so that the horizontal pass takes both rows' channels of a column with one
  // weight in one multiply. Every float sum takes the same terms in the same order as the SSE2
  // and plain passes (AVX multiplies and adds, never fused), so the bytes are theirs.
  __attribute__((target("avx"))) void KernelRowPairAVX(int32_t Y, float* Columns8, TColor32* Buffer,
                                                       const TRowCache& Cache) {
    const TCluster cy[2] = {MapY[static_cast<std::size_t>(Y - DstClip.Top)],
                            MapY[static_cast<std::size_t>(Y + 1 - DstClip.Top)]};
    thread_local std::vector<const float*> rows[2];
    for (int r = 0; r < 2; ++r) {
      rows[r].resize(cy[r].Size);
      for (std::size_t k = 0; k < cy[r].Size; ++k) rows[r][k] = CachedRow(cy[r].Pos[k], Cache);
    }
    const int32_t n = Columns();
    int32_t c = 0;
    for (; c + 16 <= n; c += 16) {
      // Sixteen columns of each row: eight independent sums of eight floats per row (enough
      // sums in flight to keep the adder busy).
      __m256 a[2][8];
      for (int r = 0; r < 2; ++r) {
        __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
        const float* w = cy[r].Weight;
        const float* const* src = rows[r].data();
        for (std::size_t k = 0; k < cy[r].Size; ++k) {
          const __m256 wk = _mm256_broadcast_ss(w + k);
          const float* f = src[k] + 4 * c;
          s0 = _mm256_add_ps(s0, _mm256_mul_ps(wk, _mm256_loadu_ps(f)));
          s1 = _mm256_add_ps(s1, _mm256_mul_ps(wk, _mm256_loadu_ps(f + 8)));
          s2 = _mm256_add_ps(s2, _mm256_mul_ps(wk, _mm256_loadu_ps(f + 16)));
          s3 = _mm256_add_ps(s3, _mm256_mul_ps(wk, _mm256_loadu_ps(f + 24)));
          s4 = _mm256_add_ps(s4, _mm256_mul_ps(wk, _mm256_loadu_ps(f + 32)));
          s5 = _mm256_add_ps(s5, _mm256_mul_ps(wk, _mm256_loadu_ps(f + 40)));
          s6 = _mm256_add_ps(s6, _mm256_mul_ps(wk, _mm256_loadu_ps(f + 48)));
          s7 = _mm256_add_ps(s7, _mm256_mul_ps(wk, _mm256_loadu_ps(f + 56)));
        }
        a[r][0] = s0;
        a[r][1] = s1;
        a[r][2] = s2;
        a[r][3] = s3;
        a[r][4] = s4;
        a[r][5] = s5;
        a[r][6] = s6;
        a[r][7] = s7;
      }
      float* out = Columns8 + 8 * c;
      for (int j = 0; j < 8; ++j) {
        _mm256_storeu_ps(out + 16 * j, _mm256_permute2f128_ps(a[0][j], a[1][j], 0x20));
        _mm256_storeu_ps(out + 16 * j + 8, _mm256_permute2f128_ps(a[0][j], a[1][j], 0x31));
      }
    }
    for (; c + 4 <= n; c += 4) {
      // Four columns of each row: two sums of eight floats per row.
      __m256 a[2][2];
      for (int r = 0; r < 2; ++r) {
        __m256 a0 = _mm256_setzero_ps(), a1 = a0;
        const float* w = cy[r].Weight;
        const float* const* src = rows[r].data();
        for (std::size_t k = 0; k < cy[r].Size; ++k) {
          const __m256 wk = _mm256_broadcast_ss(w + k);
          a0 = _mm256_add_ps(a0, _mm256_mul_ps(wk, _mm256_loadu_ps(src[k] + 4 * c)));
          a1 = _mm256_add_ps(a1, _mm256_mul_ps(wk, _mm256_loadu_ps(src[k] + 4 * c + 8)));
        }
        a[r][0] = a0;
        a[r][1] = a1;
      }
      float* out = Columns8 + 8 * c;
      _mm256_storeu_ps(out, _mm256_permute2f128_ps(a[0][0], a[1][0], 0x20));
      _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(a[0][0], a[1][0], 0x31));
      _mm256_storeu_ps(out + 16, _mm256_permute2f128_ps(a[0][1], a[1][1], 0x20));
      _mm256_storeu_ps(out + 24, _mm256_permute2f128_ps(a[0][1], a[1][1], 0x31));
    }
    for (; c < n; ++c)
      for (int r = 0; r < 2; ++r) {
        __m128 acc = _mm_setzero_ps();
        for (std::size_t k = 0; k < cy[r].Size; ++k)
          acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(cy[r].Weight[k]), _mm_loadu_ps(rows[r][k] + 4 * c)));
        _mm_storeu_ps(Columns8 + 8 * c + 4 * r, acc);
      }
    // Horizontal pass, four destination pixels of both rows at a time over their common taps,
    // each finished alone.
    TColor32* out[2];
    for (int r = 0; r < 2; ++r)
      out[r] = Output.DoBlending ? Buffer + r * DstWidthClipped : Dst->GetPixelPtr(DstClip.Left, Y + r);
    const int32_t taps = XTaps;
    const int32_t* offset = XOffset.data();
    const float* weight = XWeight.data();
#define QB_TAP(Acc, K) \
  Acc = _mm256_add_ps(Acc, _mm256_mul_ps(_mm256_broadcast_ss(weight + (K)), _mm256_loadu_ps(Columns8 + 2 * offset[K])))
    int32_t i = 0;
    for (; i < DstWidthClipped; i += 4) {
      const int32_t m = std::min(4, DstWidthClipped - i);
      alignas(32) int32_t v[4][8];
      if (m == 4) {
        const int32_t f0 = i * taps, f1 = f0 + taps, f2 = f1 + taps, f3 = f2 + taps;
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        for (int32_t k = 0; k < taps; ++k) {
          QB_TAP(a0, f0 + k);
          QB_TAP(a1, f1 + k);
          QB_TAP(a2, f2 + k);
          QB_TAP(a3, f3 + k);
        }
        // Rounded, then the first row's pixels from the low halves and the second's from the
        // high halves.
        const __m256i c0 = _mm256_cvtps_epi32(a0), c1 = _mm256_cvtps_epi32(a1);
        const __m256i c2 = _mm256_cvtps_epi32(a2), c3 = _mm256_cvtps_epi32(a3);
        const __m128i r0 = _mm_packus_epi16(_mm_packs_epi32(_mm256_castsi256_si128(c0), _mm256_castsi256_si128(c1)),
                                            _mm_packs_epi32(_mm256_castsi256_si128(c2), _mm256_castsi256_si128(c3)));
        const __m128i r1 =
            _mm_packus_epi16(_mm_packs_epi32(_mm256_extractf128_si256(c0, 1), _mm256_extractf128_si256(c1, 1)),
                             _mm_packs_epi32(_mm256_extractf128_si256(c2, 1), _mm256_extractf128_si256(c3, 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0] + i), r0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[1] + i), r1);
        continue;
      }
      for (int32_t q = 0; q < m; ++q) {
        __m256 aq = _mm256_setzero_ps();
        for (int32_t k = (i + q) * taps; k < (i + q + 1) * taps; ++k) QB_TAP(aq, k);
        _mm256_store_si256(reinterpret_cast<__m256i*>(v[q]), _mm256_cvtps_epi32(aq));
      }
      for (int r = 0; r < 2; ++r)
        for (int32_t q = 0; q < m; ++q) {
          const __m128i part = _mm_load_si128(reinterpret_cast<const __m128i*>(v[q] + 4 * r));
          const __m128i words = _mm_packs_epi32(part, part);
          out[r][i + q] = static_cast<TColor32>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
        }
    }
#undef QB_TAP
    _mm256_zeroupper();
    if (Output.DoBlending)
      for (int r = 0; r < 2; ++r) Output.Put(out[r], Dst->GetPixelPtr(DstClip.Left, Y + r), DstWidthClipped);
  }

  // Four destination rows at once with AVX-512: the vertical pass sums sixteen floats (four
  // columns of a row) at a time, converted from the source's bytes as it reads them (a quarter
  // of the bytes of converted rows to read, and no pass that converts them), and the column sums
  // are stored interleaved (per column the four channels of each of the four rows, one 64-byte
  // line), so that the horizontal pass takes the four rows' channels of a column with one weight
  // in one multiply. Every float sum takes the same terms in the same order as the AVX, SSE2 and
  // plain passes (multiplies and adds, never fused; a byte's float is exact), and the packs
  // saturate as theirs do, so the bytes are theirs.
  __attribute__((target("avx512f,avx512bw"))) void KernelRowQuadAVX512(int32_t Y, float* Columns16,
                                                                       TColor32* Buffer) {
    TCluster cy[4];
    thread_local std::vector<const TColor32*> rows[4];
    for (int r = 0; r < 4; ++r) {
      cy[r] = MapY[static_cast<std::size_t>(Y + r - DstClip.Top)];
      rows[r].resize(cy[r].Size);
      for (std::size_t k = 0; k < cy[r].Size; ++k) rows[r][k] = Src->GetPixelPtr(MapXLoPos, cy[r].Pos[k]);
    }
    // The four channels of the four pixels at P as sixteen floats (exact).
#define QB_FLOATS16(P) _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P))))
    const int32_t n = Columns();
    int32_t c = 0;
    for (; c + 16 <= n; c += 16) {
      // Sixteen columns of each row: four independent sums of sixteen floats per row.
      __m512 a[4][4];  // [row][group of four columns]
      for (int r = 0; r < 4; ++r) {
        __m512 s0 = _mm512_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        const float* w = cy[r].Weight;
        const TColor32* const* src = rows[r].data();
        for (std::size_t k = 0; k < cy[r].Size; ++k) {
          const __m512 wk = _mm512_set1_ps(w[k]);
          const TColor32* f = src[k] + c;
          s0 = _mm512_add_ps(s0, _mm512_mul_ps(wk, QB_FLOATS16(f)));
          s1 = _mm512_add_ps(s1, _mm512_mul_ps(wk, QB_FLOATS16(f + 4)));
          s2 = _mm512_add_ps(s2, _mm512_mul_ps(wk, QB_FLOATS16(f + 8)));
          s3 = _mm512_add_ps(s3, _mm512_mul_ps(wk, QB_FLOATS16(f + 12)));
        }
        a[r][0] = s0;
        a[r][1] = s1;
        a[r][2] = s2;
        a[r][3] = s3;
      }
      for (int g = 0; g < 4; ++g) StoreRowsInterleaved(a[0][g], a[1][g], a[2][g], a[3][g], Columns16 + 16 * (c + 4 * g));
    }
    for (; c + 4 <= n; c += 4) {
      __m512 block[4];
      for (int r = 0; r < 4; ++r) {
        __m512 sum = _mm512_setzero_ps();
        for (std::size_t k = 0; k < cy[r].Size; ++k)
          sum = _mm512_add_ps(sum, _mm512_mul_ps(_mm512_set1_ps(cy[r].Weight[k]), QB_FLOATS16(rows[r][k] + c)));
        block[r] = sum;
      }
      StoreRowsInterleaved(block[0], block[1], block[2], block[3], Columns16 + 16 * c);
    }
#undef QB_FLOATS16
    for (; c < n; ++c)
      for (int r = 0; r < 4; ++r) {
        __m128 acc = _mm_setzero_ps();
        for (std::size_t k = 0; k < cy[r].Size; ++k) {
          const __m128 p = _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(rows[r][k][c]))));
          acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(cy[r].Weight[k]), p));
        }
        _mm_storeu_ps(Columns16 + 16 * c + 4 * r, acc);
      }
    // Horizontal pass, four destination pixels of the four rows at a time over the padded taps.
    TColor32* out[4];
    for (int r = 0; r < 4; ++r)
      out[r] = Output.DoBlending ? Buffer + r * DstWidthClipped : Dst->GetPixelPtr(DstClip.Left, Y + r);
    const int32_t taps = XTaps;
    const int32_t* offset = XOffset.data();
    const float* weight = XWeight.data();
#define QB_TAP(Acc, K) \
  Acc = _mm512_add_ps(Acc, _mm512_mul_ps(_mm512_set1_ps(weight[K]), _mm512_loadu_ps(Columns16 + 4 * offset[K])))
    int32_t i = 0;
    for (; i + 4 <= DstWidthClipped; i += 4) {
      const int32_t f0 = i * taps, f1 = f0 + taps, f2 = f1 + taps, f3 = f2 + taps;
      __m512 a0 = _mm512_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
      for (int32_t k = 0; k < taps; ++k) {
        QB_TAP(a0, f0 + k);
        QB_TAP(a1, f1 + k);
        QB_TAP(a2, f2 + k);
        QB_TAP(a3, f3 + k);
      }
      // Rounded and packed within each 128-bit lane (a row): the four pixels of that row.
      const __m512i p01 = _mm512_packs_epi32(_mm512_cvtps_epi32(a0), _mm512_cvtps_epi32(a1));
      const __m512i p23 = _mm512_packs_epi32(_mm512_cvtps_epi32(a2), _mm512_cvtps_epi32(a3));
      const __m512i bytes = _mm512_packus_epi16(p01, p23);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0] + i), _mm512_castsi512_si128(bytes));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[1] + i), _mm512_extracti32x4_epi32(bytes, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[2] + i), _mm512_extracti32x4_epi32(bytes, 2));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[3] + i), _mm512_extracti32x4_epi32(bytes, 3));
    }
    for (; i < DstWidthClipped; ++i) {
      __m512 acc = _mm512_setzero_ps();
      for (int32_t k = i * taps; k < (i + 1) * taps; ++k) QB_TAP(acc, k);
      const __m512i v = _mm512_cvtps_epi32(acc);
      const __m512i bytes = _mm512_packus_epi16(_mm512_packs_epi32(v, v), _mm512_packs_epi32(v, v));
      alignas(64) uint32_t lanes[16];
      _mm512_store_si512(lanes, bytes);
      for (int r = 0; r < 4; ++r) out[r][i] = lanes[4 * r];
    }
#undef QB_TAP
    _mm256_zeroupper();
    if (Output.DoBlending)
      for (int r = 0; r < 4; ++r) Output.Put(out[r], Dst->GetPixelPtr(DstClip.Left, Y + r), DstWidthClipped);
  }
#endif

  int32_t XTaps = 1;             // horizontal taps of every destination column (padded)
  std::vector<int32_t> XOffset;  // per padded horizontal tap: its column's first float in the column sums
  std::vector<float> XWeight;    // per padded horizontal tap: its weight
  std::vector<float> XWeight4;   // per padded horizontal tap: its weight four times
  int32_t CacheSlots = 0;        // converted source rows kept per worker (0: none)
  bool AVX = false;              // two rows at a time with AVX (needs the kept rows)
  bool AVX512 = false;           // four rows at a time with AVX-512 (from the source's bytes)

 public:
  bool SSE2 = false;  // the four channels at once
};

#if defined(QB_STRETCH_DIAGNOSTIC_PUSHED)
#pragma GCC diagnostic pop
#undef QB_STRETCH_DIAGNOSTIC_PUSHED
#endif

// The clipped destination and the matching check; false when there is nothing to do.
bool PrepareScaler(TCustomMultiThreadedScaler& S, TBitmap32* Dst, const TRect& DstRect, const TRect& DstClip,
                   TBitmap32* Src, const TRect& SrcRect, TDrawMode CombineOp) {
  if (IsRectEmpty(SrcRect)) return false;
  TRect clip;
  if (!IntersectRect(clip, DstClip, Dst->BoundsRect())) return false;
  if (!IntersectRect(clip, clip, DstRect)) return false;
  S.Src = Src;
  S.Dst = Dst;
  S.SrcRect = SrcRect;
  S.DstRect = DstRect;
  S.DstClip = clip;
  S.DstWidthClipped = clip.Width();
  if (CombineOp == dmCustom) CombineOp = dmBlend;  // the callback is not called on this path
  S.Output.Setup(Src, CombineOp);
  return S.DstWidthClipped > 0;
}

// The scaled extent of the source that a clipped destination extent maps to.
int64_t ClippedSourceExtent(int32_t SrcExtent, int32_t DstExtent, int32_t ClippedDst) {
  if (DstExtent <= 0) return 0;
  return std::llround(static_cast<double>(SrcExtent) / DstExtent * ClippedDst);
}

bool KernelOrDraftSingleThreaded(const TCustomMultiThreadedScaler& S) {
  if (S.DstRect.Width() <= 0 || S.DstRect.Height() <= 0) return true;
  const int64_t w = std::max<int64_t>(S.DstClip.Width(),
                                      ClippedSourceExtent(S.SrcRect.Width(), S.DstRect.Width(), S.DstClip.Width()));
  const int64_t h = std::max<int64_t>(
      S.DstClip.Height(), ClippedSourceExtent(S.SrcRect.Height(), S.DstRect.Height(), S.DstClip.Height()));
  return !IsAboveLineLimit(w, h);
}

void ResampleKernel(TBitmap32* Dst, const TRect& DstRect, const TRect& DstClip, TBitmap32* Src, const TRect& SrcRect,
                    const TKernelResampler& Kernel, TDrawMode CombineOp) {
  if (CombineOp == dmCustom) CombineOp = dmOpaque;
  if (CombineOp == dmBlend && Src->GetMasterAlpha() == 0) return;
  TMultiThreadedKernelScaler s;
  if (!PrepareScaler(s, Dst, DstRect, DstClip, Src, SrcRect, CombineOp)) return;
  s.SSE2 = UseSSE2.load(std::memory_order_relaxed);
  s.Build(Kernel);
  if (!s.Ready()) return;
  s.Execute(KernelOrDraftSingleThreaded(s));
}

void Notify(TBitmap32* Dst, const TRect& DstRect, const TRect& DstClip) {
  TRect area;
  if (IntersectRect(area, DstRect, DstClip)) Dst->Changed(area);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Samplers

TColor32 TCustomSampler::GetSampleInt(int32_t X, int32_t Y) {
  return GetSampleFixed(static_cast<TFixed>(static_cast<uint32_t>(X) << 16), static_cast<TFixed>(static_cast<uint32_t>(Y) << 16));
}
TColor32 TCustomSampler::GetSampleFixed(TFixed X, TFixed Y) {
  return GetSampleFloat(static_cast<float>(X) / 65536.0f, static_cast<float>(Y) / 65536.0f);
}
TColor32 TCustomSampler::GetSampleFloat(float X, float Y) { return GetSampleFixed(Fixed(X), Fixed(Y)); }
TRect TCustomSampler::GetSampleBounds() { return TRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}; }

TRect TCustomResampler::GetSampleBounds() { return Bitmap ? Bitmap->GetClipRect() : TRect{}; }

TColor32 TNearestResampler::GetSampleInt(int32_t X, int32_t Y) { return Bitmap->GetPixelS(X, Y); }
TColor32 TNearestResampler::GetSampleFixed(TFixed X, TFixed Y) {
  return GetSampleInt(static_cast<int32_t>((static_cast<int64_t>(X) + 0x7FFF) >> 16),
                      static_cast<int32_t>((static_cast<int64_t>(Y) + 0x7FFF) >> 16));
}
TColor32 TNearestResampler::GetSampleFloat(float X, float Y) { return GetSampleInt(RoundF(X), RoundF(Y)); }

void TNearestResampler::Resample(TBitmap32* Dst, const TRect& DstRect, const TRect& DstClip, TBitmap32* Src,
                                 const TRect& SrcRect, TDrawMode CombineOp, const TPixelCombineEvent&) {
  if (!Inside(SrcRect, Src->BoundsRect())) throw Exception(LoadResString(SInvalidSrcRect));
  TMultiThreadedNearestScaler s;
  if (!PrepareScaler(s, Dst, DstRect, DstClip, Src, SrcRect, CombineOp)) return;
  s.Build();
  s.Execute(!IsAboveLineLimit(s.DstClip.Width(), s.DstClip.Height()));
}

TCustomResampler* TNearestResampler::CloneFor(TBitmap32* ABitmap) const { return New<TNearestResampler>(ABitmap); }
TCustomResampler* TFastNearestResampler::CloneFor(TBitmap32* ABitmap) const {
  return New<TFastNearestResampler>(ABitmap);
}

TColor32 TLinearResampler::GetSampleFixed(TFixed X, TFixed Y) { return Bitmap->GetPixelXS(X, Y); }
TColor32 TLinearResampler::GetSampleFloat(float X, float Y) { return Bitmap->GetPixelFS(X, Y); }

void TLinearResampler::Resample(TBitmap32* Dst, const TRect& DstRect, const TRect& DstClip, TBitmap32* Src,
                                const TRect& SrcRect, TDrawMode CombineOp, const TPixelCombineEvent&) {
  TMultiThreadedLinearScaler s;
  if (!PrepareScaler(s, Dst, DstRect, DstClip, Src, SrcRect, CombineOp)) return;
  s.SSE2 = UseSSE2.load(std::memory_order_relaxed);
#if defined(QB_STRETCH_AVX)
  s.AVX2 = s.SSE2 && UseAVX2.load(std::memory_order_relaxed);
#endif
  s.Build();
  s.Execute(!IsAboveLineLimit(s.DstClip.Width(), s.DstClip.Height()));
}

TCustomResampler* TLinearResampler::CloneFor(TBitmap32* ABitmap) const { return New<TLinearResampler>(ABitmap); }
TCustomResampler* TFastLinearResampler::CloneFor(TBitmap32* ABitmap) const {
  return New<TFastLinearResampler>(ABitmap);
}

void TDraftResampler::Resample(TBitmap32* Dst, const TRect& DstRect, const TRect& DstClip, TBitmap32* Src,
                               const TRect& SrcRect, TDrawMode CombineOp, const TPixelCombineEvent& CombineCallBack) {
  const int32_t srcW = SrcRect.Width(), srcH = SrcRect.Height();
  if (DstRect.Width() > srcW || DstRect.Height() > srcH) {
    if (srcW < 2 || srcH < 2) {
      TKernelResampler linear;
      linear.SetKernel(New<TLinearKernel>());
      ResampleKernel(Dst, DstRect, DstClip, Src, SrcRect, linear, CombineOp);
    } else {
      TLinearResampler::Resample(Dst, DstRect, DstClip, Src, SrcRect, CombineOp, CombineCallBack);
    }
    return;
  }
  TMultiThreadedDraftScaler s;
  if (!PrepareScaler(s, Dst, DstRect, DstClip, Src, SrcRect, CombineOp)) return;
  s.Build();
  s.Execute(KernelOrDraftSingleThreaded(s));
}

TCustomResampler* TDraftResampler::CloneFor(TBitmap32* ABitmap) const { return New<TDraftResampler>(ABitmap); }

// ---------------------------------------------------------------------------------------------
// Kernels

namespace {
float Sinc(float T) {
  if (T == 0) return 1;
  const float x = std::numbers::pi_v<float> * T;
  return std::sin(x) / x;
}
}  // namespace

float TLinearKernel::Filter(float V) const { return std::fabs(V) < 1 ? 1 - std::fabs(V) : 0; }
float TLinearKernel::GetWidth() const { return 1; }
float TCosineKernel::Filter(float V) const {
  return std::fabs(V) < 1 ? (1 + std::cos(std::numbers::pi_v<float> * V)) / 2 : 0;
}
float TCosineKernel::GetWidth() const { return 1; }
float TSplineKernel::Filter(float V) const {
  const float a = std::fabs(V);
  if (a < 1) return 2.0f / 3 - a * a + a * a * a / 2;
  if (a < 2) return (2 - a) * (2 - a) * (2 - a) / 6;
  return 0;
}
float TSplineKernel::GetWidth() const { return 2; }
float TLanczosKernel::Filter(float V) const { return std::fabs(V) < 3 ? Sinc(V) * Sinc(V / 3) : 0; }
float TLanczosKernel::GetWidth() const { return 3; }
float TMitchellKernel::Filter(float V) const {
  const float a = std::fabs(V);
  if (a < 1) return (7 * a * a * a - 12 * a * a + 16.0f / 3) / 6;
  if (a < 2) return (-7.0f / 3 * a * a * a + 12 * a * a - 20 * a + 32.0f / 3) / 6;
  return 0;
}
float TMitchellKernel::GetWidth() const { return 2; }

TCustomKernel* CreateKernelByName(const std::string& Name) {
  auto is = [&](const char* n) { return platform::UpperCaseAscii(Name) == platform::UpperCaseAscii(n); };
  if (is("TLinearKernel")) return New<TLinearKernel>();
  if (is("TCosineKernel")) return New<TCosineKernel>();
  if (is("TSplineKernel")) return New<TSplineKernel>();
  if (is("TLanczosKernel")) return New<TLanczosKernel>();
  if (is("TMitchellKernel")) return New<TMitchellKernel>();
  return nullptr;
}

TKernelResampler::TKernelResampler(TBitmap32* ABitmap)
    : TCustomResampler(ABitmap), FKernel(New<TLanczosKernel>()), FWidth(FKernel->GetWidth()) {}

TKernelResampler::~TKernelResampler() { FKernel->Free(); }

void TKernelResampler::SetKernel(TCustomKernel* Value) {
  if (!Value || Value == FKernel) return;
  FKernel->Free();
  FKernel = Value;
  FWidth = FKernel->GetWidth();
  BuildTable();
  Changed();
}

void TKernelResampler::SetKernelClassName(const std::string& Name) {
  if (FKernel->ClassNameIs(Name)) return;
  SetKernel(CreateKernelByName(Name));
}

void TKernelResampler::SetKernelMode(TKernelMode Value) {
  if (FKernelMode == Value) return;
  FKernelMode = Value;
  BuildTable();
  Changed();
}

void TKernelResampler::SetTableSize(int32_t Value) {
  Value = std::clamp(Value, 2, 4096);
  if (FTableSize == Value) return;
  FTableSize = Value;
  BuildTable();
  Changed();
}

void TKernelResampler::BuildTable() {
  FTable.clear();
  if (FKernelMode == kmDefault) return;
  const int32_t n = static_cast<int32_t>(std::ceil(FKernel->GetWidth() * static_cast<float>(FTableSize))) + 2;
  FTable.resize(static_cast<std::size_t>(n));
  for (int32_t k = 0; k < n; ++k)
    FTable[static_cast<std::size_t>(k)] = FKernel->Filter(static_cast<float>(k) / static_cast<float>(FTableSize));
}

float TKernelResampler::Evaluate(float X) const {
  if (FKernelMode == kmDefault || FTable.empty()) return FKernel->Filter(X);
  const float a = std::fabs(X) * static_cast<float>(FTableSize);
  const auto last = static_cast<int32_t>(FTable.size()) - 1;
  if (FKernelMode == kmTableNearest) {
    const int32_t k = TruncF(a + 0.5f);
    return k > last ? 0 : FTable[static_cast<std::size_t>(k)];
  }
  const int32_t k = TruncF(a);
  if (k >= last) return 0;
  const float f = a - static_cast<float>(k);
  return FTable[static_cast<std::size_t>(k)] + (FTable[static_cast<std::size_t>(k) + 1] - FTable[static_cast<std::size_t>(k)]) * f;
}

TColor32 TKernelResampler::GetSampleFloat(float X, float Y) {
  return SampleFloat(X, Y, UseSSE2.load(std::memory_order_relaxed));
}

TColor32 TKernelResampler::SampleFloat(float X, float Y, bool SSE2) const noexcept {
#if defined(__SSE2__)
  if (SSE2) return SampleWindow<true>(X, Y);
#endif
  (void)SSE2;
  return SampleWindow<false>(X, Y);
}

namespace {
// The widest window with weights kept on the stack (kernel widths up to 7).
constexpr int32_t kMaxWindow = 16;
// Beyond this distance from the origin every pixel of the window is outside any bitmap.
constexpr float kFarAway = 1.0e7f;
}  // namespace

template <bool SSE2>
TColor32 TKernelResampler::SampleWindow(float X, float Y) const noexcept {
  const float w = FWidth;
  const float left = std::floor(X - w), right = std::ceil(X + w);
  const float top = std::floor(Y - w), bottom = std::ceil(Y + w);
  // Every pixel of a window that far away has the outer colour (as have positions that are no
  // numbers): the weighted mean of one colour is that colour.
  if (!(left > -kFarAway && right < kFarAway && top > -kFarAway && bottom < kFarAway)) return Bitmap->GetOuterColor();
  int32_t x0 = static_cast<int32_t>(left), x1 = static_cast<int32_t>(right);
  int32_t y0 = static_cast<int32_t>(top), y1 = static_cast<int32_t>(bottom);
  int32_t nx = x1 - x0 + 1, ny = y1 - y0 + 1;
  float wx[kMaxWindow], wy[kMaxWindow];
  const bool table = nx <= kMaxWindow && ny <= kMaxWindow;
  const float* wxs = wx;
  const float* wys = wy;
  if (table) {
    for (int32_t i = 0; i < nx; ++i) wx[i] = Evaluate(X - static_cast<float>(x0 + i));
    for (int32_t j = 0; j < ny; ++j) wy[j] = Evaluate(Y - static_cast<float>(y0 + j));
    // Columns and rows of weight 0 at the window's edges add nothing: the window shrinks to the
    // rest (which also lets more windows lie inside the clip rectangle).
    while (nx > 0 && wxs[0] == 0) ++wxs, ++x0, --nx;
    while (nx > 0 && wxs[nx - 1] == 0) --nx;
    while (ny > 0 && wys[0] == 0) ++wys, ++y0, --ny;
    while (ny > 0 && wys[ny - 1] == 0) --ny;
    if (nx == 0 || ny == 0) return Bitmap->GetOuterColor();
    x1 = x0 + nx - 1;
    y1 = y0 + ny - 1;
  }
  const TRect clip = Bitmap->GetClipRect();
  const bool inside = x0 >= clip.Left && x1 < clip.Right && y0 >= clip.Top && y1 < clip.Bottom;
  const TColor32* bits = Bitmap->Bits();
  const std::ptrdiff_t pitch = Bitmap->GetWidth();
  float total = 0;
#if defined(__SSE2__)
  __m128 acc4 = _mm_setzero_ps();
#endif
  float acc[4] = {0, 0, 0, 0};
  for (int32_t j = 0; j < ny; ++j) {
    const int32_t y = y0 + j;
    const float wyj = table ? wys[j] : Evaluate(Y - static_cast<float>(y));
    if (wyj == 0) continue;
    const TColor32* row = inside ? bits + static_cast<std::ptrdiff_t>(y) * pitch + x0 : nullptr;
    for (int32_t i = 0; i < nx; ++i) {
      // A weight of 0 adds nothing (the pixels are finite), so no tap is skipped.
      const float wt = wyj * (table ? wxs[i] : Evaluate(X - static_cast<float>(x0 + i)));
      const TColor32 p = inside ? row[i] : Bitmap->GetPixelS(x0 + i, y);
#if defined(__SSE2__)
      if constexpr (SSE2) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i c = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(p)), zero), zero);
        acc4 = _mm_add_ps(acc4, _mm_mul_ps(_mm_set1_ps(wt), _mm_cvtepi32_ps(c)));
      } else
#endif
      {
        for (int c = 0; c < 4; ++c) acc[c] += wt * static_cast<float>((p >> (8 * c)) & 0xFF);
      }
      total += wt;
    }
  }
  if (total == 0) return Bitmap->GetOuterColor();
#if defined(__SSE2__)
  if constexpr (SSE2) {
    // Rounded to nearest (ties to even, as nearbyint), then saturated to 0 .. 255 by the packs.
    const __m128i v = _mm_cvtps_epi32(_mm_div_ps(acc4, _mm_set1_ps(total)));
    const __m128i words = _mm_packs_epi32(v, v);
    return static_cast<TColor32>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
  }
#endif
  TColor32 r = 0;
  for (int c = 0; c < 4; ++c) r |= static_cast<TColor32>(std::clamp(RoundF(acc[c] / total), 0, 255)) << (8 * c);
  return r;
}

void TKernelResampler::SampleFloat4(const float* X, const float* Y, TColor32* Out) const noexcept {
#if defined(__SSE2__)
  // Each pixel's window with its weights, trimmed of zero weights at the edges as SampleWindow
  // trims it; the four are then summed together over the largest window, the smaller ones padded
  // with weights of 0 (which add nothing), so each pixel's sums take the same terms in the same
  // order as its own sampling.
  alignas(16) float wx[kMaxWindow][4], wy[kMaxWindow][4];
  int32_t x0[4], y0[4], nx = 0, ny = 0;
  const float w = FWidth;
  const TRect clip = Bitmap->GetClipRect();
  for (int q = 0; q < 4; ++q) {
    const float left = std::floor(X[q] - w), right = std::ceil(X[q] + w);
    const float top = std::floor(Y[q] - w), bottom = std::ceil(Y[q] + w);
    const bool near = left > -kFarAway && right < kFarAway && top > -kFarAway && bottom < kFarAway;
    const int32_t n = near ? static_cast<int32_t>(right) - static_cast<int32_t>(left) + 1 : 0;
    const int32_t m = near ? static_cast<int32_t>(bottom) - static_cast<int32_t>(top) + 1 : 0;
    if (!near || n > kMaxWindow || m > kMaxWindow) {
      for (int r = 0; r < 4; ++r) Out[r] = SampleWindow<true>(X[r], Y[r]);
      return;
    }
    float ex[kMaxWindow], ey[kMaxWindow];
    int32_t a = static_cast<int32_t>(left), b = static_cast<int32_t>(top);
    for (int32_t i = 0; i < n; ++i) ex[i] = Evaluate(X[q] - static_cast<float>(a + i));
    for (int32_t j = 0; j < m; ++j) ey[j] = Evaluate(Y[q] - static_cast<float>(b + j));
    int32_t i0 = 0, i1 = n, j0 = 0, j1 = m;
    while (i0 < i1 && ex[i0] == 0) ++i0;
    while (i1 > i0 && ex[i1 - 1] == 0) --i1;
    while (j0 < j1 && ey[j0] == 0) ++j0;
    while (j1 > j0 && ey[j1 - 1] == 0) --j1;
    x0[q] = a + i0;
    y0[q] = b + j0;
    for (int32_t i = 0; i < kMaxWindow; ++i) wx[i][q] = i < i1 - i0 ? ex[i0 + i] : 0.0f;
    for (int32_t j = 0; j < kMaxWindow; ++j) wy[j][q] = j < j1 - j0 ? ey[j0 + j] : 0.0f;
    nx = std::max(nx, i1 - i0);
    ny = std::max(ny, j1 - j0);
  }
  for (int q = 0; q < 4; ++q)
    if (x0[q] < clip.Left || x0[q] + nx > clip.Right || y0[q] < clip.Top || y0[q] + ny > clip.Bottom) {
      // A window reaches beyond the clip rectangle (or the padding would): one at a time.
      for (int r = 0; r < 4; ++r) Out[r] = SampleWindow<true>(X[r], Y[r]);
      return;
    }
  const TColor32* bits = Bitmap->Bits();
  const std::ptrdiff_t pitch = Bitmap->GetWidth();
  const __m128i zero = _mm_setzero_si128();
  const auto floats = [&](TColor32 P) {
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(P)), zero), zero));
  };
  __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, total = a0;
  for (int32_t j = 0; j < ny; ++j) {
    const __m128 wyj = _mm_load_ps(wy[j]);
    const TColor32* r0 = bits + static_cast<std::ptrdiff_t>(y0[0] + j) * pitch + x0[0];
    const TColor32* r1 = bits + static_cast<std::ptrdiff_t>(y0[1] + j) * pitch + x0[1];
    const TColor32* r2 = bits + static_cast<std::ptrdiff_t>(y0[2] + j) * pitch + x0[2];
    const TColor32* r3 = bits + static_cast<std::ptrdiff_t>(y0[3] + j) * pitch + x0[3];
    for (int32_t i = 0; i < nx; ++i) {
      const __m128 wt = _mm_mul_ps(wyj, _mm_load_ps(wx[i]));
      total = _mm_add_ps(total, wt);
      a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_shuffle_ps(wt, wt, _MM_SHUFFLE(0, 0, 0, 0)), floats(r0[i])));
      a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_shuffle_ps(wt, wt, _MM_SHUFFLE(1, 1, 1, 1)), floats(r1[i])));
      a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_shuffle_ps(wt, wt, _MM_SHUFFLE(2, 2, 2, 2)), floats(r2[i])));
      a3 = _mm_add_ps(a3, _mm_mul_ps(_mm_shuffle_ps(wt, wt, _MM_SHUFFLE(3, 3, 3, 3)), floats(r3[i])));
    }
  }
  alignas(16) float totals[4];
  _mm_store_ps(totals, total);
  const __m128 acc[4] = {a0, a1, a2, a3};
  for (int q = 0; q < 4; ++q) {
    if (totals[q] == 0) {
      Out[q] = Bitmap->GetOuterColor();
      continue;
    }
    const __m128i v = _mm_cvtps_epi32(_mm_div_ps(acc[q], _mm_set1_ps(totals[q])));
    const __m128i words = _mm_packs_epi32(v, v);
    Out[q] = static_cast<TColor32>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
  }
#else
  for (int q = 0; q < 4; ++q) Out[q] = SampleWindow<false>(X[q], Y[q]);
#endif
}

void TKernelResampler::Resample(TBitmap32* Dst, const TRect& DstRect, const TRect& DstClip, TBitmap32* Src,
                                const TRect& SrcRect, TDrawMode CombineOp, const TPixelCombineEvent&) {
  ResampleKernel(Dst, DstRect, DstClip, Src, SrcRect, *this, CombineOp);
}

TCustomResampler* TKernelResampler::CloneFor(TBitmap32* ABitmap) const {
  auto* r = New<TKernelResampler>(ABitmap);
  r->SetKernel(FKernel->Clone());
  r->SetTableSize(FTableSize);
  r->SetKernelMode(FKernelMode);
  return r;
}

TCustomResampler* CreateResamplerByName(const std::string& Name, TBitmap32* ABitmap) {
  const std::string n = platform::UpperCaseAscii(Name);
  if (n == "TNEARESTRESAMPLER") return New<TNearestResampler>(ABitmap);
  if (n == "TFASTNEARESTRESAMPLER") return New<TFastNearestResampler>(ABitmap);
  if (n == "TLINEARRESAMPLER") return New<TLinearResampler>(ABitmap);
  if (n == "TFASTLINEARRESAMPLER") return New<TFastLinearResampler>(ABitmap);
  if (n == "TDRAFTRESAMPLER") return New<TDraftResampler>(ABitmap);
  if (n == "TKERNELRESAMPLER") return New<TKernelResampler>(ABitmap);
  return nullptr;
}

void SetStretchFilter(TBitmap32* Bitmap, TStretchFilter Filter) {
  if (!Bitmap) return;
  switch (Filter) {
    case sfNearest: Bitmap->SetResamplerClassName("TNearestResampler"); return;
    case sfDraft: Bitmap->SetResamplerClassName("TDraftResampler"); return;
    case sfLinear: Bitmap->SetResamplerClassName("TLinearResampler"); return;
    default: break;
  }
  auto* r = New<TKernelResampler>(Bitmap);
  switch (Filter) {
    case sfCosine: r->SetKernel(New<TCosineKernel>()); break;
    case sfSpline: r->SetKernel(New<TSplineKernel>()); break;
    case sfMitchell: r->SetKernel(New<TMitchellKernel>()); break;
    default: r->SetKernel(New<TLanczosKernel>()); break;
  }
  r->SetKernelMode(kmTableNearest);
  Bitmap->SetResampler(r);
}

TStretchFilter GetStretchFilter(TBitmap32* Bitmap) {
  TCustomResampler* r = Bitmap ? Bitmap->Resampler() : nullptr;
  if (!r) return sfNearest;
  if (r->ClassNameIs("TDraftResampler")) return sfDraft;
  if (r->ClassNameIs("TLinearResampler")) return sfLinear;
  if (auto* k = dynamic_cast<TKernelResampler*>(r); k && r->ClassNameIs("TKernelResampler")) {
    const std::string n = k->GetKernelClassName();
    if (n == "TCosineKernel") return sfCosine;
    if (n == "TSplineKernel") return sfSpline;
    if (n == "TLanczosKernel") return sfLanczos;
    if (n == "TMitchellKernel") return sfMitchell;
  }
  return sfNearest;
}

TResamplerItem* SaveResamplerSettings(TBitmap32* Bitmap) {
  auto* item = New<TResamplerItem>();
  item->ResamplerClassName = Bitmap->GetResamplerClassName();
  if (auto* k = dynamic_cast<TKernelResampler*>(Bitmap->Resampler())) {
    item->KernelClassName = k->GetKernelClassName();
    item->KernelMode = k->GetKernelMode();
    item->TableSize = k->GetTableSize();
  }
  return item;
}

void RestoreResamplerSettings(TBitmap32* Bitmap, TResamplerItem* Item) {
  Owned<TResamplerItem> hold(Item);
  if (!Bitmap || !Item) return;
  Bitmap->SetResamplerClassName(Item->ResamplerClassName);
  if (auto* k = dynamic_cast<TKernelResampler*>(Bitmap->Resampler())) {
    k->SetKernelClassName(Item->KernelClassName);
    k->SetKernelMode(Item->KernelMode);
    k->SetTableSize(Item->TableSize);
  }
}

// ---------------------------------------------------------------------------------------------
// Transfers

void BlockTransfer(TBitmap32* Dst, int32_t DstX, int32_t DstY, const TRect& DstClip, TBitmap32* Src, TRect SrcRect,
                   TDrawMode CombineOp, const TPixelCombineEvent& CombineCallBack) {
  if (!Dst) throw EBitmapException(LoadResString(SDstNilTransfer));
  if (!Src) throw EBitmapException(LoadResString(SSrcNil));
  if (Src->Empty() || Dst->Empty() || Dst->MeasuringMode()) return;
  if (CombineOp == dmBlend && Src->GetMasterAlpha() == 0) return;
  if (CombineOp == dmCustom && !CombineCallBack) CombineOp = dmOpaque;

  // Clip the source to its bounds, then the destination to the clip, moving both together.
  TRect src;
  if (!IntersectRect(src, SrcRect, Src->BoundsRect())) return;
  DstX += src.Left - SrcRect.Left;
  DstY += src.Top - SrcRect.Top;
  TRect clip;
  if (!IntersectRect(clip, DstClip, Dst->BoundsRect())) return;
  TRect dst{DstX, DstY, DstX + src.Width(), DstY + src.Height()};
  if (!IntersectRect(dst, dst, clip)) return;
  src.Left += dst.Left - DstX;
  src.Top += dst.Top - DstY;
  const int32_t w = dst.Width(), h = dst.Height();

  // Drawing a bitmap onto itself reads from a copy where the areas overlap.
  std::vector<TColor32> copy;
  const TColor32* srcBits = Src->Bits();
  int32_t srcPitch = Src->GetWidth();
  if (Src == Dst) {
    copy.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int32_t y = 0; y < h; ++y) std::memcpy(copy.data() + static_cast<std::size_t>(y) * w, Src->GetPixelPtr(src.Left, src.Top + y), w * 4u);
    srcBits = copy.data();
    srcPitch = w;
    src.Left = 0;
    src.Top = 0;
  }
  auto srcRow = [&](int32_t y) { return srcBits + static_cast<std::ptrdiff_t>(src.Top + y) * srcPitch + src.Left; };
  const uint32_t ma = Src->GetMasterAlpha() & 0xFF;
  const bool sse2 = UseSSE2.load(std::memory_order_relaxed);

  // With SSE2 on, blending rows go through the multithreaded blender (rows are independent, so
  // the bytes do not depend on the number of workers); with it off, row by row here.
  auto blendRows = [&](TBlendLine RowOp, TBlendLineEx RowOpEx) {
    TMultiThreadedBlender blender;
    blender.DoBlend(srcRow(0), Dst->GetPixelPtr(dst.Left, dst.Top), w, h, srcPitch, Dst->GetWidth(), RowOp, RowOpEx,
                    static_cast<int32_t>(ma));
  };
  switch (CombineOp) {
    case dmOpaque:
      if (ma != 255 && sse2) {
        blendRows(nullptr, &blend::SSE2CombineRow);
        break;
      }
      for (int32_t y = 0; y < h; ++y) {
        TColor32* d = Dst->GetPixelPtr(dst.Left, dst.Top + y);
        if (ma == 255) {
          if (sse2) SSE2CopyPixels(srcRow(y), d, w);
          else std::memcpy(d, srcRow(y), w * 4u);
        } else {
          blend::PlainCombineRow(srcRow(y), d, w, ma);
        }
      }
      break;
    case dmBlend: {
      TRowOutput out;
      out.Setup(Src, dmBlend);
      if (sse2) {
        blendRows(out.BlendLine, out.BlendLineEx);
        break;
      }
      for (int32_t y = 0; y < h; ++y) out.Put(srcRow(y), Dst->GetPixelPtr(dst.Left, dst.Top + y), w);
      break;
    }
    case dmTransparent: {
      const TColor32 outer = Src->GetOuterColor();
      for (int32_t y = 0; y < h; ++y) {
        const TColor32* s = srcRow(y);
        TColor32* d = Dst->GetPixelPtr(dst.Left, dst.Top + y);
        for (int32_t x = 0; x < w; ++x)
          if (s[x] != outer) d[x] = s[x];
      }
      break;
    }
    case dmCustom:
      for (int32_t y = 0; y < h; ++y) {
        const TColor32* s = srcRow(y);
        TColor32* d = Dst->GetPixelPtr(dst.Left, dst.Top + y);
        for (int32_t x = 0; x < w; ++x) CombineCallBack(s[x], d[x], ma);
      }
      break;
  }
  EMMS();
  Dst->Changed(dst);
}

void StretchTransfer(TBitmap32* Dst, const TRect& DstRect, const TRect& DstClip, TBitmap32* Src, const TRect& SrcRect,
                     TCustomResampler* Resampler, TDrawMode CombineOp, const TPixelCombineEvent& CombineCallBack) {
  if (!Dst) throw EBitmapException(LoadResString(SDstNilTransfer));
  if (!Src) throw EBitmapException(LoadResString(SSrcNil));
  if (!IsRectEmpty(SrcRect) && !Inside(SrcRect, Src->BoundsRect()))
    throw ESrcInvalidException(LoadResString(SSrcInvalid));
  if (Src->Empty() || Dst->Empty() || Dst->MeasuringMode() || IsRectEmpty(SrcRect) || IsRectEmpty(DstRect)) return;
  if (CombineOp == dmBlend && Src->GetMasterAlpha() == 0) return;
  if (DstRect.Width() == SrcRect.Width() && DstRect.Height() == SrcRect.Height()) {
    BlockTransfer(Dst, DstRect.Left, DstRect.Top, DstClip, Src, SrcRect, CombineOp, CombineCallBack);
    return;
  }
  TCustomResampler* r = Resampler ? Resampler : Src->Resampler();
  if (!r) return;
  // Drawing a bitmap stretched onto itself reads from a copy.
  Owned<TBitmap32> copy;
  if (Src == Dst) {
    copy = NewOwned<TBitmap32>();
    Src->CopyMapTo(copy.get());
    copy->SetDrawMode(Src->GetDrawMode());
    copy->SetCombineMode(Src->GetCombineMode());
    copy->SetMasterAlpha(Src->GetMasterAlpha());
    copy->SetOuterColor(Src->GetOuterColor());
    Src = copy.get();
  }
  r->Resample(Dst, DstRect, DstClip, Src, SrcRect, CombineOp, CombineCallBack);
  Notify(Dst, DstRect, DstClip);
}

}  // namespace qb
