#pragma once
// The program's 32-bit ARGB picture as seen from the lower layers: the pixel and rectangle
// types and the IBitmap32 interface. Code below the bitmap layer never names the bitmap class;
// it asks the interface factory for IBitmap32 and gets a new, empty picture per request.
//
// The operations are those of the bitmap class (bitmap/Bitmap32.h, TBitmap32), which documents
// them; TBitmap32Imp implements this interface over it. Where an argument is an IBitmap32, the
// class member takes the bitmap object behind it (none when the argument is null or not such a
// bitmap).
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/EventLists.h"
#include "core/Exceptions.h"
#include "core/Interfaces.h"
#include "core/Module.h"
#include "streams/chunked/Font.h"

namespace qb {

struct IStream;

// One pixel, AARRGGBB (alpha in the top byte). Colours are not premultiplied by alpha.
using TColor32 = uint32_t;

constexpr TColor32 Color32(uint8_t R, uint8_t G, uint8_t B, uint8_t A = 0xFF) noexcept {
  return (TColor32{A} << 24) | (TColor32{R} << 16) | (TColor32{G} << 8) | TColor32{B};
}
constexpr uint8_t AlphaComponent(TColor32 C) noexcept { return static_cast<uint8_t>(C >> 24); }
constexpr uint8_t RedComponent(TColor32 C) noexcept { return static_cast<uint8_t>(C >> 16); }
constexpr uint8_t GreenComponent(TColor32 C) noexcept { return static_cast<uint8_t>(C >> 8); }
constexpr uint8_t BlueComponent(TColor32 C) noexcept { return static_cast<uint8_t>(C); }

// Integer rectangle; Right and Bottom are exclusive.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;

  constexpr int32_t Width() const noexcept { return Right - Left; }
  constexpr int32_t Height() const noexcept { return Bottom - Top; }
  constexpr bool IsEmpty() const noexcept { return Right <= Left || Bottom <= Top; }
  constexpr bool operator==(const TRect&) const = default;
};

constexpr TRect Rect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) noexcept {
  return TRect{Left, Top, Right, Bottom};
}

// How a picture is drawn onto another: copied as it is, blended by its alpha through the combine
// mode, through the OnPixelCombine callback, or copied except pixels equal to its outer colour.
enum TDrawMode : uint8_t { dmOpaque = 0, dmBlend = 1, dmCustom = 2, dmTransparent = 3 };
// How a blended pixel meets the destination: laid over it by its alpha, or merged with the
// destination's own alpha.
enum TCombineMode : uint8_t { cmBlend = 0, cmMerge = 1 };
// The resampler a picture is stretched with.
enum TStretchFilter : uint8_t { sfNearest, sfDraft, sfLinear, sfCosine, sfSpline, sfLanczos, sfMitchell };

// Signed 16.16 fixed point.
using TFixed = int32_t;

struct TSize {
  int32_t cx = 0;
  int32_t cy = 0;
  constexpr bool operator==(const TSize&) const = default;
};

// Called per pixel by the custom draw mode: F laid onto B with the master alpha M.
using TPixelCombineEvent = std::function<void(TColor32 F, TColor32& B, TColor32 M)>;

// A font as an interface: the font of a bitmap (its text operations draw with it).
struct IFont : IInterface {
  QB_INTERFACE(IFont, IInterface, "{80396061-858E-4D29-AE4C-055C7455BCA3}")
  virtual std::string GetFontName() = 0;
  virtual void SetFontName(const std::string& Value) = 0;
  // Points (negative heights and sizes follow the class library: size = -height * 72 / ppi).
  virtual int32_t GetFontSize() = 0;
  virtual void SetFontSize(int32_t Value) = 0;
  // Pixels; negative: the character height without internal leading.
  virtual int32_t GetFontHeight() = 0;
  virtual void SetFontHeight(int32_t Value) = 0;
  virtual int32_t GetFontPixelsPerInch() = 0;
  virtual void SetFontPixelsPerInch(int32_t Value) = 0;
  virtual uint8_t GetFontCharset() = 0;
  virtual void SetFontCharset(uint8_t Value) = 0;
  virtual TColor GetFontColor() = 0;
  virtual void SetFontColor(TColor Value) = 0;
  // 0 default, 1 variable, 2 fixed.
  virtual uint8_t GetFontPitch() = 0;
  virtual void SetFontPitch(uint8_t Value) = 0;
  virtual TFontStyles GetFontStyle() = 0;
  virtual void SetFontStyle(TFontStyles Value) = 0;
  // Name, size, height, pitch, style, colour, charset and pixels per inch of Source.
  virtual void Assign(IFont* Source) = 0;
};

