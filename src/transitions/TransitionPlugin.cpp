#include "transitions/TransitionPlugin.h"

#include <algorithm>
#include <cmath>

#include "animation/MathTools.h"
#include "bitmap/Rasterizers.h"
#include "core/ScopeGuard.h"
#include "direct3d/BitmapBinding.h"
#include "direct3d/W9DirectX.h"
#include "direct3d/WPool.h"
#include "streams/services/LoadReport.h"

namespace qb {

using d3d::TBitmapBinding;
using d3d::TWTexture;

const MetaClass* TTransitionPluginClass::DefaultPropertyFrameClass() const {
  return ClassRegistry::GetClass("TTransitionPropertyFrame");
}

const MetaClass* TTransitionPluginClass::GetPropertyFrameClass() const {
  const std::string name = PropertyEditorClassName();
  if (!name.empty()) return ClassRegistry::GetClass(name);
  return DefaultPropertyFrameClass();
}

const TTransitionPluginClass* TransitionClass(const MetaClass& Class) noexcept {
  if (!Class.InheritsFrom(TTransitionPlugin::StaticClass())) return nullptr;
  return dynamic_cast<const TTransitionPluginClass*>(&Class);
}

TTransitionPlugin* CreateTransition(const MetaClass& Class) {
  if (!Class.InheritsFrom(TTransitionPlugin::StaticClass())) return nullptr;
  return static_cast<TTransitionPlugin*>(Class.Create());
}

double TransitionProgress(int32_t Time, int32_t Duration) noexcept {
  if (Duration <= 0) return 1.0;
  return std::clamp(double(Time) / double(Duration), 0.0, 1.0);
}

int32_t Nearest(double Value) noexcept { return RoundSaturated(Value); }

TTransitionPlugin::~TTransitionPlugin() {
  FreeAffineTransformation();
  // DeInit of this class: a destructor cannot reach the families' overrides (they are gone);
  // each family frees its own state in its destructor.
}

void TTransitionPlugin::Assign(TPersistent* Source) {
  if (auto* src = dynamic_cast<TTransitionPlugin*>(Source)) {
    FDuration = src->FDuration;
    FMasterAlpha = src->FMasterAlpha;
  }
  inherited::Assign(Source);
}

std::string TTransitionPlugin::Copyright() { return "Copyright (c) Quillborne developers"; }

TRect TTransitionPlugin::GetDestinationRect() { return FDestRect; }
void TTransitionPlugin::SetDestinationRect(const TRect& Value) { FDestRect = Value; }
int32_t TTransitionPlugin::GetMasterAlpha() { return FMasterAlpha; }
TRect TTransitionPlugin::GetSourceRect() { return FSourceRect; }
void TTransitionPlugin::SetMasterAlpha(int32_t Value) { FMasterAlpha = Value; }
void TTransitionPlugin::SetSourceRect(const TRect& Value) { FSourceRect = Value; }
TPathMatrix TTransitionPlugin::GetPathTransformation() { return FPathTransformation; }

void TTransitionPlugin::SetPathTransformation(const TPathMatrix& Value) {
  FPathTransformation = Value;
  FUsePathTransformation = true;
}

void TTransitionPlugin::SetCameraRect(const TFloatRect& Value) {
  FCameraRect = Value;
  const float w = TargetBitmap ? float(TargetBitmap->GetWidth()) : 0.0f;
  const float h = TargetBitmap ? float(TargetBitmap->GetHeight()) : 0.0f;
  FUseCameraRect = Value.Left > 0 || Value.Top > 0 || w > Value.Right || h > Value.Bottom;
}

TTransitionPlugin* TTransitionPlugin::Clone() {
  Owned<TTransitionPlugin> c(CreateTransition(ClassType()));
  c->Assign(this);
  return c.Release();
}

bool TTransitionPlugin::Init(const TRect& DestRect, TBitmap32* ATargetBitmap, TTransitionQuality vQuality) {
  FDestRect = DestRect;
  TargetBitmap = ATargetBitmap;
  FQuality = vQuality;
  return true;
}

bool TTransitionPlugin::InitInIdle() { return true; }
void TTransitionPlugin::DeInit() {}

void TTransitionPlugin::InitDrawTransition(int32_t, TBitmap32* APaintBox, TRect& Rect) {
  if (!APaintBox || !APaintBox->GetHasDXData()) {
    WPool = nullptr;
  } else if (WPool && TargetBitmap && !TargetTexture()) {
    // A copy of the picture's pixels: the texture never holds a reference to the bitmap, so the
    // bitmap can die in either mode while its binding removes the texture.
    TWTexture* t = WPool->WTextures().Add(TargetBitmap->Bits(), TargetBitmap->GetWidth(), TargetBitmap->GetHeight(),
                                          ClassName(), false, d3d::D3DFMT_A8R8G8B8, 0, false, false);
    if (t) TBitmapBinding::Of(*TargetBitmap).SetTexture(t);
  }
  Rect = WPool && APaintBox ? APaintBox->BoundsRect() : FDestRect;
}

bool TTransitionPlugin::DrawTransition(int32_t Time, TBitmap32*) {
  FDrawTime = Time;
  return true;
}

bool TTransitionPlugin::Ready(int32_t Time) { return FDuration < Time; }
void TTransitionPlugin::RandomProperties() {}
Owned<TStringList> TTransitionPlugin::UsedFilenames() { return NewOwned<TStringList>(); }

bool TTransitionPlugin::SaveToStream(IKVFStream* Stream) {
  try {
    Stream->WriteByte(0);
    Stream->WriteInteger(FDuration);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TTransitionPlugin::LoadFromStream(IKVFStream* Stream) {
  try {
    Stream->ReadByte();
    FDuration = Stream->ReadInteger();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void TTransitionPlugin::UpdateBitmap(TBitmap32* Bitmap) { TargetBitmap = Bitmap; }
bool TTransitionPlugin::NeedsContentInTransitionBuffer() { return false; }
bool TTransitionPlugin::AllowPixelExact() { return false; }
void TTransitionPlugin::OptimizeForPreview() {}

TAffineTransformation& TTransitionPlugin::GetAffineTransformation() {
  if (!FAffineTrans) {
    FAffineTrans = New<TAffineTransformation>();
    FAffineTransRef = Ref<ITransformation>(FAffineTrans);
  }
  return *FAffineTrans;
}

void TTransitionPlugin::FreeAffineTransformation() {
  FAffineTransRef = nullptr;
  FAffineTrans = nullptr;
}

TWTexture* TTransitionPlugin::TargetTexture() const {
  if (!TargetBitmap) return nullptr;
  TBitmapBinding* b = TBitmapBinding::Find(*TargetBitmap);
  return b ? b->Texture() : nullptr;
}

void TTransitionPlugin::BeginDirect3DDraw(TBitmap32* APaintBox) {
  if (!WPool || !WPool->DX()) return;
  PaintBox = APaintBox;
  TBitmapBinding::Of(*APaintBox).SetAsRenderTarget();
  WPool->DX()->PrepareSquareDraw();
  const bool blend = TargetBitmap && (TargetBitmap->GetDrawMode() != dmOpaque || TargetBitmap->GetMasterAlpha() < 255);
  WPool->DX()->SetAlphaBlend(blend);
}

void TTransitionPlugin::EndDirect3DDraw() {
  if (!WPool || !WPool->DX()) return;
  WPool->DX()->FlushSquareBuffer(TargetTexture(), nullptr);
  if (PaintBox) TBitmapBinding::Of(*PaintBox).RestoreRenderTarget();
  WPool->DX()->SetAlphaBlend(true);
}

void TTransitionPlugin::DrawBitmapRect(TBitmap32* Bitmap, TBitmap32* Dest, const TRect& SrcRect, const TRect& DstRect) {
  if (!Bitmap) return;
  if (WPool) {
    if (!WPool->DX()) return;
    TBitmapBinding* b = TBitmapBinding::Find(*Bitmap);
    if (!b || !b->Texture()) return;
    WPool->DX()->SetAlphaBlend(true);
    d3d::DrawTextureRect(b->Texture(), SrcRect, DstRect, int32_t(Bitmap->GetMasterAlpha()),
                         FUsePathTransformation ? &FPathTransformation.m[0][0] : nullptr,
                         FUseCameraRect ? &FCameraRect : nullptr, 0xFFFFFFFFu);
    return;
  }
  if (!Dest || IsRectEmpty(SrcRect) || IsRectEmpty(DstRect)) return;
  // The bitmap core refuses a source outside the picture; a part beyond it shows nothing.
  TRect src;
  if (!IntersectRect(src, SrcRect, Bitmap->BoundsRect())) return;
  Bitmap->DrawTo(Dest, DstRect, src);
}

void TTransitionPlugin::DrawBitmapFloatRect(TBitmap32* Bitmap, TBitmap32* Dest, TAffineTransformation* Matrix,
                                            const TFloatRect& DstRect, const TFloatRect& SrcRect) {
  if (!Bitmap) return;
  if (WPool) {
    if (!WPool->DX()) return;
    TBitmapBinding* b = TBitmapBinding::Find(*Bitmap);
    if (!b || !b->Texture()) return;
    WPool->DX()->SetAlphaBlend(true);
    TPathMatrix m = d3d::IdentityMatrix();
    const float* used = nullptr;
    TFloatRect quad = DstRect;
    if (Matrix) {
      // The plane's matrix (x' = M[0][0] x + M[1][0] y + M[2][0]) as row vectors.
      TPathMatrix a = d3d::IdentityMatrix();
      a.m[0][0] = Matrix->Matrix[0][0];
      a.m[0][1] = Matrix->Matrix[0][1];
      a.m[1][0] = Matrix->Matrix[1][0];
      a.m[1][1] = Matrix->Matrix[1][1];
      // The bitmap core samples the source at the inverse of a pixel's index, the card at the
      // inverse of its centre: moving the matrix by half a pixel before and after makes both
      // pick the same texels (u -> M(u - 0.5) + 0.5).
      a.m[2][0] = Matrix->Matrix[2][0] - 0.5f * (a.m[0][0] + a.m[1][0]) + 0.5f;
      a.m[2][1] = Matrix->Matrix[2][1] - 0.5f * (a.m[0][1] + a.m[1][1]) + 0.5f;
      if (FUsePathTransformation) {
        // First the box's own matrix, then the path's.
        d3d::MultiplyMatrix3x3(FPathTransformation, a, m);
        m.m[3][3] = 1;
      } else {
        m = a;
      }
      used = &m.m[0][0];
      quad = SrcRect;
    } else if (FUsePathTransformation) {
      used = &FPathTransformation.m[0][0];
    }
    d3d::DrawTextureFloatRect(b->Texture(), SrcRect, quad, int32_t(Bitmap->GetMasterAlpha()), used,
                              FUseCameraRect ? &FCameraRect : nullptr, 0xFFFFFFFFu);
    return;
  }
  if (!Dest) return;
  if (Matrix) {
    Matrix->SetSrcRect(SrcRect);
    // Only the pixels the transformed rectangle can touch are rasterized (the rest of the paint
    // box maps outside the source anyway): a box of a fine grid costs its own area, not the
    // frame's.
    // A pixel samples the source where its inverse position rounds into it, so the area is the
    // transformed source grown by a pixel on each side, rounded outwards, plus a pixel.
    TRect area = TransformRectOutside(
        TFloatRect{SrcRect.Left - 1, SrcRect.Top - 1, SrcRect.Right + 1, SrcRect.Bottom + 1}, Matrix->Matrix);
    area = TRect{area.Left - 1, area.Top - 1, area.Right + 1, area.Bottom + 1};
    if (!IntersectRect(area, area, Dest->BoundsRect())) return;
    if (!FRasterizer) FRasterizer = NewDefaultRasterizer();
    if (!FTransformer) FTransformer = NewOwned<TTransformer>(Bitmap, Matrix);
    FTransformer->Src = Bitmap;
    FTransformer->Transformation = Matrix;
    TRasterizer& r = FRasterizer->GetRasterizer();
    r.Sampler = FTransformer.get();
    auto dropSampler = Finally([&] { r.Sampler = nullptr; });
    r.Rasterize(Dest, area, Bitmap);
    return;
  }
  TRect src = MakeRect(SrcRect);
  const TRect dst = MakeRect(DstRect);
  src.Left = std::max(src.Left, 0);
  src.Top = std::max(src.Top, 0);
  src.Right = std::min(src.Right, Bitmap->GetWidth());
  src.Bottom = std::min(src.Bottom, Bitmap->GetHeight());
  if (IsRectEmpty(src) || IsRectEmpty(dst)) return;
  Bitmap->DrawTo(Dest, dst, src);
}

void TTransitionPlugin::ApplyMasterAlpha() {
  if (!TargetBitmap) return;
  TargetBitmap->SetMasterAlpha(TargetBitmap->GetMasterAlpha() * uint32_t(std::clamp(FMasterAlpha, 0, 255)) / 255u);
}

void WriteTransitionClass(IKVFStream* Stream, const MetaClass* Class) {
  Stream->WriteString(Class ? std::string_view(Class->ClassName()) : std::string_view());
}

const MetaClass* ReadTransitionClass(IKVFStream* Stream) {
  const std::string name = Stream->ReadString();
  if (name.empty()) return nullptr;
  const MetaClass* cls = ClassRegistry::GetClass(name);
  if (!cls) ReportUnknownClass(name);  // the object keeps no transition: the load says so
  return cls;
}

}  // namespace qb
