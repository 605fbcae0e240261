#pragma once
// TBitmap32: the program's 32-bit picture. A top-down array of TColor32 pixels (AARRGGBB, bytes
// blue, green, red, alpha in memory) in one 64-byte aligned block without gaps between rows,
// with a clip rectangle, a draw mode and a combine mode that decide how it is drawn onto
// another bitmap, a resampler for stretched drawing, change notification with the changed
// area, lines, fills, frames and text.
//
// Naming of the raster operations: S clips to the clip rectangle (writes outside do nothing,
// reads outside give OuterColor); T blends through the slot of the combine mode (bitmap/Blend.h);
// P colours from the stipple pattern; W wraps coordinates into the clip rectangle by the wrap
// mode; F takes float coordinates, X 16.16 fixed point; A draws anti-aliased. Operations without
// S do no bounds check. Every drawing operation reports its bounding box through
// Changed(Area, Info); in measuring mode no pixel changes, but the areas are still reported.
//
// TBitmap32Imp is the same bitmap as the IBitmap32 interface, living either as a counted
// interface or as an object owned by its creator.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "animation/FloatRect.h"
#include "bitmap/Blend.h"
#include "core/CountedObjects.h"
#include "core/EventLists.h"
#include "core/Units.h"
#include "streams/chunked/StreamBase.h"
#include "streams/pictures/Bitmap32Intf.h"

namespace qb {

class TBitmap32;
class TCustomResampler;
class TGraphic;
struct ITransformation;

// The device side of a bitmap (a texture or a surface on the graphics card), implemented by the
// device layer so that this layer never depends on it. The bitmap owns its binding, frees it
// first when it dies, and lets Clear clear the card's copy too while FClearTexture is set.
class TBitmapDeviceBinding {
 public:
  virtual ~TBitmapDeviceBinding() = default;
  virtual bool HasDXData() const = 0;
  virtual void ClearTexture(TColor32 FillColor) = 0;
};

QB_EXCEPTION(EBitmapException, Exception)
QB_EXCEPTION(ESrcInvalidException, Exception)

enum TWrapMode : uint8_t { wmClamp = 0, wmRepeat = 1, wmMirror = 2 };

struct TFixedRect {
  TFixed Left = 0, Top = 0, Right = 0, Bottom = 0;
  constexpr bool operator==(const TFixedRect&) const = default;
};

using TArrayOfColor32 = std::vector<TColor32>;
using PColor32Array = TColor32*;
// Sender, the changed area, and what changed: 0x80000000 a rectangle, 0x40000000 + width a
// line's bounding box.
using TAreaChangedEvent = std::function<void(TObject* Sender, const TRect& Area, uint32_t Info)>;

inline constexpr uint32_t AREAINFO_RECT = 0x80000000u;
inline constexpr uint32_t AREAINFO_LINE = 0x40000000u;

// The bitmap's font: what the text operations draw with (looked up by name through
// platform/Fonts.h). Changes call OnChange.
class TBitmapFont {
 public:
  std::string Name = "Tahoma";
  int32_t Height = -11;  // pixels; negative: the character height (size 8 at 96 pixels per inch)
  int32_t PixelsPerInch = 96;
  uint8_t Charset = 1;
  TColor Color = 0;  // 0x00BBGGRR
  uint8_t Pitch = 0;
  TFontStyles Style;
  std::function<void()> OnChange;

  int32_t GetSize() const noexcept;
  void SetSize(int32_t Points);
  void Changed() {
    if (OnChange) OnChange();
  }
  // Copies every attribute (not OnChange) and calls OnChange.
  void Assign(const TBitmapFont& Source);
};

// Base of the persistent raster objects: an update nesting count and a change event.
class TNotifiablePersistent : public TObject {
  QB_CLASS(TNotifiablePersistent, TObject)
 public:
  // Fires OnChange when not inside BeginUpdate.
  virtual void Changed();
  virtual void BeginUpdate() { ++FUpdateCount; }
  virtual void EndUpdate() { --FUpdateCount; }
  int32_t UpdateCount() const noexcept { return FUpdateCount; }
  TNotifyEvent FOnChange;

