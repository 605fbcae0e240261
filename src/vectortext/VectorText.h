#pragma once
// TVectorText: a text as one vector outline per character (the glyph outlines of its font), laid
// out in lines (word wrap at spaces and after hyphens, left, right or centred alignment, a scale
// factor) and drawn character by character through a 2-D transformation per character: as an
// anti-aliased polygon straight into a bitmap, or from one pre-rendered bitmap per distinct
// character; with a device pool those bitmaps are packed into one texture atlas and every
// character becomes one textured square of a batched draw. Four font effects (none, border,
// bevel, shadow) are applied while rasterising.
//
// Units: outline vertices in 16.16 fixed point; layout in pixels (singles), y down, the glyph
// origin on the baseline (points above it are negative); the character's Y is the top of its line.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "animation/MovementPaths.h"
#include "bitmap/Bitmap32.h"
#include "bitmap/Polygons.h"
#include "bitmap/Rasterizers.h"
#include "bitmap/Transformations.h"
#include "platform/BidiText.h"
#include "platform/GlyphOutlines.h"
#include "streams/chunked/Font.h"
#include "streams/chunked/KVFStream.h"
#include "streams/pictures/RectTools.h"

namespace qb {

namespace d3d {
class TWPool;
class TWTexture;
}  // namespace d3d

enum TFontEffect : uint8_t { feNone, feBorder, fe3D, feShadow };
enum TCharVectorKind : uint8_t { cvkNormal, cvkLineBreak, cvkPossibleLineBreak, cvkPossibleLineBreakInvisible };
enum TTextPathRotation : uint8_t { tprBlock, tprChar, tprBlockTangential, tprCharTangential };
enum TRotationCenter : uint8_t {
  rcMiddle, rcLeft, rcRight, rcTop, rcBottom, rcTopLeft, rcTopRight, rcBottomLeft, rcBottomRight, rcTextCenter
};
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

// A glyph's metrics (black box, origin with y up, cell advance) in whole pixels.
using TGlyphMetrics = platform::TGlyphMetrics;
using TTextMetricsW = platform::TTextMetrics;

// The outline of one character, one vertex array per contour, alternate fill, closed.
class TVectorTextPolygon32 : public TPolygon32 {
  QB_CLASS(TVectorTextPolygon32, TPolygon32)
 public:
  // Every vertex through the affine part of M: converted to single, transformed, clamped to
  // -32768..32767 pixels and rounded back to 16.16.
  void Transform(const TFloatMatrix& M);
  // The vertices of Source (the same outlines) through M, as Transform, replacing this polygon's.
  void TransformFrom(const TArrayOfArrayOfFixedPoint& Source, const TFloatMatrix& M);
};

// One character of the laid-out text.
class TCharVector : public TObject {
  QB_CLASS(TCharVector, TObject)
 public:
  explicit TCharVector(TCharVectorKind AKind) : FKind(AKind) {}

  TCharVectorKind Kind() const noexcept { return FKind; }
  void SetKind(TCharVectorKind Value) noexcept { FKind = Value; }
  char32_t Character() const noexcept { return FCharacter; }
  float BaseWidth() const noexcept { return FBaseWidth; }
  float BaseHeight() const noexcept { return FBaseHeight; }
  float Width() const noexcept { return Right - Left; }
  float Height() const noexcept { return Bottom - Top; }

  // Bounds from the polygon's vertices (an empty polygon gives the extreme values, so that it
  // never asks for a line break); base width and height divided by Scale.
  void CalcBounds(float Scale);
  // Keeps the polygon's vertices / puts the kept ones back.
  void CopyOriginal();
  void RestoreOriginal();

