/*
 * Connects bitmaps with pool textures and device surfaces, and draws between them. Binding and
 * texture point at each other, so a rebind has to update both sides. A draw follows a fixed order:
 * push the render target, prepare the square batch, queue through DrawTextureFloatRect and the
 * pool's sprite 0, flush, then pop the target. The free functions at the end draw on whatever
 * target is current.
 */
#include "direct3d/BitmapBinding.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/ScopeGuard.h"
#include "direct3d/D3DErrorCodes.h"

namespace qb::d3d {

using namespace gpu;

TBitmapBinding::~TBitmapBinding() {
  // The bitmap is going: its texture loses its source before it is removed.
  if (TWTexture* t = std::exchange(FTexture, nullptr)) {
    // The link back is cut before Rem frees the texture, so its destruction has no binding left to
    // report to through TextureGone.
    t->FBinding = nullptr;
    t->FBitmap = nullptr;  // nothing reads the bitmap under destruction
    t->Collection().Rem(t);
  }
}

TBitmapBinding& TBitmapBinding::Of(TBitmap32& Bitmap) {
  if (TBitmapBinding* b = Find(Bitmap)) return *b;
  auto made = std::make_unique<TBitmapBinding>(Bitmap);
  // The reference is taken before the move, which empties made; the object itself keeps its
  // address.
  TBitmapBinding& r = *made;
  Bitmap.SetDeviceBinding(std::move(made));
  return r;
}

TBitmapBinding* TBitmapBinding::Find(const TBitmap32& Bitmap) {
  // A binding of another class also gives null here, which makes Of replace it.
  return dynamic_cast<TBitmapBinding*>(Bitmap.DeviceBinding());
}

void TBitmapBinding::SetTexture(TWTexture* NewTexture) {
  // Removing the texture that stays bound would free it under the bitmap.
  if (NewTexture == FTexture) return;
  if (TWTexture* old = std::exchange(FTexture, nullptr)) {
    // The old texture may have been bound to another bitmap in the meantime through
    // SetTextureDirect; that newer link must survive.
    if (old->FBinding == this) old->FBinding = nullptr;
    old->Collection().Rem(old);
  }
  SetTextureDirect(NewTexture);
}

void TBitmapBinding::SetTextureDirect(TWTexture* NewTexture) {
  if (FTexture && FTexture->FBinding == this) FTexture->FBinding = nullptr;
  FTexture = NewTexture;
  if (FTexture) FTexture->FBinding = this;
}

void TBitmapBinding::SetSurface(IGpuSurface* NewSurface, TW9DirectX* NewDX) {
  // FDX is a plain pointer, so the device has to outlive its use through this binding.
  FDX = NewDX;
  FSurface = Ref<IGpuSurface>(NewSurface);
}

TWPool* TBitmapBinding::GetPool() const { return FTexture ? FTexture->Collection().GetOwner() : nullptr; }

Ref<IGpuSurface> TBitmapBinding::WorkSurface() const {
  if (FTexture) return FTexture->GetSurface(0, 0);
  return FSurface;
}

TW9DirectX* TBitmapBinding::WorkDevice() const {
  // With a texture bound, FDX is not consulted even if the pool has no device. The result then is
  // null, so a texture's surface is not paired with the device of the plain surface.
  if (FTexture) {
    TWPool* pool = GetPool();
    return pool ? pool->DX() : nullptr;
  }
  return FDX;
}

void TBitmapBinding::ClearTexture(TColor32 FillColor) {
  if (FTexture) {
    FTexture->Clear(FillColor);
  } else if (FSurface && FDX && FDX->D3DDevice()) {
    FDX->D3DDevice()->ColorFill(FSurface.get(), nullptr, FillColor);
  }
}

void TBitmapBinding::SetAsRenderTarget() {
  TW9DirectX* dx = WorkDevice();
  if (!dx) return;
  const TD3DFloatRect vp{float(FBitmap.OffX), float(FBitmap.OffY), float(FBitmap.GetWidth()),
                         float(FBitmap.GetHeight())};
  Ref<IGpuSurface> s = WorkSurface();
  dx->PushAndSetRenderTarget(s.get(), &vp);
  // Remembered so that RestoreRenderTarget pops the device that was pushed, even if the texture or
  // device is rebound while the target is set.
  FPushedOn = dx;
}

void TBitmapBinding::RestoreRenderTarget() {
  TW9DirectX* dx = FPushedOn ? FPushedOn : WorkDevice();
  if (dx) dx->SetAndPopRenderTarget();
  FPushedOn = nullptr;
}

void TBitmapBinding::Draw(TWTexture* Src, int32_t DstLeft, int32_t DstTop, int32_t MasterAlpha) {
  if (!Src) return;
  // A bitmap bound to a plain surface (a player's paint buffer on the back buffer) has no pool
  // of its own: the source texture's pool draws.
  TWPool* pool = GetPool();
  if (!pool) pool = Src->Collection().GetOwner();
  if (!pool || !pool->DX()) return;
  // The target is set on WorkDevice while the square is queued on the pool's device. For a plain
  // surface drawn through the pool of Src, the two must therefore be the same device.
  SetAsRenderTarget();
  pool->DX()->PrepareSquareDraw();
  DrawTextureRect(Src, TRect{0, 0, Src->Width(), Src->Height()},
                  TRect{DstLeft, DstTop, DstLeft + Src->Width(), DstTop + Src->Height()}, MasterAlpha, nullptr,
                  nullptr, 0xFFFFFFFFu);
  // The square has only been queued so far. It must be flushed while this bitmap is still the
  // target, or it would land on the previous one.
  pool->DX()->FlushSquareBuffer(Src, nullptr);
  RestoreRenderTarget();
}

void TBitmapBinding::DrawTo(IGpuSurface* Dst, const TRect* PSrcRect, const TRect* PDstRect,
                            D3DTEXTUREFILTERTYPE Filter) {
  TW9DirectX* dx = WorkDevice();
  if (!dx || !dx->D3DDevice()) return;
  Ref<IGpuSurface> s = WorkSurface();
  // The returned pointer refers to D, which is why sr and dr are declared outside the lambda and
  // stay alive through the StretchRect call.
  auto conv = [](const TRect* R, D3DRECT& D) -> const D3DRECT* {
    if (!R) return nullptr;
    D = D3DRECT{R->Left, R->Top, R->Right, R->Bottom};
    return &D;
  };
  D3DRECT sr, dr;
  dx->D3DDevice()->StretchRect(s.get(), conv(PSrcRect, sr), Dst, conv(PDstRect, dr), Filter);
}

void TBitmapBinding::DrawAsSprite(IGpuSurface* Dst, const TRect& SrcRect, const TRect& DstRect, int32_t MasterAlpha) {
  TWPool* pool = GetPool();
  // GetPool is null without a texture, so this check also covers FTexture further down.
  if (!pool || !pool->DX() || !Dst) return;
  TW9DirectX* dx = pool->DX();
  D3DSURFACE_DESC d;
  Dst->GetDesc(d);
  const TD3DFloatRect vp{0, 0, float(d.Width), float(d.Height)};
  // Pushes on the device directly and leaves FPushedOn alone, so a SetAsRenderTarget still open on
  // this binding keeps its record.
  dx->PushAndSetRenderTarget(Dst, &vp);
  dx->PrepareSquareDraw();
  DrawTextureRect(FTexture, SrcRect, DstRect, MasterAlpha, nullptr, nullptr, 0xFFFFFFFFu);
  dx->FlushSquareBuffer(FTexture, nullptr);
  dx->SetAndPopRenderTarget();
}

std::string SaveSurfaceExtension(D3DXIMAGE_FILEFORMAT Format) { return uint32_t(Format) == 6 ? "dib" : "bmp"; }

void TBitmapBinding::SaveSurface(TW9DirectX* DX, D3DXIMAGE_FILEFORMAT Format, const std::string& Name) {
  D3DSURFACE_DESC desc;
  // A missing surface is turned into an error code, so it raises the same way as a failing device
  // call; a missing device is treated likewise below.
  CheckD3DResult(FSurface ? FSurface->GetDesc(desc) : D3DERR_INVALIDCALL, "SaveSurface: Get Dst Description");
  IGpuDevice* dev = DX ? DX->D3DDevice().get() : nullptr;
  Ref<IGpuSurface> plain;
  CheckD3DResult(dev ? dev->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, plain)
                     : D3DERR_INVALIDCALL,
                 "SaveSurface: CreateOffscreenPlain");
  // GetRenderTargetData copies only into a system memory surface of the same size and format,
  // hence the plain surface built from desc. That copy can be locked, which a render target
  // usually cannot.
  CheckD3DResult(dev->GetRenderTargetData(FSurface.get(), plain.get()), "SaveSurface: GetRenderTargetData");
  // Declared before the save guard and so destroyed after it: the guard still finds the bitmap
  // when the scope is left, by return or by exception.
  Owned<TBitmap32> bitmap(New<TBitmap32>());
  bitmap->SetSize(int32_t(desc.Width), int32_t(desc.Height));
  const std::string fileName = Name + "." + SaveSurfaceExtension(Format);
  // The picture is written also when reading the surface fails (then with what was copied).
  auto save = Finally([&] { bitmap->SaveToFile(fileName); });
  D3DLOCKED_RECT locked;
  CheckD3DResult(plain->LockRect(locked), "Offscreen Lock failed!");
  // Rows are copied one by one because Pitch can exceed the bytes of a row: 100 pixels take 400
  // bytes, but with a pitch of 512 row 2 starts at byte 1024. Four bytes are read per pixel, so
  // the surface needs a 32-bit format.
  for (int32_t y = 0; y < bitmap->GetHeight(); ++y)
    std::memcpy(bitmap->GetScanLine(y), static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch),
                size_t(bitmap->GetWidth()) * 4);
  CheckD3DResult(plain->UnlockRect(), "Offscreen Unlock failed!");
}