 protected:
  int32_t FUpdateCount = 0;
};

// Adds a re-entrant lock for code that shares the object between threads.
class TThreadPersistent : public TNotifiablePersistent {
  QB_CLASS(TThreadPersistent, TNotifiablePersistent)
 public:
  virtual void Lock() {
    ++FLockCount;
    FLock.lock();
  }
  virtual void Unlock() {
    FLock.unlock();
    --FLockCount;
  }
  int32_t LockCount() const noexcept { return FLockCount.load(); }

 protected:
  std::recursive_mutex FLock;
  std::atomic<int32_t> FLockCount{0};
};

// A map of a width and a height.
class TCustomMap : public TThreadPersistent {
  QB_CLASS(TCustomMap, TThreadPersistent)
 public:
  int32_t GetWidth() const noexcept { return FWidth; }
  int32_t GetHeight() const noexcept { return FHeight; }
  virtual void Delete() { SetSize(0, 0); }
  virtual bool Empty() const { return FWidth == 0 || FHeight == 0; }
  virtual void Resized() {
    if (FOnResize) FOnResize(this);
  }
  // Negative sizes count as 0; when the size differs: ChangeSize, Changed, Resized; true.
  virtual bool SetSize(int32_t NewWidth, int32_t NewHeight);
  // The size of a map or graphic; null gives 0 x 0.
  void SetSizeFrom(TObject* Source);
  void SetWidth(int32_t Value) { SetSize(Value, FHeight); }
  void SetHeight(int32_t Value) { SetSize(FWidth, Value); }
  TNotifyEvent FOnResize;

 protected:
  virtual void ChangeSize(int32_t& Width, int32_t& Height, int32_t NewWidth, int32_t NewHeight) {
    Width = NewWidth;
    Height = NewHeight;
  }
  int32_t FHeight = 0;
  int32_t FWidth = 0;
};

class TBitmap32 : public TCustomMap {
  QB_CLASS(TBitmap32, TCustomMap)
 public:
  TBitmap32();
  ~TBitmap32() override;

  // Sizes
  TRect BoundsRect() const noexcept { return TRect{0, 0, FWidth, FHeight}; }
  bool Empty() const override { return FBits == nullptr || FWidth == 0 || FHeight == 0; }
  void Delete() override { SetSize(0, 0); }

  // Conversions
  // Size, pixels and settings of Src (null: empty). Other TObject sources: a TGraphic or
  // TPicture (streams/Graphics.h); anything else raises EConvertError.
  virtual void Assign(TObject* Source);
  void Assign(TBitmap32* Source) { Assign(static_cast<TObject*>(Source)); }
  virtual void CopyMapTo(TBitmap32* Dst);
  virtual void CopyPropertiesTo(TBitmap32* Dst);
  // The Windows bitmap format, 32 bits per pixel, rows bottom-up as the format stores them.
  void SaveToStream(TStream& Stream);
  // Windows bitmap files of 1, 4, 8, 16, 24 or 32 bits per pixel (uncompressed or bit fields, and
  // run-length coded ones of 4 and 8 bits); raises EReadError for anything else, leaving the
  // bitmap as it was.
  void LoadFromStream(TStream& Stream);
  void SaveToFile(const std::string& FileName);
  // Through the picture-format list (IFileFormatList) by the file's content, the extension a
  // hint (GraphicClassForContent); a Windows bitmap is read directly.
  void LoadFromFile(const std::string& FileName);
  void LoadFromResourceID(TModuleHandle Instance, int32_t ResID);
  void LoadFromResourceName(TModuleHandle Instance, const std::string& ResName);
  // Both empty: true; one empty or different classes: false; else the saved bytes compared.
  bool Equal(TBitmap32* B);
  // The "Data" stream property: width, height (Int32 each), then the pixels.
  virtual void WriteData(TStream& Stream);
  virtual void ReadData(TStream& Stream);

  // Clearing
  // 0xFF000000 (opaque black).
  void Clear() { Clear(0xFF000000u); }
  virtual void Clear(TColor32 FillColor);
  void ResetAlpha() { ResetAlpha(0xFF); }
  void ResetAlpha(uint8_t AlphaValue);

  // Change notification
  void Changed() override;
  virtual void Changed(const TRect& Area, uint32_t Info = AREAINFO_RECT);
  void BeginMeasuring(TAreaChangedEvent Callback);
  void EndMeasuring();
  bool MeasuringMode() const noexcept { return FMeasuringMode; }
  virtual void HandleChanged() {
    if (FOnHandleChanged) FOnHandleChanged(this);
  }