  TArrayOfArrayOfFixedPoint OriginalPoints;
  TCharVectorKind FKind;
  char32_t FCharacter = 0;  // a whole character (a surrogate pair of the text is one)
  float FBaseWidth = 0, FBaseHeight = 0;
  float Top = 0, Left = 0, Right = 0, Bottom = 0;
  int32_t Line = 0;
  double TimeOffset = 0;
  float X = 0, Y = 0;
  bool Draw = true;
  TGlyphMetrics Metrics;
  TGlyphMetrics BaseMetrics;
  std::unique_ptr<TVectorTextPolygon32> Polygon;  // none for line breaks
};

// The pre-rendered picture of one distinct character.
class TCharBitmap : public TObject {
  QB_CLASS(TCharBitmap, TObject)
 public:
  float OffsetX = 0, OffsetY = 0;  // pixel (0, 0) relative to the glyph origin, ascent added to y
  Owned<TBitmap32> Bitmap;
  char32_t Character = 0;
  TRect JoinedRect;  // the place inside the atlas
  // The pixels with alpha above 0 (empty: none); set when the picture is drawn. Transformed draws
  // visit only the destination pixels that sample near them.
  TRect Ink;
  // Finds Ink from the picture's pixels.
  void UpdateInk();
};

// A character picture drawn through the matrix T onto Dst within Area (clipped by Dst's clip
// rectangle), with the same bytes as the regular rasterizer sampling it through its linear or
// nearest resampler and laying it on in its draw and combine mode and master alpha; false, drawing
// nothing, when its draw mode is not dmBlend or its resampler is another one. Char.Ink must hold.
bool DrawCharBitmapTransformed(TBitmap32* Dst, const TCharBitmap& Char, const TFloatMatrix& T, const TRect& Area);

class TCharBitmapList {
 public:
  int32_t GetCharIndex(char32_t C) const;
  TCharBitmap* GetChar(char32_t C) const;
  TCharBitmap* AddChar(char32_t C);
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  TCharBitmap* Item(int32_t I) const { return FItems[static_cast<size_t>(I)].get(); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<Owned<TCharBitmap>> FItems;
};

// The key-frame track of position rectangles a text may move along.
using TTextCenterPath = TMovementPathTrack;

class TVectorText : public TObject {
  QB_CLASS(TVectorText, TObject)
 public:
  TVectorText();
  ~TVectorText() override;

  // Text and font --------------------------------------------------------------------------
  void SetText(const std::u16string& Value);
  const std::u16string& Text() const noexcept { return FText; }
  const std::u16string& OriginalText() const noexcept { return FOriginalText; }
  const TFont& Font() const noexcept { return FFont; }
  // Assigns the font, then refreshes the text metrics.
  void SetFont(const TFont& Value);
  void SetFontName(const std::string& Value) { FFont.Name = Value; }
  void SetFontSize(int32_t Points) { FFont.Size = Points; }
  // A height in pixels (negative: the em height, as sizes give it) as the nearest size.
  void SetFontHeight(int32_t Value);
  // The font's height in pixels at 96 pixels per inch (negative: the em height).
  int32_t FontHeight() const noexcept;
  void SetAlignment(TAlignment Value) { FAlignment = Value; }
  TAlignment Alignment() const noexcept { return FAlignment; }
  void SetFontEffect(TFontEffect Value) { FFontEffect = Value; }
  TFontEffect FontEffect() const noexcept { return FFontEffect; }
  // Sets the field only; the owner forces a new layout.
  void SetScale(float Value) { FScale = Value; }
  float Scale() const noexcept { return FScale; }

