#include "vectortext/VectorText.h"

#include <emmintrin.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bitmap/Bitmap32Tools.h"
#include "bitmap/Blend.h"
#include "bitmap/Rasterizers.h"
#include "bitmap/Resamplers.h"
#include "core/Rounding.h"
#include "core/TextCodec.h"
#include "direct3d/BitmapBinding.h"
#include "direct3d/WPool.h"
#include "platform/Fonts.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/chunked/StreamBase.h"

namespace qb {

namespace {

TFixedPoint Mid(const TFixedPoint& A, const TFixedPoint& B) {
  return {static_cast<TFixed>((static_cast<int64_t>(A.X) + B.X) / 2),
          static_cast<TFixed>((static_cast<int64_t>(A.Y) + B.Y) / 2)};
}

int64_t Manhattan(const TFixedPoint& A, const TFixedPoint& B) {
  return std::llabs(static_cast<int64_t>(A.X) - B.X) + std::llabs(static_cast<int64_t>(A.Y) - B.Y);
}

constexpr int64_t kFlattenTolerance = 8 * 65536;
constexpr int64_t kClipBox = 10000 * 65536;

// Where a point lies against the clip box: tested right, below, left, above in that order.
int ClipSide(const TFixedPoint& P) {
  if (P.X > kClipBox) return 1;
  if (P.Y > kClipBox) return 2;
  if (P.X < -kClipBox) return 3;
  if (P.Y < -kClipBox) return 4;
  return 0;
}

bool IsTranslationOnly(const TFloatMatrix& M) {
  return M[0][0] == 1 && M[1][1] == 1 && M[1][0] == 0 && M[0][1] == 0;
}

TColor32 ScaleAlpha(TColor32 C, uint8_t Alpha) {
  const double a = std::floor(Alpha / 255.0 * static_cast<double>(C >> 24));
  const uint32_t v = static_cast<uint32_t>(std::clamp(a, 0.0, 255.0));
  return (C & 0x00FFFFFFu) | (v << 24);
}

// Per destination row, the columns [XStart, XStop) (within [Left, Right)) whose source positions
// (through MInv) may sample a pixel of Ink: a bilinear sample reads the pixels floor(s) and
// floor(s) + 1 (a nearest sample the rounded one), so only positions in [Ink.Left - 1, Ink.Right)
// across and likewise down can see ink; a side where the ink reaches the picture's edge is open (the
// samplers repeat the edge beyond it). The sixteenth of a pixel of room on every side covers the
// rounding of the single-precision sampler (far below it) against this double-precision bound.
class TInkSpans {
 public:
  TInkSpans(const TFloatMatrix& MInv, const TRect& Ink, const TRect& Limits, int32_t Left, int32_t Right)
      : FM(MInv), FLeft(Left), FRight(Right) {
    constexpr double Inf = std::numeric_limits<double>::infinity(), Room = 1.0 / 16;
    FAxes[0] = Axis(MInv[0][0], Ink.Left == Limits.Left ? -Inf : Ink.Left - 1 - Room,
                    Ink.Right == Limits.Right ? Inf : Ink.Right + Room);
    FAxes[1] = Axis(MInv[0][1], Ink.Top == Limits.Top ? -Inf : Ink.Top - 1 - Room,
                    Ink.Bottom == Limits.Bottom ? Inf : Ink.Bottom + Room);
  }
  void Row(int32_t Y, int32_t& XStart, int32_t& XStop) const noexcept {
    const double y = Y;
    double from = FLeft, to = FRight - 1;
    // Where the row's source position along each axis, A x + B, lies within [Lo, Hi].
    const double b[2] = {FM[1][0] * y + FM[2][0], FM[1][1] * y + FM[2][1]};
    for (int i = 0; i < 2; ++i) {
      const TAxis& a = FAxes[i];
      if (a.Flat) {
        if (b[i] < a.Lo || b[i] > a.Hi) to = from - 1;
        continue;
      }
      const double x1 = (a.Lo - b[i]) * a.InvA, x2 = (a.Hi - b[i]) * a.InvA;
      from = std::max(from, std::min(x1, x2));
      to = std::min(to, std::max(x1, x2));
    }
    if (!(from <= to)) {
      XStart = XStop = FLeft;
      return;
    }
    // Ceiling and floor of values within [Left, Right - 1] (no library call without SSE4.1).
    int32_t start = static_cast<int32_t>(from), stop = static_cast<int32_t>(to);
    start += static_cast<double>(start) < from ? 1 : 0;
    stop -= static_cast<double>(stop) > to ? 1 : 0;
    XStart = start;
    XStop = std::max(start, stop + 1);
  }

