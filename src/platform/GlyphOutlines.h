#pragma once
// Glyph outlines and font metrics over FreeType, in the form vector text works with: per UTF-16
// unit the glyph's contours as line and quadratic-spline records in 16.16 fixed point with the y
// axis pointing down (unhinted; TrueType outlines map directly, cubic curves are split into
// quadratics), the glyph's metrics (black box, origin, cell advance) and the text metrics (height
// and ascent from the font's OS/2 Windows metrics).
//
// Sizes follow the usual font-height convention: a negative height is the em height in pixels, a
// positive one the cell height (Windows ascent plus descent). A font of S points at 96 pixels per
// inch has the em height S × 96 / 72.
//
// Font files are untrusted input: every failure answers false or an empty outline, never more.
// One source is used by one thread at a time; sources on different threads are independent.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qb::platform {

// A point in 16.16 fixed point (65536 = one pixel).
struct TGlyphPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TGlyphPoint&) const = default;
};

// Record kinds, numbered as the curve records of TrueType outlines.
enum TGlyphCurveKind : uint16_t { gckLine = 1, gckQSpline = 2 };

// A line record: every point is a vertex. A quadratic-spline record B0..Bn-1: the control points
// of a chain of quadratic curves whose inner end points are the midpoints of Bi and Bi+1; the last
// point is the chain's end.
struct TGlyphCurve {
  TGlyphCurveKind Kind = gckLine;
  std::vector<TGlyphPoint> Points;
};

struct TGlyphContour {
  TGlyphPoint Start;
  std::vector<TGlyphCurve> Curves;
};

// A glyph's metrics in whole pixels: black box size, the box's top-left corner relative to the
// origin (y up), the advance.
struct TGlyphMetrics {
  uint32_t BlackBoxX = 0;
  uint32_t BlackBoxY = 0;
  int32_t OriginX = 0;
  int32_t OriginY = 0;
  int16_t CellIncX = 0;
  int16_t CellIncY = 0;
  bool operator==(const TGlyphMetrics&) const = default;
};

// The text metrics of a font at a height, in pixels.
struct TTextMetrics {
  int32_t Height = 0;  // Ascent + Descent
  int32_t Ascent = 0;
  int32_t Descent = 0;
  int32_t InternalLeading = 0;  // Height - em height
  int32_t ExternalLeading = 0;
  int32_t AveCharWidth = 0;
  int32_t MaxCharWidth = 0;
  bool operator==(const TTextMetrics&) const = default;
};

// The box drawn for a character that no configured font has where the text's font has an empty
// missing-glyph shape of its own (many PostScript-flavoured fonts have one, and the character
// would vanish without a trace): its sides and advance in ems, y up from the baseline. Text drawn
// as outlines and text drawn as pixels use the same box.
struct TMissingGlyphBox {
  double Left, Right, Bottom, Top, Stroke, Advance;
};
inline constexpr TMissingGlyphBox kMissingGlyphBox{0.08, 0.54, 0.0, 0.7, 0.06, 0.62};

// Whether a character that no font has shows as the missing-glyph box: every character except
// the control characters, the blank spaces (the ideographic space among them) and those Unicode
// marks as default-ignorable (direction marks, joiners, variation selectors), which have no
// visible form.
bool ShowsMissingGlyph(char32_t Character);

class TGlyphSource {
 public:
  ~TGlyphSource();
  TGlyphSource(const TGlyphSource&) = delete;
  TGlyphSource& operator=(const TGlyphSource&) = delete;

  // The face of a family through the program's font lookup (private document fonts first, a
  // substitute when the family is not installed); nil when there are no fonts or the file fails.
  static std::unique_ptr<TGlyphSource> OpenFamily(std::string_view Family, bool Bold = false, bool Italic = false);
  // Face Index of a font file; nil on failure.
  static std::unique_ptr<TGlyphSource> OpenFile(const std::string& File, int32_t Index = 0);
  // A face from bytes (copied); nil on failure.
  static std::unique_ptr<TGlyphSource> OpenMemory(std::span<const uint8_t> Data, int32_t Index = 0);

  // Sets the size (see the convention above); 0 counts as -1. False when the face refuses it.
  bool SetHeight(int32_t Height);
  int32_t Height() const noexcept { return FHeight; }

  // The glyph of a character (a code point, also one above the Basic Multilingual Plane) at the
  // current size. False (contours empty, metrics zero) when the face cannot load it. A glyph
  // without outline (a space) answers true with no contours. A character the face lacks has the
  // face's missing-glyph shape, or kMissingGlyphBox where that shape is empty.
  bool GlyphOutline(char32_t Character, std::vector<TGlyphContour>& Contours, TGlyphMetrics& Metrics);
  // Whether the face has a glyph of its own for the character (not its missing-glyph shape).
  bool HasGlyph(char32_t Character) const;
  // The metrics alone (those of GlyphOutline).
  bool GlyphMetrics(char32_t Character, TGlyphMetrics& Metrics);
  TTextMetrics TextMetrics() const;

  std::string FamilyName() const;

  struct TImpl;  // the FreeType face (internal)

 private:
  TGlyphSource();
  std::unique_ptr<TImpl> FImpl;
  int32_t FHeight = 0;
};

}  // namespace qb::platform