  // Characters and layout --------------------------------------------------------------------
  virtual void BuildCharVectors();
  // Lays out with LineWidth; the bounds rounded outward.
  TRect CalcLayout(int32_t LineWidth);
  TFloatRect LayoutChars(float MaxLineLength);
  void UpdateTextMetrics();
  virtual void ForceMeasure() { FMeasured = false; }
  const std::vector<Owned<TCharVector>>& CharVectors() const noexcept { return FCharVectors; }
  TCharVector* CharVector(int32_t I) const { return FCharVectors[static_cast<size_t>(I)].get(); }
  int32_t CharCount() const noexcept { return static_cast<int32_t>(FCharVectors.size()); }
  const std::vector<int32_t>& Lines() const noexcept { return FLines; }
  // Whether a paragraph holds right-to-left text: its lines are laid out in visual order, so the
  // characters' X, not their order, tells where each is seen.
  bool HasRightToLeftText() const noexcept { return !FBidiRuns.empty(); }
  int32_t LineCount() const noexcept { return FLineCount; }
  bool Measured() const noexcept { return FMeasured; }
  const TFloatRect& ClientRect() const noexcept { return FClientRect; }
  int32_t LineHeight() const noexcept { return TextMetrics.Height; }

  // Measures over the current characters.
  float Height() const;
  float WidestCharWidth() const;
  float Width() const;
  float Width2() const;
  float WidthUntilIndex(int32_t vIndex) const;
  float HighestLineHeight() const;
  float TotalLineHeight() const;
  float WidestLineWidth() const;

  // Drawing ---------------------------------------------------------------------------------
  TFloatMatrix CharTransformation(TCharVector* Char, float X, float Y, float TransX, float TransY, float ScaleX,
                                  float ScaleY, float RotationAngle, TRotationCenter RotationCenter, int32_t CharIndex);
  // Draws one character; the touched rectangle grown by 2 pixels.
  TRect DrawChar(TBitmap32* Dst, TCharVector* Char, const TFloatMatrix& Transformation, uint8_t Alpha, bool CalcTable);
  // Lays out when needed and draws the whole text at (X, Y); with Measure only the bounds.
  virtual Owned<TRectList> Draw(float X, float Y, TBitmap32* Dst, float MaxLineLength, bool Measure);
  virtual Owned<TRectList> DrawRect(const TFloatRect& Rect, TBitmap32* Dst, bool Measure);
  // One bitmap per distinct character and, with a pool, the atlas.
  virtual void CreateBitmaps();
  virtual void FreeData();
  bool CharsFollowPath() const;

  // Streams ---------------------------------------------------------------------------------
  virtual bool SaveToStream(IKVFStream* Stream);
  virtual bool LoadFromStream(IKVFStream* Stream);
  void Assign(TVectorText* Source);

  // Settings of the engine (see the fields' comments in the definition) ----------------------
  TTextPathRotation TPR() const noexcept { return FTPR; }
  void SetTPR(TTextPathRotation Value) { FTPR = Value; }
  TTextCenterPath* CenterPath() const noexcept { return FCenterPath; }
  void SetCenterPath(TTextCenterPath* Value) { FCenterPath = Value; }
  TInitialDirection TextDirection() const noexcept { return FTextDirection; }
  void SetTextDirection(TInitialDirection Value) { FTextDirection = Value; }
  // Refreshes the text direction from the centre path; true when it changed.
  bool UpdateTextDirection();
  const TCharBitmapList& CharBitmaps() const noexcept { return FCharBitmaps; }
  TBitmap32* AllCharBitmap() const noexcept { return FAllCharBitmap.get(); }
  d3d::TWTexture* AllCharTexture() const noexcept { return FAllCharTexture; }

  bool Transform = false;                         // apply Transformation to every character
  TFloatMatrix Transformation = IdentityFloatMatrix;  // extra transformation of the whole text
  TStretchFilter BitmapResampler = sfLinear;      // resampler of the character bitmaps
  TColor32 FontColor = 0xFFFFFFFFu;
  TColor32 BorderColor = 0xFF000000u;             // border and shadow colour
  bool AntiAliasing = true;
  uint8_t Alpha = 255;                            // master opacity of Draw
  d3d::TWPool* WPool = nullptr;                   // the player's device pool; nil: software drawing
  float UnScaledMaxLineWidth = 0;                 // when not 0 and the scale is not 1: the wrap width
  TTextMetricsW BaseTextMetrics, TextMetrics;     // at scale 1 and at the engine's scale
  std::vector<float> LineOffsetL, LineOffsetR;    // per line: left and right edge after the layout
  bool RoundPosition = false;                     // snap untransformed character bitmaps to pixels
  TBitmap32* FDst = nullptr;                      // destination last given to DrawRect

