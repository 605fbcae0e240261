#pragma once
// The contour tracer and the contour and glow effects.
//
// The tracer draws a line or a glow along the alpha border of a picture: outside the opaque
// shape, inside it, or both, optionally shifted. It works on a copy of the picture enlarged by
// the working radius W on every side (padding in the background colour, transparent for the
// effects, so a picture without transparent pixels gets a contour around its rectangle) and on
// maps of the same size: the distance to the nearest border pixel within W (1/256 pixel, from a
// square-root table), the coordinates of that pixel, the anti-aliasing coverage of its disc,
// and the largest alpha under a disc. Border pixels stamp discs of radius W into the distance
// map; every map is a plain array, and the stamping is shared over the worker pool by bands of
// rows (each band sees the border pixels in the same order, so the result does not depend on
// the number of threads).
//
// TFXContour ("Kontur") draws a solid line; TFXGlow ("Glühen") a glow that fades with the
// distance. Their widths and offsets are centimetres at the effect's resolution; the working
// radius is held to 256 (a width of at most 255 pixels).
#include <cstdint>
#include <vector>

#include "effects/BitmapFX.h"

namespace qb {

QB_RESOURCESTRING(SFXContour, "Kontur")
QB_RESOURCESTRING(SFXGlow, "Glühen")

enum TContourShaderType : uint8_t { csPlain = 0, csGlow = 1, csGradient = 2 };
enum TContourType : uint8_t { ctInner = 0, ctOuter = 1, ctBoth = 2 };

// The largest contour width in pixels: W = width + 1 must keep W x W inside the square-root table.
inline constexpr int32_t MaxContourWidth = 255;

// One tracer run's maps and settings; the maps live until the next run or the tracer's end.
class TContourTracer : public TObject {
  QB_CLASS(TContourTracer, TObject)
 public:
  // Traces Source and answers the result (Destination, or a cut of it at the source's size
  // without AllowCanvasResize). ResizeDelta receives where the source lies in the result. Width
  // above MaxContourWidth counts as MaxContourWidth. Nil for an empty source.
  Ref<IBitmap32> Run(IBitmap32* Source, int32_t Width, bool InSide, bool OutSide, int32_t OffsetX, int32_t OffsetY,
                     TColor32 Color, bool AllowCanvasResize, TColor32 DestinationBGColor, TContourShaderType Shader,
                     int32_t AA, bool ReturnContourOnly, bool FillInsideOnOuterContour, TRect& ResizeDelta,
                     float StippleStart, float StippleScale);

  int32_t ContourWidth() const noexcept { return FContourWidth; }

  // The steps of a run, in order (public for tests and diagnostics).
  void Reset();
  void PrepareSource(IBitmap32* Src);
  void GenerateAATable();
  void GenerateAngleMap();
  void GenerateAlphaBorder();
  void ExpandAlphaBorder();
  void GenerateTransparencyMap();
  void DrawContour();

  TContourShaderType FContourShaderType = csPlain;
  bool FContourOnly = false;
  bool FContourInSide = false;
  bool FContourOutSide = true;
  int32_t FContourWidth = 2;  // W: the requested width (at least 1) plus 1
  TColor32 FContourColor = 0xFFFF0000u;
  int32_t FOffsetX = 0;
  int32_t FOffSetY = 0;
  bool FAllowCanvasResize = true;
  TColor32 FDestinationBGColor = 0;
  int32_t FContourAA = 16;
  bool FFillInsideOnOuterContour = true;
  float FStippleScale = 1.0f;
  float FStippleStart = 0;
  int32_t PrepareTime = 0;       // milliseconds (diagnostics)
  int32_t TransparencyTime = 0;
  int32_t ContourTime = 0;