void DrawTextureFloatRect(TWTexture* Texture, const TFloatRect& SrcRect, const TFloatRect& DstRect,
                          int32_t MasterAlpha, const float* Matrix, const TFloatRect* ClipRect, TColor32 Color) {
  if (!Texture) return;
  const float sw = SrcRect.Right - SrcRect.Left, sh = SrcRect.Bottom - SrcRect.Top;
  const float dw = DstRect.Right - DstRect.Left, dh = DstRect.Bottom - DstRect.Top;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  // Scale and offset map a texture coordinate u to sx * u + ox. A source from 10 to 110 drawn onto
  // 50 to 250 gives sx = 2 and ox = 50 - 2 * 10 = 30, so 10 lands on 50 and 110 on 250.
  const float sx = dw / sw, sy = dh / sh;
  const float ox = DstRect.Left - sx * SrcRect.Left, oy = DstRect.Top - sy * SrcRect.Top;
  // Just the visible part is cut from here on; the mapping above stays that of the full
  // rectangles. In the example, clipping at 60 starts the picture at 2 * 60 + 30 = 150 instead of
  // squeezing the rest into the whole target.
  TD3DFloatRect v{SrcRect.Left, SrcRect.Top, SrcRect.Right, SrcRect.Bottom};
  if (ClipRect) {
    v.Left = std::max(v.Left, ClipRect->Left);
    v.Top = std::max(v.Top, ClipRect->Top);
    v.Right = std::min(v.Right, ClipRect->Right);
    v.Bottom = std::min(v.Bottom, ClipRect->Bottom);
  }
  v.Left = std::clamp(v.Left, 0.0f, float(Texture->Width()));
  v.Right = std::clamp(v.Right, 0.0f, float(Texture->Width()));
  v.Top = std::clamp(v.Top, 0.0f, float(Texture->Height()));
  v.Bottom = std::clamp(v.Bottom, 0.0f, float(Texture->Height()));
  if (v.Left >= v.Right || v.Top >= v.Bottom) return;
  // Clamping MasterAlpha keeps the result within one byte. A colour alpha of 128 with a
  // MasterAlpha of 128 gives 16384 / 255 = 64.
  const uint32_t a = ((Color >> 24) * uint32_t(std::clamp(MasterAlpha, 0, 255))) / 255u;
  const uint32_t colour = (a << 24) | (Color & 0x00FFFFFFu);
  // P = A3 x upper-left 3 x 3 of Matrix (row vectors), A3 = rows (sx 0 0), (0 sy 0), (ox oy 1).
  float p[3][3] = {{sx, 0, 0}, {0, sy, 0}, {ox, oy, 1}};
  if (Matrix) {
    // A separate copy is needed because p is overwritten during the loop. The offset row ends in
    // 1, so elements 8 and 9 of Matrix act as the translation; elements 12 to 15 are not read.
    const float a3[3][3] = {{sx, 0, 0}, {0, sy, 0}, {ox, oy, 1}};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        p[r][c] = a3[r][0] * Matrix[0 * 4 + c] + a3[r][1] * Matrix[1 * 4 + c] + a3[r][2] * Matrix[2 * 4 + c];
  }
  // The half-pixel shift maps pixel centres onto texel centres.
  const TSpriteMatrix m{p[0][0], p[0][1], p[1][0], p[1][1], p[2][0] - 0.5f, p[2][1] - 0.5f};
  TWPool* pool = Texture->Collection().GetOwner();
  if (!pool) return;
  // Sprite 0 is created on the first draw of a pool and shared by later calls.
  TWSprite* sprite = pool->WSprites().GetItem(0);
  if (!sprite) sprite = pool->WSprites().Add();
  sprite->DrawTransform(Texture, v, colour, m);
}

