// Glyph outlines over FreeType. Glyphs are loaded unscaled and unhinted (font units) and scaled
// here in double precision, so the vertices depend only on the font file and the height.
#include "platform/GlyphOutlines.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "platform/Fonts.h"

namespace qb::platform {

struct TGlyphSource::TImpl {
  FT_Library Library = nullptr;
  FT_Face Face = nullptr;
  std::vector<uint8_t> Data;  // the face's bytes when opened from memory (FreeType reads them)
  double Scale = 0;           // pixels per font unit
  double EmPixels = 0;
  int32_t WinAscent = 0, WinDescent = 0, LineGap = 0, AveWidth = 0;

  ~TImpl() {
    if (Face) FT_Done_Face(Face);
    if (Library) FT_Done_FreeType(Library);
  }

  // The ascent and descent in font units: the OS/2 Windows metrics, else the face's own.
  void ReadVerticalMetrics() {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(Face, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(Face, FT_SFNT_HHEA));
    if (os2 && os2->version != 0xFFFFu && os2->usWinAscent + os2->usWinDescent > 0) {
      WinAscent = os2->usWinAscent;
      WinDescent = os2->usWinDescent;
      AveWidth = std::max<int32_t>(0, os2->xAvgCharWidth);
    } else {
      WinAscent = std::max<int32_t>(0, Face->ascender);
      WinDescent = std::max<int32_t>(0, -Face->descender);
    }
    if (WinAscent + WinDescent <= 0) WinAscent = std::max<int32_t>(1, Face->units_per_EM);
    if (hhea) {
      // The leading Windows reports beyond the Windows cell: the typographic gap less what the
      // Windows cell already holds above the typographic one.
      const int32_t extra = (WinAscent + WinDescent) - (hhea->Ascender - hhea->Descender);
      LineGap = std::max<int32_t>(0, hhea->Line_Gap - std::max<int32_t>(0, extra));
    }
  }

  int32_t Px(double FontUnits) const { return static_cast<int32_t>(std::lround(FontUnits * Scale)); }