  // Pixels
  TColor32* Bits() const noexcept { return FBits; }
  TColor32* GetBits() const noexcept { return FBits; }
  TColor32* GetScanLine(int32_t Y) const;
  TColor32* GetPixelPtr(int32_t X, int32_t Y) const noexcept {
    return FBits + static_cast<std::ptrdiff_t>(Y) * FWidth + X;
  }
  TColor32 GetPixel(int32_t X, int32_t Y) const noexcept { return *GetPixelPtr(X, Y); }
  void SetPixel(int32_t X, int32_t Y, TColor32 Value) noexcept { *GetPixelPtr(X, Y) = Value; }
  TColor32 GetPixelS(int32_t X, int32_t Y) const noexcept;
  void SetPixelS(int32_t X, int32_t Y, TColor32 Value) noexcept;
  TColor32 GetPixelW(int32_t X, int32_t Y) const noexcept;
  void SetPixelW(int32_t X, int32_t Y, TColor32 Value) noexcept;
  TColor32 GetPixelB(int32_t X, int32_t Y) const noexcept;
  void SetPixelT(int32_t X, int32_t Y, TColor32 Value);
  void SetPixelT(TColor32*& Ptr, TColor32 Value);
  void SetPixelTS(int32_t X, int32_t Y, TColor32 Value);
  // 24.8 fixed-point forms.
  void SET_T256(int32_t X, int32_t Y, TColor32 C);
  void SET_TS256(int32_t X, int32_t Y, TColor32 C);
  TColor32 GET_T256(int32_t X, int32_t Y) const;
  TColor32 GET_TS256(int32_t X, int32_t Y) const;
  void SetPixelF(float X, float Y, TColor32 Value);
  void SetPixelFS(float X, float Y, TColor32 Value);
  TColor32 GetPixelF(float X, float Y) const;
  TColor32 GetPixelFS(float X, float Y) const;
  void SetPixelX(TFixed X, TFixed Y, TColor32 Value);
  void SetPixelXS(TFixed X, TFixed Y, TColor32 Value);
  TColor32 GetPixelX(TFixed X, TFixed Y) const;
  TColor32 GetPixelXS(TFixed X, TFixed Y) const;
  TColor32 GetPixelXW(TFixed X, TFixed Y) const;
  void SetPixelXW(TFixed X, TFixed Y, TColor32 Value);
  TColor32 GetPixelFW(float X, float Y) const;
  void SetPixelFW(float X, float Y, TColor32 Value);
  // The resampler's sample at (X, Y).
  TColor32 GetPixelR(float X, float Y);

  // Stipple
  void SetStipple(std::span<const TColor32> NewStipple);
  void AdvanceStippleCounter(float LengthPixels);
  TColor32 GetStippleColor();

