#pragma once
// Resampling and transfer: the samplers and resamplers a bitmap is stretched and sampled with,
// the kernels of the kernel resampler, and the block and stretch transfers every Draw/DrawTo
// of TBitmap32 ends in. Stretching runs as scaler jobs over the worker pool (bitmap/WorkerPool.h):
// destination rows are shared out one at a time, each computed from the source alone, so the
// bytes never depend on the number of workers or on UseSSE2.
//
// Kernels (0 outside their width):
//   TLinearKernel  1 - |x| (width 1)            TCosineKernel (1 + cos(pi x)) / 2 (width 1)
//   TSplineKernel  2/3 - x^2 + |x|^3/2 (|x| < 1), (2 - |x|)^3 / 6 (|x| < 2) (width 2)
//   TLanczosKernel sinc(x) sinc(x / 3), sinc(t) = sin(pi t) / (pi t) (width 3)
//   TMitchellKernel B = C = 1/3 (width 2)
// kmDefault evaluates the kernel; kmTableNearest takes f(k / 32) with k = Trunc(|x| * 32 + 0.5);
// kmTableLinear interpolates between the table points.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/Bitmap32.h"

namespace qb {

// Base of everything that answers colour samples at coordinates.
class TCustomSampler : public TNotifiablePersistent {
  QB_CLASS(TCustomSampler, TNotifiablePersistent)
 public:
  // Defaults convert between the three forms; a sampler overrides at least one.
  virtual TColor32 GetSampleInt(int32_t X, int32_t Y);
  virtual TColor32 GetSampleFixed(TFixed X, TFixed Y);
  virtual TColor32 GetSampleFloat(float X, float Y);
  virtual void PrepareSampling() {}
  virtual void FinalizeSampling() {}
  virtual bool HasBounds() { return false; }
  virtual TRect GetSampleBounds();
};

// A sampler of one bitmap that can also stretch it into another.
class TCustomResampler : public TCustomSampler {
  QB_CLASS(TCustomResampler, TCustomSampler)
 public:
  explicit TCustomResampler(TBitmap32* ABitmap = nullptr) : Bitmap(ABitmap) {}
  // Stretches SrcRect of Src into DstRect of Dst, clipped to DstClip.
  virtual void Resample(TBitmap32* Dst, const TRect& DstRect, const TRect& DstClip, TBitmap32* Src,
                        const TRect& SrcRect, TDrawMode CombineOp, const TPixelCombineEvent& CombineCallBack) = 0;
  // A new resampler of the same class and settings for another bitmap.
  virtual TCustomResampler* CloneFor(TBitmap32* ABitmap) const = 0;
  // The reach of the sampling around a point, in pixels.
  virtual float GetWidth() const { return 0; }
  bool HasBounds() override { return true; }
  TRect GetSampleBounds() override;

  TBitmap32* Bitmap;  // not owned: the bitmap owns its resampler
};

class TNearestResampler : public TCustomResampler {
  QB_CLASS(TNearestResampler, TCustomResampler)
 public:
  using TCustomResampler::TCustomResampler;
  TColor32 GetSampleInt(int32_t X, int32_t Y) override;
  TColor32 GetSampleFixed(TFixed X, TFixed Y) override;
  TColor32 GetSampleFloat(float X, float Y) override;
  void Resample(TBitmap32* Dst, const TRect& DstRect, const TRect& DstClip, TBitmap32* Src, const TRect& SrcRect,
                TDrawMode CombineOp, const TPixelCombineEvent& CombineCallBack) override;
  TCustomResampler* CloneFor(TBitmap32* ABitmap) const override;
  float GetWidth() const override { return 1; }
};

// The default resampler of every bitmap (samples like TNearestResampler).
class TFastNearestResampler : public TNearestResampler {
  QB_CLASS(TFastNearestResampler, TNearestResampler)
 public:
  using TNearestResampler::TNearestResampler;
  TCustomResampler* CloneFor(TBitmap32* ABitmap) const override;
};

class TLinearResampler : public TCustomResampler {
  QB_CLASS(TLinearResampler, TCustomResampler)
 public:
  using TCustomResampler::TCustomResampler;
  TColor32 GetSampleFixed(TFixed X, TFixed Y) override;
  TColor32 GetSampleFloat(float X, float Y) override;
  void Resample(TBitmap32* Dst, const TRect& DstRect, const TRect& DstClip, TBitmap32* Src, const TRect& SrcRect,
                TDrawMode CombineOp, const TPixelCombineEvent& CombineCallBack) override;
  TCustomResampler* CloneFor(TBitmap32* ABitmap) const override;
  float GetWidth() const override { return 1; }
};

class TFastLinearResampler : public TLinearResampler {
  QB_CLASS(TFastLinearResampler, TLinearResampler)
 public:
  using TLinearResampler::TLinearResampler;
  TCustomResampler* CloneFor(TBitmap32* ABitmap) const override;
};

// Box averaging when shrinking; bilinear (or kernel for sources under 2 pixels) when enlarging.
class TDraftResampler : public TLinearResampler {
  QB_CLASS(TDraftResampler, TLinearResampler)
 public:
  using TLinearResampler::TLinearResampler;
  void Resample(TBitmap32* Dst, const TRect& DstRect, const TRect& DstClip, TBitmap32* Src, const TRect& SrcRect,
                TDrawMode CombineOp, const TPixelCombineEvent& CombineCallBack) override;
  TCustomResampler* CloneFor(TBitmap32* ABitmap) const override;
};

class TCustomKernel : public TObject {
  QB_CLASS(TCustomKernel, TObject)
 public:
  virtual float Filter(float Value) const = 0;
  virtual float GetWidth() const = 0;
  virtual TCustomKernel* Clone() const = 0;
};

#define QB_KERNEL(Name)                                                   \
  class Name : public TCustomKernel {                                     \
    QB_CLASS(Name, TCustomKernel)                                         \
   public:                                                                \
    float Filter(float Value) const override;                             \
    float GetWidth() const override;                                      \
    TCustomKernel* Clone() const override { return New<Name>(); }         \
  };
QB_KERNEL(TLinearKernel)
QB_KERNEL(TCosineKernel)
QB_KERNEL(TSplineKernel)
QB_KERNEL(TLanczosKernel)
QB_KERNEL(TMitchellKernel)
#undef QB_KERNEL

// A new kernel of a registered class name, or null.
TCustomKernel* CreateKernelByName(const std::string& Name);

enum TKernelMode : uint8_t { kmDefault = 0, kmTableNearest = 1, kmTableLinear = 2 };

class TKernelResampler : public TCustomResampler {
  QB_CLASS(TKernelResampler, TCustomResampler)
 public:
  // With a TLanczosKernel, kernel mode kmDefault, table size 32.
  explicit TKernelResampler(TBitmap32* ABitmap = nullptr);
  ~TKernelResampler() override;
  TColor32 GetSampleFloat(float X, float Y) override;
  // GetSampleFloat without the virtual call (for transformed drawing): the window of pixels
  // within the kernel's width around (X, Y), each weighted by the product of the kernel at its
  // column and at its row, per channel, divided by the sum of the weights and rounded; pixels
  // outside the bitmap's clip rectangle count with its outer colour. The kernel is evaluated
  // once per column and per row of the window; SSE2 sums the four channels at once with the
  // same products and sums in the same order, so both forms give the same bytes.
  TColor32 SampleFloat(float X, float Y, bool SSE2) const noexcept;
  // SampleFloat (SSE2) of the four positions (X[i], Y[i]) into Out, the four sums in flight at
  // once; the same bytes as four single samples.
  void SampleFloat4(const float* X, const float* Y, TColor32* Out) const noexcept;
  void Resample(TBitmap32* Dst, const TRect& DstRect, const TRect& DstClip, TBitmap32* Src, const TRect& SrcRect,
                TDrawMode CombineOp, const TPixelCombineEvent& CombineCallBack) override;
  TCustomResampler* CloneFor(TBitmap32* ABitmap) const override;
  float GetWidth() const override { return FWidth; }

