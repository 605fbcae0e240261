#pragma once
// The bitmap's side on the card: a TBitmap32 carries either a tiled texture of a pool or a
// surface with the device that made it. Every operation prefers the texture (tile 0, level 0 on
// the pool's device) and else uses the surface and its device. The binding lives in the bitmap
// (TBitmap32::DeviceBinding) and is made by TBitmapBinding::Of on first use.
//
// The texture routines only queue squares in the device's square batch; DrawTextureRect and
// DrawTextureFloatRect leave the flush to their caller, the bitmap members bracket themselves.
#include <cstdint>
#include <string>

#include "bitmap/Bitmap32.h"
#include "direct3d/WPool.h"

namespace qb::d3d {

class TBitmapBinding : public TBitmapDeviceBinding {
 public:
  explicit TBitmapBinding(TBitmap32& Bitmap) : FBitmap(Bitmap) {}
  // Removes the bound texture from its collection (which frees it) and releases the surface.
  ~TBitmapBinding() override;
  TBitmapBinding(const TBitmapBinding&) = delete;
  TBitmapBinding& operator=(const TBitmapBinding&) = delete;

  // The bitmap's binding, made and attached when it has none (or another kind).
  static TBitmapBinding& Of(TBitmap32& Bitmap);
  // The bitmap's binding or null.
  static TBitmapBinding* Find(const TBitmap32& Bitmap);

  TWTexture* Texture() const { return FTexture; }
  // Binds NewTexture and takes it over; a different texture bound before is removed from its
  // collection. The texture already bound: nothing (it stays bound and alive).
  void SetTexture(TWTexture* NewTexture);
  // Binds without removing the old texture (its owner keeps it).
  void SetTextureDirect(TWTexture* NewTexture);
  // Called by a bound texture that is being destroyed by its collection.
  void TextureGone(TWTexture* Texture) {
    if (FTexture == Texture) FTexture = nullptr;
  }
  const Ref<gpu::IGpuSurface>& Surface() const { return FSurface; }
  void SetSurface(gpu::IGpuSurface* NewSurface, TW9DirectX* NewDX);
  void SetSurfaceDirect(gpu::IGpuSurface* NewSurface) { FSurface = Ref<gpu::IGpuSurface>(NewSurface); }
  TW9DirectX* Device() const { return FDX; }
  void SetDevice(TW9DirectX* Value) { FDX = Value; }
  // Null without a texture; else the pool owning the texture's collection.
  TWPool* GetPool() const;
  bool HasDXData() const override { return FTexture || FSurface; }
  // One colour fill of the texture's tiles or of the surface; nothing without either.
  void ClearTexture(TColor32 FillColor) override;

  void SetAsRenderTarget();
  void RestoreRenderTarget();
  // Draws Src at (DstLeft, DstTop) into this bitmap's texture or surface (through its own pool, else
  // through the pool of Src).
  void Draw(TWTexture* Src, int32_t DstLeft, int32_t DstTop, int32_t MasterAlpha);
  // Stretch copy of this bitmap's surface into Dst (null rectangles: whole surfaces).
  void DrawTo(gpu::IGpuSurface* Dst, const TRect* PSrcRect, const TRect* PDstRect, gpu::D3DTEXTUREFILTERTYPE Filter);
  // Draws SrcRect of this bitmap's texture into DstRect of Dst (needs a texture).
  void DrawAsSprite(gpu::IGpuSurface* Dst, const TRect& SrcRect, const TRect& DstRect, int32_t MasterAlpha);
  // Writes the bound surface (a render target of DX's device; a texture is not consulted) to
  // Name + "." + SaveSurfaceExtension(Format). A failing device call raises with its context;
  // after a failed lock the file is still written with what was copied.
  void SaveSurface(TW9DirectX* DX, D3DXIMAGE_FILEFORMAT Format, const std::string& Name);

 private:
  // The surface and device every operation works on (texture first).
  Ref<gpu::IGpuSurface> WorkSurface() const;
  TW9DirectX* WorkDevice() const;

  TBitmap32& FBitmap;
  TWTexture* FTexture = nullptr;
  Ref<gpu::IGpuSurface> FSurface;
  TW9DirectX* FDX = nullptr;
  TW9DirectX* FPushedOn = nullptr;
};

// The extension SaveSurface writes for Format: "bmp" and "dib" are written as named; every other
// format (no writer here for jpg, tga, png, dds, ppm; unknown numbers) gives a bitmap file named
// "bmp", so the extension always names what the file holds.
std::string SaveSurfaceExtension(D3DXIMAGE_FILEFORMAT Format);

// Queues SrcRect of Texture drawn onto DstRect (scaled), optionally transformed by a 4 x 4
// row-vector Matrix and clipped by ClipRect (texture coordinates), with Color whose alpha is
// scaled by MasterAlpha. Empty rectangles or a visible part outside the texture: nothing.
void DrawTextureFloatRect(TWTexture* Texture, const TFloatRect& SrcRect, const TFloatRect& DstRect,
                          int32_t MasterAlpha, const float* Matrix, const TFloatRect* ClipRect, TColor32 Color);
void DrawTextureRect(TWTexture* Texture, const TRect& SrcRect, const TRect& DstRect, int32_t MasterAlpha,
                     const float* Matrix, const TFloatRect* ClipRect, TColor32 Color);

// Draws (0, 0, BitmapRect width, BitmapRect height) of Bitmap onto DstRect of the current render
// target through a temporary texture of Pool ("Temporal Blend"), removed again afterwards.
// Empty rectangles: nothing.
void DrawBitmapViaTexture(TWPool* Pool, TBitmap32* Bitmap, const TRect& BitmapRect, const TRect& DstRect,
                          int32_t MasterAlpha);

// The outline of the rectangle from (X1, Y1) to (X2, Y2) as one closed line of five points:
// (X1, Y1), (X1, Y2), (X2, Y2), (X2, Y1), (X1, Y1). Nothing without a line.
void DrawLineRect(TWLine* Line, float X1, float Y1, float X2, float Y2, TColor32 Color);

}  // namespace qb::d3d