 private:
  struct TAxis {
    double InvA = 0, Lo = 0, Hi = 0;
    bool Flat = true;  // the position does not change along the row
  };
  static TAxis Axis(double A, double Lo, double Hi) {
    TAxis a;
    a.Lo = Lo;
    a.Hi = Hi;
    a.Flat = std::fabs(A) < 1e-12;
    if (!a.Flat) a.InvA = 1 / A;
    return a;
  }
  const TFloatMatrix& FM;
  int32_t FLeft, FRight;
  TAxis FAxes[2];
};

bool Overlaps(const TRect& R, const TBitmap32* Dst) {
  return !(R.Left >= Dst->GetWidth() || R.Right < 0 || R.Top >= Dst->GetHeight() || R.Bottom < 0);
}

// The 4 x 4 form of an affine matrix for the device's squares, whose upper-left 3 x 3 it reads
// (row vectors, the translation in the third row).
std::array<float, 16> RowVectorMatrix(const TFloatMatrix& M) {
  std::array<float, 16> r{};
  r[0] = M[0][0];
  r[1] = M[0][1];
  r[4] = M[1][0];
  r[5] = M[1][1];
  r[8] = M[2][0];
  r[9] = M[2][1];
  r[10] = 1;
  r[15] = 1;
  return r;
}

}  // namespace

// Outline to polygon --------------------------------------------------------------------------------

void FlattenQuadraticCurve(TArrayOfFixedPoint& Points, const TFixedPoint& P0, const TFixedPoint& P1,
                           const TFixedPoint& P2) {
  const int side = ClipSide(P0);
  if (P0 == P1 || P1 == P2 || (side != 0 && side == ClipSide(P1) && side == ClipSide(P2))) {
    Points.push_back(P1);
    Points.push_back(P2);
    return;
  }
  const TFixedPoint a = Mid(P0, P1), c = Mid(P1, P2), m = Mid(a, c);
  if (Manhattan(P0, a) + Manhattan(a, m) > kFlattenTolerance) {
    FlattenQuadraticCurve(Points, P0, a, m);
  } else {
    Points.push_back(a);
    Points.push_back(m);
  }
  if (Manhattan(m, c) + Manhattan(c, P2) > kFlattenTolerance) {
    FlattenQuadraticCurve(Points, m, c, P2);
  } else {
    Points.push_back(c);
    Points.push_back(P2);
  }
}

void OutlineToPolygon(const std::vector<platform::TGlyphContour>& Contours, TPolygon32& Polygon) {
  Polygon.Clear();
  TArrayOfFixedPoint curve;
  for (size_t k = 0; k < Contours.size(); ++k) {
    const platform::TGlyphContour& contour = Contours[k];
    if (k > 0) Polygon.NewLine();
    const TFixedPoint start{contour.Start.X, contour.Start.Y};
    TArrayOfFixedPoint& out = Polygon.Points().back();
    out.push_back(start);
    TFixedPoint current = start;
    for (const platform::TGlyphCurve& record : contour.Curves) {
      const size_t n = record.Points.size();
      if (record.Kind == platform::gckQSpline && n >= 2) {
        TFixedPoint p = current;
        for (size_t i = 0; i + 1 < n; ++i) {
          const TFixedPoint b{record.Points[i].X, record.Points[i].Y};
          const TFixedPoint next{record.Points[i + 1].X, record.Points[i + 1].Y};
          const TFixedPoint e = i + 2 < n ? Mid(b, next) : next;
          curve.clear();
          FlattenQuadraticCurve(curve, p, b, e);
          out.insert(out.end(), curve.begin(), curve.end());
          p = e;
        }
        current = p;
      } else {  // a line record (and a degenerate one-point spline)
        for (const platform::TGlyphPoint& gp : record.Points) {
          const TFixedPoint q{gp.X, gp.Y};
          if (!(q == out.back())) out.push_back(q);
          current = q;
        }
      }
    }
    if (!(start == current)) out.push_back(start);
  }
}

// Polygon and character ------------------------------------------------------------------------------

namespace {

// A vertex through M as TransformPoint computes it, clamped and rounded back to 16.16 (ties to
// even, the rounding the processor is set to, as nearbyint).
inline TFixedPoint TransformVertex(const TFloatMatrix& M, const TFixedPoint& P) noexcept {
  const float px = static_cast<float>(P.X) / 65536.0f, py = static_cast<float>(P.Y) / 65536.0f;
  const float tx = M[0][0] * px + M[1][0] * py + M[2][0], ty = M[0][1] * px + M[1][1] * py + M[2][1];
  const float x = std::clamp(tx, -32768.0f, 32767.0f), y = std::clamp(ty, -32768.0f, 32767.0f);
  return TFixedPoint{static_cast<TFixed>(_mm_cvtss_si32(_mm_set_ss(x * 65536.0f))),
                     static_cast<TFixed>(_mm_cvtss_si32(_mm_set_ss(y * 65536.0f)))};
}

}  // namespace

void TVectorTextPolygon32::Transform(const TFloatMatrix& M) {
  for (auto& outline : FPoints)
    for (TFixedPoint& p : outline) p = TransformVertex(M, p);
}

// Two vertices at a time as TransformVertex computes them: the lanes (x, y, x, y), each the same
// products and sums in the same order; the clamp as std::clamp keeps it (NaN passes through).
void TVectorTextPolygon32::TransformFrom(const TArrayOfArrayOfFixedPoint& Source, const TFloatMatrix& M) {
  static_assert(sizeof(TFixedPoint) == 2 * sizeof(int32_t));
  const __m128 a = _mm_setr_ps(M[0][0], M[0][1], M[0][0], M[0][1]), b = _mm_setr_ps(M[1][0], M[1][1], M[1][0], M[1][1]);
  const __m128 c = _mm_setr_ps(M[2][0], M[2][1], M[2][0], M[2][1]);
  const __m128 lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f), unit = _mm_set1_ps(1.0f / 65536.0f);
  const __m128 fixed = _mm_set1_ps(65536.0f);
  FPoints.resize(Source.size());
  for (size_t i = 0; i < Source.size(); ++i) {
    const TArrayOfFixedPoint& from = Source[i];
    TArrayOfFixedPoint& to = FPoints[i];
    to.resize(from.size());
    size_t k = 0;
    for (; k + 2 <= from.size(); k += 2) {
      const __m128 p = _mm_mul_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&from[k]))), unit);
      const __m128 px = _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 0, 0)), py = _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 1, 1));
      const __m128 t = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, px), _mm_mul_ps(b, py)), c);
      const __m128 clamped = _mm_min_ps(hi, _mm_max_ps(lo, t));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&to[k]), _mm_cvtps_epi32(_mm_mul_ps(clamped, fixed)));
    }
    for (; k < from.size(); ++k) to[k] = TransformVertex(M, from[k]);
  }
}

void TCharVector::CalcBounds(float Scale) {
  int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
  if (Polygon)
    for (const auto& outline : Polygon->Points())
      for (const TFixedPoint& p : outline) {
        minX = std::min(minX, p.X);
        minY = std::min(minY, p.Y);
        maxX = std::max(maxX, p.X);
        maxY = std::max(maxY, p.Y);
      }
  Left = static_cast<float>(minX / 65536.0);
  Top = static_cast<float>(minY / 65536.0);
  Right = static_cast<float>(maxX / 65536.0);
  Bottom = static_cast<float>(maxY / 65536.0);
  const float s = Scale != 0 ? Scale : 1.0f;
  FBaseWidth = Width() / s;
  FBaseHeight = Height() / s;
}

void TCharVector::CopyOriginal() {
  if (Polygon) OriginalPoints = Polygon->Points();
}

void TCharVector::RestoreOriginal() {
  if (Polygon) Polygon->Points() = OriginalPoints;
}

int32_t TCharBitmapList::GetCharIndex(char32_t C) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i]->Character == C) return static_cast<int32_t>(i);
  return -1;
}

TCharBitmap* TCharBitmapList::GetChar(char32_t C) const {
  const int32_t i = GetCharIndex(C);
  return i < 0 ? nullptr : FItems[static_cast<size_t>(i)].get();
}

void TCharBitmap::UpdateInk() {
  Ink = TRect{};
  if (!Bitmap) return;
  const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  int32_t left = w, top = h, right = 0, bottom = 0;
  for (int32_t y = 0; y < h; ++y) {
    const TColor32* line = Bitmap->GetScanLine(y);
    for (int32_t x = 0; x < w; ++x)
      if ((line[x] >> 24) != 0) {
        left = std::min(left, x);
        right = std::max(right, x + 1);
        top = std::min(top, y);
        bottom = y + 1;
      }
  }
  if (left < right) Ink = TRect{left, top, right, bottom};
}

TCharBitmap* TCharBitmapList::AddChar(char32_t C) {
  FItems.push_back(NewOwned<TCharBitmap>());
  FItems.back()->Character = C;
  return FItems.back().get();
}