void DrawTextureRect(TWTexture* Texture, const TRect& SrcRect, const TRect& DstRect, int32_t MasterAlpha,
                     const float* Matrix, const TFloatRect* ClipRect, TColor32 Color) {
  DrawTextureFloatRect(Texture,
                       TFloatRect{float(SrcRect.Left), float(SrcRect.Top), float(SrcRect.Right), float(SrcRect.Bottom)},
                       TFloatRect{float(DstRect.Left), float(DstRect.Top), float(DstRect.Right), float(DstRect.Bottom)},
                       MasterAlpha, Matrix, ClipRect, Color);
}

void DrawBitmapViaTexture(TWPool* Pool, TBitmap32* Bitmap, const TRect& BitmapRect, const TRect& DstRect,
                          int32_t MasterAlpha) {
  const int32_t bw = BitmapRect.Right - BitmapRect.Left, bh = BitmapRect.Bottom - BitmapRect.Top;
  if (bw <= 0 || bh <= 0 || DstRect.Right <= DstRect.Left || DstRect.Bottom <= DstRect.Top) return;
  if (!Pool || !Pool->DX() || !Bitmap || Bitmap->Empty()) return;
  TWTexture* t = Pool->WTextures().Add(Bitmap->Bits(), Bitmap->GetWidth(), Bitmap->GetHeight(), "Temporal Blend",
                                       false, D3DFMT_A8R8G8B8, 0, false, false);
  if (!t) return;
  Pool->DX()->PrepareSquareDraw();
  DrawTextureRect(t, TRect{0, 0, bw, bh}, DstRect, MasterAlpha, nullptr, nullptr, 0xFFFFFFFFu);
  // The flush has to come before Rem: the queued square still needs the texture, which Rem frees.
  Pool->DX()->FlushSquareBuffer(t, nullptr);
  Pool->WTextures().Rem(t);
}

void DrawLineRect(TWLine* Line, float X1, float Y1, float X2, float Y2, TColor32 Color) {
  if (!Line) return;
  // Five points make four segments, so the first corner is repeated to draw the last side.
  const TLinePoint2 p[5] = {{X1, Y1}, {X1, Y2}, {X2, Y2}, {X2, Y1}, {X1, Y1}};
  Line->Draw(p, 5, Color);
}

}  // namespace qb::d3d
