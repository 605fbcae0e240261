// Drawing a prepared picture-bearing object: per player frame (Play) and on request (Draw,
// DrawAt), in software through the bitmap core or, with the player's GPU pool, as textured
// quads of the device layer. The software result is the reference the GPU path is held to.
#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "animation/MathTools.h"
#include "bitmap/Blend.h"
#include "bitmap/MultiThreadedBlender.h"
#include "bitmap/Rasterizers.h"
#include "bitmap/Resamplers.h"
#include "bitmap/Transformations.h"
#include "bitmap/WorkerPool.h"
#include "core/ScopeGuard.h"
#include "direct3d/BitmapBinding.h"
#include "pictureobjects/BaseExtBitmapSlideShowObject.h"
#include "transitions/PictureTransitions.h"

namespace qb {

namespace {

// Nearest integer, halves to even, saturated (as RoundSaturated, without its cost: the frame's
// rectangles round a few dozen values per evaluation). Rounds by the processor's rounding mode,
// which the program keeps at nearest.
inline int32_t Rnd(double V) {
  if (V > 2147483647.0) return 2147483647;
  if (!(V >= -2147483647.0)) return std::isnan(V) ? 0 : -2147483647;
#if defined(__SSE2__)
  return _mm_cvtsd_si32(_mm_set_sd(V));
#else
  return static_cast<int32_t>(std::nearbyint(V));
#endif
}
double W(const TDoubleRect& R) { return R.Right - R.Left; }
double H(const TDoubleRect& R) { return R.Bottom - R.Top; }
TDoubleRect Scaled(const TDoubleRect& R, double F) { return TDoubleRect{R.Left * F, R.Top * F, R.Right * F, R.Bottom * F}; }
TDoubleRect Snapped(const TRect& R) { return TDoubleRect{double(R.Left), double(R.Top), double(R.Right), double(R.Bottom)}; }
// (round(Left), round(Top), round(Left) + round(width), round(Top) + round(height)).
TRect IntForm(const TDoubleRect& R) {
  const int32_t l = Rnd(R.Left), t = Rnd(R.Top);
  return TRect{l, t, l + Rnd(W(R)), t + Rnd(H(R))};
}
TRect RoundEdges(const TDoubleRect& R) { return TRect{Rnd(R.Left), Rnd(R.Top), Rnd(R.Right), Rnd(R.Bottom)}; }
bool HasFraction(double V) { return V != std::floor(V); }

// The value of a rectangle track at T: without clipping into a key frame kept per thread (the
// frame's rectangles are evaluated once per millisecond of an object while it is prepared).
TDoubleRect BoundsAt(TPictureMoveTrack* Track, double T, float* Angle, TStretchMode* Stretch) {
  thread_local Owned<TTimeRect> scratch = NewOwned<TTimeRect>();
  Owned<TTimeRect> clipped;
  TTimeRect* key = scratch.get();
  if (Track->Clipping()) {
    clipped = Track->Interpolate(T);
    key = clipped.get();
  } else {
    Track->Interpolate(T, *key);
  }
  if (Angle) *Angle = static_cast<float>(key->RotationAngle());
  if (Stretch) *Stretch = key->Stretchmode();
  return key->GetBounds();
}

// The largest rectangle of Aspect's ratio inside P, aligned in P by the placement mode.
TDoubleRect FitAligned(const TDoubleRect& Aspect, const TDoubleRect& P, TPlacementMode Mode) {
  if (W(Aspect) <= 0 || H(Aspect) <= 0 || W(P) <= 0 || H(P) <= 0) return P;
  const double a = W(Aspect) / H(Aspect);
  double w = W(P), h = w / a;
  if (h > H(P)) {
    h = H(P);
    w = h * a;
  }
  double l = P.Left, t = P.Top;
  switch (Mode) {
    case pmCenter: case pmTopCenter: case pmBottomCenter: l = P.Left + (W(P) - w) / 2; break;
    case pmTopRight: case pmBottomRight: case pmCenterRight: l = P.Right - w; break;
    default: break;
  }
  switch (Mode) {
    case pmCenter: case pmCenterLeft: case pmCenterRight: t = P.Top + (H(P) - h) / 2; break;
    case pmBottomLeft: case pmBottomRight: case pmBottomCenter: t = P.Bottom - h; break;
    default: break;
  }
  return TDoubleRect{l, t, l + w, t + h};
}

// The largest rectangle of Aspect's ratio inside Target, centred.
TDoubleRect FitCentred(const TDoubleRect& Aspect, const TDoubleRect& Target) {
  return FitAligned(Aspect, Target, pmCenter);
}

// A bitmap's draw settings, restored when the scope ends.
class TDrawSettingsKeeper {
 public:
  explicit TDrawSettingsKeeper(TBitmap32* B)
      : FB(B), FDraw(B->GetDrawMode()), FCombine(B->GetCombineMode()), FAlpha(B->GetMasterAlpha()),
        FOuter(B->GetOuterColor()) {}
  ~TDrawSettingsKeeper() {
    FB->SetDrawMode(FDraw);
    FB->SetCombineMode(FCombine);
    FB->SetMasterAlpha(FAlpha);
    FB->SetOuterColor(FOuter);
  }
  TDrawSettingsKeeper(const TDrawSettingsKeeper&) = delete;
  TDrawSettingsKeeper& operator=(const TDrawSettingsKeeper&) = delete;