// Samples whose bilinear (or nearest) neighbours are all transparent leave the destination as it
// is, so each row is sampled only over its ink span, four samples at a time, and laid on by the row
// blend of the picture's combine mode.
bool DrawCharBitmapTransformed(TBitmap32* Dst, const TCharBitmap& Char, const TFloatMatrix& T, const TRect& Area) {
  TBitmap32* src = Char.Bitmap.get();
  const TCombineInfo info = CombineInfoOf(src);
  if (info.DrawMode != dmBlend) return false;
  // The sampler's class name by reference (a copy would be allocated per character).
  static const std::string noResampler;
  const std::string& name = src->Resampler() ? src->Resampler()->ClassName() : noResampler;
  const bool linear = name == "TLinearResampler" || name == "TFastLinearResampler";
  if (!linear && name != "TNearestResampler" && name != "TFastNearestResampler") return false;
  TRect r;
  if (!IntersectRect(r, Area, Dst->GetClipRect())) return true;
  // The readable source as the transformer takes it: the clip rectangle within the picture.
  TRect limits = src->GetClipRect();
  if (!IntersectRect(limits, limits, src->BoundsRect())) limits = TRect{};
  TRect ink;
  if (!limits.IsEmpty() && IntersectRect(ink, Char.Ink, limits)) {
    TOptimizationRecord rec;
    rec.Bits = src->Bits();
    rec.Pitch = src->GetWidth();
    rec.Limits = TSourceLimits{limits.Left, limits.Top, limits.Right, limits.Bottom};
    rec.MOrig = T;
    rec.SetInverse(Invert(T));
    thread_local std::vector<TColor32> samples;
    if (samples.size() < static_cast<size_t>(r.Width()) + 8) samples.resize(static_cast<size_t>(r.Width()) + 8);
    const bool four = UseSSE2.load(std::memory_order_relaxed);
    const uint32_t alpha = info.SrcAlpha;
    const TBlendLine row = RowOpByMode[info.CombineMode];
    const TBlendLineEx rowWeighted = RowWeightedOpByMode[info.CombineMode];
    // The four-pixel kernel of the mode: a transparent sample leaves its pixel as it is, so groups
    // may run past a span's end with transparent samples (within the destination's row).
    const TSSE2Kernels& k = SSE2Kernels;
    const bool blend = info.CombineMode == cmBlend;
    auto* const kernel = alpha == 255 ? (blend ? k.Blend : k.Merge) : nullptr;
    auto* const kernelWeighted = alpha == 255 ? nullptr : (blend ? k.BlendWeighted : k.MergeWeighted);
    const bool kernels = four && (kernel || kernelWeighted);
    // Bilinear blends sample and lay on eight pixels at a time where the processor can: the rows'
    // spans are collected, then laid on in one pass.
    const bool fused = four && linear && blend && HasBilinearBlendAVX2();
    thread_local std::vector<TRowSpan> fusedSpans;
    fusedSpans.clear();
    const TInkSpans spans(rec.MInv, ink, limits, r.Left, r.Right);
    const bool rim = ink.Left > limits.Left && ink.Top > limits.Top && ink.Right < limits.Right &&
                     ink.Bottom < limits.Bottom;
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
      int32_t x0, x1, s0, s1;
      spans.Row(y, x0, x1);
      if (x1 <= x0) continue;
      // Like every transformed draw, only within the row's span over the picture (beyond it the
      // samplers would repeat the picture's edge). With a transparent rim all round the ink, every
      // sample beyond that span reads only the rim and is transparent: no bytes change either way.
      if (!rim) {
        ComputeRowSpan(rec.MInv, r.Left, r.Right, y, rec.Limits, s0, s1);
        x0 = std::max(x0, s0);
        x1 = std::min(x1, s1);
        if (x1 <= x0) continue;
      }
      const int32_t n = x1 - x0, groups = (n + 3) / 4;
      if (fused) {
        fusedSpans.push_back(TRowSpan{x0, y, n, Dst->GetPixelPtr(x0, y)});
        continue;
      }
      TColor32* out = samples.data();
      if (four) {
        // Whole groups of four; the samples past the span are not laid on.
        if (linear)
          SampleBilinearRowSSE2(rec, x0, y, groups, out);
        else
          for (int32_t g = 0; g < groups; ++g) SampleNearest4SSE2(rec, x0 + 4 * g, y, out + 4 * g);
      } else {
        for (int32_t x = x0; x < x1; ++x) *out++ = linear ? SampleBilinear(rec, x, y) : SampleNearest(rec, x, y);
      }
      TColor32* dst = Dst->GetPixelPtr(x0, y);
      if (kernels && x0 + 4 * groups <= Dst->GetWidth()) {
        for (int32_t i = n; i < 4 * groups; ++i) samples[static_cast<size_t>(i)] = 0;
        for (int32_t g = 0; g < 4 * groups; g += 4)
          if (kernel)
            kernel(samples.data() + g, dst + g);
          else
            kernelWeighted(samples.data() + g, dst + g, alpha);
      } else if (alpha == 255) {
        row(samples.data(), dst, n);
      } else {
        rowWeighted(samples.data(), dst, n, alpha);
      }
    }
    if (!fusedSpans.empty())
      BlendBilinearSpansAVX2(rec, fusedSpans.data(), static_cast<int32_t>(fusedSpans.size()), alpha);
  }
  Dst->Changed(r);
  return true;
}

// Engine -------------------------------------------------------------------------------------------------

TVectorText::TVectorText() {
  FFont.Name = "Arial";
  FFont.Size = 16;
}

TVectorText::~TVectorText() {
  try {
    FreeData();
  } catch (...) {
    // Destruction goes on whatever releasing raised.
  }
}

int32_t TVectorText::FontHeight() const noexcept {
  // A size read from a damaged record can be any 32-bit value: its pixel height is kept within
  // what an int32_t can hold negated.
  constexpr double kLargest = std::numeric_limits<int32_t>::max();
  const double pixels = std::clamp(std::round(static_cast<double>(FFont.Size) * 96.0 / 72.0), -kLargest, kLargest);
  return -static_cast<int32_t>(pixels);
}

void TVectorText::SetFontHeight(int32_t Value) {
  FFont.Size = static_cast<int32_t>(std::lround(std::abs(static_cast<double>(Value)) * 72.0 / 96.0));
}

int32_t TVectorText::ScaledFontHeight() const { return RoundToInt32(static_cast<double>(FontHeight()) * FScale); }

void TVectorText::SetFont(const TFont& Value) {
  FFont = Value;
  UpdateTextMetrics();
}

platform::TGlyphSource* TVectorText::Glyphs(int32_t Height) {
  const bool bold = FFont.Style.Contains(fsBold), italic = FFont.Style.Contains(fsItalic);
  if (!FGlyphSource || FGlyphFamily != FFont.Name || FGlyphBold != bold || FGlyphItalic != italic) {
    FGlyphSource = platform::TGlyphSource::OpenFamily(FFont.Name, bold, italic);
    FFallbackGlyphs.clear();
    FGlyphFamily = FFont.Name;
    FGlyphBold = bold;
    FGlyphItalic = italic;
  }
  if (!FGlyphSource) return nullptr;
  if (FGlyphSource->Height() != Height && !FGlyphSource->SetHeight(Height)) return nullptr;
  return FGlyphSource.get();
}

platform::TGlyphSource* TVectorText::GlyphsFor(char32_t Character, int32_t Height) {
  platform::TGlyphSource* own = Glyphs(Height);
  if (!own || own->HasGlyph(Character)) return own;
  const platform::TFontMatch m =
      platform::FindFallbackFontFile(FFont.Name, FGlyphBold ? 700 : 400, FGlyphItalic, Character);
  if (m.File.empty()) return own;
  std::unique_ptr<platform::TGlyphSource>& other = FFallbackGlyphs[{m.File, m.Index}];
  if (!other) other = platform::TGlyphSource::OpenFile(m.File, m.Index);
  if (!other || !other->HasGlyph(Character)) return own;
  if (other->Height() != Height && !other->SetHeight(Height)) return own;
  return other.get();
}

