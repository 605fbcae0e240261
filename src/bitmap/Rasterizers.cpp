/*
 * Draws a bitmap through an affine transformation by visiting destination pixels and fetching
 * source colours for them. Transform lends the rasterizer a temporary sampler; Rasterize clips the
 * area, stores the combine information in Info, prepares the sampler and hands over to
 * DoRasterize. Preparation must come first, because the record it fills supplies the row spans,
 * the sample functions and the empty-source test. Samples then reach the destination through
 * AssignColor, Assign4 or a whole-row AVX2 routine. The threaded form shares the record and Info
 * read-only between workers, which take their rows from one atomic counter.
 */
#include "bitmap/Rasterizers.h"

#include <algorithm>
#include <cmath>

#include "bitmap/BlendAVX2.h"
#include "core/ScopeGuard.h"

namespace qb {

// A null bitmap gives the defaults of TCombineInfo: an opaque copy with alpha 255.
TCombineInfo CombineInfoOf(TBitmap32* Bitmap) {
  TCombineInfo info;
  if (!Bitmap) return info;
  info.SrcAlpha = Bitmap->GetMasterAlpha() & 0xFFu;
  info.DrawMode = Bitmap->GetDrawMode();
  info.CombineMode = Bitmap->GetCombineMode();
  info.CombineCallBack = Bitmap->FOnPixelCombine;
  info.TransparentColor = 0xFF000000u;
  return info;
}

// TTransformer -----------------------------------------------------------------------------------

namespace {
// The address of this wrapper doubles as a tag: the multithreaded DoRasterize compares Get4Samples
// with it to see whether the AVX2 nearest row applies. Bilinear4 is used the same way.
void Nearest4(const TOptimizationRecord& R, int32_t X, int32_t Y, TColor32* Out) noexcept {
  SampleNearest4SSE2(R, X, Y, Out);
}
void Bilinear4(const TOptimizationRecord& R, int32_t X, int32_t Y, TColor32* Out) noexcept {
  SampleBilinear4SSE2(R, X, Y, Out);
}
// Maps the pixels X to X + 3 of row Y back into the source one by one, then samples all four in
// one call. R.Kernel must be set, which PrepareSampling does whenever it installs this function.
void Kernel4(const TOptimizationRecord& R, int32_t X, int32_t Y, TColor32* Out) noexcept {
  const float y = static_cast<float>(Y);
  float xs[4], ys[4];
  for (int32_t i = 0; i < 4; ++i) {
    const TFloatPoint p = TransformPoint(R.MInv, static_cast<float>(X + i), y);
    xs[i] = p.X;
    ys[i] = p.Y;
  }
  R.Kernel->SampleFloat4(xs, ys, Out);
}
}  // namespace

void TTransformer::PrepareSampling() {
  TRect limits = Src->GetClipRect();
  TFloatRect srcRect = Transformation->SrcRect;
  // An all-zero rectangle means the whole source. Only the local copy is replaced here, not the
  // transformation's own rectangle.
  if (FloatRectIsZero(srcRect)) srcRect = FloatRect(Src->BoundsRect());
  // Rounds outwards so that partly covered edge pixels stay readable: 0.5 to 9.2 becomes 0 to 10,
  // that is pixels 0 to 9.
  const TRect outer{static_cast<int32_t>(std::floor(srcRect.Left)), static_cast<int32_t>(std::floor(srcRect.Top)),
                    static_cast<int32_t>(std::ceil(srcRect.Right)), static_cast<int32_t>(std::ceil(srcRect.Bottom))};
  // Without a common area the limits become all zero; the samplers then return 0 and the
  // rasterizers draw nothing.
  if (!IntersectRect(limits, limits, outer)) limits = TRect{};
  // Starts from a fresh record so that no kernel or sample function of an earlier preparation
  // survives a change of resampler.
  Record = TOptimizationRecord{};
  Record.Bits = Src->Bits();
  // The pitch counts pixels, not bytes.
  Record.Pitch = Src->GetWidth();
  Record.Limits = TSourceLimits{limits.Left, limits.Top, limits.Right, limits.Bottom};
  Record.MOrig = Transformation->Matrix;
  Record.SetInverse(Transformation->InverseMatrix());
  // The match is on the exact class name. A class derived from one of these may sample
  // differently, so it falls through to the general branch and its own virtual sampling.
  const std::string name = Src->GetResamplerClassName();
  if (name == "TNearestResampler" || name == "TFastNearestResampler") {
    Kind = tkNearest;
    Record.Get4Samples = &Nearest4;
  } else if (name == "TLinearResampler" || name == "TFastLinearResampler") {
    Kind = tkLinear;
    Record.Get4Samples = &Bilinear4;
  } else if (Src->Resampler() && &Src->Resampler()->ClassType() == &TKernelResampler::StaticClass()) {
    Kind = tkKernel;
    // The cast holds because the branch is entered only when the class is exactly
    // TKernelResampler.
    Record.Kernel = static_cast<const TKernelResampler*>(Src->Resampler());
    Record.Get4Samples = &Kernel4;
  } else {
    Kind = tkResampler;
    Record.Get4Samples = nullptr;
  }
  KernelSSE2 = UseSSE2.load(std::memory_order_relaxed);
  // Relies on the order of TKind: tkKernel and tkResampler come last, and these are the kinds that
  // call the resampler object while sampling.
  if (Kind >= tkKernel && Src->Resampler()) Src->Resampler()->PrepareSampling();
}

// Nearest and linear have integer forms; the other kinds go through SampleAt with the coordinates
// as floats.
TColor32 TTransformer::SampleInt(int32_t X, int32_t Y) noexcept {
  if (Record.Limits.Empty()) return 0;
  switch (Kind) {
    case tkNearest: return SampleNearest(Record, X, Y);
    case tkLinear: return SampleBilinear(Record, X, Y);
    default: return SampleAt(static_cast<float>(X), static_cast<float>(Y));
  }
}

TColor32 TTransformer::SampleAt(float X, float Y) noexcept {
  if (Record.Limits.Empty()) return 0;
  switch (Kind) {
    case tkNearest: return SampleNearestAt(Record, X, Y);
    case tkLinear: return SampleBilinearAt(Record, X, Y);
    case tkKernel: {
      const TFloatPoint p = TransformPoint(Record.MInv, X, Y);
      return Record.Kernel->SampleFloat(p.X, p.Y, KernelSSE2);
    }
    default: {
      const TFloatPoint p = TransformPoint(Record.MInv, X, Y);
      TCustomResampler* r = Src->Resampler();
      // A source without a resampler gives 0.
      return r ? r->GetSampleFloat(p.X, p.Y) : 0;
    }
  }
}

// TSuperSampler ----------------------------------------------------------------------------------

TColor32 TSuperSampler::SampleInt(int32_t X, int32_t Y) noexcept {
  // Counts below 1 act as 1, which also keeps the divisor n above zero.
  const int32_t sx = std::max(SamplingX, 1), sy = std::max(SamplingY, 1);
  uint32_t sum[4] = {0, 0, 0, 0};
  for (int32_t j = 0; j < sy; ++j) {
    const float y = static_cast<float>(Y) + static_cast<float>(j) / static_cast<float>(sy);
    for (int32_t i = 0; i < sx; ++i) {
      const float x = static_cast<float>(X) + static_cast<float>(i) / static_cast<float>(sx);
      const TColor32 c = Sampler->SampleAt(x, y);
      for (int k = 0; k < 4; ++k) sum[k] += (c >> (8 * k)) & 0xFFu;
    }
  }
  const uint32_t n = static_cast<uint32_t>(sx * sy);
  TColor32 result = 0;
  // Each channel is divided on its own: with 2 x 2 samples of 255, 255, 0 and 0 the sum is 510 and
  // the result 127.
  for (int k = 0; k < 4; ++k) result |= (sum[k] / n) << (8 * k);
  return result;
}

// TRasterizer ------------------------------------------------------------------------------------

void TRasterizer::AssignColor(TColor32& Dst, TColor32 Src) const noexcept {
  switch (Info.DrawMode) {
    case dmOpaque:
      if (Info.SrcAlpha == 255) Dst = Src;
      else CombinePixelInPlace(Src, Dst, Info.SrcAlpha);
      break;
    case dmBlend:
      if (Info.SrcAlpha == 255) PixelInPlaceOpByMode[Info.CombineMode](Src, Dst);
      else PixelWeightedInPlaceOpByMode[Info.CombineMode](Src, Dst, Info.SrcAlpha);
      break;
    case dmCustom:
      // Without a callback the pixel would stay unchanged; Rasterize avoids that by turning such a
      // draw into an opaque one beforehand.
      if (Info.CombineCallBack) Info.CombineCallBack(Src, Dst, Info.SrcAlpha);
      break;
    case dmTransparent:
      // Compares all 32 bits and ignores the master alpha: with the colour FF000000 opaque black
      // is skipped, while black with alpha 254 is stored.
      if (Src != Info.TransparentColor) Dst = Src;
      break;
  }
}

// Uses an SSE2 kernel where one is set for the mode and alpha; otherwise the four pixels go
// through AssignColor, as they do for the custom and transparent modes.
void TRasterizer::Assign4(TColor32* Dst, const TColor32* Src) const noexcept {
  const TSSE2Kernels& k = SSE2Kernels;
  switch (Info.DrawMode) {
    case dmOpaque:
      if (Info.SrcAlpha == 255) {
        for (int i = 0; i < 4; ++i) Dst[i] = Src[i];
        return;
      }
      if (k.Combine) return k.Combine(Src, Dst, Info.SrcAlpha);
      break;
    case dmBlend:
      if (Info.CombineMode == cmBlend) {
        if (Info.SrcAlpha == 255 && k.Blend) return k.Blend(Src, Dst);
        if (Info.SrcAlpha != 255 && k.BlendWeighted) return k.BlendWeighted(Src, Dst, Info.SrcAlpha);
      } else {
        // Any combine mode other than cmBlend is taken as merging here, so a further mode would
        // need its own case.
        if (Info.SrcAlpha == 255 && k.Merge) return k.Merge(Src, Dst);
        if (Info.SrcAlpha != 255 && k.MergeWeighted) return k.MergeWeighted(Src, Dst, Info.SrcAlpha);
      }
      break;
    default: break;
  }
  for (int i = 0; i < 4; ++i) AssignColor(Dst[i], Src[i]);
}

void TRasterizer::Rasterize(TBitmap32* Dst, const TRect& DstRect, const TCombineInfo& ACombineInfo) {
  if (!Dst || !Sampler || Dst->Empty()) return;
  TRect r;
  if (!IntersectRect(r, DstRect, Dst->GetClipRect())) return;
  // AssignColor and Assign4 read this member, so it must be set before any pixel is drawn.
  Info = ACombineInfo;
  if (Info.DrawMode == dmCustom && !Info.CombineCallBack) Info.DrawMode = dmOpaque;
  Sampler->PrepareSampling();
  bool drawn = false;
  {
    // The guard finalizes the sampler even if drawing throws, and its scope ends before Changed
    // runs.
    auto finalize = Finally([&] { Sampler->FinalizeSampling(); });
    drawn = DoRasterize(Dst, r);
  }
  // Reports the whole clipped rectangle, even where the row spans touched only part of it.
  if (drawn) Dst->Changed(r);
}

namespace {
// The transformer a sampler reads through (itself or a super-sampler's), or null.
TTransformer* TransformerOf(TCustomSampler* Sampler) {
  // A null sampler fails both casts and so gives null.
  if (auto* t = dynamic_cast<TTransformer*>(Sampler)) return t;
  if (auto* s = dynamic_cast<TSuperSampler*>(Sampler)) return s->Sampler;
  return nullptr;
}
}  // namespace

bool TRegularRasterizer::DoRasterize(TBitmap32* Dst, const TRect& DstRect) {
  // A transformed source touches only the row spans where it lies: sampling beyond them would
  // stretch its edge pixels over the rest of the destination.
  const TTransformer* transformer = TransformerOf(Sampler);
  if (transformer && transformer->Record.Limits.Empty()) return false;
  for (int32_t y = DstRect.Top; y < DstRect.Bottom; ++y) {
    // Samplers without a transformer have no row span and fill the full width.
    int32_t xStart = DstRect.Left, xStop = DstRect.Right;
    if (transformer)
      ComputeRowSpan(transformer->Record.MInv, DstRect.Left, DstRect.Right, y, transformer->Record.Limits, xStart,
                     xStop);
    // The pointer is to column 0, so that row[x] takes absolute destination coordinates.
    TColor32* row = Dst->GetPixelPtr(0, y);
    for (int32_t x = xStart; x < xStop; ++x) AssignColor(row[x], Sampler->GetSampleInt(x, y));
  }
  return true;
}

// The multithreaded rasterizer -------------------------------------------------------------------

void TMultithreadedRegularRasterizerInternal::DoLine(const TGlobalRasterizeData& D, int32_t Y) noexcept {
  // Everything in D is only read here and the writes stay within row Y, so several workers can run
  // this for different rows at once.
  const TOptimizationRecord& rec = *D.OptiRec;
  int32_t xStart, xStop;
  ComputeRowSpan(rec.MInv, D.DstRect.Left, D.DstRect.Right, Y, rec.Limits, xStart, xStop);
  if (xStop <= xStart) return;
  TColor32* row = D.Dst->GetPixelPtr(0, Y);
  auto sample = [&](int32_t x) {
    return D.SuperSampler ? D.SuperSampler->SampleInt(x, Y) : D.Transformer->SampleInt(x, Y);
  };
  int32_t x = xStart;
  // Super-sampling is left out because the four-sample functions take just one sample per pixel.
  if (D.UseSSE && rec.Get4Samples && !D.SuperSampler) {
    if (D.WideNearestBlend && xStop - x >= 8) {
      // The rows of a small transformed picture lie a frame's pitch apart: fetch the row a few
      // rows below (its span is about this one's) while this one is drawn.
      constexpr int32_t kAhead = 3;
      if (Y + kAhead < D.DstRect.Bottom) {
        const TColor32* ahead = D.Dst->GetPixelPtr(0, Y + kAhead);
        const int32_t from = std::max(D.DstRect.Left, xStart - 8), to = std::min(D.DstRect.Right, xStop + 8);
        // Steps by 16 pixels, which is 64 bytes or one usual cache line; the extra prefetch of the
        // last pixel covers a line that the steps miss when the start is not aligned.
        for (int32_t p = from; p < to; p += 16) _mm_prefetch(reinterpret_cast<const char*>(ahead + p), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(ahead + to - 1), _MM_HINT_T0);
      }
      // This routine takes the complete span, including a remainder that is no multiple of eight,
      // hence the return.
      BlendNearestRowAVX2(rec, x, Y, xStop - x, row + x, D.Rasterizer->Info.SrcAlpha);
      return;
    }
    if (D.WideBilinear && xStop - x >= 8) {
      // Bilinear samples eight at a time: straight into the row where they replace the pixels,
      // else in blocks laid on four at a time.
      const TCombineInfo& info = D.Rasterizer->Info;
      if (info.DrawMode == dmOpaque && info.SrcAlpha == 255) {
        // Rounds down to a multiple of eight: of 29 pixels 24 are done here and 5 are left for the
        // code below.
        const int32_t n = (xStop - x) & ~7;
        SampleBilinearRowAVX2(rec, x, Y, n, row + x);
        x += n;
      } else {
        alignas(32) TColor32 block[64];
        while (xStop - x >= 8) {
          // At most 64 pixels fit the block: a span of 150 goes as 64, 64 and 16, leaving 6. The
          // destination has not been aligned yet, so Assign4 must accept any pixel address.
          const int32_t n = std::min<int32_t>((xStop - x) & ~7, 64);
          SampleBilinearRowAVX2(rec, x, Y, n, block);
          for (int32_t i = 0; i < n; i += 4) D.Rasterizer->Assign4(row + x + i, block + i);
          x += n;
        }
      }
    }
    // Single pixels up to the next 16-byte boundary of the destination, then groups of four.
    const auto address = reinterpret_cast<std::uintptr_t>(row + x);
    // With an address 4 bytes past a boundary, (16 - 4) / 4 gives 3 single pixels; an aligned
    // address gives 0. The next line limits this to the span's length.
    int32_t head = static_cast<int32_t>(((16 - (address & 15)) & 15) / 4);
    head = std::min(head, xStop - x);
    for (int32_t end = x + head; x < end; ++x) D.Rasterizer->AssignColor(row[x], sample(x));
    alignas(16) TColor32 samples[4];
    for (; x + 4 <= xStop; x += 4) {
      rec.Get4Samples(rec, x, Y, samples);
      D.Rasterizer->Assign4(row + x, samples);
    }
  }
  // Finishes the up to three pixels left by the groups, or draws the whole span when the SSE2
  // branch was not taken.
  for (; x < xStop; ++x) D.Rasterizer->AssignColor(row[x], sample(x));
}

void TMultithreadedRegularRasterizerInternal::RunSimple() {
  for (int32_t y = GlobalRasterizeData.DstRect.Top; y < GlobalRasterizeData.DstRect.Bottom; ++y)
    DoLine(GlobalRasterizeData, y);
  EMMS();
}

void TMultithreadedRegularRasterizerInternal::InitThread(TWorkThread* Thread) {
  // The data pointer is set before the event is signalled, since ExecThread reads it as soon as
  // the worker starts.
  Thread->FData = &GlobalRasterizeData;
  Thread->StartEvent.SetEvent();
}

void TMultithreadedRegularRasterizerInternal::ExecThread(TWorkThread* Thread) {
  auto& data = *static_cast<TGlobalRasterizeData*>(Thread->FData);
  const int32_t chunk = RowChunk(data.DstRect.Height());
  int32_t first = 0, last = 0;
  // Rows are claimed in chunks from the shared counter until none remain, so a worker with cheap
  // rows simply takes more of them.
  while (ClaimRows(data.ScanLine, data.DstRect.Bottom, chunk, first, last))
    for (int32_t y = first; y < last; ++y) DoLine(data, y);
  EMMS();
}

bool TMultiThreadedRegularRasterizer::DoRasterize(TBitmap32* Dst, const TRect& DstRect) {
  TTransformer* transformer = TransformerOf(Sampler);
  // TransformerOf returns an object other than the sampler itself only for a super-sampler, which
  // makes this cast valid.
  TSuperSampler* super = transformer && transformer != Sampler ? static_cast<TSuperSampler*>(Sampler) : nullptr;
  if (!transformer) return TRegularRasterizer::DoRasterize(Dst, DstRect);
  if (transformer->Src->GetClipRect().Width() <= 0 || transformer->Src->GetClipRect().Height() <= 0 ||
      transformer->Record.Limits.Empty())
    return false;

  Owned<TMultithreadedRegularRasterizerInternal> job = NewOwned<TMultithreadedRegularRasterizerInternal>(Pool);
  // The job borrows plain pointers to the bitmap, sampler, rasterizer and record; all must stay
  // alive and unchanged until Run has finished.
  auto& d = job->GlobalRasterizeData;
  d.DstRect = DstRect;
  d.Dst = Dst;
  // The counter starts one before the first row.
  d.ScanLine.store(DstRect.Top - 1);
  d.Transformer = transformer;
  d.SuperSampler = super;
  d.Rasterizer = this;
  d.OptiRec = &transformer->Record;
  // The processor switches are read once per draw, so every row takes the same path even if a
  // switch changes meanwhile.
  d.UseSSE = UseSSE2.load();
  d.WideBilinear = d.UseSSE && transformer->Record.Get4Samples == &Bilinear4 && UseAVX2.load() && HasBilinearBlendAVX2();
  const TOptimizationRecord& rec = transformer->Record;
  // The last condition keeps source pixel indices within 32 bits: a pitch of 50000 with 50000 rows
  // gives 2.5 billion, above INT32_MAX, and falls back to four samples at a time. The product is
  // formed in 64 bits so that the test itself cannot overflow.
  d.WideNearestBlend = d.UseSSE && rec.Get4Samples == &Nearest4 && UseAVX2.load() && HasBilinearBlendAVX2() &&
                       Info.DrawMode == dmBlend && Info.CombineMode == cmBlend &&
                       static_cast<int64_t>(rec.Pitch) * rec.Limits.Bottom <= INT32_MAX;
  // True keeps all rows on the calling thread, either on request or because the rectangle is below
  // the threading limit.
  job->Run(SingleThreaded || !IsAboveLineLimit(DstRect.Width(), DstRect.Height()));
  return true;
}

// Default rasterizer and the transform -----------------------------------------------------------

const MetaClass* DefaultRasterizerClass = &TRegularRasterizer::StaticClass();

Ref<IRasterizer> NewDefaultRasterizer() {
  // DefaultRasterizerClass must name a descendant of TRasterizer, as the cast is not checked. It
  // is read at each call, so a change affects only rasterizers made later.
  auto* r = static_cast<TRasterizer*>(DefaultRasterizerClass->Create());
  return Ref<IRasterizer>(static_cast<IRasterizer*>(r));
}

void Transform(TBitmap32* Dst, TBitmap32* Src, TAffineTransformation& Transformation, IRasterizer* Rasterizer) {
  if (!Dst || !Src) return;
  // The bounds are written into the caller's transformation and remain there after the call.
  if (FloatRectIsZero(Transformation.SrcRect)) Transformation.SrcRect = FloatRect(Src->BoundsRect());
  Ref<IRasterizer> own;
  if (!Rasterizer) {
    // The reference keeps a newly made rasterizer alive until the function ends.
    own = NewDefaultRasterizer();
    Rasterizer = own.get();
  }
  TRasterizer& r = Rasterizer->GetRasterizer();
  Owned<TTransformer> transformer = NewOwned<TTransformer>(Src, &Transformation);
  TCustomSampler* old = r.Sampler;
  r.Sampler = transformer.get();
  // The transformer dies with this function, so the old sampler must be put back even after an
  // exception. Being declared last, the guard runs first, while the rasterizer still exists.
  auto restoreSampler = Finally([&] { r.Sampler = old; });
  r.Rasterize(Dst, Dst->BoundsRect(), Src);
}

namespace {
// Before this runs, and again after the finalizer below, new default rasterizers are the plain
// single-threaded kind.
void InitRasterizersUnit() { DefaultRasterizerClass = &TMultiThreadedRegularRasterizer::StaticClass(); }
void FinalRasterizersUnit() { DefaultRasterizerClass = &TRegularRasterizer::StaticClass(); }
}  // namespace

Unit RasterizersUnit{"Rasterizers", &InitRasterizersUnit, &FinalRasterizersUnit};

}  // namespace qb
