#include "bitmap/MultiThreadedBlender.h"

#include <emmintrin.h>

#include <algorithm>

namespace qb {

// TMultiThreadedBlender --------------------------------------------------------------------------

void TMultiThreadedBlender::DoLine(const TBlendData& Data, int32_t Row) noexcept {
  const TColor32* src = Data.SrcP + static_cast<std::ptrdiff_t>(Row) * Data.PitchSrc;
  TColor32* dst = Data.DstP + static_cast<std::ptrdiff_t>(Row) * Data.PitchDst;
  if (Data.MasterAlpha == 255) Data.BlendFunc(src, dst, Data.Width);
  else Data.BlendFuncEx(src, dst, Data.Width, static_cast<uint32_t>(Data.MasterAlpha));
}

void TMultiThreadedBlender::RunSimple() {
  for (int32_t row = 0; row < BlendData.Height; ++row) DoLine(BlendData, row);
  EMMS();
}

void TMultiThreadedBlender::InitThread(TWorkThread* Thread) {
  Thread->FData = &BlendData;
  Thread->StartEvent.SetEvent();
}

void TMultiThreadedBlender::ExecThread(TWorkThread* Thread) {
  auto& data = *static_cast<TBlendData*>(Thread->FData);
  const int32_t chunk = RowChunk(data.Height);
  int32_t first = 0, last = 0;
  while (ClaimRows(data.LineCounter, data.Height, chunk, first, last))
    for (int32_t row = first; row < last; ++row) DoLine(data, row);
  EMMS();
}

void TMultiThreadedBlender::DoBlend(const TColor32* SrcP, TColor32* DstP, int32_t Width, int32_t Height,
                                    int32_t PitchSrc, int32_t PitchDst, TBlendLine BlendFunc, TBlendLineEx BlendFuncEx,
                                    int32_t MasterAlpha) {
  if (Width <= 0 || Height <= 0) return;
  BlendData.SrcP = SrcP;
  BlendData.DstP = DstP;
  BlendData.Width = Width;
  BlendData.Height = Height;
  BlendData.PitchSrc = PitchSrc;
  BlendData.PitchDst = PitchDst;
  BlendData.BlendFunc = BlendFunc;
  BlendData.BlendFuncEx = BlendFuncEx;
  BlendData.MasterAlpha = MasterAlpha;
  BlendData.LineCounter.store(-1);
  Run(!(MultiThreadingEnabled.load() && WantsThreads(Width, Height)));
}

// TMultiThreadedBlendByMap -----------------------------------------------------------------------

namespace {

// The alphas of pixels [0, Count) of a row (Count a multiple of four) with SSE2, four at a time:
// alphaOf's single-precision products, sums and clamps in the same order (std::clamp of a number
// is min(max(v, lo), hi)), the alpha truncated.
void MapAlphasSSE2(const TMultiThreadedBlendByMap::TBlendByMapData& D, const TColor32* Time, const TColor32* Target,
                   TColor32* Out, int32_t Count) noexcept {
  const __m128 k = _mm_set1_ps(1.0f / 255.0f), now = _mm_set1_ps(D.Time), oneMinus = _mm_set1_ps(D.OneMinusPixelBlendDuration);
  const __m128 inv = _mm_set1_ps(D.PixelBlendDurationInv), master = _mm_set1_ps(D.MasterAlpha);
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), c255 = _mm_set1_ps(255.0f);
  const __m128i low8 = _mm_set1_epi32(0xFF), rgb = _mm_set1_epi32(0x00FFFFFF);
  const bool inversion = D.Inversion;
  for (int32_t i = 0; i < Count; i += 4) {
    const __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Time + i));
    const __m128i gv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Target + i));
    __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(tv, low8)), k);
    if (inversion) t = _mm_sub_ps(one, t);
    __m128 a = _mm_min_ps(_mm_max_ps(_mm_sub_ps(now, _mm_mul_ps(t, oneMinus)), zero), one);
    a = _mm_min_ps(_mm_max_ps(_mm_mul_ps(a, inv), zero), one);
    a = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(a, master), _mm_cvtepi32_ps(_mm_srli_epi32(gv, 24))), k);
    a = _mm_min_ps(_mm_max_ps(a, zero), c255);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + i),
                     _mm_or_si128(_mm_and_si128(gv, rgb), _mm_slli_epi32(_mm_cvttps_epi32(a), 24)));
  }
}

