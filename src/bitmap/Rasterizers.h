#pragma once
// Transformed drawing: the transformer (a sampler that reads the source at the inverse-mapped
// position), the super-sampler, the rasterizers that visit the destination pixels and store the
// samples through the blending slots by the source's draw and combine mode, and the
// multithreaded regular rasterizer, the default, which shares the rows over the worker pool and
// samples four pixels at a time with SSE2.
//
// Every path touches only the row spans of ComputeRowSpan and computes the same bytes: plain,
// SSE2 and any number of workers agree.
#include <cstdint>

#include "bitmap/Bitmap32.h"
#include "bitmap/Resamplers.h"
#include "bitmap/TransformSampling.h"
#include "bitmap/Transformations.h"
#include "bitmap/WorkerPool.h"
#include "core/Units.h"

namespace qb {

// How samples are laid onto the destination: the draw mode, combine mode, master alpha and
// callback of the picture being drawn.
struct TCombineInfo {
  uint32_t SrcAlpha = 255;
  TDrawMode DrawMode = dmOpaque;
  TCombineMode CombineMode = cmBlend;
  TPixelCombineEvent CombineCallBack;
  TColor32 TransparentColor = 0xFF000000u;
};

// The combine information of a picture (transparent colour $FF000000).
TCombineInfo CombineInfoOf(TBitmap32* Bitmap);

// The sampler of a transformed draw: the source through its resampler at M^-1 of the
// destination position. Nearest and linear resamplers sample through the optimisation record
// (with four-sample SSE2 forms), the kernel resampler through its window sampling without a
// virtual call per pixel; any other resampler through its own float sampling.
class TTransformer : public TCustomSampler {
  QB_CLASS(TTransformer, TCustomSampler)
 public:
  enum TKind : uint8_t { tkNearest, tkLinear, tkKernel, tkResampler };

  // Neither is owned.
  TTransformer(TBitmap32* ASrc, TAffineTransformation* ATransformation) : Src(ASrc), Transformation(ATransformation) {}

  // Fills the record from the source (its clip rectangle within the transformation's source
  // rectangle) and the transformation.
  void PrepareSampling() override;
  TColor32 GetSampleInt(int32_t X, int32_t Y) override { return SampleInt(X, Y); }
  TColor32 GetSampleFloat(float X, float Y) override { return SampleAt(X, Y); }

  TColor32 SampleInt(int32_t X, int32_t Y) noexcept;
  TColor32 SampleAt(float X, float Y) noexcept;

  TBitmap32* Src;
  TAffineTransformation* Transformation;
  TOptimizationRecord Record;
  TKind Kind = tkNearest;
  bool KernelSSE2 = false;  // UseSSE2 when sampling was prepared (the kernel's single samples)
};

// Averages SamplingX x SamplingY samples of another sampler at the offsets (i / SamplingX,
// j / SamplingY) of the pixel, per channel, truncated.
class TSuperSampler : public TCustomSampler {
  QB_CLASS(TSuperSampler, TCustomSampler)
 public:
  explicit TSuperSampler(TTransformer* ASampler) : Sampler(ASampler) {}
  void PrepareSampling() override { Sampler->PrepareSampling(); }
  void FinalizeSampling() override { Sampler->FinalizeSampling(); }
  TColor32 GetSampleInt(int32_t X, int32_t Y) override { return SampleInt(X, Y); }
  TColor32 SampleInt(int32_t X, int32_t Y) noexcept;

  TTransformer* Sampler;  // not owned
  int32_t SamplingX = 1;
  int32_t SamplingY = 1;
};

class TRasterizer;

struct IRasterizer : IInterface {
  QB_INTERFACE(IRasterizer, IInterface, "{B8C4389E-CC67-45B6-B54E-507C1B493681}")
  virtual TRasterizer& GetRasterizer() = 0;
};

// Visits the destination pixels of a rectangle and lays the sampler's colours onto them.
class TRasterizer : public Implements<TInterfacedObject, IRasterizer> {
  QB_CLASS(TRasterizer, TInterfacedObject)
 public:
  TRasterizer& GetRasterizer() override { return *this; }