struct IBitmap32 : IInterface {
  QB_INTERFACE(IBitmap32, IInterface, "{80E9A2DD-9D90-49DA-AD77-343238EBBD13}")
  virtual void SetPixelFS(float X, float Y, TColor32 Value) = 0;
  virtual void Assign(IBitmap32* Src) = 0;
  virtual TRect BoundsRect() = 0;
  virtual bool Empty() = 0;
  virtual void Clear() = 0;
  virtual void Clear(TColor32 FillColor) = 0;
  virtual void Delete() = 0;
  virtual Ref<IBitmap32> Clone() = 0;
  virtual void LoadFromStream(IStream* Stream) = 0;
  virtual void LoadFromStream(IStream* Stream, const std::string& FileFormatExt) = 0;
  virtual void SaveToStream(IStream* Stream) = 0;
  virtual void LoadFromFile(const std::string& FileName) = 0;
  virtual void SaveToFile(const std::string& FileName) = 0;
  virtual void LoadFromResourceID(TModuleHandle Instance, int32_t ResID) = 0;
  virtual void LoadFromResourceName(TModuleHandle Instance, const std::string& ResName) = 0;
  virtual bool LoadFromResourceName(TModuleHandle Instance, const std::string& ResName,
                                    const std::string& FileFormatExt) = 0;
  virtual void SetWidth(int32_t Value) = 0;
  virtual int32_t GetWidth() = 0;
  virtual void SetHeight(int32_t Value) = 0;
  virtual int32_t GetHeight() = 0;
  virtual bool SetSize(int32_t NewWidth, int32_t NewHeight) = 0;
  virtual void ResetAlpha() = 0;
  virtual void ResetAlpha(uint8_t AlphaValue) = 0;
  virtual void Draw(int32_t DstX, int32_t DstY, IBitmap32* Src) = 0;
  virtual void Draw(int32_t DstX, int32_t DstY, const TRect& SrcRect, IBitmap32* Src) = 0;
  virtual void Draw(const TRect& DstRect, const TRect& SrcRect, IBitmap32* Src) = 0;
  virtual void SetPixelT(int32_t X, int32_t Y, TColor32 Value) = 0;
  virtual void SetPixelT(TColor32*& Ptr, TColor32 Value) = 0;
  virtual void SetPixelTS(int32_t X, int32_t Y, TColor32 Value) = 0;
  virtual void DrawTo(IBitmap32* Dst) = 0;
  virtual void DrawTo(IBitmap32* Dst, int32_t DstX, int32_t DstY, const TRect& SrcRect) = 0;
  virtual void DrawTo(IBitmap32* Dst, int32_t DstX, int32_t DstY) = 0;
  virtual void DrawTo(IBitmap32* Dst, const TRect& DstRect) = 0;
  virtual void DrawTo(IBitmap32* Dst, const TRect& DstRect, const TRect& SrcRect) = 0;
  virtual void SetStipple(std::span<const TColor32> NewStipple) = 0;
  virtual void AdvanceStippleCounter(float LengthPixels) = 0;
  virtual TColor32 GetStippleColor() = 0;
  virtual void HorzLine(int32_t X1, int32_t Y, int32_t X2, TColor32 Value) = 0;
  virtual void HorzLineS(int32_t X1, int32_t Y, int32_t X2, TColor32 Value) = 0;
  virtual void HorzLineT(int32_t X1, int32_t Y, int32_t X2, TColor32 Value) = 0;
  virtual void HorzLineTS(int32_t X1, int32_t Y, int32_t X2, TColor32 Value) = 0;
  virtual void HorzLineTSP(int32_t X1, int32_t Y, int32_t X2) = 0;
  virtual void VertLine(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value) = 0;
  virtual void VertLineS(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value) = 0;
  virtual void VertLineT(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value) = 0;
  virtual void VertLineTS(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value) = 0;
  virtual void VertLineTSP(int32_t X, int32_t Y1, int32_t Y2) = 0;
  virtual void Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L = false) = 0;
  virtual void LineS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L = false) = 0;
  virtual void LineT(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L = false) = 0;
  virtual void LineTS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L = false) = 0;
  virtual void LineA(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L = false) = 0;
  virtual void LineAS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L = false) = 0;
  virtual void LineX(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, TColor32 Value, bool L = false) = 0;
  virtual void LineF(float X1, float Y1, float X2, float Y2, TColor32 Value, bool L = false) = 0;
  virtual void LineXS(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, TColor32 Value, bool L = false) = 0;
  virtual void LineFS(float X1, float Y1, float X2, float Y2, TColor32 Value, bool L = false) = 0;
  virtual void LineXP(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, bool L = false) = 0;
  virtual void LineFP(float X1, float Y1, float X2, float Y2, bool L = false) = 0;
  virtual void LineXSP(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, bool L = false) = 0;
  virtual void LineFSP(float X1, float Y1, float X2, float Y2, bool L = false) = 0;
  virtual TColor32 GetPenColor() = 0;
  virtual void SetPenColor(TColor32 Value) = 0;
  virtual void MoveTo(int32_t X, int32_t Y) = 0;
  virtual void LineToS(int32_t X, int32_t Y) = 0;
  virtual void LineToTS(int32_t X, int32_t Y) = 0;
  virtual void LineToAS(int32_t X, int32_t Y) = 0;
  virtual void MoveToX(TFixed X, TFixed Y) = 0;
  virtual void MoveToF(float X, float Y) = 0;
  virtual void LineToXS(TFixed X, TFixed Y) = 0;
  virtual void LineToFS(float X, float Y) = 0;
  virtual void LineToXSP(TFixed X, TFixed Y) = 0;
  virtual void LineToFSP(float X, float Y) = 0;
  virtual void FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value) = 0;
  virtual void FillRectS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value) = 0;
  virtual void FillRectT(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value) = 0;
  virtual void FillRectTS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value) = 0;
  virtual void FillRectS(const TRect& ARect, TColor32 Value) = 0;
  virtual void FillRectTS(const TRect& ARect, TColor32 Value) = 0;
  virtual void FrameRectS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value) = 0;
  virtual void FrameRectTS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value) = 0;
  virtual void FrameRectTSP(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) = 0;
  virtual void FrameRectS(const TRect& ARect, TColor32 Value) = 0;
  virtual void FrameRectTS(const TRect& ARect, TColor32 Value) = 0;
  virtual void RaiseRectTS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Contrast) = 0;
  virtual void RaiseRectTS(const TRect& ARect, int32_t Contrast) = 0;
  virtual void UpdateFont() = 0;
  virtual void Textout(int32_t X, int32_t Y, const std::string& Text) = 0;
  virtual void Textout(int32_t X, int32_t Y, const TRect& ClipRect, const std::string& Text) = 0;
  virtual void Textout(const TRect& DstRect, uint32_t Flags, const std::string& Text) = 0;
  virtual TSize TextExtent(const std::string& Text) = 0;
  virtual int32_t TextHeight(const std::string& Text) = 0;
  virtual int32_t TextWidth(const std::string& Text) = 0;
  virtual void RenderText(int32_t X, int32_t Y, const std::string& Text, int32_t AALevel, TColor32 Color) = 0;
  virtual void TextoutW(int32_t X, int32_t Y, const std::u16string& Text) = 0;
  virtual void TextoutW(int32_t X, int32_t Y, const TRect& ClipRect, const std::u16string& Text) = 0;
  virtual void TextoutW(const TRect& DstRect, uint32_t Flags, const std::u16string& Text) = 0;
  virtual TSize TextExtentW(const std::u16string& Text) = 0;
  virtual int32_t TextHeightW(const std::u16string& Text) = 0;
  virtual int32_t TextWidthW(const std::u16string& Text) = 0;
  virtual void RenderTextW(int32_t X, int32_t Y, const std::u16string& Text, int32_t AALevel, TColor32 Color) = 0;
  virtual void Roll(int32_t Dx, int32_t Dy, bool FillBack, TColor32 FillColor) = 0;
  virtual void FlipHorz(IBitmap32* Dst = nullptr) = 0;
  virtual void FlipVert(IBitmap32* Dst = nullptr) = 0;
  virtual void Rotate90(IBitmap32* Dst = nullptr) = 0;
  virtual void Rotate180(IBitmap32* Dst = nullptr) = 0;
  virtual void Rotate270(IBitmap32* Dst = nullptr) = 0;
  virtual void ResetClipRect() = 0;
  virtual TColor32 GetPixel(int32_t X, int32_t Y) = 0;
  virtual TColor32 GetPixelS(int32_t X, int32_t Y) = 0;
  virtual TColor32 GetPixelF(float X, float Y) = 0;
  virtual TColor32 GetPixelFS(float X, float Y) = 0;
  virtual TColor32 GetPixelX(TFixed X, TFixed Y) = 0;
  virtual TColor32 GetPixelXS(TFixed X, TFixed Y) = 0;
  virtual TColor32* GetPixelPtr(int32_t X, int32_t Y) = 0;
  virtual void SetPixel(int32_t X, int32_t Y, TColor32 Value) = 0;
  virtual void SetPixelS(int32_t X, int32_t Y, TColor32 Value) = 0;
  virtual void SetPixelF(float X, float Y, TColor32 Value) = 0;
  virtual void SetPixelX(TFixed X, TFixed Y, TColor32 Value) = 0;
  virtual void SetPixelXS(TFixed X, TFixed Y, TColor32 Value) = 0;
  // The pixels, row after row, width pixels per row without padding; null when empty.
  virtual TColor32* GetBits() = 0;
  virtual TRect GetClipRect() = 0;
  virtual void SetClipRect(const TRect& Value) = 0;
  virtual bool GetClipping() = 0;
  // The first pixel of row Y (0 <= Y < height; raises outside).
  virtual TColor32* GetScanLine(int32_t Y) = 0;
  virtual float GetStippleCounter() = 0;
  virtual void SetStippleCounter(float Value) = 0;
  virtual float GetStippleStep() = 0;
  virtual void SetStippleStep(float Value) = 0;
  virtual TDrawMode GetDrawMode() = 0;
  virtual void SetDrawMode(TDrawMode Value) = 0;
  virtual TCombineMode GetCombineMode() = 0;
  virtual void SetCombineMode(TCombineMode Value) = 0;
  virtual uint32_t GetMasterAlpha() = 0;
  virtual void SetMasterAlpha(uint32_t Value) = 0;
  virtual TColor32 GetOuterColor() = 0;
  virtual void SetOuterColor(TColor32 Value) = 0;
  virtual TStretchFilter GetStretchFilter() = 0;
  virtual void SetStretchFilter(TStretchFilter Value) = 0;
  virtual TNotifyEvent GetOnHandleChanged() = 0;
  virtual void SetOnHandleChanged(TNotifyEvent Value) = 0;
  virtual TPixelCombineEvent GetOnPixelCombine() = 0;
  virtual void SetOnPixelCombine(TPixelCombineEvent Value) = 0;
  virtual TNotifyEvent GetOnResize() = 0;
  virtual void SetOnResize(TNotifyEvent Value) = 0;
  virtual TNotifyEvent GetOnChange() = 0;
  virtual void SetOnChange(TNotifyEvent Value) = 0;
  // The same font object every time.
  virtual Ref<IFont> GetFont() = 0;
  virtual int32_t GetTag() = 0;
  virtual void SetTag(int32_t Value) = 0;
};

}  // namespace qb