 private:
  TBitmap32* FB;
  TDrawMode FDraw;
  TCombineMode FCombine;
  uint32_t FAlpha;
  TColor32 FOuter;
};

// Whether B can be drawn as a texture onto Target through Pool.
d3d::TWTexture* GpuTexture(d3d::TWPool* Pool, TBitmap32* B, TBitmap32* Target) {
  if (!Pool || !Pool->DX() || !B || !Target || !Target->GetHasDXData()) return nullptr;
  d3d::TBitmapBinding* b = d3d::TBitmapBinding::Find(*B);
  return b ? b->Texture() : nullptr;
}

// The draw mode a picture is played with by the effective blend mode (a per-channel combiner
// set while preparing stays).
void SetPlayDrawMode(TBitmap32* B, TBlendMode Mode) {
  if (Mode == bmTransparent)
    B->SetDrawMode(dmBlend);
  else if (Mode == bmOpaque || !B->FOnPixelCombine)
    B->SetDrawMode(dmOpaque);
  else
    B->SetDrawMode(dmCustom);
}

// On the card: whether the frame's part of the opaque picture B covers every target given (each
// bound to the device), so that it can go straight onto them at any alpha, without the fill
// colour and without composing the frame in the transition buffer first.
template <class TFrame, class THelper>
bool CoversTargetsOnCard(d3d::TWPool* Pool, TBitmap32* B, const TFrame& Frame, const THelper* Helper,
                         TBitmap32* Target, TBitmap32* Persistence) {
  if (!Pool || !B || !Target || B->GetDrawMode() != dmOpaque || Frame.Rects.Angle != 0) return false;
  const TDoubleRect& s = Frame.Rects.Source;
  if (!(W(s) > 0 && H(s) > 0)) return false;
  // A pan at constant size draws a part cut to the destination's size (DrawPicture), which may
  // end short of the destination at the picture's edge.
  if (Helper && Helper->PanPosChanging && !Helper->PanSizeChanging && !Helper->MoveSizeChanging &&
      (s.Left + W(Frame.Rects.Dest) > B->GetWidth() || s.Top + H(Frame.Rects.Dest) > B->GetHeight()))
    return false;
  // The card draws the shown part of the picture as one quad: Dest moved by the frame's offset.
  TDoubleRect d = Frame.Rects.Dest;
  OffsetDoubleRect(d, Frame.OffsetX, Frame.OffsetY);
  for (TBitmap32* t : {Target, Persistence}) {
    if (!t) continue;
    if (!GpuTexture(Pool, B, t) || t->GetClipRect() != t->BoundsRect()) return false;
    if (d.Left > 0 || d.Top > 0 || d.Right < t->GetWidth() || d.Bottom < t->GetHeight()) return false;
  }
  return true;
}

// Whether the plain cross-fade Fade draws the opaque picture B into Buffer as one copy at the
// same size (source B's bounds, destination the buffer's bounds): then every buffer pixel is the
// picture's pixel combined at the fade's alpha over the transparent black the buffer was
// cleared to, and clearing and drawing can be one pass (FadeIntoClearedBuffer).
bool FadesWholeIntoBuffer(TTransitionPlugin* Fade, TBitmap32* B, TBitmap32* Buffer) {
  return Fade && typeid(*Fade) == typeid(TAlphablendingTransitionPlugin) && !Fade->WPool && !B->Empty() &&
         B->GetDrawMode() == dmOpaque && !Buffer->MeasuringMode() && Buffer->GetWidth() == B->GetWidth() &&
         Buffer->GetHeight() == B->GetHeight() && Buffer->GetClipRect() == Buffer->BoundsRect();
}

// What clearing Buffer to 0 and the cross-fade's copy of B at master alpha Alpha do (a copy at
// 255, else the combine row over the cleared pixels), row by row in one pass over the worker
// pool: the buffer's memory is written once instead of cleared, read and written again.
void FadeIntoClearedBuffer(TBitmap32* B, TBitmap32* Buffer, uint32_t Alpha) {
  const int32_t w = B->GetWidth();
  const bool sse2 = UseSSE2.load(std::memory_order_relaxed);
  ForEachRowBlock(w, B->GetHeight(), [&](int32_t Y0, int32_t Y1) {
    for (int32_t y = Y0; y < Y1; ++y) {
      const TColor32* s = B->GetPixelPtr(0, y);
      TColor32* d = Buffer->GetPixelPtr(0, y);
      if (Alpha == 255) {
        std::copy_n(s, w, d);
        continue;
      }
      std::fill_n(d, w, TColor32{0});
      if (sse2)
        blend::SSE2CombineRow(s, d, w, Alpha);
      else
        blend::PlainCombineRow(s, d, w, Alpha);
    }
    EMMS();
  });
  Buffer->Changed(Buffer->BoundsRect());
}

}  // namespace

// ---- the base: the picture at its placement, unscaled ----

void TBaseBitmapSlideShowObject::DrawErrorFrame(TBitmap32* Target, const TRect& R) {
  if (!Target) return;
  const TColor32 black = 0xFF000000u, white = 0xFFFFFFFFu;
  Target->FrameRectS(R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1, black);
  Target->LineAS(R.Left + 1, R.Top, R.Right - 1, R.Bottom - 2, black, true);
  Target->LineAS(R.Left, R.Top + 1, R.Right - 2, R.Bottom - 1, black, true);
  Target->LineAS(R.Right - 2, R.Top, R.Left, R.Bottom - 2, black, true);
  Target->LineAS(R.Right - 1, R.Top + 1, R.Left + 1, R.Bottom - 1, black, true);
  Target->LineAS(R.Left, R.Top, R.Right - 1, R.Bottom - 1, white, true);
  Target->LineAS(R.Right - 1, R.Top, R.Left, R.Bottom - 1, white, true);
  Target->FrameRectS(R, white);
}

void TBaseBitmapSlideShowObject::DrawErrorPicture(TBitmap32* Target) {
  if (!Target) return;
  const TDoubleRect p = GetPlayPlacement();
  const int32_t w = Target->GetWidth(), h = Target->GetHeight();
  const TRect r{Rnd(p.Left * w), Rnd(p.Top * h), Rnd(p.Right * w), Rnd(p.Bottom * h)};
  // The error picture of a picture that fills the frame (a slide) stands in for the slide: it
  // covers the frame in black, so that the photograph before it does not stay visible through
  // it for its whole time, and the texts of two such error pictures in a row are never drawn
  // over each other. A smaller one (a logo, a part of a collage) draws its lines over what is
  // below, as before.
  const bool coversFrame = r.Left <= 0 && r.Top <= 0 && r.Right >= w && r.Bottom >= h;
  if (!WPool || !WPool->DX() || !Target->GetHasDXData() || r.Width() <= 0 || r.Height() <= 0) {
    if (coversFrame) Target->FillRectS(r.Left, r.Top, r.Right, r.Bottom, 0xFF000000u);
    DrawErrorFrame(Target, r);
    return;
  }
  // On the card: the frame is drawn into a transparent picture of its own that goes up as the
  // texture "<class name>ErrorPic" (no mip maps). It is kept while the rectangle keeps its size,
  // so an error shown for many frames is drawn and uploaded once.
  d3d::TBitmapBinding* made = ErrorPicture ? d3d::TBitmapBinding::Find(*ErrorPicture) : nullptr;
  const TColor32 ground = coversFrame ? 0xFF000000u : 0;
  // A pixel that neither the frame, the diagonals nor the centred text touch tells the ground
  // the kept picture was made on.
  const auto madeOnOtherGround = [&] {
    return r.Width() > 8 && r.Height() > 8 && ErrorPicture->GetPixel(r.Width() / 2, 3) != ground;
  };
  if (!made || !made->Texture() || made->GetPool() != WPool || ErrorPicture->GetWidth() != r.Width() ||
      ErrorPicture->GetHeight() != r.Height() || madeOnOtherGround()) {
    ErrorPicture.Free();
    Owned<TBitmap32Imp> error = NewOwned<TBitmap32Imp>();
    error->SetSize(r.Width(), r.Height());
    error->Clear(ground);  // as in software
    DrawErrorFrame(error.get(), error->BoundsRect());
    d3d::TWTexture* texture = WPool->WTextures().Add(static_cast<IBitmap32*>(error.get()), ClassName() + "ErrorPic",
                                                     false, gpu::D3DFMT_A8R8G8B8, 0, true, false);
    if (!texture) return;
    d3d::TBitmapBinding::Of(*error).SetTexture(texture);
    ErrorPicture = std::move(error);
  }
  d3d::TWTexture* texture = d3d::TBitmapBinding::Find(*ErrorPicture)->Texture();
  WPool->DX()->SetAlphaBlend(true);
  d3d::TBitmapBinding::Of(*Target).Draw(texture, r.Left, r.Top, 255);
}

int32_t TBaseBitmapSlideShowObject::Play(IBaseSlideShowPlayer* Player, bool Last) {
  TPreviewEditorSlideShowObject::Play(Player, Last);
  ClearRectAffected();
  TBitmap32* dst = Player ? Player->GetPaintBuffer() : nullptr;
  if (!dst) return -1;
  const int32_t remaining = GetDuration() + GetStartTime() - Player->GetSlideShowTime();
  TBitmap32* persistence = Last && FDrawPersistent ? Player->GetPersistenceBuffer() : nullptr;
  if (!Bitmap || InitError != 0) {
    for (TBitmap32* t : {dst, persistence})
      if (t) DrawErrorPicture(t);
    UnionRectAffected(dst->BoundsRect());
    return remaining;
  }
  TBitmap32* B = Bitmap.get();
  const TRect r = CalcPlacementRect(B->GetWidth(), B->GetHeight(), GetPlayPlacement(), FKeepProportions, FStretch,
                                    FPlacementMode, dst->BoundsRect());
  const TRect affected = GetFillBorder() ? dst->BoundsRect() : r;
  SetPlayDrawMode(B, GetDrawBlendMode());
  B->SetMasterAlpha(255);
  for (TBitmap32* t : {dst, persistence}) {
    if (!t) continue;
    if (d3d::TWTexture* texture = GpuTexture(WPool, B, t)) {
      // The card blends as the software path does: a picture with transparent parts is blended,
      // whatever blending state the device was left in.
      WPool->DX()->SetAlphaBlend(B->GetDrawMode() != dmOpaque);
      d3d::TBitmapBinding::Of(*t).Draw(texture, r.Left, r.Top, static_cast<int32_t>(B->GetMasterAlpha()));
    } else {
      B->DrawTo(t, r.Left, r.Top);
    }
  }
  UnionRectAffected(affected);
  return remaining;
}

bool TBaseBitmapSlideShowObject::Draw(TBitmap32* Dst, bool Preview, bool ExactAlpha) {
  if (!Dst) return false;
  return DrawAt(Dst, Dst->GetWidth(), 255, false, ExactAlpha, Preview, 0, 0, 0, Dst->GetHeight());
}

bool TBaseBitmapSlideShowObject::DrawAt(TBitmap32* Target, int32_t Width, int32_t MasterAlpha, bool, bool ExactAlpha,
                                        bool Preview, int32_t Time, int32_t Top, int32_t Left, int32_t Height) {
  if (!Target) return false;
  TDoubleRect rel{0, 0, 1, 1};
  if (FMoveBounds->Count() > 0) rel = FMoveBounds->Interpolate(Time)->GetBounds();
  const TRect frame{Left, Top, Left + Width, Top + Height};
  if (!Bitmap || InitError != 0) {
    const TRect r{Left + Rnd(rel.Left * Width), Top + Rnd(rel.Top * Height), Left + Rnd(rel.Right * Width),
                  Top + Rnd(rel.Bottom * Height)};
    // As in play (DrawErrorPicture): the error picture of a picture that fills the frame stands
    // in for the slide on black. The designer's frame is a checkerboard with white cells, on
    // which the white letters of the picture's caption would be left with their outline only.
    if (r.Left <= frame.Left && r.Top <= frame.Top && r.Right >= frame.Right && r.Bottom >= frame.Bottom)
      Target->FillRectS(r.Left, r.Top, r.Right, r.Bottom, 0xFF000000u);
    DrawErrorFrame(Target, r);
    return true;
  }
  TBitmap32* B = Bitmap.get();
  const TRect r = CalcPlacementRect(B->GetWidth(), B->GetHeight(), rel, FKeepProportions, FStretch, FPlacementMode, frame);
  TDrawSettingsKeeper keep(B);
  if (GetBlendMode() == bmTransparent) {
    B->SetDrawMode(dmBlend);
    if (ExactAlpha) B->SetCombineMode(cmMerge);
  } else {
    B->SetDrawMode(dmOpaque);
  }
  TSlideShowProperties* s = SlideShowSettings();
  SetStretchFilter(B, Preview ? s->GetPreviewStretchFilter() : s->GetStretchFilter());
  B->SetMasterAlpha(static_cast<uint32_t>(std::clamp(MasterAlpha, 0, 255)));
  B->DrawTo(Target, r);
  return true;
}

void TBaseBitmapSlideShowObject::GetDrawRect(int32_t FrameWidth, int32_t FrameHeight, TRect& R) {
  const TRect frame{0, 0, FrameWidth, FrameHeight};
  if (Bitmap)
    R = CalcPlacementRect(Bitmap->GetWidth(), Bitmap->GetHeight(), GetPlayPlacement(), FKeepProportions, FStretch,
                          FPlacementMode, frame);
  else
    R = CalcPlacementRect(1, 1, GetPlayPlacement(), TBitmapStretchMode::smStretch, FStretch, FPlacementMode, frame);
}

bool TBaseBitmapSlideShowObject::BackgroundVisible(int32_t BackgroundWidth, int32_t BackgroundHeight) {
  if (GetFillBorder() && (FFillColor >> 24) == 0xFF) return false;
  if (GetBlendMode() != bmOpaque) return true;
  const TDoubleRect p = GetPlayPlacement();
  if (p.Left > 0 || p.Top > 0 || p.Right < 1 || p.Bottom < 1) return true;
  TRect r;
  GetDrawRect(BackgroundWidth, BackgroundHeight, r);
  if (r.Left <= 0 && r.Top <= 0 && r.Right >= BackgroundWidth && r.Bottom >= BackgroundHeight)
    return !PreviewInitialized();
  return true;
}

// ---- the extended base: movement, pan, rotation, transparency, transition ----

TPictureDrawRects TBaseExtBitmapSlideShowObject::CalcRects(double T, const TRect& Frame, bool WholePicture, bool Pan,
                                                           bool PanMoving, int32_t Pw, int32_t Ph) {
  // Intermediate rectangles in 1/10000 pixel.
  constexpr double U = 10000;
  TPictureDrawRects r;
  const double fw = Frame.Width(), fh = Frame.Height();
  TDoubleRect k{0, 0, fw * U, fh * U};
  TStretchMode keyStretch = smStretchRatio;
  if (FMoveBounds->Count() > 0) {
    const TDoubleRect b = BoundsAt(FMoveBounds.get(), T, &r.Angle, &keyStretch);
    const auto edge = [](double V) { return static_cast<double>(Rnd(static_cast<double>(Rnd(V)) / 10.0)) * 10.0; };
    k = TDoubleRect{edge(b.Left * fw * U), edge(b.Top * fh * U), edge(b.Right * fw * U), edge(b.Bottom * fh * U)};
  }
  r.KeyFrameRect = Scaled(k, 1 / U);
  r.MoveRectInt = IntForm(r.KeyFrameRect);
  const TDoubleRect picture{0, 0, Pw * U, Ph * U};
  TDoubleRect d = k;
  if (WholePicture && !Pan && FKeepProportions == smKeepRatio && Pw > 0 && Ph > 0) {
    if (keyStretch == smStretchRatio)
      d = FitCentred(picture, k);
    else if (keyStretch == smStretchRatioCut)
      d = CoverDoubleRectProportional(picture, k, true);
  }
  const bool oneMove = FMoveBounds->Count() == 1;
  // The destination's integer form; with a resting movement the double one snaps to it.
  if (oneMove) d = Scaled(Snapped(IntForm(Scaled(d, 1 / U))), U);
  TDoubleRect s = picture;
  if (Pan) {
    TDoubleRect p = picture;
    if (PanMoving && FMovePanning->Count() > 0) {
      const TDoubleRect b = BoundsAt(FMovePanning.get(), T, nullptr, nullptr);
      p = TDoubleRect{double(Rnd(b.Left * Pw * U)), double(Rnd(b.Top * Ph * U)), double(Rnd(b.Right * Pw * U)),
                      double(Rnd(b.Bottom * Ph * U))};
    }
    switch (FKeepProportions) {
      case TBitmapStretchMode::smKeepRatio:
        s = CoverDoubleRectProportional(d, p, true);
        break;
      case TBitmapStretchMode::smCrop:
        s = FitAligned(d, p, FPlacementMode);
        break;
      default:
        s = p;
    }
  }
  if (WholePicture && W(s) > 0 && H(s) > 0) {
    // Where the shown part leaves the picture, the destination loses the same share.
    const double dw = W(d), dh = H(d), sw = W(s), sh = H(s);
    if (s.Left < 0) {
      d.Left += Rnd(-s.Left * dw / sw);
      s.Left = 0;
    }
    if (s.Top < 0) {
      d.Top += Rnd(-s.Top * dh / sh);
      s.Top = 0;
    }
    if (s.Right > picture.Right) {
      d.Right -= Rnd((s.Right - picture.Right) * dw / sw);
      s.Right = picture.Right;
    }
    if (s.Bottom > picture.Bottom) {
      d.Bottom -= Rnd((s.Bottom - picture.Bottom) * dh / sh);
      s.Bottom = picture.Bottom;
    }
  }
  r.Dest = Scaled(d, 1 / U);
  r.DestInt = IntForm(r.Dest);
  r.Source = Scaled(s, 1 / U);
  r.SourceInt = RoundEdges(r.Source);
  if (oneMove) r.Dest = Snapped(r.DestInt);
  if (oneMove && FMovePanning->Count() == 1) r.Source = Snapped(r.SourceInt);
  // Everything so far was measured from the frame's top-left.
  OffsetDoubleRect(r.KeyFrameRect, Frame.Left, Frame.Top);
  OffsetDoubleRect(r.Dest, Frame.Left, Frame.Top);
  OffsetRect(r.DestInt, Frame.Left, Frame.Top);
  OffsetRect(r.MoveRectInt, Frame.Left, Frame.Top);
  return r;
}

void TBaseExtBitmapSlideShowObject::GetAlignOffset(const TPictureDrawRects& R, double& OffsetX, double& OffsetY) {
  const double dx = (W(R.KeyFrameRect) - W(R.Dest)) / 2;
  const double dy = (H(R.KeyFrameRect) - H(R.Dest)) / 2;
  switch (FPlacementMode) {
    case pmTopLeft: case pmBottomLeft: case pmCenterLeft: OffsetX = -dx; break;
    case pmTopRight: case pmBottomRight: case pmCenterRight: OffsetX = dx; break;
    default: OffsetX = 0;
  }
  switch (FPlacementMode) {
    case pmCenter: case pmCenterLeft: case pmCenterRight: OffsetY = 0; break;
    case pmBottomLeft: case pmBottomRight: case pmBottomCenter: OffsetY = dy; break;
    default: OffsetY = -dy;
  }
  if (FMoveBounds->Count() == 1) {
    OffsetX = Rnd(OffsetX);
    OffsetY = Rnd(OffsetY);
  }
}

TRect TBaseExtBitmapSlideShowObject::DrawBitmapRect(TBitmap32* B, TBitmap32* Target, int32_t OffsetY, int32_t OffsetX,
                                                    const TDoubleRect& S, const TDoubleRect& D, TRect* Covered) {
  if (Covered) *Covered = TRect{};
  if (!B || !Target || W(S) < 0.000001 || H(S) < 0.000001 || B->Empty()) return TRect{};
  const double bw = B->GetWidth(), bh = B->GetHeight();
  const double ww = bw / W(S) * W(D), hh = bh / H(S) * H(D);
  const int32_t left = Rnd(D.Left - S.Left / bw * ww + OffsetX);
  const int32_t top = Rnd(D.Top - S.Top / bh * hh + OffsetY);
  // The size is rounded on its own, so that a part drawn at its own size keeps it exactly.
  const TRect dst{left, top, left + Rnd(ww), top + Rnd(hh)};
  if (d3d::TWTexture* texture = GpuTexture(WPool, B, Target)) {
    d3d::TW9DirectX* dx = WPool->DX();
    d3d::TBitmapBinding& target = d3d::TBitmapBinding::Of(*Target);
    target.SetAsRenderTarget();
    dx->PrepareSquareDraw();
    dx->SetAlphaBlend(B->GetDrawMode() != dmOpaque || B->GetMasterAlpha() < 255);
    const TFloatRect whole{0, 0, float(bw), float(bh)};
    const TFloatRect window{float(S.Left), float(S.Top), float(S.Right), float(S.Bottom)};
    const bool part = S.Left != 0 || S.Top != 0 || S.Right != bw || S.Bottom != bh;
    d3d::DrawTextureFloatRect(texture, whole, FloatRect(dst), static_cast<int32_t>(B->GetMasterAlpha()), nullptr,
                              part ? &window : nullptr, 0xFFFFFFFFu);
    dx->FlushSquareBuffer(texture, nullptr);
    target.RestoreRenderTarget();
    return dst;
  }
  const TRect oldClip = Target->GetClipRect();
  TRect clip = RoundEdges(D);
  OffsetRect(clip, OffsetX, OffsetY);
  if (!IntersectRect(clip, clip, oldClip)) return dst;
  Target->SetClipRect(clip);
  {
    auto restoreClip = Finally([&] { Target->SetClipRect(oldClip); });
    B->DrawTo(Target, dst, B->BoundsRect());
  }
  if (Covered && !IntersectRect(*Covered, dst, clip)) *Covered = TRect{};
  return dst;
}

void TBaseExtBitmapSlideShowObject::GenerateGlobalTransformation(TBitmap32* B, TBitmap32*, TFloatMatrix& Matrix,
                                                                 double OffsetY, double OffsetX, float Angle,
                                                                 const TDoubleRect& S, const TDoubleRect& D) {
  const double bw = B->GetWidth(), bh = B->GetHeight();
  const float ww = static_cast<float>(bw / W(S) * W(D)), hh = static_cast<float>(bh / H(S) * H(D));
  const float left = static_cast<float>(D.Left - S.Left / bw * ww);
  const float top = static_cast<float>(D.Top - S.Top / bh * hh);
  const float sx = ww / static_cast<float>(bw), sy = hh / static_cast<float>(bh);
  Matrix = IdentityFloatMatrix;
  MatrixScale(Matrix, sx, sy);
  MatrixTranslate(Matrix, static_cast<float>(OffsetX), static_cast<float>(OffsetY));
  if (Angle != 0)
    MatrixRotate(Matrix, -Angle, sx * static_cast<float>((S.Left + S.Right) / 2), sy * static_cast<float>((S.Top + S.Bottom) / 2));
  MatrixTranslate(Matrix, left, top);
}

void TBaseExtBitmapSlideShowObject::DrawBitmapTransformed(TBitmap32* B, TBitmap32* Target, TRect& Affected,
                                                          double OffsetY, double OffsetX, float Angle,
                                                          const TDoubleRect& S, const TDoubleRect& D) {
  if (!B || !Target || W(D) < 0.000001 || H(D) < 0.000001 || W(S) <= 0 || H(S) <= 0 || B->Empty()) return;
  Ref<ITransformation> hold(New<TAffineTransformation>());
  auto* t = static_cast<TAffineTransformation*>(hold.get());
  GenerateGlobalTransformation(B, Target, t->Matrix, OffsetY, OffsetX, Angle, S, D);
  if (Angle != 0) B->SetClipRect(RoundEdges(S));
  B->SetDrawMode(B->GetDrawMode() == dmCustom ? dmCustom : dmBlend);
  t->SrcRect = TFloatRect{0, 0, float(B->GetWidth()), float(B->GetHeight())};
  Affected = GetTransformedBounds(*t);
  Affected = TRect{Affected.Left - 1, Affected.Top - 1, Affected.Right + 1, Affected.Bottom + 1};
  if (auto* kernel = dynamic_cast<TKernelResampler*>(B->Resampler())) kernel->SetKernelMode(kmTableNearest);
  if (d3d::TWTexture* texture = GpuTexture(WPool, B, Target)) {
    d3d::TW9DirectX* dx = WPool->DX();
    d3d::TBitmapBinding& target = d3d::TBitmapBinding::Of(*Target);
    target.SetAsRenderTarget();
    dx->PrepareSquareDraw();
    dx->SetAlphaBlend(B->GetDrawMode() != dmOpaque || B->GetMasterAlpha() < 255);
    // The plane's matrix as row vectors; the bitmap core samples at the inverse of a pixel's
    // index, the card at its centre: half a pixel before and after makes both pick alike.
    const TFloatMatrix& m = t->Matrix;
    // The translation sits in the third row (the upper-left 3 x 3 part is the plane's matrix).
    float a[16] = {m[0][0], m[0][1], 0, 0, m[1][0], m[1][1], 0, 0,
                   m[2][0] - 0.5f * (m[0][0] + m[1][0]) + 0.5f, m[2][1] - 0.5f * (m[0][1] + m[1][1]) + 0.5f, 1, 0,
                   0, 0, 0, 1};
    const TFloatRect whole{0, 0, float(B->GetWidth()), float(B->GetHeight())};
    const TFloatRect window{float(S.Left), float(S.Top), float(S.Right), float(S.Bottom)};
    d3d::DrawTextureFloatRect(texture, whole, whole, static_cast<int32_t>(B->GetMasterAlpha()), a, &window,
                              0xFFFFFFFFu);
    dx->FlushSquareBuffer(texture, nullptr);
    target.RestoreRenderTarget();
  } else {
    t->SrcRect = TFloatRect{float(S.Left), float(S.Top), float(S.Right), float(S.Bottom)};
    Transform(Target, B, *t);
  }
  B->ResetClipRect();
}

void TBaseExtBitmapSlideShowObject::DrawPicture(TBitmap32* B, TBitmap32* Target, TBitmap32* Persistence) {
  const TPictureDrawRects& r = FFrame.Rects;
  const TDoubleRect& d = r.Dest;
  const int32_t ox = Rnd(FFrame.OffsetX), oy = Rnd(FFrame.OffsetY);
  TRect affected{Rnd(d.Left) - 1, Rnd(d.Top) - 1, Rnd(d.Right) + 1 + (HasFraction(d.Right) ? 1 : 0),
                 Rnd(d.Bottom) + 1 + (HasFraction(d.Bottom) ? 1 : 0)};
  OffsetRect(affected, ox, oy);
  SetStretchFilter(B, SlideShowSettings()->GetStretchFilter());
  TDoubleRect s = r.Source;
  const bool panOnly = PlayHelper && PlayHelper->PanPosChanging && !PlayHelper->PanSizeChanging &&
                       !PlayHelper->MoveSizeChanging;
  if (panOnly && std::fabs(W(s) - W(d)) <= 1 && std::fabs(H(s) - H(d)) <= 1) {
    // A pan at constant size: the part is copied pixel for pixel, not resampled.
    s.Right = std::min(s.Left + W(d), double(B->GetWidth()));
    s.Bottom = std::min(s.Top + H(d), double(B->GetHeight()));
  }
  const bool transformed = DrawsTransformed();
  FFrame.Covered = TRect{};
  for (TBitmap32* t : {Target, Persistence}) {
    if (!t) continue;
    if (transformed)
      DrawBitmapTransformed(B, t, affected, FFrame.OffsetY, FFrame.OffsetX, r.Angle, s, d);
    else
      DrawBitmapRect(B, t, oy, ox, s, d, t == Target ? &FFrame.Covered : nullptr);
  }
  FFrame.Affected = affected;
}

bool TBaseExtBitmapSlideShowObject::DrawsTransformed() {
  const TSlideShowQualityMode quality = PlayHelper ? PlayHelper->QualityMode : SlideShowSettings()->GetQualityMode();
  return FFrame.Rects.Angle != 0 || WPool ||
         (quality == ssqmNonRealtime && FMoveBounds->Count() > 1 && !(PlayHelper && PlayHelper->PanPosChanging));
}

void TBaseExtBitmapSlideShowObject::DrawFilledPicture(TBitmap32* B, TBitmap32* Target, TBitmap32* Persistence) {
  if (CoversTargetsOnCard(WPool, B, FFrame, PlayHelper.get(), Target, Persistence)) {
    // Nothing of the fill colour shows: the picture goes straight onto the targets at its alpha,
    // one textured pass each instead of a buffer filled, drawn into, uploaded and drawn again.
    DrawPicture(B, Target, Persistence);
    FFrame.Affected = Target->BoundsRect();
    return;
  }
  if (!WPool && B->GetMasterAlpha() == 255 && !Persistence && B->GetDrawMode() == dmOpaque && !DrawsTransformed() &&
      Target->GetClipRect() == Target->BoundsRect()) {
    // An opaque picture replaces every pixel it covers, whatever was there: it is drawn first
    // and the fill colour goes only around the part it covered, instead of filling the whole
    // frame and then overwriting most of it (a full pass over the frame saved).
    DrawPicture(B, Target, nullptr);
    TRect c = FFrame.Covered;
    if (IsRectEmpty(c)) c = TRect{0, 0, 0, 0};
    const int32_t w = Target->GetWidth(), h = Target->GetHeight();
    Target->FillRectTS(TRect{0, 0, w, c.Top}, FFillColor);
    Target->FillRectTS(TRect{0, c.Top, c.Left, c.Bottom}, FFillColor);
    Target->FillRectTS(TRect{c.Right, c.Top, w, c.Bottom}, FFillColor);
    Target->FillRectTS(TRect{0, std::max(c.Bottom, c.Top), w, h}, FFillColor);
  } else if (!WPool && B->GetMasterAlpha() == 255) {
    for (TBitmap32* t : {Target, Persistence})
      if (t) t->FillRectTS(t->BoundsRect(), FFillColor);
    DrawPicture(B, Target, Persistence);
  } else if (TBitmap32* composed = ComposeFilledOnCard(B, Target, Persistence)) {
    // The frame was composed on the card: its texture goes onto the targets at the picture's
    // alpha, as the buffer composed in memory would.
    const uint32_t alpha = B->GetMasterAlpha();
    const bool translucent = alpha < 255 || (FFillColor >> 24) != 0xFF;
    d3d::TWTexture* texture = d3d::TBitmapBinding::Find(*composed)->Texture();
    d3d::TW9DirectX* dx = WPool->DX();
    for (TBitmap32* t : {Target, Persistence}) {
      if (!t) continue;
      d3d::TBitmapBinding& target = d3d::TBitmapBinding::Of(*t);
      target.SetAsRenderTarget();
      dx->PrepareSquareDraw();
      dx->SetAlphaBlend(translucent);
      d3d::DrawTextureRect(texture, composed->BoundsRect(), t->BoundsRect(), static_cast<int32_t>(alpha), nullptr,
                           nullptr, 0xFFFFFFFFu);
      dx->FlushSquareBuffer(texture, nullptr);
      dx->SetAlphaBlend(true);
      target.RestoreRenderTarget();
    }
  } else {
    TBitmap32* buffer = FilledBufferInMemory(Target);
    buffer->Clear(FFillColor);
    const uint32_t alpha = B->GetMasterAlpha();
    DrawPictureIntoFilledBuffer(B, buffer, cmBlend);
    buffer->SetDrawMode((FFillColor >> 24) == 0xFF ? dmOpaque : dmBlend);
    buffer->SetMasterAlpha(alpha);
    for (TBitmap32* t : {Target, Persistence}) {
      if (!t) continue;
      const bool translucent = alpha < 255 || buffer->GetDrawMode() != dmOpaque;
      if (WPool && WPool->DX() && t->GetHasDXData()) {
        // The buffer was composed in memory: it reaches the card through a passing texture.
        d3d::TBitmapBinding& target = d3d::TBitmapBinding::Of(*t);
        target.SetAsRenderTarget();
        WPool->DX()->SetAlphaBlend(translucent);
        d3d::DrawBitmapViaTexture(WPool, buffer, buffer->BoundsRect(), t->BoundsRect(), static_cast<int32_t>(alpha));
        WPool->DX()->SetAlphaBlend(true);
        target.RestoreRenderTarget();
      } else {
        if (translucent) buffer->SetDrawMode(dmBlend);
        buffer->DrawTo(t);
      }
    }
  }
  FFrame.Affected = Target->BoundsRect();
}

TBitmap32* TBaseExtBitmapSlideShowObject::ComposeFilledOnCard(TBitmap32* B, TBitmap32* Target,
                                                               TBitmap32* Persistence) {
  if (!GpuTexture(WPool, B, Target) || (Persistence && !Persistence->GetHasDXData())) return nullptr;
  const int32_t w = Target->GetWidth(), h = Target->GetHeight();
  if (w <= 0 || h <= 0) return nullptr;
  if (!FTransitionBuffer || FTransitionBuffer->GetWidth() != w || FTransitionBuffer->GetHeight() != h) {
    FTransitionBuffer = NewOwned<TBitmap32Imp>();
    FTransitionBuffer->SetSize(w, h);
  }
  // The buffer object stays (the transition may hold it as its bitmap); it gets a render target
  // of the frame's size, made once and kept while the picture plays.
  d3d::TBitmapBinding& bound = d3d::TBitmapBinding::Of(*FTransitionBuffer);
  d3d::TWTexture* target = bound.Texture();
  if (!target || !target->RenderTarget() || target->Width() != w || target->Height() != h ||
      target->TileCount() != 1) {
    target = WPool->WTextures().Add(static_cast<const uint32_t*>(nullptr), w, h, "FilledFrameBuffer", true,
                                    gpu::D3DFMT_A8R8G8B8, 0, true, false);
    if (!target) return nullptr;
    if (target->TileCount() != 1) {
      // A render target is drawn into as one surface: a frame larger than a texture cannot be.
      WPool->WTextures().Rem(target);
      return nullptr;
    }
    bound.SetTexture(target);
  }
  TBitmap32* buffer = FTransitionBuffer.get();
  target->Clear(FFillColor);
  DrawPictureIntoFilledBuffer(B, buffer, cmBlend);
  buffer->SetDrawMode((FFillColor >> 24) == 0xFF ? dmOpaque : dmBlend);
  return buffer;
}

void TBaseExtBitmapSlideShowObject::DrawPictureIntoFilledBuffer(TBitmap32* B, TBitmap32* Buffer, TCombineMode Mode) {
  TDrawSettingsKeeper keep(B);
  B->SetMasterAlpha(255);
  B->SetCombineMode(Mode);
  B->SetOuterColor(FFillColor);
  DrawPicture(B, Buffer, nullptr);
}

TBitmap32* TBaseExtBitmapSlideShowObject::FilledBufferInMemory(TBitmap32* Target) {
  if (!FTransitionBuffer || FTransitionBuffer->GetWidth() != Target->GetWidth() ||
      FTransitionBuffer->GetHeight() != Target->GetHeight()) {
    FTransitionBuffer = NewOwned<TBitmap32Imp>();
    FTransitionBuffer->SetSize(Target->GetWidth(), Target->GetHeight());
  }
  // A texture bound to the buffer (a render target of an earlier frame composed on the card, or
  // the texture a transition made of an earlier frame) would draw the picture on the card and
  // leave the buffer's memory without it: the frame is composed in memory alone.
  if (d3d::TBitmapBinding* b = d3d::TBitmapBinding::Find(*FTransitionBuffer)) {
    b->SetTexture(nullptr);
    b->SetSurface(nullptr, nullptr);
  }
  return FTransitionBuffer.get();
}

bool TBaseExtBitmapSlideShowObject::DrawTransitionFrame(TBitmap32* B, TBitmap32* Target) {
  FTransition->UpdateBitmap(B);
  const int32_t t = static_cast<int32_t>(FFrame.Time);
  if (FTransition->Ready(t)) return false;
  FTransitionRunning = true;
  SetStretchFilter(B, SlideShowSettings()->GetTransitionStretchFilter());
  TRect dest = FFrame.Rects.DestInt;
  OffsetRect(dest, Rnd(FFrame.OffsetX), Rnd(FFrame.OffsetY));
  const uint32_t alpha = B->GetMasterAlpha();
  const bool resized = !PlayHelper || PlayHelper->ResizedCompletely;
  if (SimpleTransition() && resized) {
    FTransition->SetMasterAlpha(static_cast<int32_t>(alpha));
    B->SetMasterAlpha(255);
    FTransition->SetSourceRect(B->BoundsRect());
    FTransition->SetDestinationRect(dest);
    TRect rc = dest;
    FTransition->InitDrawTransition(t, Target, rc);
    const bool drew = FTransition->DrawTransition(t, Target);
    B->SetMasterAlpha(alpha);
    if (drew) AddRectAffected(rc);
    return drew;
  }
  if (FTransition->SupportsGlobalTransformation()) {
    FTransition->SetSourceRect(B->BoundsRect());
    FTransition->SetDestinationRect(B->BoundsRect());
    FTransition->SetMasterAlpha(static_cast<int32_t>(alpha));
    TRect rc = B->BoundsRect();
    FTransition->InitDrawTransition(t, Target, rc);
    const TDoubleRect& s = FFrame.Rects.Source;
    FTransition->SetCameraRect(TFloatRect{float(s.Left), float(s.Top), float(s.Right), float(s.Bottom)});
    TFloatMatrix m;
    GenerateGlobalTransformation(B, Target, m, FFrame.OffsetY, FFrame.OffsetX, FFrame.Rects.Angle, s, FFrame.Rects.Dest);
    TPathMatrix path = d3d::IdentityMatrix();
    path.m[0][0] = m[0][0];
    path.m[0][1] = m[0][1];
    path.m[1][0] = m[1][0];
    path.m[1][1] = m[1][1];
    path.m[2][0] = m[2][0];
    path.m[2][1] = m[2][1];
    FTransition->SetPathTransformation(path);
    FTransition->WPool = WPool;
    const bool drew = FTransition->DrawTransition(t, Target);
    if (drew) AddRectAffected(Target->BoundsRect());
    return drew;
  }
  if (!FTransitionBuffer) CreateTransitionBuffer(FFrame.Player);
  if (!FTransitionBuffer) return false;
  TBitmap32* buffer = FTransitionBuffer.get();
  FTransition->SetDestinationRect(buffer->BoundsRect());
  FTransition->SetSourceRect(B->BoundsRect());
  FTransition->SetMasterAlpha(255);
  B->SetMasterAlpha(255);
  const bool fused = !WPool && FadesWholeIntoBuffer(FTransition.get(), B, buffer);
  if (!fused) buffer->Clear(0);
  TRect rc = buffer->BoundsRect();
  FTransition->InitDrawTransition(t, buffer, rc);
  const TCombineMode combine = B->GetCombineMode();
  const TSlideShowQualityMode quality = PlayHelper ? PlayHelper->QualityMode : SlideShowSettings()->GetQualityMode();
  B->SetCombineMode(quality == ssqmNonRealtime ? cmMerge : cmBlend);
  bool drew = true;
  if (fused)
    // The fade's alpha as the cross-fade applies it (its own master alpha is 255 here).
    FadeIntoClearedBuffer(B, buffer, B->GetMasterAlpha() & 0xFF);
  else
    drew = FTransition->DrawTransition(t, buffer);
  B->SetCombineMode(combine);
  B->SetMasterAlpha(alpha);
  if (drew) {
    buffer->SetDrawMode(dmBlend);
    buffer->SetCombineMode(cmBlend);
    buffer->SetMasterAlpha(alpha);
    FStandIn = buffer;
  }
  return false;
}

bool TBaseExtBitmapSlideShowObject::DrawCrossFadeOverFill(TBitmap32* B, TBitmap32* Target) {
  // Composed in the buffer, the frame is fill colour with the picture's pixels copied over it,
  // then merged onto the target at the fade's alpha. For the plain cross-fade of an opaque,
  // stretched picture the same merge can run straight from the picture's rows and from a row of
  // the fill colour: the same row routine meets the same pixels, without the buffer's two passes.
  auto* fade = dynamic_cast<TAlphablendingTransitionPlugin*>(FTransition.get());
  if (!fade || typeid(*fade) != typeid(TAlphablendingTransitionPlugin) || WPool || B->GetDrawMode() != dmOpaque ||
      DrawsTransformed() || Target->GetClipRect() != Target->BoundsRect())
    return false;
  const int32_t t = static_cast<int32_t>(FFrame.Time);
  // The buffer's alpha as the fade would set it: the fade's, weighted by the picture's own.
  const uint32_t alpha = fade->FadeAlpha(t) * std::min<uint32_t>(B->GetMasterAlpha(), 255) / 255;
  if (alpha == 0) return true;  // a merge at alpha 0 leaves the target as it is
  {
    TDrawSettingsKeeper keep(B);
    B->SetDrawMode(dmBlend);
    B->SetCombineMode(cmMerge);
    B->SetMasterAlpha(alpha);
    DrawPicture(B, Target, nullptr);
  }
  // The fill colour over the rest of the frame, rows shared over the worker pool.
  thread_local std::vector<TColor32> fillRow;
  const int32_t w = Target->GetWidth(), h = Target->GetHeight();
  if (fillRow.size() < size_t(w)) fillRow.resize(size_t(w));
  std::fill_n(fillRow.begin(), w, FFillColor);
  const bool sse2 = UseSSE2.load(std::memory_order_relaxed);
  const TBlendLine row = sse2 && SSE2RowOpByMode[cmMerge] ? SSE2RowOpByMode[cmMerge] : RowOpByMode[cmMerge];
  const TBlendLineEx rowEx =
      sse2 && SSE2RowWeightedOpByMode[cmMerge] ? SSE2RowWeightedOpByMode[cmMerge] : RowWeightedOpByMode[cmMerge];
  const auto fill = [&](int32_t L, int32_t T, int32_t R, int32_t Bottom) {
    if (R <= L || Bottom <= T) return;
    TMultiThreadedBlender blender;
    blender.DoBlend(fillRow.data(), Target->GetPixelPtr(L, T), R - L, Bottom - T, 0, w, row, rowEx,
                    static_cast<int32_t>(alpha));
  };
  TRect c = FFrame.Covered;
  if (IsRectEmpty(c)) c = TRect{0, 0, 0, 0};
  fill(0, 0, w, c.Top);
  fill(0, c.Top, c.Left, c.Bottom);
  fill(c.Right, c.Top, w, c.Bottom);
  fill(0, std::max(c.Bottom, c.Top), w, h);
  EMMS();
  Target->Changed(Target->BoundsRect());
  return true;
}

bool TBaseExtBitmapSlideShowObject::DrawFilledTransitionFrame(TBitmap32* B, TBitmap32* Target) {
  const int32_t t = static_cast<int32_t>(FFrame.Time);
  FTransition->UpdateBitmap(B);
  if (FTransition->Ready(t)) return false;
  FTransitionRunning = true;
  if (DrawCrossFadeOverFill(B, Target)) {
    AddRectAffected(Target->BoundsRect());
    return true;
  }
  auto* fade = dynamic_cast<TAlphablendingTransitionPlugin*>(FTransition.get());
  if (fade && typeid(*fade) == typeid(TAlphablendingTransitionPlugin) &&
      CoversTargetsOnCard(WPool, B, FFrame, PlayHelper.get(), Target, nullptr)) {
    // The cross-fade of an opaque picture that covers the target: on the card the picture is
    // drawn straight onto it at the fade's alpha (weighted by the picture's own), one pass.
    const uint32_t alpha = fade->FadeAlpha(t) * std::min<uint32_t>(B->GetMasterAlpha(), 255) / 255;
    if (alpha > 0) {
      TDrawSettingsKeeper keep(B);
      B->SetMasterAlpha(alpha);
      DrawPicture(B, Target, nullptr);
    }
    AddRectAffected(Target->BoundsRect());
    return true;
  }
  const uint32_t alpha = B->GetMasterAlpha();
  // On the card the frame is composed there and the transition draws from its render target;
  // else it is composed in memory and reaches the card through a texture made of it.
  TBitmap32* buffer = ComposeFilledOnCard(B, Target, nullptr);
  if (!buffer) {
    buffer = FilledBufferInMemory(Target);
    buffer->Clear(FFillColor);
    DrawPictureIntoFilledBuffer(B, buffer, WPool ? cmBlend : cmMerge);
  }
  FTransition->WPool = WPool;
  buffer->SetMasterAlpha(alpha);
  FTransition->UpdateBitmap(buffer);
  SetStretchFilter(buffer, SlideShowSettings()->GetTransitionStretchFilter());
  buffer->SetDrawMode(dmBlend);
  buffer->SetCombineMode(cmMerge);
  FTransition->SetSourceRect(Target->BoundsRect());
  FTransition->SetDestinationRect(Target->BoundsRect());
  TRect rc = Target->BoundsRect();
  FTransition->InitDrawTransition(t, Target, rc);
  FTransition->SetMasterAlpha(static_cast<int32_t>(alpha));
  const bool drew = FTransition->DrawTransition(t, Target);
  buffer->SetCombineMode(cmBlend);
  AddRectAffected(Target->BoundsRect());
  return drew;
}

int32_t TBaseExtBitmapSlideShowObject::Play(IBaseSlideShowPlayer* Player, bool Last) {
  TPreviewEditorSlideShowObject::Play(Player, Last);
  ClearRectAffected();
  TBitmap32* dst = Player ? Player->GetPaintBuffer() : nullptr;
  if (!dst) return -1;
  const double t = static_cast<double>(Player->GetSlideShowTime()) - GetStartTime();
  const int32_t duration = GetDuration();
  TBitmap32* persistence = Last && FDrawPersistent ? Player->GetPersistenceBuffer() : nullptr;
  if (!Bitmap || InitError != 0) {
    for (TBitmap32* target : {dst, persistence})
      if (target) DrawErrorPicture(target);
    AddRectAffected(dst->BoundsRect());
    const double rest = duration - t;
    return rest > 0 ? static_cast<int32_t>(rest) : -1;
  }
  FFrame = TFrameState{};
  FFrame.Player = Player;
  FFrame.Time = t;
  FFrame.Last = Last;
  FFrame.Multisampling = WPool && WPool->DX() && WPool->DX()->UsedMultiSampleType() != gpu::D3DMULTISAMPLE_NONE;
  FTransitionRunning = false;
  FStandIn = nullptr;
  TBitmap32* B = Bitmap.get();
  TDrawSettingsKeeper keep(B);
  const bool fill = GetFillBorder();
  const bool merged = PlayHelper && PlayHelper->MergedWithBackground;
  if (fill && merged) {
    const TDoubleRect whole = Snapped(dst->BoundsRect());
    FFrame.Rects.KeyFrameRect = whole;
    FFrame.Rects.Dest = whole;
    FFrame.Rects.DestInt = dst->BoundsRect();
    FFrame.Rects.Source = Snapped(B->BoundsRect());
    FFrame.Rects.SourceInt = B->BoundsRect();
    FFrame.Rects.MoveRectInt = dst->BoundsRect();
    SetPlayDrawMode(B, GetDrawBlendMode());
  } else {
    const bool panMoving = PlayHelper ? PlayHelper->PanPosChanging || PlayHelper->MoveSizeChanging
                                      : FMovePanning->Count() > 1;
    FFrame.Rects = CalcRects(t, dst->BoundsRect(), true, true, panMoving, B->GetWidth(), B->GetHeight());
    SetPlayDrawMode(B, GetBlendMode());
  }
  GetAlignOffset(FFrame.Rects, FFrame.OffsetX, FFrame.OffsetY);
  uint32_t alpha = 255;
  if (FTransparency && FTransparency->Count() > 0)
    alpha = static_cast<uint32_t>(std::clamp(Rnd(FTransparency->Interpolate(t)->GetValues(0)), 0, 255));
  B->SetMasterAlpha(alpha);
  if (FTransition) {
    bool drew = false;
    for (TBitmap32* target : {dst, persistence}) {
      if (!target || (target == persistence && !drew)) continue;
      drew = (!fill || merged) ? DrawTransitionFrame(B, target) : DrawFilledTransitionFrame(B, target);
    }
    if (drew) return -1;
  }
  TBitmap32* picture = FStandIn ? FStandIn : B;
  if (!fill || merged)
    DrawPicture(picture, dst, persistence);
  else
    DrawFilledPicture(picture, dst, persistence);
  AddRectAffected(FFrame.Affected);
  if (FTransitionRunning) return -1;
  double result = duration - t;
  const auto consider = [&](double NextChange) {
    if (NextChange < 0) return;  // never changes again
    if (NextChange == 0) {
      result = -1;
      return;
    }
    if (result > 0) result = std::min(result, NextChange - t);
  };
  if (FMoveBounds->Count() > 1) consider(FMoveBounds->NextChange(t));
  if (FMovePanning->Count() > 1) consider(FMovePanning->NextChange(t));
  if (FTransparency && FTransparency->Count() > 1) consider(FTransparency->NextChange(t));
  if (result <= 0) return -1;
  return result >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(std::ceil(result));
}

bool TBaseExtBitmapSlideShowObject::DrawAt(TBitmap32* Target, int32_t Width, int32_t MasterAlpha, bool WholePicture,
                                           bool ExactAlpha, bool Preview, int32_t Time, int32_t Top, int32_t Left,
                                           int32_t Height) {
  if (!Target) return false;
  if (!Bitmap || InitError != 0)
    return TBaseBitmapSlideShowObject::DrawAt(Target, Width, 255, WholePicture, ExactAlpha, Preview, Time, Top, Left,
                                              Height);
  TBitmap32* B = Bitmap.get();
  const TRect frame{Left, Top, Left + Width, Top + Height};
  TPictureDrawRects r;
  double ox = 0, oy = 0;
  const bool merged = PlayHelper && PlayHelper->MergedWithBackground;
  if (Preview) {
    if (!WholePicture) {
      r = CalcRects(Time, frame, true, false, true, B->GetWidth(), B->GetHeight());
      GetAlignOffset(r, ox, oy);
    } else {
      r.Dest = r.KeyFrameRect = Snapped(frame);
      r.Source = Snapped(B->BoundsRect());
    }
  } else {
    if (GetFillBorder()) Target->FillRectTS(frame, FFillColor);
    if (merged) {
      r.Dest = r.KeyFrameRect = Snapped(frame);
      r.Source = Snapped(B->BoundsRect());
    } else {
      const bool panMoving = PlayHelper ? PlayHelper->PanPosChanging || PlayHelper->MoveSizeChanging
                                        : FMovePanning->Count() > 1;
      r = CalcRects(Time, frame, true, true, panMoving, B->GetWidth(), B->GetHeight());
    }
    GetAlignOffset(r, ox, oy);
  }
  TDrawSettingsKeeper keep(B);
  B->SetMasterAlpha(static_cast<uint32_t>(std::clamp(MasterAlpha, 0, 255)));
  if (ExactAlpha) B->SetCombineMode(cmMerge);
  SetPlayDrawMode(B, GetBlendMode());
  TSlideShowProperties* s = SlideShowSettings();
  SetStretchFilter(B, Preview ? s->GetPreviewStretchFilter() : s->GetStretchFilter());
  if (r.Angle != 0) {
    TRect affected;
    DrawBitmapTransformed(B, Target, affected, oy, ox, r.Angle, r.Source, r.Dest);
  } else {
    DrawBitmapRect(B, Target, Rnd(oy), Rnd(ox), r.Source, r.Dest);
  }
  return true;
}

void TBaseExtBitmapSlideShowObject::GetDrawRect(int32_t FrameWidth, int32_t FrameHeight, TRect& R) {
  if (!Bitmap) {
    TBaseBitmapSlideShowObject::GetDrawRect(FrameWidth, FrameHeight, R);
    return;
  }
  const bool panMoving = PlayHelper ? PlayHelper->PanPosChanging || PlayHelper->MoveSizeChanging
                                    : FMovePanning->Count() > 1;
  R = CalcRects(0, TRect{0, 0, FrameWidth, FrameHeight}, true, true, panMoving, Bitmap->GetWidth(),
                Bitmap->GetHeight())
          .DestInt;
}

}  // namespace qb
