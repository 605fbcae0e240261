#pragma once
// Picture routines shared by the effects, visual objects, editor views, catalogue and player:
// transformed drawing with automatic super-sampling (TBitmap32Transformer), rotation, loading by
// file extension, tonal and alpha operations, convolution and sharpening, blurring by down- and
// up-scaling, checkerboards, an atlas of pictures, stippled lines and per-pixel blend modes.
// Routines given nil bitmaps return nil or do nothing.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/Bitmap32.h"
#include "bitmap/BitmapTools.h"
#include "bitmap/Rasterizers.h"
#include "bitmap/Transformations.h"
#include "core/Units.h"
#include "streams/pictures/Graphics.h"
#include "streams/pictures/ImageList.h"
#include "streams/chunked/StreamBase.h"

namespace qb {

QB_EXCEPTION(EInvalidArgument, Exception)

QB_RESOURCESTRING(SUnknownFileFormat, "Unbekanntes Dateiformat \"%s\"")
QB_RESOURCESTRING(SPictureNotReadable, "Das Bild im Format \"%s\" konnte nicht gelesen werden")
QB_RESOURCESTRING(SUnsupportedHistogramChannel, "Unsupported Channel for Histogram operation!")
QB_RESOURCESTRING(SConvolutionMatrixSize, "Die Faltungsmatrix muss ungerade Maße bis 15 x 15 haben (%d x %d)")

// Entry i = i div 255 (i = 0 .. 65025): the product of two bytes divided by 255.
extern const std::array<uint8_t, 65026> Div255Table;

// Transformed drawing between two bitmaps through a transformation and a rasterizer (null: a
// new one of the default class).
struct IBitmap32Transformer1 : IInterface {
  QB_INTERFACE(IBitmap32Transformer1, IInterface, "{72F97AC0-E915-42EB-9310-124CA816149B}")
  virtual void Transform(IBitmap32* Src, IBitmap32* Dst, ITransformation* Transformation, IRasterizer* Rasterizer) = 0;
  virtual void Transform(IBitmap32* Src, IBitmap32* Dst, const TFloatMatrix& Transformation, IRasterizer* Rasterizer) = 0;
  // SuperSampling: shrinking by more than half in a direction samples 3 x 3 (or 3 x n) points
  // per pixel; without it every pixel takes one sample.
  virtual void Transform(IBitmap32* Src, IBitmap32* Dst, ITransformation* Transformation, bool SuperSampling,
                         IRasterizer* Rasterizer) = 0;
  virtual void Transform(IBitmap32* Src, IBitmap32* Dst, const TFloatMatrix& Transformation, bool SuperSampling,
                         IRasterizer* Rasterizer) = 0;
};

struct IBitmap32Transformer : IBitmap32Transformer1 {
  QB_INTERFACE(IBitmap32Transformer, IBitmap32Transformer1, "{A3501F28-A832-4517-875B-8F2DC8795CD2}")
};

class TBitmap32Transformer : public Implements<TInterfacedObject, IBitmap32Transformer> {
  QB_CLASS(TBitmap32Transformer, TInterfacedObject)
 public:
  void Transform(IBitmap32* Src, IBitmap32* Dst, ITransformation* Transformation, IRasterizer* Rasterizer) override;
  void Transform(IBitmap32* Src, IBitmap32* Dst, const TFloatMatrix& Transformation, IRasterizer* Rasterizer) override;
  void Transform(IBitmap32* Src, IBitmap32* Dst, ITransformation* Transformation, bool SuperSampling,
                 IRasterizer* Rasterizer) override;
  void Transform(IBitmap32* Src, IBitmap32* Dst, const TFloatMatrix& Transformation, bool SuperSampling,
                 IRasterizer* Rasterizer) override;
};

// Draws Src into Dst through the transformation: the transformation's source rectangle
// (0, 0, 0, 0) stands for Src's bounds; with SuperSampling, a direction shrunk by more than half
// is sampled 3 times per pixel (sx = min(Ceil(source width / mapped width), 3), likewise sy).
void TransformBitmap32(TBitmap32* Src, TBitmap32* Dst, TAffineTransformation& Transformation, bool SuperSampling,
                       IRasterizer* Rasterizer = nullptr);
// The super-sampling factors of a transformation (1 when a mapped edge has no length).
void GetSuperSamplingFactors(TAffineTransformation& Transformation, int32_t& SX, int32_t& SY) noexcept;

// Loading ----------------------------------------------------------------------------------------

// Loads the picture the stream holds into Bitmap by the graphic class for its content, with
// FileName's extension (or an extension itself, such as ".jpg") as the hint
// (GraphicClassForContent). When neither gives a class it raises EInvalidGraphic "Unbekanntes
// Dateiformat "%s""; a picture that cannot be read answers false
// and leaves Bitmap unchanged. When the memory runs out it raises EPictureOutOfMemory.
bool LoadBitmap32FromStream(TBitmap32* Bitmap, TStream& Stream, const std::string& FileName);

// Size and placement -----------------------------------------------------------------------------

// A new bitmap (the source's size, draw mode and combine mode) holding Bitmap rotated by Angle
// degrees about its centre, scaled so that the whole picture stays visible (Cover false) or the
// frame is filled (Cover true). Nil for a nil or empty bitmap.
Owned<TBitmap32> RotateBitmap32(TBitmap32* Bitmap, bool Cover, float Angle);
// The same as a new IBitmap32 from the interface factory (also with the source's stretch filter).
Ref<IBitmap32> RotateBitmap32(IBitmap32* Bitmap, bool Cover, float Angle);
// EXIF-style codes: 1 turns by 270 degrees, 2 by 180, 3 by 90 (in place); others do nothing.
void RotateBitmap32ByOrientation(TBitmap32* Bitmap, int32_t Orientation);
// The bitmap itself at master alpha 255; else a clone with alpha 0 onto which the bitmap is merged
// (its draw mode becomes blend and its combine mode merge), at master alpha 255.
Ref<IBitmap32> BakeMasterAlpha(IBitmap32* Bitmap);
// The bitmap resized in place (stretched, not proportional) when the size differs.
void ResizeBitmap32InPlace(IBitmap32* Bitmap, int32_t Width, int32_t Height);
// The bitmap's canvas enlarged or cut to Width x Height, cleared to Color, the old content
// merged at (OffsetX, OffsetY).
void ResizeBitmap32Canvas(TBitmap32* Bitmap, int32_t Width, int32_t Height, int32_t OffsetX, int32_t OffsetY,
                          TColor32 Color);

// Placement of pictures side by side in one atlas: rows wrap at MaxWidth when every picture fits
// into it, with a 1-pixel gap between pictures. Rects receive the places; nil for an empty atlas.
Owned<TBitmap32> PackBitmap32Atlas(const std::vector<TBitmap32*>& Bitmaps, std::vector<TRect>& Rects, int32_t MaxWidth);

// Tonal, alpha and filter operations ---------------------------------------------------------------

// Each of red, green, blue through min(255, 255 (i / 255)^gamma), rounded; with Invert 255 minus
// that. Alpha kept.
void ApplyGammaTables(TBitmap32* Bitmap, float GammaRed, float GammaGreen, float GammaBlue, bool Invert = false);
// The gamma curve reflected through the middle grey: each channel c becomes
// Round(255 - t[255 - c]) with t the table above (a gamma above 1 brightens; 1 changes nothing).
// Alpha kept.
void ApplyGammaTablesReflected(TBitmap32* Bitmap, float GammaRed, float GammaGreen, float GammaBlue);
// A set of histogram channels: bit (1 << channel).
using TKVHistogramChannels = uint8_t;
constexpr TKVHistogramChannels HistogramChannel(TKVHistogramChannel C) noexcept {
  return static_cast<TKVHistogramChannels>(1u << C);
}
// Levels by histogram percentiles: per channel the black and white levels are the percentiles
// of BlackPoint's and WhitePoint's bytes (as a share of 255) in a histogram of Src weighted by
// its draw mode; CombineMode joins the three channels' levels; each channel in Channels is
// stretched from [low, high] to [0, 255] into Dst (a clone of Src when empty). Value and
// intensity channels raise "Unsupported Channel for Histogram operation!"; any other failure
// answers false.
bool ApplyHistogramOperation(TBitmap32* Src, Owned<TBitmap32>& Dst, TColor32 BlackPoint, TColor32 WhitePoint,
                             TKVHistogramChannels Channels, TKVHistogramChannelCombineMode CombineMode);
// Red, green and blue through BrightnessContrastTable.
void ApplyBrightnessContrast(TBitmap32* Bitmap, int32_t Brightness, int32_t Contrast);
// Saturation set to Amount (Absolute) or changed by it, clamped to 0..255; hue, value, alpha kept.
void ChangeBitmap32Saturation(TBitmap32* Bitmap, int32_t Amount, bool Absolute);
// (Sum of red + green + blue) / (pixel count x 3).
float Bitmap32MeanBrightness(TBitmap32* Bitmap);
// Weight per pixel by the draw mode (opaque and custom 255, blend alpha x master alpha / 255,
// transparent 255 unless the outer colour); among weighted pixels the first darkest and brightest
// by luminance, as (R, G, B, weight).
void GetBitmapLuminanceRange(TBitmap32* Bitmap, TColor32& Darkest, TColor32& Brightest);
// Each pixel grey 255 - alpha, alpha kept.
void AlphaToInverseGray(TBitmap32* Bitmap);
// The alpha bytes of Src into Dst (same size; otherwise nothing).
void CopyAlphaChannel(TBitmap32* Src, TBitmap32* Dst);
void CopyAlphaFromMap(const TColor32* Map, TBitmap32* Dst);
// Channels 0 blue, 1 green, 2 red, 3 alpha. Without Rect: the mask (resized to the target when
// needed) scales the target's channel by m / 255 (m or 255 - m with Invert); with a non-empty
// Rect: the target's channel inside Rect is replaced by m.
void ApplyMaskBitmap32(TBitmap32* Mask, TBitmap32* Target, bool Invert, int32_t MaskChannel, int32_t TargetChannel,
                       const TRect* Rect = nullptr);
// Every pixel equal to OldColor becomes NewColor.
void ReplaceColor(TBitmap32* Bitmap, TColor32 OldColor, TColor32 NewColor);

struct TConvolutionMatrix {
  int32_t Width = 0;   // odd, at most 15
  int32_t Height = 0;  // odd, at most 15
  std::array<std::array<int32_t, 15>, 15> Weights{};  // [row][column]
};
// A new bitmap of the same size: each channel (Sum weight x channel) div (Sum weights) over the
// neighbourhood (edges clamped), clamped to 0..255; opaque black where the weights sum to 0 or
// less. A matrix wider or higher than 15, or of even size, raises EInvalidArgument.
Owned<TBitmap32> ApplyConvolution(TBitmap32* Bitmap, const TConvolutionMatrix& Matrix);
// ApplyConvolution with a 5 x 5 matrix: centre Amount, its 8 neighbours -1; the result replaces
// the bitmap's pixels. Amount 8 or less gives opaque black.
void SharpenBitmap32(TBitmap32* Bitmap, int32_t Amount);
// Blurs by drawing the picture shrunk by Factor and back. A Factor of 0 or less does nothing.
void ScaleBlurBitmap32(TBitmap32* Bitmap, uint32_t MasterAlpha, bool AlphaToGray, float Factor, bool Fast);

// Cells of size CellSize, anchored at (OffsetX, OffsetY), alternating ColorA and ColorB.
void FillCheckerboard(IBitmap32* Bitmap, int32_t OffsetX, int32_t OffsetY, int32_t CellSize, TColor32 ColorA,
                      TColor32 ColorB);
void FillCheckerboardObj(TBitmap32* Bitmap, int32_t OffsetX, int32_t OffsetY, int32_t CellSize, TColor32 ColorA,
                         TColor32 ColorB);

// Stippled horizontal and vertical lines clipped to the bitmap; the stipple counter advances over
// the clipped-off parts as if they were drawn.
void HorzLineTSClipped(TBitmap32* Bitmap, int32_t X1, int32_t Y, int32_t X2);
void VertLineTSClipped(TBitmap32* Bitmap, int32_t X, int32_t Y1, int32_t Y2);
// Rows Top to Bottom (inclusive) as stippled lines over Colors; StippleOnly only sets the stipple.
void FillRectGradient(TBitmap32* Bitmap, const TRect& R, const std::vector<TColor32>& Colors, bool StippleOnly = false);

// Text laid over the bitmap in Color (its alpha the master alpha): the text is rendered white in
// the bitmap's font onto a transparent bitmap of the text's measured size (Flags as for Textout,
// lines split unless DT_SINGLELINE), each rendered pixel takes Color's RGB with its blue coverage
// as alpha, and the result is merged onto Bitmap at Rect's top-left. Nothing for an empty bitmap.
void DrawTextAlpha(TBitmap32* Bitmap, const TRect& Rect, const std::string& Text, uint32_t Flags, TColor32 Color);

// A polygon of one or more outlines in 16.16 fixed point.
struct TBevelPolygon {
  struct TPoint {
    TFixed X = 0;
    TFixed Y = 0;
  };
  std::vector<std::vector<TPoint>> Outlines;
  bool Closed = true;
};
// The unit normal (16.16) of each edge from point i to point i + 1 (the last one to the first):
// (dy, -dx) / length; a zero-length edge gives (0, 0).
std::vector<TBevelPolygon::TPoint> BevelEdgeNormals(const std::vector<TBevelPolygon::TPoint>& Outline);
// Outlines of more than 2 points drawn edge by edge with anti-aliased fixed-point lines (LineToXS),
// each edge shaded by its normal N against the light L = (Round(cos a x 256), -Round(sin a x 256)):
// e = (((N.X L.X) div 256 + (N.Y L.Y) div 256) div 256) x Intensity div 100; the pen is white
// with alpha min(-e, 255) when e < 0, else black with alpha min(e, 255). Closed polygons also
// draw the closing edge.
void DrawPolygonBevel(TBitmap32* Bitmap, const TBevelPolygon& Polygon, int32_t Intensity, float LightAngle);

// Per-pixel blend modes of F over B (red, green, blue; the alpha is F's).
TColor32 BlendModeAdd(TColor32 F, TColor32 B) noexcept;
TColor32 BlendModeSubtract(TColor32 F, TColor32 B) noexcept;
TColor32 BlendModeMultiply(TColor32 F, TColor32 B) noexcept;
TColor32 BlendModeLighten(TColor32 F, TColor32 B) noexcept;
TColor32 BlendModeDarken(TColor32 F, TColor32 B) noexcept;

// Conversions ------------------------------------------------------------------------------------

// A new IBitmap32 from the module's bitmap resource ResName with the given draw mode; nil when the
// resource is missing or empty.
Ref<IBitmap32> CreateBitmap32FromResource(TModuleHandle Instance, const std::string& ResName, TDrawMode DrawMode);
// The same without a draw mode; with MakeTransparent, the pixels of the bottom-left pixel's
// colour get alpha 0 and the draw mode becomes blend.
Ref<IBitmap32> CreateBitmap32FromResourceTransparent(TModuleHandle Instance, const std::string& ResName,
                                                     bool MakeTransparent);

// A new IBitmap32 (from the interface factory) with size, draw mode, combine mode and pixels.
Ref<IBitmap32> Bitmap32ToIBitmap32(TBitmap32* Bitmap);
// A new TBitmap32 with size, draw mode, combine mode, pixels and the resampler of the stretch
// filter (nearest, draft and linear by name; others keep the default).
Owned<TBitmap32> IBitmap32ToBitmap32(IBitmap32* Bitmap);
// Fills Bitmap from raw scan lines of 3 (24-bit, lines padded to 4 bytes, alpha 255) or 4 bytes
// per pixel (Alpha OR-ed in); a negative Height means bottom-up lines.
void RawPixelsToBitmap32(TBitmap32* Bitmap, const uint8_t* Data, int32_t PixelsPerLine, int32_t Height,
                         int32_t BytesPerPixel, TColor32 Alpha = 0);
// Copies rows of 32-bit pixels between buffers with their own byte pitches, OR-ing Color in.
void CopyRowsOrColor(const uint8_t* Src, int32_t SrcPitch, uint8_t* Dst, int32_t DstPitch, int32_t Width,
                     int32_t Height, TColor32 Color);
// A new bitmap of Width x Height with Source's draw mode, combine mode and resampler settings,
// Source drawn opaque and stretched into it. Nil for a nil source.
Owned<TBitmap32> CreateResizedCopyBitmap32(TBitmap32* Source, int32_t Width, int32_t Height);
// Entry Index of the image list as a disabled-looking picture: its pixels turned grey (their
// alpha kept), Color laid over them at alpha 140 and the result drawn onto a bitmap of the same
// size cleared to Color. Nil for a nil list or an index outside it.
Owned<TBitmap32> ImageListToGrayedBitmap32(IImageList* ImageList, int32_t Index, TColor32 Color);
// A new IBitmap32 of Width x Height with Source resized into it by ResizeBitmap32.
Ref<IBitmap32> CreateResizedBitmap32(IBitmap32* Source, int32_t Width, int32_t Height, bool Proportional,
                                     bool Center, TColor32 Color);

}  // namespace qb