namespace {

// The metrics of one face at one pixel height are the same for every text that uses it. They
// are kept per face, so that a new text (every picture object holds one) learns them without a
// face of its own: a face maps its font file and builds the rasteriser's tables, and thousands
// of objects held thousands of them. A text opens its face when it first draws a character.
struct TVectorTextFaceMetrics {
  std::mutex Lock;
  std::map<std::tuple<std::string, int32_t, int32_t>, std::optional<TTextMetricsW>> Known;
};

TVectorTextFaceMetrics& VectorTextFaceMetrics() {
  static TVectorTextFaceMetrics metrics;
  return metrics;
}

// What a face opened for the font at Height answers; nothing without a usable face or when it
// refuses the height.
std::optional<TTextMetricsW> FaceMetricsAt(const std::string& Family, bool Bold, bool Italic, int32_t Height) {
  const platform::TFontMatch match = platform::FindFontFile(Family, Bold ? 700 : 400, Italic);
  if (match.File.empty()) return std::nullopt;
  const auto key = std::make_tuple(match.File, match.Index, Height);
  TVectorTextFaceMetrics& metrics = VectorTextFaceMetrics();
  {
    std::lock_guard lock(metrics.Lock);
    if (auto it = metrics.Known.find(key); it != metrics.Known.end()) return it->second;
  }
  std::optional<TTextMetricsW> result;
  if (std::unique_ptr<platform::TGlyphSource> face = platform::TGlyphSource::OpenFile(match.File, match.Index))
    if (face->Height() == Height || face->SetHeight(Height)) result = face->TextMetrics();
  std::lock_guard lock(metrics.Lock);
  metrics.Known.emplace(key, result);
  return result;
}

}  // namespace

void TVectorText::UpdateTextMetrics() {
  const bool bold = FFont.Style.Contains(fsBold), italic = FFont.Style.Contains(fsItalic);
  auto metricsAt = [&](int32_t Height) {
    // A face this text has open for its font answers itself.
    if (FGlyphSource && FGlyphFamily == FFont.Name && FGlyphBold == bold && FGlyphItalic == italic) {
      platform::TGlyphSource* s = Glyphs(Height);
      return s ? s->TextMetrics() : TTextMetricsW{};
    }
    return FaceMetricsAt(FFont.Name, bold, italic, Height).value_or(TTextMetricsW{});
  };
  TextMetrics = metricsAt(ScaledFontHeight());
  BaseTextMetrics = FScale != 1.0f ? metricsAt(FontHeight()) : TextMetrics;
}

void TVectorText::GlyphToPolygon(platform::TGlyphSource& Source, char32_t Character, TVectorTextPolygon32& Polygon,
                                 TGlyphMetrics& Metrics) {
  std::vector<platform::TGlyphContour> contours;
  Polygon.Clear();
  if (!Source.GlyphOutline(Character, contours, Metrics)) return;
  OutlineToPolygon(contours, Polygon);
}

Owned<TCharVector> TVectorText::CreateCharVector(char32_t Character) {
  Owned<TCharVector> v = NewOwned<TCharVector>(cvkNormal);
  v->FCharacter = Character;
  v->Polygon = std::make_unique<TVectorTextPolygon32>();
  if (platform::TGlyphSource* s = GlyphsFor(Character, ScaledFontHeight()))
    GlyphToPolygon(*s, Character, *v->Polygon, v->Metrics);
  v->CalcBounds(FScale);
  v->CopyOriginal();
  if (FScale != 1.0f) {
    if (platform::TGlyphSource* s = GlyphsFor(Character, FontHeight())) s->GlyphMetrics(Character, v->BaseMetrics);
  } else {
    v->BaseMetrics = v->Metrics;
  }
  return v;
}

void TVectorText::AddCharVector(char32_t Character) {
  if (platform::IsInvisibleFormatCharacter(Character)) {
    // A direction mark or joiner steers the text and takes no room: no outline, no advance. A zero
    // width space is also a place where a line may break.
    Owned<TCharVector> v = NewOwned<TCharVector>(Character == U'\u200B' ? cvkPossibleLineBreakInvisible : cvkNormal);
    v->FCharacter = Character;
    v->Polygon = std::make_unique<TVectorTextPolygon32>();
    v->CalcBounds(FScale);
    FCharVectors.push_back(std::move(v));
    return;
  }
  Owned<TCharVector> v = CreateCharVector(Character);
  if (Character == U' ')
    v->SetKind(cvkPossibleLineBreakInvisible);
  else if (Character == U'-')
    v->SetKind(cvkPossibleLineBreak);
  FCharVectors.push_back(std::move(v));
}

void TVectorText::BuildCharVectors() {
  FCharVectors.clear();
  FBidiRuns.clear();
  FLineCount = 0;
  // The characters of one paragraph: right-to-left ones are shaped and keep their levels.
  std::u32string paragraph;
  auto endParagraph = [&] {
    TBidiRun run;
    run.First = CharCount();
    if (platform::PrepareBidiParagraph(paragraph, run.Paragraph)) {
      for (char32_t c : run.Paragraph.Characters) AddCharVector(c);
      FBidiRuns.push_back(std::move(run));
    } else {
      for (char32_t c : paragraph) AddCharVector(c);
    }
    paragraph.clear();
  };
  // One vector per character: a surrogate pair is one glyph, not two missing ones. A line ends at
  // a carriage return, a line feed, or both together (one break).
  for (std::size_t i = 0; i < FText.size();) {
    const char32_t c = NextUtf16(FText, i);
    if (c == U'\r' || c == U'\n') {
      if (c == U'\r' && i < FText.size() && FText[i] == u'\n') ++i;
      endParagraph();
      ++FLineCount;
      Owned<TCharVector> v = NewOwned<TCharVector>(cvkLineBreak);
      v->FCharacter = c;
      FCharVectors.push_back(std::move(v));
      continue;
    }
    paragraph.push_back(c);
  }
  endParagraph();
}

bool TVectorText::UpdateTextDirection() {
  const TInitialDirection d = FCenterPath ? FCenterPath->InitialDirection() : tidNone;
  const bool changed = d != FTextDirection;
  FTextDirection = d;
  return changed;
}

bool TVectorText::CharsFollowPath() const {
  return FCenterPath && FCenterPath->Count() > 1 && (FTPR == tprChar || FTPR == tprCharTangential);
}

void TVectorText::SetText(const std::u16string& Value) {
  FOriginalText = Value;
  FText = Value;
  UpdateTextDirection();
  if (FTextDirection == tidLeft && (FTPR == tprChar || FTPR == tprCharTangential)) {
    // Reversed by code points: a surrogate pair stays in its order.
    std::u16string r;
    r.reserve(Value.size());
    for (size_t i = Value.size(); i > 0;) {
      --i;
      if (i > 0 && Value[i] >= 0xDC00 && Value[i] <= 0xDFFF && Value[i - 1] >= 0xD800 && Value[i - 1] <= 0xDBFF) {
        r.push_back(Value[i - 1]);
        r.push_back(Value[i]);
        --i;
      } else {
        r.push_back(Value[i]);
      }
    }
    FText = r;
  }
  FMeasured = false;
  FClientRect = {};
  BuildCharVectors();
}