// The alphas of pixels [0, Count) of a row, one at a time in a straight loop: the part of the
// formula that depends on the time-map value alone (the pixel's fade fraction x MasterAlpha) comes
// from the 256 values of Table, the same floats as computing it per pixel, and is multiplied by
// the target's alpha / 255 in the same order.
void MapAlphasPlain(const float* Table, const TColor32* Time, const TColor32* Target, TColor32* Out,
                    int32_t Count) noexcept {
  constexpr float kInv255 = 1.0f / 255.0f;
  for (int32_t x = 0; x < Count; ++x) {
    const TColor32 target = Target[x];
    const float a = std::clamp(Table[Time[x] & 0xFFu] * static_cast<float>(static_cast<int32_t>(target >> 24)) * kInv255,
                               0.0f, 255.0f);
    Out[x] = (target & 0x00FFFFFFu) | (static_cast<TColor32>(static_cast<int32_t>(a)) << 24);
  }
}

}  // namespace

void TMultiThreadedBlendByMap::DoMapLine(const TBlendByMapData& D, int32_t Row) noexcept {
  const auto* time = reinterpret_cast<const TColor32*>(reinterpret_cast<const uint8_t*>(D.SrcTimeP) +
                                                       static_cast<std::ptrdiff_t>(Row) * D.SrcPitch);
  const auto* target = reinterpret_cast<const TColor32*>(reinterpret_cast<const uint8_t*>(D.SrcTargetP) +
                                                         static_cast<std::ptrdiff_t>(Row) * D.TargetPitch);
  auto* dst = reinterpret_cast<TColor32*>(reinterpret_cast<uint8_t*>(D.DstP) + static_cast<std::ptrdiff_t>(Row) * D.DstPitch);
  const int32_t width = D.Width;
  // A record set up without PrepareRows gets its table here, for this row.
  float rowTable[256];
  const float* table = D.TableReady ? D.TimeTable : (D.FillTimeTable(rowTable), rowTable);
  // The alphas of [0, Count): four at a time with SSE2 (when the job was set up so), the rest
  // one at a time.
  const auto alphas = [&D, table](const TColor32* Time, const TColor32* Target, TColor32* Out, int32_t Count) {
    const int32_t vector = D.Vector ? Count & ~3 : 0;
    if (vector > 0) MapAlphasSSE2(D, Time, Target, Out, vector);
    MapAlphasPlain(table, Time + vector, Target + vector, Out + vector, Count - vector);
  };
  if (!D.BlendSub) {
    // Straight into the destination.
    alphas(time, target, dst, width);
    return;
  }
  // In blocks laid on by the row routine of the blend (the same bytes as its pixel routine).
  alignas(16) TColor32 block[256];
  for (int32_t x = 0; x < width; x += 256) {
    const int32_t n = std::min(256, width - x);
    alphas(time + x, target + x, block, n);
    D.RowOp(block, dst + x, n);
  }
}

void TMultiThreadedBlendByMap::TBlendByMapData::FillTimeTable(float* Table) const noexcept {
  constexpr float kInv255 = 1.0f / 255.0f;
  for (int32_t v = 0; v < 256; ++v) {
    float t = static_cast<float>(v) * kInv255;
    if (Inversion) t = 1.0f - t;
    float a = std::clamp(Time - t * OneMinusPixelBlendDuration, 0.0f, 1.0f);
    a = std::clamp(a * PixelBlendDurationInv, 0.0f, 1.0f);
    Table[v] = a * MasterAlpha;
  }
}