  TCustomKernel* Kernel() const noexcept { return FKernel; }
  // Takes the kernel over (null: nothing).
  void SetKernel(TCustomKernel* Value);
  std::string GetKernelClassName() const { return FKernel->ClassName(); }
  void SetKernelClassName(const std::string& Name);
  TKernelMode GetKernelMode() const noexcept { return FKernelMode; }
  void SetKernelMode(TKernelMode Value);
  int32_t GetTableSize() const noexcept { return FTableSize; }
  void SetTableSize(int32_t Value);
  // The kernel's value at X by the kernel mode.
  float Evaluate(float X) const;

 private:
  void BuildTable();
  template <bool SSE2>
  TColor32 SampleWindow(float X, float Y) const noexcept;
  TCustomKernel* FKernel;
  float FWidth;  // the kernel's width
  TKernelMode FKernelMode = kmDefault;
  int32_t FTableSize = 32;
  std::vector<float> FTable;  // f(k / TableSize), k = 0 .. width * TableSize + 1
};

// A new resampler of a registered class name for the bitmap, or null.
TCustomResampler* CreateResamplerByName(const std::string& Name, TBitmap32* ABitmap);

// The resampler of a stretch filter, and back.
// The kernel stretch computes two destination rows at once with AVX where the processor has it,
// and four at once with AVX-512 (F and BW) where it has that too (the same bytes as its SSE2 and
// plain passes); tests clear them to compare those passes.
extern std::atomic<bool> UseAVXStretch;
extern std::atomic<bool> UseAVX512Stretch;

void SetStretchFilter(TBitmap32* Bitmap, TStretchFilter Filter);
TStretchFilter GetStretchFilter(TBitmap32* Bitmap);

// The resampler settings of a bitmap, saved and restored.
class TResamplerItem : public TObject {
  QB_CLASS(TResamplerItem, TObject)
 public:
  std::string ResamplerClassName;
  TKernelMode KernelMode = kmDefault;
  int32_t TableSize = 0;
  std::string KernelClassName;
};
TResamplerItem* SaveResamplerSettings(TBitmap32* Bitmap);
// Sets them back and frees Item.
void RestoreResamplerSettings(TBitmap32* Bitmap, TResamplerItem* Item);

// Copies or blends SrcRect of Src at (DstX, DstY) into Dst, clipped to DstClip, by CombineOp
// (the source's draw mode) with the source's combine mode and master alpha; then Dst.Changed
// for the area. Raises EBitmapException for a null bitmap.
void BlockTransfer(TBitmap32* Dst, int32_t DstX, int32_t DstY, const TRect& DstClip, TBitmap32* Src, TRect SrcRect,
                   TDrawMode CombineOp, const TPixelCombineEvent& CombineCallBack = {});
// The same size: the block transfer; else the resampler's Resample. Raises ESrcInvalidException
// "Source rectangle is invalid" for a non-empty SrcRect not inside the source.
void StretchTransfer(TBitmap32* Dst, const TRect& DstRect, const TRect& DstClip, TBitmap32* Src, const TRect& SrcRect,
                     TCustomResampler* Resampler, TDrawMode CombineOp, const TPixelCombineEvent& CombineCallBack = {});

}  // namespace qb