  Ref<IBitmap32> ExpandedOriginal;  // the picture at (W, W), enlarged by W on every side
  Ref<IBitmap32> Destination;
  Ref<IBitmap32> Contour;
  // (2W+1)^2 cells, row-major, centre at (W, W).
  std::vector<uint8_t> AATabCircle;  // coverage 0..255 of each cell of the disc of radius W
  std::vector<uint8_t> AngleMap;     // direction from the centre, 0..255 for 0..2 pi
  // Maps of the enlarged size, row-major.
  std::vector<uint8_t> BorderAlphaMap;            // 1 at border pixels
  std::vector<uint32_t> BorderDeltaMin;           // distance to the nearest border pixel, 1/256 px
  std::vector<uint8_t> BorderDeltaMinAA;          // coverage of that pixel's disc here
  std::vector<uint8_t> ContourRadMaxAlphaBorder;  // largest border alpha within W (plain, W < 5)
  std::vector<int32_t> PixNearestX;
  std::vector<int32_t> PixNearestY;

  // The largest alpha of the picture's own pixels within W of (X, Y) of the enlarged picture
  // (the glow's strength), looked up where a contour pixel needs it; (X, Y) must lie within W
  // of a border pixel.
  uint8_t RadMaxAlpha(int32_t X, int32_t Y) const;

 private:
  int32_t FMapWidth = 0;
  int32_t FMapHeight = 0;
  std::vector<int32_t> FBorderPixels;  // x, y pairs in row order
  std::vector<int32_t> FBorderRowStart;  // index into FBorderPixels (pairs) of each row's first
};

// The parameters of one traced effect.
struct TContourTracerParams {
  float Width = 0;  // pixels
  int32_t AAFactor = 16;
  bool AllowResizeCanvas = true;
  // Which shader draws the contour pixels (the glow's or the plain line's).
  TContourShaderType ProcessContourPixel = csPlain;
  float Tolerance = 0;                     // not used
  bool ProcessCompleteEnvironment = true;  // not used
  TColor32 DestinationBgColor = 0;
  bool ReturnContourOnly = false;
  bool Inner = false;
  bool Outer = true;
  int32_t OffsetX = 0;
  int32_t OffsetY = 0;
  bool BlendInnerBorder = true;  // not used
  bool FillInsideOnOuterContour = true;
  TRect ResizeDelta{};            // out
  Ref<IBitmap32> ResizedSource;   // out
};

// One tracer run for the parameters; Result (also Params.ResizedSource) is the traced picture.
void RunContourTracer(IBitmap32* Source, TContourTracerParams& Params, TColor32 Color, Ref<IBitmap32>& Result);

class TFXContourProperty : public TBitmapFXProperty {
  QB_CLASS(TFXContourProperty, TBitmapFXProperty)
 public:
  TFXContourProperty() { FUnitType = utPixel; }
  Ref<IGUIDList> GetPropertySheets() override;
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;

  float FWidth = 0.1f * 2.54f / 72.0f;  // 0.1 pixel at 72 dpi, in centimetres
  TColor32 FBorderColor = 0xFFFF0000u;
  float FTolerance = 0;
  float FOffsetX = 0;  // centimetres
  float FOffsetY = 0;
  TContourType FContourType = ctOuter;
};

class TFXGlowProperty : public TFXContourProperty {
  QB_CLASS(TFXGlowProperty, TFXContourProperty)
 public:
  Ref<IGUIDList> GetPropertySheets() override;
};

class TFXContour : public TBitmapFX {
  QB_CLASS(TFXContour, TBitmapFX)
  QB_CLASS_GUID(TFXContour, "{0126FF7D-BFC4-4A6B-B381-58A62C9417E8}")
 public:
  static std::string Caption() { return LoadResString(SFXContour); }
  const MetaClass& PropertyClass() const override { return TFXContourProperty::StaticClass(); }
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) override;
  // Traces the picture with the settings and the shader; the matrix moves so that the picture
  // keeps its place on the enlarged canvas. An empty picture passes unchanged.
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix, TContourShaderType Tracer, TColor32 UserParams);
};

class TFXGlow : public TFXContour {
  QB_CLASS(TFXGlow, TFXContour)
  QB_CLASS_GUID(TFXGlow, "{B1D17421-C654-48CC-8F48-2D21BD2986D8}")
 public:
  static std::string Caption() { return LoadResString(SFXGlow); }
  const MetaClass& PropertyClass() const override { return TFXGlowProperty::StaticClass(); }
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) override;
  using TFXContour::ApplyEffect;
};

}  // namespace qb