void TMultiThreadedBlendByMap::TBlendByMapData::PrepareRows() noexcept {
  FillTimeTable(TimeTable);
  TableReady = true;
}

void TMultiThreadedBlendByMap::RunSimple() {
  for (int32_t row = 0; row < MapData.Height; ++row) DoMapLine(MapData, row);
  EMMS();
}

void TMultiThreadedBlendByMap::InitThread(TWorkThread* Thread) {
  Thread->FData = &MapData;
  Thread->StartEvent.SetEvent();
}

void TMultiThreadedBlendByMap::ExecThread(TWorkThread* Thread) {
  auto& data = *static_cast<TBlendByMapData*>(Thread->FData);
  const int32_t chunk = RowChunk(data.Height);
  int32_t first = 0, last = 0;
  while (ClaimRows(data.LineCounter, data.Height, chunk, first, last))
    for (int32_t row = first; row < last; ++row) DoMapLine(data, row);
  EMMS();
}

void TMultiThreadedBlendByMap::DoBlend(bool Inversion, TBitmap32* TimeMap, float Time, float PixelBlendDuration,
                                       TBitmap32* TargetMap, TBitmap32* DstMap, const TRect& DstRect,
                                       int32_t MasterAlpha, int32_t Blending, TThreadPool* Pool) {
  if (!TimeMap || !TargetMap || !DstMap) return;
  // The work rectangle: inside the destination's clip and inside both maps, which are placed
  // with their top-left at DstRect's top-left.
  TRect w;
  if (!IntersectRect(w, DstRect, DstMap->GetClipRect())) return;
  const TRect timeArea{DstRect.Left, DstRect.Top, DstRect.Left + TimeMap->GetWidth(), DstRect.Top + TimeMap->GetHeight()};
  const TRect targetArea{DstRect.Left, DstRect.Top, DstRect.Left + TargetMap->GetWidth(),
                         DstRect.Top + TargetMap->GetHeight()};
  if (!IntersectRect(w, w, timeArea) || !IntersectRect(w, w, targetArea)) return;

  Owned<TMultiThreadedBlendByMap> job = NewOwned<TMultiThreadedBlendByMap>(Pool);
  TBlendByMapData& d = job->MapData;
  d.Time = Time;
  d.PixelBlendDuration = PixelBlendDuration;
  d.PixelBlendDurationInv =
      static_cast<float>(1.0L / std::max(static_cast<long double>(PixelBlendDuration), 0.00001L));
  d.OneMinusPixelBlendDuration = 1.0f - PixelBlendDuration;
  d.Inversion = Inversion;
  d.TimeMap = TimeMap;
  d.TargetMap = TargetMap;
  d.DstMap = DstMap;
  d.SrcTimeP = TimeMap->GetPixelPtr(w.Left - DstRect.Left, w.Top - DstRect.Top);
  d.SrcTargetP = TargetMap->GetPixelPtr(w.Left - DstRect.Left, w.Top - DstRect.Top);
  d.DstP = DstMap->GetPixelPtr(w.Left, w.Top);
  d.Width = w.Width();
  d.Height = w.Height();
  d.SrcPitch = TimeMap->GetWidth() * 4;
  d.TargetPitch = TargetMap->GetWidth() * 4;
  d.DstPitch = DstMap->GetWidth() * 4;
  d.MasterAlpha = static_cast<float>(MasterAlpha);
  d.LineCounter.store(-1);
  d.BlendSub = Blending == 1 ? BlendPixel : Blending == 2 ? MergePixel : nullptr;
  d.Vector = UseSSE2.load(std::memory_order_relaxed);
  d.RowOp = Blending == 1 ? RowOpByMode[cmBlend] : Blending == 2 ? RowOpByMode[cmMerge] : nullptr;
  d.PrepareRows();
  job->Run(!MultiThreadingEnabled.load());
}

}  // namespace qb