  // Lines (X1..X2 and Y1..Y2 inclusive for the segments).
  void HorzLine(int32_t X1, int32_t Y, int32_t X2, TColor32 Value);
  void HorzLineS(int32_t X1, int32_t Y, int32_t X2, TColor32 Value);
  void HorzLineT(int32_t X1, int32_t Y, int32_t X2, TColor32 Value);
  void HorzLineTS(int32_t X1, int32_t Y, int32_t X2, TColor32 Value);
  void HorzLineTSP(int32_t X1, int32_t Y, int32_t X2);
  void VertLine(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value);
  void VertLineS(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value);
  void VertLineT(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value);
  void VertLineTS(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value);
  void VertLineTSP(int32_t X, int32_t Y1, int32_t Y2);
  void Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L = false);
  void LineS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L = false);
  void LineT(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L = false);
  void LineTS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L = false);
  void LineA(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L = false);
  void LineAS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L = false);
  void LineX(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, TColor32 Value, bool L = false);
  void LineF(float X1, float Y1, float X2, float Y2, TColor32 Value, bool L = false);
  void LineXS(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, TColor32 Value, bool L = false);
  void LineFS(float X1, float Y1, float X2, float Y2, TColor32 Value, bool L = false);
  void LineXP(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, bool L = false);
  void LineFP(float X1, float Y1, float X2, float Y2, bool L = false);
  void LineXSP(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, bool L = false);
  void LineFSP(float X1, float Y1, float X2, float Y2, bool L = false);
  TColor32 GetPenColor() const noexcept { return FPenColor; }
  void SetPenColor(TColor32 Value) noexcept { FPenColor = Value; }
  void MoveTo(int32_t X, int32_t Y);
  void LineToS(int32_t X, int32_t Y);
  void LineToTS(int32_t X, int32_t Y);
  void LineToAS(int32_t X, int32_t Y);
  void MoveToX(TFixed X, TFixed Y);
  void MoveToF(float X, float Y);
  void LineToXS(TFixed X, TFixed Y);
  void LineToFS(float X, float Y);
  void LineToXSP(TFixed X, TFixed Y);
  void LineToFSP(float X, float Y);

  // Rectangles (X2, Y2 exclusive)
  void FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value);
  void FillRectS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value);
  void FillRectT(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value);
  void FillRectTS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value);
  void FillRectS(const TRect& ARect, TColor32 Value) { FillRectS(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, Value); }
  void FillRectTS(const TRect& ARect, TColor32 Value) { FillRectTS(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, Value); }
  void FrameRectS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value);
  void FrameRectTS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value);
  void FrameRectTSP(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void FrameRectS(const TRect& ARect, TColor32 Value) { FrameRectS(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, Value); }
  void FrameRectTS(const TRect& ARect, TColor32 Value) { FrameRectTS(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, Value); }
  void RaiseRectTS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Contrast);
  void RaiseRectTS(const TRect& ARect, int32_t Contrast) { RaiseRectTS(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, Contrast); }

  // Drawing onto and from other bitmaps (block transfer, or stretched through the resampler).
  void Draw(int32_t DstX, int32_t DstY, TBitmap32* Src);
  void Draw(int32_t DstX, int32_t DstY, const TRect& SrcRect, TBitmap32* Src);
  void Draw(const TRect& DstRect, const TRect& SrcRect, TBitmap32* Src);
  void DrawTo(TBitmap32* Dst);
  void DrawTo(TBitmap32* Dst, int32_t DstX, int32_t DstY);
  void DrawTo(TBitmap32* Dst, int32_t DstX, int32_t DstY, const TRect& SrcRect);
  void DrawTo(TBitmap32* Dst, const TRect& DstRect);
  void DrawTo(TBitmap32* Dst, const TRect& DstRect, const TRect& SrcRect);

  // Geometry
  void Roll(int32_t Dx, int32_t Dy, bool FillBack, TColor32 FillColor);
  // Into Dst, or in place when Dst is null or this bitmap.
  void FlipHorz(TBitmap32* Dst = nullptr);
  void FlipVert(TBitmap32* Dst = nullptr);
  // Clockwise: the top row becomes the right column.
  void Rotate90(TBitmap32* Dst = nullptr);
  void Rotate180(TBitmap32* Dst = nullptr);
  // Counter-clockwise: the top row becomes the left column.
  void Rotate270(TBitmap32* Dst = nullptr);

  // Text, in the bitmap's font through FreeType. Flags of the rectangle form: DT_* below.
  void UpdateFont();
  void FontChanged();
  void Textout(int32_t X, int32_t Y, const std::string& Text);
  void Textout(int32_t X, int32_t Y, const TRect& ClipRect, const std::string& Text);
  void Textout(const TRect& DstRect, uint32_t Flags, const std::string& Text);
  TSize TextExtent(const std::string& Text);
  int32_t TextHeight(const std::string& Text) { return TextExtent(Text).cy; }
  int32_t TextWidth(const std::string& Text) { return TextExtent(Text).cx; }
  // Anti-aliased text: AALevel 0 (-1 counts as 0) uses the font's own smoothing; L = 1..4
  // renders at 2^L times the size and averages 2^L x 2^L blocks.
  void RenderText(int32_t X, int32_t Y, const std::string& Text, int32_t AALevel, TColor32 Color);
  void TextoutW(int32_t X, int32_t Y, const std::u16string& Text);
  void TextoutW(int32_t X, int32_t Y, const TRect& ClipRect, const std::u16string& Text);
  void TextoutW(const TRect& DstRect, uint32_t Flags, const std::u16string& Text);
  TSize TextExtentW(const std::u16string& Text);
  int32_t TextHeightW(const std::u16string& Text) { return TextExtentW(Text).cy; }
  int32_t TextWidthW(const std::u16string& Text) { return TextExtentW(Text).cx; }
  void RenderTextW(int32_t X, int32_t Y, const std::u16string& Text, int32_t AALevel, TColor32 Color);
  TBitmapFont& Font() noexcept { return *FFont; }
  void SetFont(const TBitmapFont& Value);

  // Clipping
  TRect GetClipRect() const noexcept { return FClipRect; }
  void SetClipRect(const TRect& Value);
  void ResetClipRect() { SetClipRect(BoundsRect()); }
  bool GetClipping() const noexcept { return FClipping; }

  // Settings
  TDrawMode GetDrawMode() const noexcept { return FDrawMode; }
  void SetDrawMode(TDrawMode Value);
  TCombineMode GetCombineMode() const noexcept { return FCombineMode; }
  void SetCombineMode(TCombineMode Value);
  TWrapMode GetWrapMode() const noexcept { return FWrapMode; }
  void SetWrapMode(TWrapMode Value);
  uint32_t GetMasterAlpha() const noexcept { return FMasterAlpha; }
  void SetMasterAlpha(uint32_t Value);
  TColor32 GetOuterColor() const noexcept { return FOuterColor; }
  void SetOuterColor(TColor32 Value) noexcept { FOuterColor = Value; }
  float GetStippleCounter() const noexcept { return FStippleCounter; }
  void SetStippleCounter(float Value) noexcept { FStippleCounter = Value; }
  float GetStippleStep() const noexcept { return FStippleStep; }
  void SetStippleStep(float Value) noexcept { FStippleStep = Value; }
  TCustomResampler* Resampler() const noexcept { return FResampler; }
  // Null or the same object: nothing; else the old resampler is freed and R taken over.
  void SetResampler(TCustomResampler* R);
  std::string GetResamplerClassName() const;
  // A different registered resampler class name makes a new resampler of that class.
  void SetResamplerClassName(const std::string& Name);
  bool ClearTextureFlag() const noexcept { return FClearTexture; }
  void SetClearTextureFlag(bool Value) noexcept { FClearTexture = Value; }

  // The texture or surface this bitmap carries on the card (null: none); see the device layer.
  TBitmapDeviceBinding* DeviceBinding() const noexcept { return FBinding.get(); }
  void SetDeviceBinding(std::unique_ptr<TBitmapDeviceBinding> Value);
  bool GetHasDXData() const { return FBinding && FBinding->HasDXData(); }
  // Viewport origin while the bitmap is the render target.
  int32_t OffX = 0, OffY = 0;

  // Mip maps (Bitmap32MipMaps.cpp): a chain built once by stretched drawing, level 1 first, each
  // side halved rounding up; no level has a side of 1. MipMapLevels < 0 builds the whole chain,
  // 0 none. The resampler is switched to ResamplerClassName (its kernel to KernelClassName for
  // "TKernelResampler") and stays so; DrawMode and CombineMode are restored.
  void InitMipMaps(int32_t MipMapLevels, const std::string& ResamplerClassName, const std::string& KernelClassName);
  void ClearMipMaps();
  int32_t MipMapLevels() const noexcept { return int32_t(FMipMaps.size()); }
  // Level 0 is the bitmap itself, level n the n-th mip map; null outside 0..MipMapLevels.
  TBitmap32* GetMipMapLevel(int32_t Level) noexcept;

  // Tile order with tiles of side 2^TileSizeBits. ReorderTile enlarges the bitmap to a tile
  // multiple (new pixels read as OuterColor) and stores every tile as one contiguous block,
  // tile rows after each other; ReorderLine turns a bitmap in tile order back into rows.
  void ReorderTile(int32_t TileSizeBits);
  void ReorderLine(int32_t TileSizeBits);

  TNotifyEvent FOnHandleChanged;
  TPixelCombineEvent FOnPixelCombine;
  TAreaChangedEvent FOnAreaChanged;

  // Pen position of MoveTo / LineTo.
  int32_t RasterX = 0, RasterY = 0;
  TFixed RasterXF = 0, RasterYF = 0;

 protected:
  void ChangeSize(int32_t& Width, int32_t& Height, int32_t NewWidth, int32_t NewHeight) override;
  // The line-drawing cores (clip already checked by the caller where named).
  void AALinePixel(int32_t X, int32_t Y, TColor32 Value, uint32_t Weight, bool Clip);
  void LineXCore(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, TColor32 Value, bool L, bool Clip, bool Stipple);
  void TextoutCore(int32_t X, int32_t Y, const TRect* Clip, const std::u16string& Text, TColor32 Color);

  TColor32* FBits = nullptr;
  std::size_t FBlockBytes = 0;  // bytes of the pixel block (0: none)
  bool FBlockMapped = false;    // the block came from mmap
  TRect FClipRect;
  TFixedRect FFixedClipRect;
  TRect F256ClipRect;
  bool FClipping = false;
  TDrawMode FDrawMode = dmOpaque;
  TCombineMode FCombineMode = cmBlend;
  TWrapMode FWrapMode = wmClamp;
  std::unique_ptr<TBitmapFont> FFont;
  uint32_t FMasterAlpha = 255;
  TColor32 FOuterColor = 0;
  TColor32 FPenColor = 0xFFFFFFFFu;
  float FStippleCounter = 0;
  TArrayOfColor32 FStipplePattern;
  float FStippleStep = 1.0f;
  TAreaChangedEvent FOldOnAreaChanged;
  bool FMeasuringMode = false;
  TCustomResampler* FResampler = nullptr;
  bool FClearTexture = true;
  std::vector<TBitmap32*> FMipMaps;  // owned
  std::unique_ptr<TBitmapDeviceBinding> FBinding;
};