  TGlyphPoint Fixed(double X, double Y) const {
    constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    const double fx = std::clamp(std::round(X * Scale * 65536.0), lo, hi);
    const double fy = std::clamp(std::round(-Y * Scale * 65536.0), lo, hi);
    return {static_cast<int32_t>(fx), static_cast<int32_t>(fy)};
  }
};

bool ShowsMissingGlyph(char32_t C) {
  if (C < 0x20 || (C >= 0x7F && C <= 0x9F)) return false;  // control characters
  // Blank spaces and separators, then Unicode's default-ignorable code points.
  static constexpr std::pair<char32_t, char32_t> kInvisible[] = {
      {0x00A0, 0x00A0}, {0x2000, 0x200A}, {0x2028, 0x2029},   {0x202F, 0x202F},   {0x205F, 0x205F},   {0x3000, 0x3000},
      {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},
      {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
      {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  return std::none_of(std::begin(kInvisible), std::end(kInvisible),
                      [C](const auto& r) { return C >= r.first && C <= r.second; });
}

TGlyphSource::TGlyphSource() : FImpl(std::make_unique<TImpl>()) {}
TGlyphSource::~TGlyphSource() = default;

namespace {

// A face fit for outlines: scalable, with a sane em size.
bool Usable(FT_Face Face) {
  return Face && FT_IS_SCALABLE(Face) && Face->units_per_EM >= 16 && Face->units_per_EM <= 16384;
}

}  // namespace

std::unique_ptr<TGlyphSource> TGlyphSource::OpenFile(const std::string& File, int32_t Index) {
  std::unique_ptr<TGlyphSource> s(new TGlyphSource());
  if (FT_Init_FreeType(&s->FImpl->Library) != 0) return nullptr;
  if (FT_New_Face(s->FImpl->Library, File.c_str(), Index, &s->FImpl->Face) != 0) return nullptr;
  if (!Usable(s->FImpl->Face)) return nullptr;
  s->FImpl->ReadVerticalMetrics();
  s->SetHeight(-16);
  return s;
}

std::unique_ptr<TGlyphSource> TGlyphSource::OpenMemory(std::span<const uint8_t> Data, int32_t Index) {
  std::unique_ptr<TGlyphSource> s(new TGlyphSource());
  s->FImpl->Data.assign(Data.begin(), Data.end());
  if (s->FImpl->Data.empty()) return nullptr;
  if (FT_Init_FreeType(&s->FImpl->Library) != 0) return nullptr;
  if (FT_New_Memory_Face(s->FImpl->Library, s->FImpl->Data.data(), static_cast<FT_Long>(s->FImpl->Data.size()),
                         Index, &s->FImpl->Face) != 0)
    return nullptr;
  if (!Usable(s->FImpl->Face)) return nullptr;
  s->FImpl->ReadVerticalMetrics();
  s->SetHeight(-16);
  return s;
}

std::unique_ptr<TGlyphSource> TGlyphSource::OpenFamily(std::string_view Family, bool Bold, bool Italic) {
  const TFontMatch m = FindFontFile(Family, Bold ? 700 : 400, Italic);
  if (m.File.empty()) return nullptr;
  return OpenFile(m.File, m.Index);
}

bool TGlyphSource::SetHeight(int32_t Height) {
  if (Height == 0) Height = -1;
  // Heights beyond this are no text size; they would only overflow the 16.16 vertices.
  if (Height < -16384 || Height > 16384) return false;
  TImpl& d = *FImpl;
  const double upem = d.Face->units_per_EM;
  if (Height < 0) {
    d.EmPixels = -static_cast<double>(Height);
    d.Scale = d.EmPixels / upem;
  } else {
    d.Scale = static_cast<double>(Height) / (d.WinAscent + d.WinDescent);
    d.EmPixels = d.Scale * upem;
  }
  FHeight = Height;
  return true;
}

std::string TGlyphSource::FamilyName() const {
  return FImpl->Face->family_name ? FImpl->Face->family_name : std::string();
}

TTextMetrics TGlyphSource::TextMetrics() const {
  const TImpl& d = *FImpl;
  TTextMetrics m;
  m.Ascent = d.Px(d.WinAscent);
  m.Descent = d.Px(d.WinDescent);
  m.Height = m.Ascent + m.Descent;
  m.InternalLeading = std::max(0, m.Height - static_cast<int32_t>(std::lround(d.EmPixels)));
  m.ExternalLeading = d.Px(d.LineGap);
  m.AveCharWidth = d.Px(d.AveWidth);
  m.MaxCharWidth = d.Px(d.Face->max_advance_width);
  return m;
}

namespace {

// Builds the records of one FreeType contour (points First..Last, font units, y up).
class TContourBuilder {
 public:
  TContourBuilder(const TGlyphSource::TImpl& D, TGlyphContour& C) : FD(D), FC(C) {}

  void Build(const FT_Outline& O, int First, int Last) {
    const int n = Last - First + 1;
    auto pt = [&](int i) { return O.points[First + ((i % n) + n) % n]; };
    auto tag = [&](int i) { return FT_CURVE_TAG(O.tags[First + ((i % n) + n) % n]); };
    // The contour starts at an on-curve point: the first, else the last, else the midpoint of the
    // two (both control points).
    int begin = 0, count = n;  // the points after the start, before closing
    FT_Vector start;
    if (tag(0) == FT_CURVE_TAG_ON) {
      start = pt(0);
      begin = 1;
      count = n - 1;
    } else if (tag(n - 1) == FT_CURVE_TAG_ON) {
      start = pt(n - 1);
      count = n - 1;
    } else {
      start = {(pt(0).x + pt(n - 1).x) / 2, (pt(0).y + pt(n - 1).y) / 2};
    }
    FStartUnits = start;
    FCurrent = start;
    FC.Start = FD.Fixed(static_cast<double>(start.x), static_cast<double>(start.y));
    for (int k = 0; k < count;) {
      const int i = begin + k;
      const int t = tag(i);
      if (t == FT_CURVE_TAG_ON) {
        OnPoint(pt(i));
        ++k;
      } else if (t == FT_CURVE_TAG_CONIC) {
        FLine = nullptr;
        FOffs.push_back(pt(i));
        ++k;
      } else {  // cubic: two control points, then an on-curve point (or the start)
        FlushOffs(pt(i));
        const FT_Vector c1 = pt(i);
        const FT_Vector c2 = k + 1 < count ? pt(i + 1) : FStartUnits;
        const FT_Vector end = k + 2 < count ? pt(i + 2) : FStartUnits;
        Cubic(c1, c2, end);
        k += 3;
      }
    }
    // Closing: pending control points curve back to the start.
    if (!FOffs.empty()) OnPoint(FStartUnits);
  }

 private:
  void Emit(TGlyphCurveKind Kind, const std::vector<FT_Vector>& Points) {
    TGlyphCurve c;
    c.Kind = Kind;
    for (const FT_Vector& p : Points) c.Points.push_back(FD.Fixed(static_cast<double>(p.x), static_cast<double>(p.y)));
    FC.Curves.push_back(std::move(c));
  }

  void OnPoint(FT_Vector P) {
    if (!FOffs.empty()) {
      FOffs.push_back(P);
      Emit(gckQSpline, FOffs);
      FOffs.clear();
      FLine = nullptr;
    } else {
      if (!FLine) {
        FC.Curves.push_back(TGlyphCurve{gckLine, {}});
        FLine = &FC.Curves.back();
      }
      FLine->Points.push_back(FD.Fixed(static_cast<double>(P.x), static_cast<double>(P.y)));
    }
    FCurrent = P;
  }

  // Pending conic control points before a cubic segment end at their implied on-curve point.
  void FlushOffs(FT_Vector Next) {
    if (FOffs.empty()) return;
    const FT_Vector last = FOffs.back();
    FOffs.pop_back();
    const FT_Vector mid{(last.x + Next.x) / 2, (last.y + Next.y) / 2};
    FOffs.push_back(last);
    OnPoint(mid);
  }

  // A cubic curve as two quadratic curves: split at its middle, each half approximated by the
  // quadratic whose control point is (3 (C1 + C2) - P0 - P3) / 4.
  void Cubic(FT_Vector C1, FT_Vector C2, FT_Vector End) {
    FLine = nullptr;
    const double p0x = FCurrent.x, p0y = FCurrent.y;
    const double ax = (p0x + C1.x) / 2, ay = (p0y + C1.y) / 2;
    const double bx = (C1.x + C2.x) / 2.0, by = (C1.y + C2.y) / 2.0;
    const double cx = (C2.x + End.x) / 2.0, cy = (C2.y + End.y) / 2.0;
    const double abx = (ax + bx) / 2, aby = (ay + by) / 2, bcx = (bx + cx) / 2, bcy = (by + cy) / 2;
    const double mx = (abx + bcx) / 2, my = (aby + bcy) / 2;
    const double q1x = (3 * (ax + abx) - p0x - mx) / 4, q1y = (3 * (ay + aby) - p0y - my) / 4;
    const double q2x = (3 * (bcx + cx) - mx - End.x) / 4, q2y = (3 * (bcy + cy) - my - End.y) / 4;
    TGlyphCurve first{gckQSpline, {FD.Fixed(q1x, q1y), FD.Fixed(mx, my)}};
    TGlyphCurve second{gckQSpline,
                       {FD.Fixed(q2x, q2y), FD.Fixed(static_cast<double>(End.x), static_cast<double>(End.y))}};
    FC.Curves.push_back(std::move(first));
    FC.Curves.push_back(std::move(second));
    FCurrent = End;
  }

  const TGlyphSource::TImpl& FD;
  TGlyphContour& FC;
  std::vector<FT_Vector> FOffs;
  TGlyphCurve* FLine = nullptr;
  FT_Vector FStartUnits{};
  FT_Vector FCurrent{};
};

// Loads the glyph of Character unscaled. Box: the face lacks the character and its missing-glyph
// shape is empty, so that kMissingGlyphBox stands in for it.
bool LoadGlyph(FT_Face Face, char32_t Character, bool& Box) {
  const FT_UInt index = FT_Get_Char_Index(Face, Character);  // 0: the face's missing-glyph shape
  Box = false;
  if (FT_Load_Glyph(Face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
      Face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    return false;
  Box = index == 0 && Face->glyph->outline.n_points <= 0 && ShowsMissingGlyph(Character);
  return true;
}

// The metrics of a glyph with Advance and the black box (Left, Bottom)-(Right, Top), font units.
void FillMetrics(const TGlyphSource::TImpl& D, double Advance, double Left, double Bottom, double Right, double Top,
                 TGlyphMetrics& M) {
  M = {};
  M.CellIncX = static_cast<int16_t>(std::clamp<long>(std::lround(Advance * D.Scale), -32768, 32767));
  const double left = std::floor(Left * D.Scale), right = std::ceil(Right * D.Scale);
  const double top = std::ceil(Top * D.Scale), bottom = std::floor(Bottom * D.Scale);
  M.OriginX = static_cast<int32_t>(std::clamp(left, -1e9, 1e9));
  M.OriginY = static_cast<int32_t>(std::clamp(top, -1e9, 1e9));
  M.BlackBoxX = static_cast<uint32_t>(std::clamp(right - left, 1.0, 2e9));
  M.BlackBoxY = static_cast<uint32_t>(std::clamp(top - bottom, 1.0, 2e9));
}

void FillMetrics(const TGlyphSource::TImpl& D, TGlyphMetrics& M) {
  const FT_GlyphSlot g = D.Face->glyph;
  if (g->outline.n_points <= 0) {
    M = {};
    M.CellIncX = static_cast<int16_t>(std::clamp<long>(std::lround(g->metrics.horiAdvance * D.Scale), -32768, 32767));
    M.BlackBoxX = M.BlackBoxY = 1;  // an empty glyph has a one-pixel box at the origin
    return;
  }
  FT_BBox box;
  FT_Outline_Get_BBox(&g->outline, &box);
  FillMetrics(D, static_cast<double>(g->metrics.horiAdvance), static_cast<double>(box.xMin),
              static_cast<double>(box.yMin), static_cast<double>(box.xMax), static_cast<double>(box.yMax), M);
}

// kMissingGlyphBox in the face's units; its stroke at least one pixel wide.
struct TBoxUnits {
  double Left, Right, Bottom, Top, Stroke, Advance;
};

TBoxUnits MissingGlyphBox(const TGlyphSource::TImpl& D) {
  const double em = D.Face->units_per_EM;
  const TMissingGlyphBox& k = kMissingGlyphBox;
  const double onePixel = D.Scale > 0 ? 1.0 / D.Scale : 0.0;
  const double left = std::round(k.Left * em), right = std::round(k.Right * em);
  const double stroke = std::min(std::max(std::round(k.Stroke * em), onePixel), (right - left) / 4);
  return {left, right, std::round(k.Bottom * em), std::round(k.Top * em), stroke, std::round(k.Advance * em)};
}

void FillBoxMetrics(const TGlyphSource::TImpl& D, TGlyphMetrics& M) {
  const TBoxUnits b = MissingGlyphBox(D);
  FillMetrics(D, b.Advance, b.Left, b.Bottom, b.Right, b.Top, M);
}

// The box as two contours: the outer one clockwise, the hole counter-clockwise (y up), as
// TrueType winds them.
void BoxContours(const TGlyphSource::TImpl& D, std::vector<TGlyphContour>& Contours) {
  const TBoxUnits b = MissingGlyphBox(D);
  auto rectangle = [&](double L, double B, double R, double T, bool Clockwise) {
    TGlyphContour c;
    c.Start = D.Fixed(L, B);
    TGlyphCurve line{gckLine, {}};
    if (Clockwise)
      line.Points = {D.Fixed(L, T), D.Fixed(R, T), D.Fixed(R, B)};
    else
      line.Points = {D.Fixed(R, B), D.Fixed(R, T), D.Fixed(L, T)};
    c.Curves.push_back(std::move(line));
    Contours.push_back(std::move(c));
  };
  rectangle(b.Left, b.Bottom, b.Right, b.Top, true);
  rectangle(b.Left + b.Stroke, b.Bottom + b.Stroke, b.Right - b.Stroke, b.Top - b.Stroke, false);
}

}  // namespace

bool TGlyphSource::HasGlyph(char32_t Character) const { return FT_Get_Char_Index(FImpl->Face, Character) != 0; }

bool TGlyphSource::GlyphMetrics(char32_t Character, TGlyphMetrics& Metrics) {
  Metrics = {};
  bool box = false;
  if (!LoadGlyph(FImpl->Face, Character, box)) return false;
  if (box)
    FillBoxMetrics(*FImpl, Metrics);
  else
    FillMetrics(*FImpl, Metrics);
  return true;
}

bool TGlyphSource::GlyphOutline(char32_t Character, std::vector<TGlyphContour>& Contours, TGlyphMetrics& Metrics) {
  Contours.clear();
  Metrics = {};
  bool box = false;
  if (!LoadGlyph(FImpl->Face, Character, box)) return false;
  if (box) {
    FillBoxMetrics(*FImpl, Metrics);
    BoxContours(*FImpl, Contours);
    return true;
  }
  FillMetrics(*FImpl, Metrics);
  const FT_Outline& o = FImpl->Face->glyph->outline;
  int first = 0;
  for (int c = 0; c < o.n_contours; ++c) {
    const int last = o.contours[c];
    if (last < first || last >= o.n_points) break;  // a damaged contour table ends the outline
    TGlyphContour contour;
    TContourBuilder(*FImpl, contour).Build(o, first, last);
    Contours.push_back(std::move(contour));
    first = last + 1;
  }
  return true;
}

}  // namespace qb::platform