 protected:
  // The glyph source of the font at a pixel height; nil when no face is found.
  platform::TGlyphSource* Glyphs(int32_t Height);
  // The glyph source that draws Character at a pixel height: the font's own face, else the face
  // fontconfig names for a character the font lacks, else the font's face (its missing-glyph box).
  platform::TGlyphSource* GlyphsFor(char32_t Character, int32_t Height);
  Owned<TCharVector> CreateCharVector(char32_t Character);
  void GlyphToPolygon(platform::TGlyphSource& Source, char32_t Character, TVectorTextPolygon32& Polygon,
                      TGlyphMetrics& Metrics);
  bool Direct3DMode(TBitmap32* Dst) const;
  // The polygon part of DrawChar (also what the character pictures are made from).
  TRect DrawCharPolygon(TBitmap32* Dst, TCharVector* Char, const TFloatMatrix& Transformation, uint8_t Alpha,
                        bool CalcTable);
  int32_t ScaledFontHeight() const;

  TTextPathRotation FTPR = tprBlock;
  TTextCenterPath* FCenterPath = nullptr;  // not owned
  std::vector<int32_t> FLines;
  float FFirstCharTopPosition = 0;
  Owned<TBitmap32> FPolyDrawBuffer;
  TFont FFont;
  std::vector<Owned<TCharVector>> FCharVectors;
  std::u16string FText;
  std::u16string FOriginalText;
  TFontEffect FFontEffect = feShadow;
  TAlignment FAlignment = taLeftJustify;
  int32_t FLineCount = 0;
  bool FMeasured = false;
  TFloatRect FClientRect;
  float FScale = 1.0f;
  TCharBitmapList FCharBitmaps;
  TInitialDirection FTextDirection = tidNone;
  Owned<TBitmap32> FAllCharBitmap;
  d3d::TWTexture* FAllCharTexture = nullptr;  // belongs to the pool's texture list

 private:
  Ref<IRasterizer> FRasterizer;  // draws the turned or scaled character pictures
  std::unique_ptr<platform::TGlyphSource> FGlyphSource;
  // Faces opened for characters the font lacks, by file and index (only texts that lack some
  // hold any), kept with the font's own face.
  std::map<std::pair<std::string, int32_t>, std::unique_ptr<platform::TGlyphSource>> FFallbackGlyphs;
  // The paragraphs that hold right-to-left text (none for left-to-right text): their first
  // character's index and their shaped characters with levels; the layout draws their lines in
  // visual order.
  struct TBidiRun {
    int32_t First = 0;
    platform::TBidiParagraph Paragraph;
  };
  std::vector<TBidiRun> FBidiRuns;
  // Appends the vector of one character.
  void AddCharVector(char32_t Character);
  // Puts the drawn characters of each line of a right-to-left paragraph into visual order; marks
  // the lines it placed.
  void PlaceBidiLines(std::vector<bool>& Placed, float& MaxX);
  std::string FGlyphFamily;
  bool FGlyphBold = false, FGlyphItalic = false;
};

// The quadratic curve (P0, P1, P2) flattened into Points (the control points of sub-curves, 8-pixel
// tolerance, clip box -10000..10000 pixels); P0 is not added.
void FlattenQuadraticCurve(TArrayOfFixedPoint& Points, const TFixedPoint& P0, const TFixedPoint& P1,
                           const TFixedPoint& P2);
// The glyph's records as a polygon: one outline per contour, lines and flattened splines, each
// contour closed.
void OutlineToPolygon(const std::vector<platform::TGlyphContour>& Contours, TPolygon32& Polygon);

}  // namespace qb