// Flags of the rectangle text form.
inline constexpr uint32_t DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8,
                          DT_SINGLELINE = 0x20, DT_NOCLIP = 0x100;

// The bitmap object behind an IBitmap32.
struct IGetTBitmap32 : IInterface {
  QB_INTERFACE(IGetTBitmap32, IInterface, "{0C254EEE-FF18-4029-BA52-188AFA2900C9}")
  virtual TBitmap32* GetTBitmap32() = 0;
};

// The TBitmap32 behind an interface: null when Intf is null or not such a bitmap.
TBitmap32* AsTBitmap32(IInterface* Intf) noexcept;

class TBitmap32Imp : public TBitmap32, public IModuleHandle, public IGetTBitmap32, public IBitmap32 {
  QB_CLASS(TBitmap32Imp, TBitmap32)
 public:
  // Object mode unless AActAsInterface.
  explicit TBitmap32Imp(bool AActAsInterface = false);
  ~TBitmap32Imp() override;

  // IInterface
  HResult QueryInterface(const Guid& iid, void** out) noexcept override;
  int32_t _AddRef() noexcept override;
  int32_t _Release() noexcept override;
  IInterface* ObjectIdentity() noexcept override { return AsIInterface(); }
  IInterface* AsIInterface() noexcept { return static_cast<IModuleHandle*>(this); }
  void AfterConstruction() override;
  // In interface mode with references left: raises "Interface wird noch referenziert! ...".
  void BeforeDestruction() override;

