/*
 * Fades in a picture pixel by pixel, with a time map deciding when each pixel starts. Init
 * supplies a map if none was handed in and scales it to the picture, so that both can be addressed
 * with the same coordinates. Each frame turns the time into a relative moment and a relative pixel
 * duration, then blends on the card, or in software when there is no pool. The shader object is
 * made during drawing, and if it has no program the pool pointer is cleared so that this frame and
 * later ones take the software path. DeInit drops the map and the shader object.
 */
#include "transitions/PixelwiseTransition.h"

#include <algorithm>
#include <cmath>

#include "bitmap/Blend.h"
#include "bitmap/MultiThreadedBlender.h"
#include "bitmap/Resamplers.h"
#include "core/Random.h"
#include "core/ScopeGuard.h"
#include "direct3d/BitmapBinding.h"
#include "direct3d/PixelShader.h"
#include "direct3d/W9DirectX.h"
#include "direct3d/WPool.h"
#include "streams/pictures/RectTools.h"

namespace qb {

using d3d::TBitmapBinding;

namespace {
// Keeps the pixel duration above zero, because PixelWeight divides by it. It is also the duration
// used without Blend, so short that a pixel practically switches on at once.
constexpr double kMinPixelDuration = 0.00001;
}

// With Time 500, Duration 2000 and PixelBlendDuration 500, both t and d are 0.25. Without Blend, t
// is the same and d falls to the minimum.
TPixelTiming PixelTiming(int32_t Time, int32_t Duration, double PixelBlendDuration, bool Blend) noexcept {
  // A stored duration of 0 or less would divide by zero: the transition counts as complete.
  if (Duration <= 0) return {1.0, 1.0};
  TPixelTiming r;
  r.t = double(Time) / double(Duration);
  // A pixel never takes longer than the whole transition: otherwise bright pixels would start
  // before dark ones (negative start) and the map's order would be lost.
  r.d = Blend ? std::clamp(PixelBlendDuration / double(Duration), kMinPixelDuration, 1.0) : kMinPixelDuration;
  // A NaN duration gets through the clamp, as comparisons with NaN are false; it would then spread
  // into every weight.
  if (!std::isfinite(r.d)) r.d = 1.0;
  return r;
}

double PixelWeight(double T, double M, double D) noexcept {
  // The starts are squeezed into 0..1 - D so that even the last pixel is complete at T = 1. With D
  // = 0.25 and M = 0.8 a pixel starts at 0.6, has weight 0.4 at T = 0.7 and is complete at 0.85.
  const double start = (1.0 - D) * M;
  return std::clamp(std::clamp(T - start, 0.0, 1.0) / D, 0.0, 1.0);
}

// Defined here and not in the header, which only declares TBlendByMap: the unique_ptr needs the
// complete type to destroy it.
TPixelwiseTransition::TPixelwiseTransition() = default;

TPixelwiseTransition::~TPixelwiseTransition() {
  BlendByMap.reset();
  FTimeBitmap.Free();
}

void TPixelwiseTransition::Assign(TPersistent* Source) {
  // Only the settings are copied here; the time map and the shader object stay with their own
  // transition.
  if (auto* s = dynamic_cast<TPixelwiseTransition*>(Source)) {
    Inversion = s->Inversion;
    PixelBlendDuration = s->PixelBlendDuration;
    Blend = s->Blend;
    ScaleProportional = s->ScaleProportional;
  }
  inherited::Assign(Source);
}

void TPixelwiseTransition::SetTimeBitmap(TBitmap32* Value) {
  // Taking over the map already held would free it while the new owner still points to it.
  if (FTimeBitmap.get() == Value) return;
  FTimeBitmap = Owned<TBitmap32>(Value);
}

bool TPixelwiseTransition::Init(const TRect& DestRect, TBitmap32* ATargetBitmap, TTransitionQuality vQuality) {
  // Must run before the map is built, as the steps below read TargetBitmap and FQuality.
  const bool r = inherited::Init(DestRect, ATargetBitmap, vQuality);
  // The card's program is made by the first frame that draws the transition, on the thread that
  // draws: the preparation runs on a worker, where no program can be made, and a transition that
  // took that for a card without the program drew nothing on the card for its whole time (the
  // first picture of a show stayed black while it came in).
  BlendByMap.reset();
  // A map handed in before Init (the masks) is used as it is; otherwise the picture's own
  // brightness orders the pixels.
  if (!FTimeBitmap && TargetBitmap) {
    TargetBitmapToTimeMap();
    MakeGrayTimeMap();
  }
  // Also applies to a map handed in, which may have any size; the blend looks up map and picture
  // at the same position.
  ScaleTimeMapSW();
  return r;
}

namespace {
// Gives the time map a texture of the pool when it has none; answers whether it has one.
bool EnsureTimeTexture(d3d::TWPool* Pool, TBitmap32* Map) {
  if (!Pool || !Map) return false;
  // The texture is kept in the map's binding, so it is created once and found again by later
  // frames.
  TBitmapBinding* b = TBitmapBinding::Find(*Map);
  if (b && b->Texture()) return true;
  d3d::TWTexture* t = Pool->WTextures().Add(Map->Bits(), Map->GetWidth(), Map->GetHeight(), "Pixelwise Transition",
                                            false, d3d::D3DFMT_A8R8G8B8, 0, false, false);
  if (!t) return false;
  TBitmapBinding::Of(*Map).SetTexture(t);
  return true;
}
}  // namespace

bool TPixelwiseTransition::InitInIdle() {
  const bool r = inherited::InitInIdle();
  if (!WPool) return r;
  // With a pool the answer is whether the map has a texture. DrawTransition asks again, so one
  // that was not made here can still be made by the first frame.
  return EnsureTimeTexture(WPool, FTimeBitmap.get());
}

void TPixelwiseTransition::DeInit() {
  BlendByMap.reset();
  // Init builds a map only when none is held, so freeing it lets the next picture get its own. A
  // mask has to be handed in again after this.
  FTimeBitmap.Free();
  inherited::DeInit();
}

void TPixelwiseTransition::TargetBitmapToTimeMap() {
  if (!TargetBitmap) return;
  Owned<TBitmap32> map(New<TBitmap32>());
  map->SetSize(TargetBitmap->GetWidth(), TargetBitmap->GetHeight());
  // The pixels are copied because MakeGrayTimeMap overwrites them and the picture itself must keep
  // its colours. The size is multiplied as size_t to avoid 32-bit overflow.
  std::copy_n(TargetBitmap->Bits(), size_t(TargetBitmap->GetWidth()) * size_t(TargetBitmap->GetHeight()), map->Bits());
  FTimeBitmap = std::move(map);
}

void TPixelwiseTransition::MakeGrayTimeMap() {
  if (!FTimeBitmap) return;
  TColor32* p = FTimeBitmap->Bits();
  const size_t n = size_t(FTimeBitmap->GetWidth()) * size_t(FTimeBitmap->GetHeight());
  for (size_t i = 0; i < n; ++i) {
    const TColor32 c = p[i];
    // A plain average without weights for the colours: 0xFF3060F0 gives (240 + 96 + 48) / 3 = 128
    // and becomes 0xFF808080. The alpha byte is kept.
    const uint32_t g = ((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF)) / 3;
    p[i] = (c & 0xFF000000u) | g << 16 | g << 8 | g;
  }
}

void TPixelwiseTransition::ScaleTimeMapSW() {
  if (!FTimeBitmap || !TargetBitmap) return;
  const int32_t w = TargetBitmap->GetWidth(), h = TargetBitmap->GetHeight();
  if (FTimeBitmap->GetWidth() == w && FTimeBitmap->GetHeight() == h) return;
  Owned<TBitmap32> scaled(New<TBitmap32>());
  scaled->SetSize(w, h);
  // With an empty map or picture nothing is drawn, but the new bitmap still replaces the old map,
  // so the sizes agree afterwards.
  if (w > 0 && h > 0 && !FTimeBitmap->Empty()) {
    // The slower Mitchell kernel is used only for output that need not keep up with real time;
    // live playback uses linear filtering.
    if (FQuality == tqNonRealtime) {
      FTimeBitmap->SetResamplerClassName("TKernelResampler");
      if (auto* k = dynamic_cast<TKernelResampler*>(FTimeBitmap->Resampler())) k->SetKernelClassName("TMitchellKernel");
    } else {
      FTimeBitmap->SetResamplerClassName("TLinearResampler");
    }
    TRect src = FTimeBitmap->BoundsRect();
    if (ScaleProportional) src = FitRectProportional(scaled->BoundsRect(), src, true);
    // Copies the map values as they are; blending would weight them with the map's alpha and shift
    // the start times.
    FTimeBitmap->SetDrawMode(dmOpaque);
    FTimeBitmap->DrawTo(scaled.get(), scaled->BoundsRect(), src);
  }
  FTimeBitmap = std::move(scaled);
}

bool TPixelwiseTransition::DrawTransition(int32_t Time, TBitmap32* APaintBox) {
  inherited::DrawTransition(Time, APaintBox);
  if (!TargetBitmap || !FTimeBitmap) return true;
  PaintBox = APaintBox;
  const uint32_t saved = TargetBitmap->GetMasterAlpha();
  const TPixelTiming timing = Timing(Time);
  // Guards run in reverse order, so EndDirect3DDraw is called while the frame's alpha is still
  // set, and the picture's own alpha returns last.
  auto restoreAlpha = Finally([&] { TargetBitmap->SetMasterAlpha(saved); });
  ApplyMasterAlpha();
  // Done before BeginDirect3DDraw and before the path is chosen, so a missing program sends this
  // same frame to the software blend.
  if (WPool && !BlendByMap) {
    BlendByMap = std::make_unique<d3d::TBlendByMap>(*WPool);
    // No compiled program: software from now on, without a message.
    if (!BlendByMap->Program()) {
      BlendByMap.reset();
      WPool = nullptr;
    }
  }
  BeginDirect3DDraw(APaintBox);
  auto endDraw = Finally([&] { EndDirect3DDraw(); });
  if (WPool && BlendByMap && EnsureTimeTexture(WPool, FTimeBitmap.get())) {
    d3d::TBlendByMap& fx = *BlendByMap;
    TBitmapBinding* map = TBitmapBinding::Find(*FTimeBitmap);
    fx.PixelBlendDuration = float(timing.d);
    fx.TimeMapInversion = Inversion;
    fx.SetTime(float(timing.t));
    // The shader takes the alpha as 0..1 instead of 0..255.
    fx.MasterAlpha = float(TargetBitmap->GetMasterAlpha()) / 255.0f;
    fx.PathMatrix = FUsePathTransformation ? &FPathTransformation.m[0][0] : nullptr;
    fx.CameraRect = FUseCameraRect ? &FCameraRect : nullptr;
    const TRect b = TargetBitmap->BoundsRect();
    fx.Render(TargetTexture(), map ? map->Texture() : nullptr,
              {float(b.Left), float(b.Top), float(b.Right), float(b.Bottom)},
              {float(FDestRect.Left), float(FDestRect.Top), float(FDestRect.Right), float(FDestRect.Bottom)});
    // Both pointers lead into this transition's own fields and are set for one Render call only,
    // so the shader object does not hold on to them.
    fx.PathMatrix = nullptr;
    fx.CameraRect = nullptr;
  } else if (!WPool) {
    BlendByMapSW(APaintBox, timing.t);
  }
  return true;
}

void TPixelwiseTransition::BlendByMapSW(TBitmap32* Dst, double T) {
  if (UseSSE2.load()) BlendByMapSW_SSE2(Dst, T);
  else BlendByMapSW_X86(Dst, T);
}

void TPixelwiseTransition::BlendByMapSW_SSE2(TBitmap32* Dst, double T, TThreadPool* Pool) {
  if (!Dst || !TargetBitmap || !FTimeBitmap) return;
  TargetBitmap->SetDrawMode(dmBlend);
  // DoBlend takes the combine mode as a number: 1 for blend, 2 for merge, 0 for anything else.
  const int32_t blending = TargetBitmap->GetCombineMode() == cmBlend   ? 1
                           : TargetBitmap->GetCombineMode() == cmMerge ? 2
                                                                       : 0;
  // Only d is used from this result; the moment itself comes from the caller as T.
  const TPixelTiming timing = PixelTiming(FDrawTime, FDuration, PixelBlendDuration, Blend);
  TMultiThreadedBlendByMap::DoBlend(Inversion, FTimeBitmap.get(), float(T), float(timing.d), TargetBitmap, Dst,
                                    FDestRect, FMasterAlpha, blending, Pool);
}

void TPixelwiseTransition::BlendByMapSW_X86(TBitmap32* Dst, double T) {
  if (!Dst || !TargetBitmap || !FTimeBitmap) return;
  TRect w;
  if (!IntersectRect(w, Dst->GetClipRect(), FDestRect)) return;
  // The picture is placed unscaled at the top left corner of FDestRect. Cutting the work area to
  // its size keeps the pixel pointers below inside the picture when the destination is larger.
  const TRect targetArea{FDestRect.Left, FDestRect.Top, FDestRect.Left + TargetBitmap->GetWidth(),
                         FDestRect.Top + TargetBitmap->GetHeight()};
  if (!IntersectRect(w, w, targetArea)) return;
  const double d = PixelTiming(FDrawTime, FDuration, PixelBlendDuration, Blend).d;
  const double master = double(TargetBitmap->GetMasterAlpha());
  const TRect mapClip = FTimeBitmap->GetClipRect();
  const TColor32 outer = FTimeBitmap->GetOuterColor();
  // Direct writing needs both an opaque draw mode and no Blend; a partly faded pixel has to be
  // mixed with what is already there.
  const bool writeOpaque = TargetBitmap->GetDrawMode() == dmOpaque && !Blend;
  const TBlendReg sub = Dst->GetCombineMode() == cmMerge ? MergePixel : BlendPixel;
  for (int32_t y = w.Top; y < w.Bottom; ++y) {
    const int32_t my = y - FDestRect.Top;
    const TColor32* target = TargetBitmap->GetPixelPtr(w.Left - FDestRect.Left, my);
    TColor32* dst = Dst->GetPixelPtr(w.Left, y);
    for (int32_t x = w.Left; x < w.Right; ++x, ++target, ++dst) {
      const int32_t mx = x - FDestRect.Left;
      // Positions outside the map's clip rectangle take its outer colour as their map value.
      const bool inside = mx >= mapClip.Left && mx < mapClip.Right && my >= mapClip.Top && my < mapClip.Bottom;
      const TColor32 mc = inside ? FTimeBitmap->GetPixel(mx, my) : outer;
      // The lowest byte is enough, since a grey map holds the same value in all three colour
      // bytes.
      double m = double(mc & 0xFF) / 255.0;
      if (Inversion) m = 1.0 - m;
      // A pixel that has not started leaves the destination untouched. At T = 0 this holds for
      // every pixel, as no start lies below 0.
      if (T <= (1.0 - d) * m) continue;
      // Weight, the pixel's own alpha and the master alpha are multiplied: a weight of 0.4 on an
      // opaque pixel gives 102 at master 255, and 51 at master 128.
      const double a = PixelWeight(T, m, d) * (double(*target >> 24) * master) / 255.0;
      const int32_t alpha = std::clamp(Nearest(a), 0, 255);
      if (alpha <= 0) continue;
      const TColor32 c = (*target & 0x00FFFFFFu) | TColor32(alpha) << 24;
      *dst = writeOpaque ? c : sub(c, *dst);
    }
  }
  // Ends any MMX state left by the pixel routines, which would disturb later x87 floating-point
  // code.
  EMMS();
}

void TPixelwiseTransition::RandomProperties() {
  // Picks 100 to 2100 ms but never more than the whole transition lasts.
  PixelBlendDuration = float(std::min(Random() * 2000.0 + 100.0, double(FDuration)));
  Inversion = Random() > 0.5;
  Blend = true;
}

bool TPixelwiseTransition::SaveToStream(IKVFStream* Stream) {
  if (!inherited::SaveToStream(Stream)) return false;
  try {
    Stream->WriteSingle(PixelBlendDuration);
    // LoadFromStream reads and drops a string at this place, so it must be written to keep the
    // fields after it aligned.
    Stream->WriteString("");
    Stream->WriteBool(Inversion);
    Stream->WriteBool(Blend);
    Stream->WriteBool(ScaleProportional);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TPixelwiseTransition::LoadFromStream(IKVFStream* Stream) {
  if (!inherited::LoadFromStream(Stream)) return false;
  try {
    PixelBlendDuration = Stream->ReadSingle();
    Stream->ReadString();  // reserved, always empty
    Inversion = Stream->ReadBool();
    Blend = Stream->ReadBool();
    ScaleProportional = Stream->ReadBool();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// The exact class name is compared, so a derived class answers false without overriding this.
bool TPixelwiseTransition::NeedsContentInTransitionBuffer() { return ClassName() == "TPixelwiseTransition"; }

}  // namespace qb