TRect TVectorText::CalcLayout(int32_t LineWidth) {
  const TFloatRect r = LayoutChars(static_cast<float>(LineWidth));
  return TRect{static_cast<int32_t>(std::floor(r.Left)), static_cast<int32_t>(std::floor(r.Top)),
               static_cast<int32_t>(std::ceil(r.Right)), static_cast<int32_t>(std::ceil(r.Bottom))};
}

TFloatRect TVectorText::LayoutChars(float MaxLineLength) {
  UpdateTextMetrics();
  float W = MaxLineLength;
  if (FScale != 1.0f) {
    if (UnScaledMaxLineWidth != 0)
      W = UnScaledMaxLineWidth;
    else
      W = FScale != 0 ? W / FScale : 3.4e38f;
  }
  const float s = FScale != 0 ? FScale : 1.0f;
  const float lineHeight = static_cast<float>(BaseTextMetrics.Height);
  auto rightEdge = [&](const TCharVector* c) {
    return c->Right / s + static_cast<float>(std::max(0, c->BaseMetrics.OriginX));
  };
  auto advance = [](const TCharVector* c) { return static_cast<float>(c->BaseMetrics.CellIncX); };

  FLines.assign(1, 0);
  float x = 0, y = 0, minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool pending = false, lineStart = true;
  TCharVectorKind previous = cvkNormal;
  const int32_t n = CharCount();
  for (int32_t i = 0; i < n; ++i) {
    TCharVector* c = CharVector(i);
    bool drawn = true;
    auto breakLine = [&] {
      FLines.push_back(i);
      y += lineHeight;
      x = 0;
      if (c->Kind() == cvkPossibleLineBreakInvisible) drawn = false;
    };
    if (c->Kind() == cvkLineBreak) {
      FLines.push_back(i);
      y += lineHeight;
      x = 0;
      drawn = false;
      pending = false;
      lineStart = true;
    } else if (W != 0) {
      if (c->Kind() == cvkPossibleLineBreakInvisible || previous == cvkPossibleLineBreak) pending = true;
      if (pending) {
        pending = false;
        lineStart = true;
        // The word that begins here: does it still fit?
        float w = x;
        for (int32_t j = i; j < n; ++j) {
          const TCharVector* cj = CharVector(j);
          if (rightEdge(cj) + w + 1 > W) {
            breakLine();
            break;
          }
          w += advance(cj);
          if (j + 1 >= n || CharVector(j + 1)->Kind() != cvkNormal) break;
        }
      } else if (rightEdge(c) + x + 1 > W) {
        breakLine();
        c->X = 0;
      }
    }
    c->Draw = drawn;
    if (drawn) {
      if (lineStart && c->BaseMetrics.OriginX < 0) x -= static_cast<float>(c->BaseMetrics.OriginX);
      c->X = x;
      c->Y = y;
      maxX = std::max(maxX, x + rightEdge(c) + 1);
      maxY = std::max(maxY, y + lineHeight + 1);
      minX = std::min(minX, x - 1);
      minY = std::min(minY, y - 1);
      x += advance(c);
      lineStart = false;
    }
    previous = c->Kind();
  }
  if (n > 0) FLines.push_back(n);
  const int32_t lines = static_cast<int32_t>(FLines.size()) - 1;
  // Lines of right-to-left paragraphs are placed again in the order they are seen.
  std::vector<bool> placed(static_cast<size_t>(std::max(0, lines)), false);
  if (!FBidiRuns.empty()) PlaceBidiLines(placed, maxX);

  if (FAlignment != taLeftJustify && lines > 0) {
    float smallest = FLT_MAX;
    for (int32_t k = 1; k <= lines; ++k) {
      const int32_t first = FLines[static_cast<size_t>(k - 1)], last = FLines[static_cast<size_t>(k)] - 1;
      float m = 0;
      if (placed[static_cast<size_t>(k - 1)]) {
        // A line in visual order ends at its rightmost character.
        for (int32_t j = first; j <= last; ++j) {
          const TCharVector* cj = CharVector(j);
          if (cj->Draw && (cj->Kind() == cvkNormal || cj->Kind() == cvkPossibleLineBreak))
            m = std::max(m, cj->X + rightEdge(cj));
        }
      } else {
        for (int32_t j = last; j >= first; --j) {
          const TCharVector* cj = CharVector(j);
          if (cj->Kind() == cvkNormal || cj->Kind() == cvkPossibleLineBreak) {
            m = cj->X + rightEdge(cj);
            break;
          }
        }
      }
      const float offset = FAlignment == taRightJustify ? W - m : (W - m) * 0.5f;
      smallest = std::min(smallest, offset);
      for (int32_t j = first; j <= last; ++j) CharVector(j)->X += offset;
    }
    minX += smallest;
    maxX += smallest;
  }
  if (FScale != 1.0f)
    for (int32_t i = 0; i < n; ++i) {
      CharVector(i)->X *= FScale;
      CharVector(i)->Y *= FScale;
    }
  LineOffsetL.assign(static_cast<size_t>(std::max(0, lines)), 0.0f);
  LineOffsetR.assign(static_cast<size_t>(std::max(0, lines)), 0.0f);
  for (int32_t k = 1; k <= lines; ++k) {
    const int32_t first = FLines[static_cast<size_t>(k - 1)];
    const int32_t last = std::max(0, FLines[static_cast<size_t>(k)] - 1);
    if (first < n) LineOffsetL[static_cast<size_t>(k - 1)] = CharVector(first)->X;
    if (last < n) {
      const TCharVector* cl = CharVector(last);
      LineOffsetR[static_cast<size_t>(k - 1)] = cl->X + rightEdge(cl) * FScale;
    }
  }
  FLineCount = lines;
  return TFloatRect{minX * FScale, minY * FScale, maxX * FScale, maxY * FScale};
}

void TVectorText::PlaceBidiLines(std::vector<bool>& Placed, float& MaxX) {
  const float s = FScale != 0 ? FScale : 1.0f;
  const int32_t lines = static_cast<int32_t>(Placed.size());
  for (const TBidiRun& run : FBidiRuns) {
    const int32_t begin = run.First, end = run.First + static_cast<int32_t>(run.Paragraph.Characters.size());
    for (int32_t k = 1; k <= lines; ++k) {
      // The paragraph's part of line k (a line that starts at a break holds the break first).
      const int32_t first = std::max(FLines[static_cast<size_t>(k - 1)], begin);
      const int32_t last = std::min(FLines[static_cast<size_t>(k)], end);
      if (last <= first) continue;
      // The same advances in another order: the line starts at 0 as before.
      float x = 0;
      bool lineStart = true;
      for (int32_t i : platform::BidiLineOrder(run.Paragraph, first - begin, last - first)) {
        TCharVector* c = CharVector(begin + i);
        if (!c->Draw) continue;
        c->X = x;
        if (platform::IsInvisibleFormatCharacter(c->Character())) continue;  // no room, no overhang
        if (lineStart && c->BaseMetrics.OriginX < 0) x -= static_cast<float>(c->BaseMetrics.OriginX);
        c->X = x;
        MaxX = std::max(MaxX, x + c->Right / s + static_cast<float>(std::max(0, c->BaseMetrics.OriginX)) + 1);
        x += static_cast<float>(c->BaseMetrics.CellIncX);
        lineStart = false;
      }
      Placed[static_cast<size_t>(k - 1)] = true;
    }
  }
}