  int32_t RefCount() const noexcept { return FRefCount.load(); }
  bool InterfaceMode() const noexcept { return FInterfaceMode; }
  // Switches to interface mode and answers a new reference.
  Ref<IBitmap32> ActAsInterface();
  // Switches to object mode: the creator frees the object.
  TBitmap32Imp* ActAsObject();
  virtual TBitmap32Imp* CloneObject();

  TModuleHandle GetModuleHandle() override { return HInstance(); }
  TBitmap32* GetTBitmap32() override { return this; }

  // The class's own forms stay visible beside the interface's.
  using TBitmap32::Assign;
  using TBitmap32::Empty;
#include "bitmap/detail/Bitmap32ImpForward.inc"
  void Assign(IBitmap32* Src) override;
  Ref<IBitmap32> Clone() override;
  // The Windows bitmap format.
  void LoadFromStream(IStream* Stream) override;
  // "BMP" (or "DIB") reads the Windows bitmap format; other formats come with the picture
  // formats (ENotSupportedException until then).
  void LoadFromStream(IStream* Stream, const std::string& FileFormatExt) override;
  void SaveToStream(IStream* Stream) override;
  void LoadFromResourceName(TModuleHandle Instance, const std::string& ResName) override;
  // The RCDATA resource through the factory's IResourceStream, read by its format; false when
  // there is no such resource or it cannot be read (never raises).
  bool LoadFromResourceName(TModuleHandle Instance, const std::string& ResName, const std::string& FileFormatExt) override;
  TStretchFilter GetStretchFilter() override;
  void SetStretchFilter(TStretchFilter Value) override;
  TNotifyEvent GetOnHandleChanged() override { return FOnHandleChanged; }
  void SetOnHandleChanged(TNotifyEvent Value) override { FOnHandleChanged = std::move(Value); }
  TPixelCombineEvent GetOnPixelCombine() override { return FOnPixelCombine; }
  void SetOnPixelCombine(TPixelCombineEvent Value) override { FOnPixelCombine = std::move(Value); }
  TNotifyEvent GetOnResize() override { return FOnResize; }
  void SetOnResize(TNotifyEvent Value) override { FOnResize = std::move(Value); }
  TNotifyEvent GetOnChange() override { return FOnChange; }
  void SetOnChange(TNotifyEvent Value) override { FOnChange = std::move(Value); }
  Ref<IFont> GetFont() override { return FontInt; }
  int32_t GetTag() override { return FTag; }
  void SetTag(int32_t Value) override { FTag = Value; }

