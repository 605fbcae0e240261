#pragma once
// TPixelwiseTransition ("Helligkeitsbasiert 1"): every pixel of the incoming picture fades in at
// its own moment, given by a grey time map: dark map pixels start early, bright ones late (the
// reverse with Inversion). Without a map of its own the transition uses a grey copy of the
// incoming picture; the mask transitions hand in a mask picture instead. On the GPU the work runs
// in the blend-by-map shader; in software on the worker pool (SSE2 switch on) or in a
// single-threaded routine.
#include <cstdint>
#include <memory>

#include "transitions/TransitionPlugin.h"

namespace qb::d3d {
class TBlendByMap;
}

namespace qb {

// The per-pixel timing of a frame: t = Time / duration (not limited), d the relative pixel
// duration in [0.00001, 1]. A duration of 0 or less counts as complete (t = d = 1).
struct TPixelTiming {
  double t = 1;
  double d = 1;
};
TPixelTiming PixelTiming(int32_t Time, int32_t Duration, double PixelBlendDuration, bool Blend) noexcept;
// The weight of a pixel whose map value is M (0..1, already inverted): it starts at
// (1 - d) x M and is complete d later.
double PixelWeight(double T, double M, double D) noexcept;

QB_RESOURCESTRING(SPixelwiseTransitionCaption, "Helligkeitsbasiert 1")
class TPixelwiseTransition : public TTransitionPlugin {
  QB_CLASS(TPixelwiseTransition, TTransitionPlugin)
 public:
  TPixelwiseTransition();
  ~TPixelwiseTransition() override;

  static std::string Caption() { return LoadResString(SPixelwiseTransitionCaption); }
  // A settings page the program does not have: the transition has none.
  static std::string PropertyEditorClassName() { return "TPixelWiseTransitionPropertyFrame"; }

  void Assign(TPersistent* Source) override;
  bool Init(const TRect& DestRect, TBitmap32* ATargetBitmap, TTransitionQuality vQuality) override;
  bool InitInIdle() override;
  void DeInit() override;
  bool DrawTransition(int32_t Time, TBitmap32* APaintBox) override;
  void RandomProperties() override;
  bool SaveToStream(IKVFStream* Stream) override;
  bool LoadFromStream(IKVFStream* Stream) override;
  // True for this class itself (it builds its map from the picture), false for the masks.
  bool NeedsContentInTransitionBuffer() override;

  // The software blend at relative time T: the pool routine when the bitmap core's SSE2 switch
  // is on, else the single-threaded routine.
  void BlendByMapSW(TBitmap32* Dst, double T);
  // Rows spread over the worker pool (Pool null: the shared pool); alpha truncated.
  void BlendByMapSW_SSE2(TBitmap32* Dst, double T, TThreadPool* Pool = nullptr);
  // Single-threaded; a pixel is touched only once it has started; alpha rounded.
  void BlendByMapSW_X86(TBitmap32* Dst, double T);
  // Scales the time map to the target's size (nothing when it has it already).
  void ScaleTimeMapSW();
  // A copy of the target bitmap becomes the time map.
  void TargetBitmapToTimeMap();
  // Every time-map pixel becomes grey: (b + g + r) div 3 in all three colour bytes.
  void MakeGrayTimeMap();

  TBitmap32* Target() const noexcept { return TargetBitmap; }
  TBitmap32* TimeBitmap() const noexcept { return FTimeBitmap.get(); }
  // Takes the map over (null frees the current one).
  void SetTimeBitmap(TBitmap32* Value);
  // The timing of the next frame at Time.
  TPixelTiming Timing(int32_t Time) const noexcept {
    return PixelTiming(Time, FDuration, PixelBlendDuration, Blend);
  }

  float PixelBlendDuration = 500;  // ms one pixel takes to full opacity
  bool Inversion = false;          // bright map values start first
  bool Blend = true;               // false: each pixel switches on at its start
  bool ScaleProportional = false;  // the map keeps its aspect ratio (its centre part is used)

 protected:
  Owned<TBitmap32> FTimeBitmap;
  std::unique_ptr<d3d::TBlendByMap> BlendByMap;
};

}  // namespace qb