// Measures ---------------------------------------------------------------------------------------------

float TVectorText::Height() const {
  float r = 0;
  for (const auto& c : FCharVectors) r = std::max(r, c->Height());
  return r;
}

float TVectorText::WidestCharWidth() const {
  float r = 0;
  for (const auto& c : FCharVectors) r = std::max(r, c->Width());
  return r;
}

float TVectorText::Width() const {
  float r = 0;
  for (const auto& c : FCharVectors) r += c->Width();
  return r;
}

float TVectorText::Width2() const {
  float r = 0;
  for (const auto& c : FCharVectors) r += static_cast<float>(c->Metrics.CellIncX);
  return r;
}

float TVectorText::WidthUntilIndex(int32_t vIndex) const {
  float r = 0;
  for (int32_t i = 0; i <= vIndex && i < CharCount(); ++i) r += CharVector(i)->Width();
  return r;
}

namespace {

// Runs of characters that end where the text character at the run's next index (counted from 1)
// is a carriage return; that character is skipped. Calls Line(first, last) per run. The text is
// counted in characters, as the vectors are (a surrogate pair is one).
template <class F>
void ForTextLines(const std::u16string& Text16, int32_t Count, F Line) {
  std::u32string Text;
  for (std::size_t at = 0; at < Text16.size();) Text.push_back(NextUtf16(Text16, at));
  int32_t first = 0;
  for (int32_t i = 0; i < Count; ++i) {
    // Character i + 1 counted from 1 is Text[i].
    // A line feed without a carriage return before it ends a line as well.
    const std::size_t at = static_cast<size_t>(i);
    if (at < Text.size() && (Text[at] == U'\r' || (Text[at] == U'\n' && (at == 0 || Text[at - 1] != U'\r')))) {
      if (i > first) Line(first, i - 1);
      first = i + 1;
    }
  }
  if (first < Count) Line(first, Count - 1);
}

}  // namespace

float TVectorText::HighestLineHeight() const {
  float r = 0;
  ForTextLines(FText, CharCount(), [&](int32_t a, int32_t b) {
    float h = 0;
    for (int32_t i = a; i <= b; ++i) h = std::max(h, CharVector(i)->Height());
    r = std::max(r, h);
  });
  return r;
}

float TVectorText::TotalLineHeight() const {
  float r = 0;
  ForTextLines(FText, CharCount(), [&](int32_t a, int32_t b) {
    float h = 0;
    for (int32_t i = a; i <= b; ++i) h = std::max(h, CharVector(i)->Height());
    r += h;
  });
  return r;
}

float TVectorText::WidestLineWidth() const {
  float r = 0;
  ForTextLines(FText, CharCount(), [&](int32_t a, int32_t b) {
    float w = 0;
    for (int32_t i = a; i <= b; ++i) w += CharVector(i)->Width();
    r = std::max(r, w);
  });
  return r;
}

// Transformation and drawing -----------------------------------------------------------------------------

TFloatMatrix TVectorText::CharTransformation(TCharVector* Char, float X, float Y, float TransX, float TransY,
                                             float ScaleX, float ScaleY, float RotationAngle,
                                             TRotationCenter RotationCenter, int32_t CharIndex) {
  TFloatMatrix m = IdentityFloatMatrix;
  const bool followPath = CharsFollowPath();
  if (RotationAngle != 0) {
    float cx, cy;
    if (RotationCenter == rcTextCenter) {
      cx = (FClientRect.Right - FClientRect.Left) / 2 - Char->X;
      cy = (FClientRect.Bottom - FClientRect.Top) / 2;
      if (CharIndex == 0) FFirstCharTopPosition = Char->Y;
      if (CharIndex != 0 && ScaleY > 0) {
        if (Char->Y > FFirstCharTopPosition)
          cy -= (Char->Y - FFirstCharTopPosition) / ScaleY;
        else if (Char->Y < FFirstCharTopPosition)
          cy += (FFirstCharTopPosition - Char->Y) / ScaleY;
      }
      if (ScaleX != 1) cx /= ScaleX;
      if (ScaleY != 1) cy /= ScaleY;
    } else {
      switch (RotationCenter) {
        case rcLeft: case rcTopLeft: case rcBottomLeft: cx = Char->Left; break;
        case rcRight: case rcTopRight: case rcBottomRight: cx = Char->Right; break;
        default: cx = (Char->Left + Char->Right) / 2; break;
      }
      switch (RotationCenter) {
        case rcTop: case rcTopLeft: case rcTopRight: cy = Char->Top; break;
        case rcBottom: case rcBottomLeft: case rcBottomRight: cy = Char->Bottom; break;
        default: cy = (Char->Top + Char->Bottom) / 2; break;
      }
    }
    if (followPath) {
      MatrixTranslate(m, -cx, (static_cast<float>(BaseTextMetrics.Ascent) - static_cast<float>(FFont.Size)) * FScale);
      MatrixRotate(m, RotationAngle);
    } else {
      MatrixRotate(m, RotationAngle, cx, cy);
    }
  }
  if (ScaleX != 1 || ScaleY != 1) {
    if (followPath) {
      MatrixScale(m, ScaleX, ScaleY);
    } else {
      const float bx = (Char->Left + Char->Right) / 2, by = (Char->Top + Char->Bottom) / 2;
      MatrixTranslate(m, -bx, -by);
      MatrixScale(m, ScaleX, ScaleY);
      MatrixTranslate(m, bx, by);
    }
  }
  MatrixTranslate(m, TransX + Char->X, TransY + Char->Y);
  if (Transform) {
    const float s = followPath ? FScale : 1.0f;
    const float asc = static_cast<float>(TextMetrics.Ascent) * s;
    MatrixTranslate(m, 0, asc);
    m = Mult(Transformation, m);
    MatrixTranslate(m, 0, -asc);
  }
  MatrixTranslate(m, X, Y);
  return m;
}

bool TVectorText::Direct3DMode(TBitmap32* Dst) const {
  if (!WPool || !Dst) return false;
  const d3d::TBitmapBinding* b = d3d::TBitmapBinding::Find(*Dst);
  return b && b->HasDXData();
}