 protected:
  static TBitmap32* BitmapOf(IBitmap32* Intf) noexcept { return AsTBitmap32(Intf); }

 private:
  std::atomic<int32_t> FRefCount{1};
  Ref<IFont> FontInt;
  int32_t FTag = 0;
  bool FInterfaceMode = false;
};

// Null for null, else the bitmap's ActAsInterface.
Ref<IBitmap32> Bitmap32AsInterface(TBitmap32Imp* Bitmap);

// Makes a new empty TBitmap32Imp in interface mode per request.
class TIBitmap32Creator : public TICreatorImplement {
  QB_CLASS(TIBitmap32Creator, TICreatorImplement)
 public:
  Ref<IInterface> CreateInterface() override;
};

// Colour routines of the raster layer.
TColor32 Color32(TColor WinColor) noexcept;
inline constexpr TColor32 Color32FromRGBA(uint8_t R, uint8_t G, uint8_t B, uint8_t A) noexcept {
  return Color32(R, G, B, A);
}
inline constexpr TColor32 Gray32(uint8_t Intensity, uint8_t Alpha = 0xFF) noexcept {
  return Color32(Intensity, Intensity, Intensity, Alpha);
}
inline constexpr TColor WinColor(TColor32 C) noexcept {
  return static_cast<TColor>(((C >> 16) & 0xFF) | (C & 0xFF00) | ((C & 0xFF) << 16));
}
inline constexpr int32_t Intensity(TColor32 C) noexcept {
  return static_cast<int32_t>((61 * ((C >> 16) & 0xFF) + 174 * ((C >> 8) & 0xFF) + 21 * (C & 0xFF)) >> 8);
}
TColor32 HSLtoRGB(float H, float S, float L) noexcept;
void RGBtoHSL(TColor32 RGB, float& H, float& S, float& L) noexcept;
TFixed Fixed(float S) noexcept;
// Mode 0 rounds each edge; 1 takes Left/Top down and Right/Bottom up; 2 Left/Top up, then
// Right/Bottom down (fixed) or up (float), raised to Left/Top when smaller.
TRect MakeRect(const TFloatRect& R, int Mode = 0) noexcept;
TRect MakeRect(const TFixedRect& R, int Mode = 0) noexcept;
TFloatRect FloatRect(const TRect& R) noexcept;
bool IntersectRect(TRect& Dst, const TRect& R1, const TRect& R2) noexcept;
bool UnionRect(TRect& Dst, const TRect& R1, const TRect& R2) noexcept;
inline bool EqualRect(const TRect& A, const TRect& B) noexcept { return A == B; }
inline void OffsetRect(TRect& R, int32_t Dx, int32_t Dy) noexcept {
  R.Left += Dx;
  R.Right += Dx;
  R.Top += Dy;
  R.Bottom += Dy;
}
inline bool IsRectEmpty(const TRect& R) noexcept { return R.Right <= R.Left || R.Bottom <= R.Top; }
inline bool FloatRectIsZero(const TFloatRect& R) noexcept {
  return R.Left == 0 && R.Top == 0 && R.Right == 0 && R.Bottom == 0;
}
// Dst takes Src's size; each pixel becomes grey (Intensity), alpha kept or 255.
void ColorToGrayscale(TBitmap32* Dst, TBitmap32* Src, bool PreserveAlpha = false);

// 255 * (i / 255)^Gamma, rounded; the unit starts with 0.7.
extern uint8_t GAMMA[256];
void SetGamma(float Gamma = 0.7f);

// Blending slots, gamma table, and the IBitmap32 creator registered on demand (after
// InterfaceFactoryUnit).
extern Unit BitmapUnit;

}  // namespace qb
