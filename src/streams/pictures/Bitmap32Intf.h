#pragma once
// The program's 32-bit ARGB picture as seen from the lower layers: the pixel and rectangle
// types and the IBitmap32 interface. Code below the bitmap layer never names the bitmap class;
// it asks the interface factory for IBitmap32 and gets a new, empty picture per request.
//
// Loading from a stream or from a module resource is declared here; the picture loaders that
// do it come with the bitmap layer. A picture class without loaders raises
// ENotSupportedException from both.
#include <cstdint>
#include <string>

#include "core/Exceptions.h"
#include "core/Interfaces.h"
#include "core/Module.h"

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

// How a picture is drawn onto another: copied as it is, or blended over by its alpha.
enum TDrawMode : uint8_t { dmOpaque = 0, dmBlend = 1 };

struct IBitmap32 : IInterface {
  QB_INTERFACE(IBitmap32, IInterface, "{80E9A2DD-9D90-49DA-AD77-343238EBBD13}")
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  // (0, 0, width, height).
  virtual TRect GetBoundsRect() = 0;
  // True when the picture has no pixels (width or height 0).
  virtual bool Empty() = 0;
  // Negative sizes count as 0; answers whether the size changed. The pixels after a change
  // are all 0 (transparent black).
  virtual bool SetSize(int32_t NewWidth, int32_t NewHeight) = 0;
  virtual TDrawMode GetDrawMode() = 0;
  virtual void SetDrawMode(TDrawMode Value) = 0;
  // A new independent picture with the same size, pixels and settings.
  virtual Ref<IBitmap32> Clone() = 0;
  // Sets every pixel to the colour.
  virtual void Clear(TColor32 FillColor) = 0;
  // The pixels, row after row, width pixels per row without padding; null when empty.
  virtual TColor32* GetBits() = 0;
  // The first pixel of row Y (0 <= Y < height).
  virtual TColor32* GetScanLine(int32_t Y) = 0;
  // Draws this picture with its draw mode onto Dst, its top-left at (0, 0), unscaled.
  virtual void DrawTo(IBitmap32* Dst) = 0;
  // Draws this picture with its draw mode onto Dst, stretched into DstRect (clipped to Dst).
  virtual void DrawTo(IBitmap32* Dst, const TRect& DstRect) = 0;
  // Replaces the picture with one of type FileType (a file extension without its dot, such as
  // "BMP" or "png") read from the stream's current position. Raises when the data cannot be
  // read as that type.
  virtual void LoadFromStream(IStream* Stream, const std::string& FileType) {
    (void)Stream;
    throw ENotSupportedException("Picture loading from a stream is not available (" + FileType + ")");
  }
  // Replaces the picture with the module's bitmap resource of that name. Raises when there is
  // none or it cannot be read.
  virtual void LoadFromResourceName(TModuleHandle Instance, const std::string& ResName) {
    (void)Instance;
    throw ENotSupportedException("Picture loading from a resource is not available (" + ResName + ")");
  }
};

}  // namespace qb