TRect TVectorText::DrawChar(TBitmap32* Dst, TCharVector* Char, const TFloatMatrix& Transformation, uint8_t Alpha,
                            bool CalcTable) {
  if (!Dst || !Char) return {};
  const bool d3dMode = Direct3DMode(Dst);
  const float asc = static_cast<float>(TextMetrics.Ascent);
  const bool followPath = CharsFollowPath();
  d3d::TBitmapBinding* binding = d3dMode ? d3d::TBitmapBinding::Find(*Dst) : nullptr;

  if (TCharBitmap* cb = FCharBitmaps.Count() > 0 ? FCharBitmaps.GetChar(Char->Character()) : nullptr) {
    if (!cb->Bitmap || cb->Bitmap->Empty()) return {};
    if (d3dMode && !FAllCharTexture) return {};
    TFloatMatrix t = IdentityFloatMatrix;
    if (followPath) {
      MatrixTranslate(t, 0, std::nearbyint(cb->OffsetY) - asc);
      t = Mult(Transformation, t);
    } else {
      MatrixTranslate(t, cb->OffsetX, cb->OffsetY - asc);
      t = Mult(Transformation, t);
      MatrixTranslate(t, 0, asc);
    }
    const bool translationOnly = IsTranslationOnly(t);
    if (RoundPosition && translationOnly) {
      t[2][0] = std::nearbyint(t[2][0]);
      t[2][1] = std::nearbyint(t[2][1]);
    }
    const TRect src = d3dMode ? cb->JoinedRect : cb->Bitmap->BoundsRect();
    const float sw = static_cast<float>(src.Right - src.Left), sh = static_cast<float>(src.Bottom - src.Top);
    const TRect result = TransformRectBounds(TFloatRect{0, 0, sw, sh}, t, true);
    if (!Overlaps(result, Dst)) return {};
    if (d3dMode) {
      binding->SetAsRenderTarget();
      const auto matrix = RowVectorMatrix(t);
      d3d::DrawTextureRect(FAllCharTexture, cb->JoinedRect, TRect{0, 0, src.Right - src.Left, src.Bottom - src.Top},
                           Alpha, matrix.data(), nullptr, 0xFFFFFFFFu);
      binding->RestoreRenderTarget();
    } else {
      cb->Bitmap->SetMasterAlpha(Alpha);
      if (translationOnly) {
        cb->Bitmap->DrawTo(Dst, result.Left, result.Top);
      } else {
        // Only the character's rectangle is drawn, not the whole destination; the general
        // rasterizer serves the pictures the direct form does not.
        TRect area{result.Left - 1, result.Top - 1, result.Right + 1, result.Bottom + 1};
        if (IntersectRect(area, area, Dst->BoundsRect()) && !DrawCharBitmapTransformed(Dst, *cb, t, area)) {
          TAffineTransformation tr;
          tr.Matrix = t;
          tr.SrcRect = TFloatRect{0, 0, sw, sh};
          if (!FRasterizer) FRasterizer = NewDefaultRasterizer();
          TRasterizer& r = FRasterizer->GetRasterizer();
          Owned<TTransformer> sampler = NewOwned<TTransformer>(cb->Bitmap.get(), &tr);
          r.Sampler = sampler.get();
          r.Rasterize(Dst, area, cb->Bitmap.get());
          r.Sampler = nullptr;
        }
      }
    }
    return TRect{result.Left - 2, result.Top - 2, result.Right + 2, result.Bottom + 2};
  }

  return DrawCharPolygon(Dst, Char, Transformation, Alpha, CalcTable);
}

TRect TVectorText::DrawCharPolygon(TBitmap32* Dst, TCharVector* Char, const TFloatMatrix& Transformation,
                                   uint8_t Alpha, bool CalcTable) {
  const bool d3dMode = Direct3DMode(Dst);
  const float asc = static_cast<float>(TextMetrics.Ascent);
  const bool followPath = CharsFollowPath();
  d3d::TBitmapBinding* binding = d3dMode ? d3d::TBitmapBinding::Find(*Dst) : nullptr;
  if (!Char->Polygon || Char->OriginalPoints.empty() ||
      (Char->OriginalPoints.size() == 1 && Char->OriginalPoints.front().empty()))
    return {};  // a line break, or a glyph without outline (a space): nothing to draw
  TFloatMatrix m = Transformation;
  if (CalcTable || !followPath) MatrixTranslate(m, 0, asc);
  const TRect result = TransformRectOutside(TFloatRect{Char->Left, Char->Top, Char->Right, Char->Bottom}, m);
  if (!Overlaps(result, Dst)) return {};
  TVectorTextPolygon32& poly = *Char->Polygon;
  poly.TransformFrom(Char->OriginalPoints, m);
  poly.Antialiased = AntiAliasing;
  const TColor32 border = ScaleAlpha(BorderColor, Alpha), font = ScaleAlpha(FontColor, Alpha);
  TBitmap32* target = Dst;
  if (d3dMode) {
    if (!FPolyDrawBuffer) FPolyDrawBuffer = NewOwned<TBitmap32>();
    target = FPolyDrawBuffer.get();
    if (target->GetWidth() != Dst->GetWidth() || target->GetHeight() != Dst->GetHeight())
      target->SetSize(Dst->GetWidth(), Dst->GetHeight());
    target->SetDrawMode(dmOpaque);
    target->Clear(0);
    TRect clip = result;
    IntersectRect(clip, clip, target->BoundsRect());
    target->SetClipRect(clip);
  }
  switch (FFontEffect) {
    case feNone: poly.DrawFill(target, font); break;
    case feBorder: poly.Draw(target, border, font); break;
    case fe3D: {
      poly.DrawFill(target, font);
      if (d3dMode) {
        target->SetDrawMode(dmBlend);
        target->SetCombineMode(cmMerge);
      }
      TBevelPolygon bevel;
      for (const auto& outline : poly.Points()) {
        bevel.Outlines.emplace_back();
        for (const TFixedPoint& p : outline) bevel.Outlines.back().push_back({p.X, p.Y});
      }
      DrawPolygonBevel(target, bevel, static_cast<int32_t>(std::floor(Alpha / 255.0 * 250.0)), -45.0f);
      break;
    }
    case feShadow:
      poly.DrawFill(target, border);
      poly.Offset(-2 * 65536, -2 * 65536);
      if (d3dMode) {
        target->SetDrawMode(dmBlend);
        target->SetCombineMode(cmMerge);
      }
      poly.DrawFill(target, font);
      break;
  }
  if (d3dMode) {
    target->SetDrawMode(dmBlend);
    target->SetCombineMode(cmBlend);
    target->ResetClipRect();
    binding->SetAsRenderTarget();
    d3d::DrawBitmapViaTexture(WPool, target, target->BoundsRect(), target->BoundsRect(), 255);
    binding->RestoreRenderTarget();
  }
  return TRect{result.Left - 2, result.Top - 2, result.Right + 2, result.Bottom + 2};
}

Owned<TRectList> TVectorText::Draw(float X, float Y, TBitmap32* Dst, float MaxLineLength, bool Measure) {
  Owned<TRectList> list = NewOwned<TRectList>();
  if (!FMeasured) {
    // Room for the effect beyond the outline; no wrapping (0) stays no wrapping.
    if (MaxLineLength > 0) {
      if (FFontEffect == feBorder || FFontEffect == fe3D)
        MaxLineLength -= 1;
      else if (FFontEffect == feShadow)
        MaxLineLength -= 2;
      if (MaxLineLength <= 0) MaxLineLength = 1;
    }
    FClientRect = LayoutChars(MaxLineLength);
    FMeasured = true;
  }
  if (Measure) {
    list->Add(MakeRect(FClientRect, 1));
    return list;
  }
  if (!Dst) return list;
  const bool d3dMode = Direct3DMode(Dst);
  d3d::TBitmapBinding* binding = d3dMode ? d3d::TBitmapBinding::Find(*Dst) : nullptr;
  if (d3dMode) {
    WPool->DX()->SetAlphaBlend(true);
    WPool->DX()->PrepareSquareDraw();
    binding->SetAsRenderTarget();
  }
  for (int32_t i = 0; i < CharCount(); ++i) {
    TCharVector* c = CharVector(i);
    if (!c->Draw) continue;
    const TFloatMatrix m = CharTransformation(c, X, Y, 0, 0, 1, 1, 0, rcMiddle, i);
    const TRect r = DrawChar(Dst, c, m, Alpha, false);
    if (r.Right > r.Left && r.Bottom > r.Top) list->Add(r);
  }
  if (d3dMode) {
    if (FAllCharTexture) WPool->DX()->FlushSquareBuffer(FAllCharTexture, nullptr);
    binding->RestoreRenderTarget();
  }
  return list;
}