  // Draws into DstRect (clipped to Dst's clip rectangle) with the given combine information;
  // then Dst.Changed for the rectangle.
  void Rasterize(TBitmap32* Dst, const TRect& DstRect, const TCombineInfo& Info);
  // With the combine information of Src.
  void Rasterize(TBitmap32* Dst, const TRect& DstRect, TBitmap32* Src) { Rasterize(Dst, DstRect, CombineInfoOf(Src)); }

  // One pixel and four neighbouring pixels by the combine information.
  void AssignColor(TColor32& Dst, TColor32 Src) const noexcept;
  void Assign4(TColor32* Dst, const TColor32* Src) const noexcept;

  TCustomSampler* Sampler = nullptr;  // not owned
  TCombineInfo Info;

 protected:
  // False: nothing was drawn (no change notification).
  virtual bool DoRasterize(TBitmap32* Dst, const TRect& DstRect) = 0;
};

// Row after row on the calling thread, through the sampler's integer sampling.
class TRegularRasterizer : public TRasterizer {
  QB_CLASS(TRegularRasterizer, TRasterizer)
 protected:
  bool DoRasterize(TBitmap32* Dst, const TRect& DstRect) override;
};

// The default rasterizer: rows of a transformer or a super-sampler over one are shared over the
// worker pool (by the common threading rule on the rectangle's size) and sampled four at a
// time when UseSSE2 is on. Other samplers draw as the regular rasterizer.
class TMultiThreadedRegularRasterizer : public TRegularRasterizer {
  QB_CLASS(TMultiThreadedRegularRasterizer, TRegularRasterizer)
 public:
  TThreadPool* Pool = nullptr;  // null: the program's pool
  // Every rectangle on the calling thread (still four samples at a time): for many small
  // rectangles, such as particles, handing rows to the workers costs more than it saves.
  bool SingleThreaded = false;

 protected:
  bool DoRasterize(TBitmap32* Dst, const TRect& DstRect) override;
};

// The job of TMultiThreadedRegularRasterizer.
class TMultithreadedRegularRasterizerInternal : public TCustomMultiThread {
  QB_CLASS(TMultithreadedRegularRasterizerInternal, TCustomMultiThread)
 public:
  struct TGlobalRasterizeData {
    TRect DstRect;
    TBitmap32* Dst = nullptr;
    std::atomic<int32_t> ScanLine{0};
    TTransformer* Transformer = nullptr;    // the sampler, or the super-sampler's inner sampler
    TSuperSampler* SuperSampler = nullptr;  // set when super-sampling
    const TRasterizer* Rasterizer = nullptr;
    const TOptimizationRecord* OptiRec = nullptr;
    bool UseSSE = false;
    bool WideBilinear = false;  // bilinear samples eight at a time (UseSSE, AVX2 on and present)
    // Nearest samples blended eight at a time (UseSSE, AVX2 on and present, the blend draw mode
    // with the blend combine mode).
    bool WideNearestBlend = false;
  };

  explicit TMultithreadedRegularRasterizerInternal(TThreadPool* Pool) : TCustomMultiThread(Pool) {}
  bool CanRunSimple() override { return true; }
  void RunSimple() override;
  void InitThread(TWorkThread* Thread) override;
  void ExecThread(TWorkThread* Thread) override;
  void ExitThread(TWorkThread*) override {}
  static void DoLine(const TGlobalRasterizeData& Data, int32_t Y) noexcept;

  TGlobalRasterizeData GlobalRasterizeData;
};

// The rasterizer class new rasterizers are made of when none is given (TRegularRasterizer
// until RasterizersUnit makes it TMultiThreadedRegularRasterizer).
extern const MetaClass* DefaultRasterizerClass;
// A new rasterizer of DefaultRasterizerClass (owned by the caller through the reference).
Ref<IRasterizer> NewDefaultRasterizer();

// Draws Src into Dst through the transformation and the rasterizer (null: a new default one)
// with Src's combine information, into Dst's bounds. A transformation source rectangle of
// (0, 0, 0, 0) stands for Src's bounds.
void Transform(TBitmap32* Dst, TBitmap32* Src, TAffineTransformation& Transformation, IRasterizer* Rasterizer = nullptr);

// Sets the default rasterizer class to the multithreaded one.
extern Unit RasterizersUnit;

}  // namespace qb