Owned<TRectList> TVectorText::DrawRect(const TFloatRect& Rect, TBitmap32* Dst, bool Measure) {
  FDst = Dst;
  return Draw(Rect.Left, Rect.Top, Dst, Rect.Right - Rect.Left, Measure);
}

void TVectorText::FreeData() {
  FCharVectors.clear();
  FCharBitmaps.Clear();
  if (WPool) {
    FPolyDrawBuffer.Free();
    if (FAllCharTexture) WPool->WTextures().Rem(FAllCharTexture);
    FAllCharTexture = nullptr;
    FAllCharBitmap.Free();
  }
}

void TVectorText::CreateBitmaps() {
  if (FAllCharTexture && WPool) WPool->WTextures().Rem(FAllCharTexture);
  FAllCharTexture = nullptr;
  FAllCharBitmap.Free();
  FCharBitmaps.Clear();
  UpdateTextMetrics();
  const float asc = static_cast<float>(TextMetrics.Ascent);
  for (const auto& c : FCharVectors) {
    // Characters without outline (spaces) draw nothing and get no picture.
    if (!c->Polygon || c->Right < c->Left || FCharBitmaps.GetCharIndex(c->Character()) >= 0) continue;
    TCharBitmap* cb = FCharBitmaps.AddChar(c->Character());
    cb->Bitmap = NewOwned<TBitmap32>();
    TBitmap32* b = cb->Bitmap.get();
    b->SetDrawMode(dmBlend);
    b->SetCombineMode(cmMerge);
    SetStretchFilter(b, BitmapResampler);
    const int32_t w = static_cast<int32_t>(std::ceil(c->Width())), h = static_cast<int32_t>(std::ceil(c->Height()));
    const bool wide = FFontEffect == feBorder || FFontEffect == feShadow;
    const float p = FFontEffect == feBorder ? 2.0f : FFontEffect == feShadow ? 3.0f : 1.0f;
    b->SetSize(w + (wide ? 4 : 2), h + (wide ? 4 : 2));
    TFloatMatrix m = IdentityFloatMatrix;
    MatrixTranslate(m, p - c->Left, p - c->Top - asc);
    cb->OffsetX = c->Left - p;
    cb->OffsetY = c->Top + asc - p;
    TColor32 edge = FontColor;
    if (FFontEffect == feBorder) edge = BorderColor;
    if (FFontEffect == fe3D) edge = 0xFFFFFFFFu;
    if (FFontEffect == feNone) b->SetCombineMode(cmBlend);
    b->Clear(edge & 0x00FFFFFFu);
    b->SetCombineMode(cmMerge);
    DrawCharPolygon(b, c.get(), m, 255, true);
    b->SetCombineMode(cmBlend);
    cb->UpdateInk();
  }
  if (WPool && WPool->DX() && FCharBitmaps.Count() > 0) {
    std::vector<TBitmap32*> bitmaps;
    for (int32_t i = 0; i < FCharBitmaps.Count(); ++i) bitmaps.push_back(FCharBitmaps.Item(i)->Bitmap.get());
    std::vector<TRect> rects;
    Owned<TBitmap32> atlas = PackBitmap32Atlas(bitmaps, rects, static_cast<int32_t>(WPool->DX()->MaxTextureWidth()));
    if (atlas) {
      FAllCharBitmap = std::move(atlas);
      for (int32_t i = 0; i < FCharBitmaps.Count(); ++i) FCharBitmaps.Item(i)->JoinedRect = rects[static_cast<size_t>(i)];
      FAllCharTexture = WPool->WTextures().Add(FAllCharBitmap->Bits(), FAllCharBitmap->GetWidth(),
                                               FAllCharBitmap->GetHeight(), ClassName() + "Text joined", false,
                                               gpu::D3DFMT_A8R8G8B8, 0, true, false);
    }
  }
}

// Streams ------------------------------------------------------------------------------------------------

bool TVectorText::SaveToStream(IKVFStream* Stream) {
  bool open = false;
  try {
    Stream->BeginSubChunk(0);
    open = true;
    WriteFontToStream(Stream, std::optional<TFont>(FFont));
    Stream->WriteWidestring(FText);
    Stream->WriteByte(FFontEffect);
    Stream->WriteByte(FAlignment);
    Stream->WriteCardinal(FontColor);
    Stream->WriteCardinal(BorderColor);
    Stream->WriteBool(AntiAliasing);
    open = false;
    Stream->EndSubChunk();
    return true;
  } catch (const Exception&) {
    if (open) try {
        Stream->EndSubChunk();
      } catch (const Exception&) {
        // The record has failed already; closing it is only tidying up.
      }
    return false;
  }
}

bool TVectorText::LoadFromStream(IKVFStream* Stream) {
  bool open = false;
  try {
    Stream->BeginReadSubChunk();
    open = true;
    std::optional<TFont> font;
    ReadFontFromStream(Stream, font);
    std::u16string text = Stream->ReadWidestring();
    const uint8_t effect = Stream->ReadByte(), alignment = Stream->ReadByte();
    const uint32_t fontColor = Stream->ReadCardinal(), borderColor = Stream->ReadCardinal();
    const bool aa = Stream->ReadBool();
    open = false;
    Stream->SkipSubChunk();
    if (effect > feShadow || alignment > taCenter) return false;  // no value of ours: keep what we have
    if (font) FFont = *font;
    FText = std::move(text);
    FFontEffect = static_cast<TFontEffect>(effect);
    FAlignment = static_cast<TAlignment>(alignment);
    FontColor = fontColor;
    BorderColor = borderColor;
    AntiAliasing = aa;
    return true;
  } catch (const Exception&) {
    if (open) try {
        Stream->SkipSubChunk();
      } catch (const Exception&) {
        // The record has failed already; closing it is only tidying up.
      }
    return false;
  }
}

void TVectorText::Assign(TVectorText* Source) {
  if (!Source || Source == this) return;
  TMemoryStream ms;
  {
    Owned<TKVFStream> out = NewOwned<TKVFStream>(&ms, ssSimpleStream);
    Source->SaveToStream(out.get());
  }
  ms.SetPosition(0);
  Owned<TKVFStream> in = NewOwned<TKVFStream>(&ms, ssSimpleStream);
  LoadFromStream(in.get());
}

}  // namespace qb
