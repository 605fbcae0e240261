/*
 * Lays the characters of a text along a moving centre path and draws each one turned and scaled to
 * fit the path at its place. The first draw prepares the geometry: the laid-out lines are
 * collected, sharp corners of the centre path are rounded, and one parallel path per text line is
 * derived and retimed to a nearly even speed. Later draws reuse these paths and only search, for
 * the current CenterTime, the time on its line's path at which each character sits. That time
 * offset, stored in the character, is what the placement code turns into position, scale and
 * angle. Path coordinates are fractions of the destination width on both axes, so distances and
 * angles are not distorted by the aspect ratio.
 */
#include "vectortext/VectorTextExt.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "animation/MathTools.h"
#include "direct3d/BitmapBinding.h"
#include "direct3d/WPool.h"

namespace qb {

namespace {

// Values too close to 0 become 1e-6 with their sign.
double NonZero(double V, double Tiny = 1e-12, double Replacement = 1e-6) {
  // Keeps divisors away from 0. The threshold is far below the replacement, so 5e-13 becomes 1e-6
  // while 1e-9 passes unchanged; an exact 0 counts as positive.
  if (std::fabs(V) < Tiny) return V < 0 ? -Replacement : Replacement;
  return V;
}

struct TSample {
  double X = 0, Y = 0, Width = 0, Angle = 0, DX = 0, DY = 0, DWidth = 0;
};

// The track's state at T (interpolated into one reused key frame).
class TSampler {
 public:
  // Every evaluation overwrites the same key frame, so values wanted from two times must be copied
  // out between the calls; At does this by returning a TSample.
  explicit TSampler(TTextCenterPath& Track) : FTrack(Track), FKey(NewOwned<TTimeRect>()) {}
  TSample At(double T) {
    FTrack.Interpolate(T, *FKey);
    TSample s;
    s.X = FKey->X();
    s.Y = FKey->Y();
    s.Width = FKey->Width();
    s.Angle = FKey->RotationAngle();
    s.DX = FKey->DX();
    s.DY = FKey->DY();
    // A key without a fourth derivative counts as having a constant width.
    s.DWidth = FKey->FirstDerivates().size() > 3 ? FKey->FirstDerivates()[3] : 0.0;
    return s;
  }
  TTimeRect& Key() { return *FKey; }

 private:
  TTextCenterPath& FTrack;
  Owned<TTimeRect> FKey;
};

// What placing characters reads of a track: position and width and their slopes at T, without
// the direction of motion (the angle component is neither evaluated nor turned; X, Y and width
// are exactly those the full evaluation gives), into Key (components 0, 1 and 3 of the track's
// own evaluation). An evaluation at the time of the one before is answered from it (the track
// must not change meanwhile).
class TPlaceSampler {
 public:
  static constexpr uint32_t kComponents = 1u << 0 | 1u << 1 | 1u << TTextCenterPath::kWidth;
  TPlaceSampler(TTextCenterPath& Track, TTimeRect& Key) : FTrack(Track), FKey(Key) {}
  TSample At(double T) {
    // The placement search often asks again for the time it has just settled on: the end of one
    // character is the start of the next. A hit leaves the key untouched, so the key must not be
    // used for another evaluation between two calls if its contents are read afterwards.
    if (FHasLast && T == FLastTime) return FLast;
    FTrack.InterpolateComponents(T, FKey, kComponents);
    const double* v = FKey.GetValuesPtr();
    const TArrayOfDouble& d = FKey.FirstDerivates();
    FLast.X = v[0];
    FLast.Y = v[1];
    FLast.Width = v[TTextCenterPath::kWidth];
    FLast.DX = d[0];
    FLast.DY = d[1];
    FLast.DWidth = d[TTextCenterPath::kWidth];
    FHasLast = true;
    FLastTime = T;
    return FLast;
  }

 private:
  TTextCenterPath& FTrack;
  TTimeRect& FKey;
  bool FHasLast = false;
  double FLastTime = 0;
  TSample FLast;
};

TVector2f V2(double X, double Y) {
  TVector2f v;
  SetVector2f(v, static_cast<float>(X), static_cast<float>(Y));
  return v;
}

TTimeRect* AddKey(TTextCenterPath& Track, double Time, double X, double Y, double Angle, double Width,
                  double Height) {
  TTimeRect* k = Track.Add();
  k->SetTime(Time);
  k->SetX(X);
  k->SetY(Y);
  k->SetRotationAngle(Angle);
  k->SetWidth(Width);
  k->SetHeight(Height);
  k->SetValueType(tvtHermite);
  return k;
}

}  // namespace

double TVectorTextExt::DestinationWidth() const {
  // Falls back to 1 without a usable destination, because the result is used as a divisor
  // throughout.
  return FDst && FDst->GetWidth() > 0 ? static_cast<double>(FDst->GetWidth()) : 1.0;
}

double TVectorTextExt::DestinationHeight() const {
  return FDst && FDst->GetHeight() > 0 ? static_cast<double>(FDst->GetHeight()) : 1.0;
}

// Collects, for each line, its drawn characters as UTF-16 and the indices of the first and last of
// them. It needs the line table of a finished layout, with one entry more than there are lines,
// since a line ends just before the start of the next. A line with nothing drawn keeps the indices
// 0 and 0, so an empty string, not the indices, tells that there is nothing to place.
void TVectorTextExt::BuildLineStrings() {
  const size_t lines = static_cast<size_t>(std::max(0, FLineCount));
  LineStrings.assign(lines, {});
  LineStringStart.assign(lines, 0);
  LineStringStop.assign(lines, 0);
  for (size_t i = 0; i < lines; ++i) {
    const int32_t first = FLines[i];
    const int32_t last = std::max(0, FLines[i + 1] - 1);
    bool any = false;
    for (int32_t j = first; j <= last && j < CharCount(); ++j) {
      TCharVector* c = CharVector(j);
      // Set for undrawn characters too, before they are skipped; the placement code picks the line
      // path by this number.
      c->Line = static_cast<int32_t>(i);
      if (!c->Draw) continue;
      const char32_t ch = c->Character();
      if (ch > 0xFFFF) {
        // A code point above 0xFFFF takes two units: U+1F600 less 0x10000 is 0xF600, which gives
        // 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        LineStrings[i].push_back(static_cast<char16_t>(0xD800 + ((ch - 0x10000) >> 10)));
        LineStrings[i].push_back(static_cast<char16_t>(0xDC00 + ((ch - 0x10000) & 0x3FF)));
      } else {
        LineStrings[i].push_back(static_cast<char16_t>(ch));
      }
      if (!any) LineStringStart[i] = j;
      any = true;
      LineStringStop[i] = j;
    }
  }
}

// Finds the tightest bend near Time by sampling the curvature every 0.5 from 10 before to 10 after
// it. The radius is the inverse of (x'y'' - y'x'') / |v|^3: with a velocity of (3, 4) and an
// acceleration of (0, 1) the curvature is 3 / 125, the radius about 41.7. A straight stretch
// answers 1000000.
double TVectorTextExt::MinCurvatureRadius(TTextCenterPath& Track, double Time) {
  TSampler s(Track);
  double best = 1000000;
  for (double t = Time - 10; t <= Time + 10; t += 0.5) {
    Track.Interpolate(t, s.Key());
    const double dx = s.Key().DX(), dy = s.Key().DY(), ddx = s.Key().DDX(), ddy = s.Key().DDY();
    const double d2 = dx * dx + dy * dy;
    // Where the path stands still there is no direction, and the division below would be by 0.
    if (d2 <= 0) continue;
    const double curvature = (dx * ddy - dy * ddx) / std::pow(d2, 1.5);
    if (curvature != 0) best = std::min(best, std::fabs(1 / curvature));
  }
  return best;
}

// Sums the chords between samples and halves the spacing until two rounds agree within 1e-6. The
// starting value -1 of the previous length forces at least two rounds, as a single chord has
// nothing to be compared with. An empty or reversed interval has length 0.
double TVectorTextExt::PathArcLength(TTextCenterPath& Track, double T1, double T2) {
  if (!(T2 > T1)) return 0;
  TSampler s(Track);
  double h = T2 - T1, previous = -1, length = 0;
  // Each round doubles the samples; sixteen rounds are far beyond what smooth paths need.
  for (int round = 0; round < 16; ++round) {
    length = 0;
    TSample a = s.At(T1);
    const int64_t steps = static_cast<int64_t>(std::llround((T2 - T1) / h));
    for (int64_t k = 1; k <= steps; ++k) {
      const TSample b = s.At(std::min(T2, T1 + static_cast<double>(k) * h));
      length += std::hypot(b.X - a.X, b.Y - a.Y);
      a = b;
    }
    if (previous >= 0 && std::fabs(length - previous) < 1e-6) break;
    previous = length;
    h /= 2;
    if (h < 1e-5) break;
  }
  return length;
}

// Builds CenterCorrected, a copy of the centre path in which inner keys that bend too tightly for
// the text block are replaced by arcs of keys around the corner. The first and last keys are kept,
// and FCenterPath itself is not changed.
void TVectorTextExt::CorrectCenterPath() {
  CenterCorrected = NewOwned<TTextCenterPath>();
  if (!FCenterPath) return;
  const double W = DestinationWidth(), H = DestinationHeight();
  Owned<TTextCenterPath> copy(FCenterPath->Clone());
  // Brings Y to fractions of the width, as X is. In 1920 x 1080 a Y of 0.5 becomes 0.28125, and
  // multiplying by the width when drawing gives pixel 540 again.
  for (int32_t k = 0; k < copy->Count(); ++k) copy->GetItem(k)->SetY(copy->GetItem(k)->Y() * H / W);
  const int32_t n = copy->Count();
  if (n == 0) return;
  CenterCorrected->Add(copy->GetItem(0)->CloneAsObject());
  const double w0 = NonZero(copy->GetItem(0)->Width());
  const double Wn = NonZero(W);
  TSampler sample(*copy);
  const int32_t lineCount = std::max(1, FLineCount);
  for (int32_t k = 1; k + 1 < n; ++k) {
    const TTimeRect* key = copy->GetItem(k);
    const double tk = key->Time();
    const TSample pk = sample.At(tk);
    const double rho = MinCurvatureRadius(*copy, tk);
    // The room the lines need beside the path, as a fraction of the width. At size 40, scale 1,
    // width 1920 and three lines this is 40 / 1920 * 2 * 2.9, about 0.121; a bend with a smaller
    // radius is widened by the difference.
    const double room = static_cast<double>(FFont.Size) * (pk.Width / w0 * FScale) / Wn *
                        std::ceil(lineCount / 2.0) * 2.9;
    if (room > rho) {
      const double r = room - rho;
      // Taken from the corrected path, not the copy: after a rounded corner the incoming line
      // starts at the end of that arc.
      const TTimeRect* prevKey = CenterCorrected->GetItem(CenterCorrected->Count() - 1);
      const TTimeRect* nextKey = copy->GetItem(k + 1);
      const TVector2f P = V2(pk.X, pk.Y), Pp = V2(prevKey->X(), prevKey->Y()), Pn = V2(nextKey->X(), nextKey->Y());
      TVector2f a1, a2, b1, b2;
      if (CircleChordPoints(P, Pp, static_cast<float>(r), a1, a2) &&
          CircleChordPoints(P, Pn, static_cast<float>(r), b1, b2)) {
        // The side of the turn: where the next point lies against the incoming direction.
        TVector2f in, toNext;
        NormalizeVector2f(V2(P.X - Pp.X, P.Y - Pp.Y), in);
        NormalizeVector2f(V2(Pn.X - Pp.X, Pn.Y - Pp.Y), toNext);
        // Sign of the cross product of the two directions. It is 0 when the three points are in
        // line; then there is no side to round on and the key is copied as it is.
        const int32_t side = SignWithEpsilon(-in.Y * toNext.X + in.X * toNext.Y, 1e-6f);
        // The tangent points that keep the corner on the side the path turns to.
        auto keepsCorner = [&](const TVector2f& T, const TVector2f& From, const TVector2f& To) {
          const double dx = To.X - From.X, dy = To.Y - From.Y;
          const double cx = P.X - T.X, cy = P.Y - T.Y;
          return (-dy * cx + dx * cy) * side > 0;
        };
        const TVector2f A = keepsCorner(a1, Pp, a1) ? a1 : a2;
        const TVector2f B = keepsCorner(b1, b1, Pn) ? b1 : b2;
        if (side != 0) {
          const double angleA = std::atan2(A.Y - P.Y, A.X - P.X) * 180 / std::numbers::pi;
          const double angleB = std::atan2(B.Y - P.Y, B.X - P.X) * 180 / std::numbers::pi;
          // Adding 720 keeps the argument of fmod positive, so the sweep runs the right way round
          // across the 180 degree seam. From 170 to -170 degrees it is +20 for a positive side and
          // -340 for a negative one.
          double sweep = side > 0 ? std::fmod(angleB - angleA + 720, 360) : -std::fmod(angleA - angleB + 720, 360);
          // About one key per 4 pixels of arc, and at least one step because the loop divides by
          // the count.
          const int32_t steps = std::max<int32_t>(
              1, static_cast<int32_t>(std::floor(r * std::fabs(sweep) / 180 * std::numbers::pi * W / 4)));
          const double prevT = prevKey->Time();
          // The arc takes the time from 10 to 90 percent of the way between the previous key and
          // this one, so key times stay in ascending order: between 0 and 1000 it runs from 100 to
          // 900.
          const double tc = 0.9 * prevT + 0.1 * tk, tb = 0.1 * prevT + 0.9 * tk;
          for (int32_t j = 0; j <= steps; ++j) {
            const double angle = (angleA + sweep * j / steps) * std::numbers::pi / 180;
            AddKey(*CenterCorrected, tc + j * (tb - tc) / steps, P.X + r * std::cos(angle), P.Y + r * std::sin(angle),
                   pk.Angle, pk.Width, key->Height());
          }
          continue;
        }
      }
    }
    CenterCorrected->Add(copy->GetItem(k)->CloneAsObject());
  }
  if (n > 1) CenterCorrected->Add(copy->GetItem(n - 1)->CloneAsObject());
  TSampler(*CenterCorrected).At(0);  // prepares the track
}

// Derives one path per text line by sampling Track every 100 time units and shifting each sample
// along the normal. Any earlier line paths are dropped first, so an empty track leaves none, and
// the placement methods test for that.
void TVectorTextExt::GeneratePathes(TTextCenterPath* Track) {
  Path.clear();
  TimeLineOffset.clear();
  if (!Track || Track->Count() == 0) return;
  const int32_t lines = std::max(1, FLineCount);
  const double first = Track->FirstTime(), last = Track->LastTime();
  // Rounded up, so the last sample lies at or after the end of the track: a length of 250 is
  // sampled at 0, 100, 200 and 300.
  const int32_t n = static_cast<int32_t>(std::ceil((last - first) / 100));
  const double w0 = std::max(1e-4, Track->GetItem(0)->Width());
  const double W = DestinationWidth();
  for (int32_t i = 0; i < lines; ++i) {
    Owned<TTextCenterPath> p = NewOwned<TTextCenterPath>();
    p->SetTangential(true);
    p->SetExtrapolation(true);
    Path.push_back(std::move(p));
  }
  TimeLineOffset.assign(static_cast<size_t>(lines), 0.0);
  // The line number that falls on the track itself. Three lines give 1 and shifts of -1, 0 and 1
  // line distances; two lines give 0.5 and shifts of -0.5 and 0.5.
  const double mid = lines * 0.5 - 0.5;
  TSampler sample(*Track);
  for (int32_t k = 0; k <= n; ++k) {
    const double t = first + 100.0 * k;
    const TSample s = sample.At(t);
    const double scale = s.Width / w0;
    // The line distance in pixels, 1.5 times the font size. It grows with the width of the track,
    // so lines spread apart where the characters get larger.
    const double unit = static_cast<double>(FFont.Size) * scale * FScale * 1.5;
    const TVector2Df normal = Track->NormalNonZero(t, t - first < last - t);
    for (int32_t i = 0; i < lines; ++i)
      AddKey(*Path[static_cast<size_t>(i)], t, s.X + (i - mid) * normal.X * unit / W,
             s.Y + (i - mid) * normal.Y * unit / W, s.Angle, scale * w0, scale * w0);
  }
  RetimeLinePaths();
}

// Moves the inner keys in time so that equal times cover about equal distances, then sets the
// offsets of centred lines. The end keys keep their times. All lengths of a path are measured
// before its first key moves, because moving a key changes the curve.
void TVectorTextExt::RetimeLinePaths() {
  if (Path.empty()) return;
  std::vector<double> speeds(Path.size(), 0.0);
  for (size_t i = 0; i < Path.size(); ++i) {
    TTextCenterPath& p = *Path[i];
    const int32_t n = p.Count();
    if (n < 2) continue;
    std::vector<double> lengths;
    double total = 0;
    for (int32_t k = 0; k + 1 < n; ++k) {
      lengths.push_back(PathArcLength(p, p.GetItem(k)->Time(), p.GetItem(k + 1)->Time()));
      total += lengths.back();
    }
    const double first = p.FirstTime(), duration = p.LastTime() - first;
    if (duration <= 0) continue;
    const double a = total / duration;
    speeds[i] = a;
    if (a > 1e-5) {
      double before = 0;
      for (int32_t k = 1; k + 1 < n; ++k) {
        before += lengths[static_cast<size_t>(k - 1)];
        // Segments of length 1 and 3 over the times 0 to 200 give a speed of 0.02, so the key
        // between them moves to 50.
        p.GetItem(k)->SetTime(first + before / a);
      }
    }
  }
  const size_t middle = static_cast<size_t>(std::max(1, FLineCount)) / 2 < Path.size()
                            ? static_cast<size_t>(std::max(1, FLineCount)) / 2
                            : Path.size() - 1;
  TTextCenterPath& m = *Path[middle];
  // The other lines take over the key times of the middle line. Keys with the same number were
  // sampled from the same point of the track, so sharing their times keeps the lines side by side.
  for (auto& p : Path)
    if (p.get() != &m)
      for (int32_t k = 0; k < p->Count() && k < m.Count(); ++k) p->GetItem(k)->SetTime(m.GetItem(k)->Time());
  const double a = speeds[middle];
  TimeLineOffset.assign(Path.size(), 0.0);
  if (FAlignment == taCenter && a != 0 && !LineOffsetL.empty()) {
    double lo = 2147483648.0, hi = -2147483648.0;
    for (float v : LineOffsetL) lo = std::min(lo, static_cast<double>(v));
    for (float v : LineOffsetR) hi = std::max(hi, static_cast<double>(v));
    const double e = (lo + hi) / 2;
    // Pixels become a fraction of the width and, divided by the speed, a time. A left edge 300
    // pixels before the block's centre, at width 1000 and speed 0.001, starts 300 time units
    // earlier.
    for (size_t i = 0; i < Path.size() && i < LineOffsetL.size(); ++i)
      TimeLineOffset[i] = (LineOffsetL[i] - e) / DestinationWidth() / a;
  }
  SetLinePathEndSlopes(a);
}

// Gives all line paths the end directions of the corrected centre path at the common speed, so
// that the lines run on in parallel beyond their ends. It must come after the retiming, as the
// slopes are put into interpolators built from the keys.
void TVectorTextExt::SetLinePathEndSlopes(double Speed) {
  if (!CenterCorrected || CenterCorrected->Count() == 0) return;
  TSampler(*CenterCorrected).At(CenterCorrected->FirstTime());
  const TVector2Df start = NormalizeVector2Df(CenterCorrected->TangentNonZero(CenterCorrected->FirstTime(), true));
  const TVector2Df stop = NormalizeVector2Df(CenterCorrected->TangentNonZero(CenterCorrected->LastTime(), false));
  for (auto& p : Path) {
    if (p->Count() == 0) continue;
    TSampler(*p).At(p->FirstTime());  // prepares the interpolators
    auto& ip = p->IP();
    if (ip.size() < 2) continue;
    ip[0]->DiffStart = static_cast<float>(start.X * Speed);
    ip[1]->DiffStart = static_cast<float>(start.Y * Speed);
    ip[0]->DiffStop = static_cast<float>(stop.X * Speed);
    ip[1]->DiffStop = static_cast<float>(stop.Y * Speed);
    // The changed end slopes take effect only once the curves are solved again.
    ip[0]->SolveHermite();
    ip[1]->SolveHermite();
  }
}

// Finds for each drawn character the time on its line's path at which it stands at the proper
// distance from its neighbour, and stores it relative to StartTime. Each character starts from the
// time found for the one before, so the order of placement matters. The result holds for this
// StartTime only, since the curve and width differ along the path.
void TVectorTextExt::CalculateCharOffsets(double StartTime) {
  if (FLineCount < 1 || Path.empty() || Path[0]->Count() < 2) return;
  const double w0 = std::max(1e-5, Path[0]->GetItem(0)->Width());
  const double width = DestinationWidth();
  const bool reversedText = FTextDirection == tidLeft && (FTPR == tprChar || FTPR == tprCharTangential);
  auto leftHalf = [](const TCharVector* c) {
    // The distance from the character's origin to the middle of its black box, the point that is
    // put on the path; the other half is the rest of the advance width.
    return static_cast<double>(c->Metrics.BlackBoxX) / 2 + static_cast<double>(c->Metrics.OriginX);
  };
  auto rightHalf = [&](const TCharVector* c) { return static_cast<double>(c->Metrics.CellIncX) - leftHalf(c); };
  for (size_t line = 0; line < LineStrings.size() && line < Path.size(); ++line) {
    if (LineStrings[line].empty()) continue;
    TTextCenterPath& path = *Path[line];
    // A new sampler for each line: its remembered sample is keyed by time alone and would be wrong
    // for another path.
    TPlaceSampler sample(path, SampleKey());
    const double step = FAlignment == taRightJustify ? -50.0 : 50.0;
    // Walking backwards in time, or text running the other way, meets each character from its
    // other side, so the two halves change places.
    const bool negativeHalves = step < 0 || reversedText;
    std::vector<TCharVector*> order;
    for (int32_t j = LineStringStart[line]; j <= LineStringStop[line]; ++j)
      if (CharVector(j)->Draw) order.push_back(CharVector(j));
    // Right-to-left text follows its line from the left in the order it is seen.
    if (HasRightToLeftText())
      std::stable_sort(order.begin(), order.end(),
                       [](const TCharVector* a, const TCharVector* b) { return a->X < b->X; });
    // Right-justified text is placed from its last character back to its first, which pins the end
    // of the line to the start time.
    if (step < 0) std::reverse(order.begin(), order.end());
    double t0 = StartTime + TimeLineOffset[line];
    double previousScale = 0;
    const TCharVector* previous = nullptr;
    for (TCharVector* c : order) {
      c->TimeOffset = TimeLineOffset[line];
      const double a = negativeHalves ? rightHalf(c) : leftHalf(c);
      // The part of the distance owed to the character already placed, at the scale found for it.
      // The first character of a line has none.
      const double b = previous ? (negativeHalves ? leftHalf(previous) : rightHalf(previous)) * previousScale : 0.0;
      const TSample p0 = sample.At(t0);
      // Newton's method on the distance along the path.
      double T = t0 + step;
      bool converged = false;
      for (int it = 0; it < 11; ++it) {
        const TSample p = sample.At(T);
        const double dx = p.X - p0.X, dy = p.Y - p0.Y;
        const double dist = NonZero(std::hypot(dx, dy));
        const double f = dist - (p.Width / w0 * a + b) / width;
        if (std::fabs(f) < 5e-4) {
          converged = true;
          break;
        }
        const double df = NonZero((dx * p.DX + dy * p.DY) / dist - p.DWidth / w0 * a / width);
        // With a speed of 0.001, a constant width and 40 pixels needed at width 1000, the first
        // guess of 50 is 0.01 too far; the correction 0.01 / 0.001 gives 40, which passes the test
        // in the next round.
        T -= f / df;
      }
      // The straight-line distance is the same on both sides of the start, so Newton's method can
      // settle on the wrong one; a result not in the direction of step is rejected.
      if (!converged || (T - t0) * step <= 0) {
        // Bracket the distance by steps, then halve the bracket.
        auto within = [&](double Offset) {
          const TSample p = sample.At(t0 + Offset);
          const double dx = p.X - p0.X, dy = p.Y - p0.Y;
          const double reach = (b + p.Width / w0 * a) / width;
          return dx * dx + dy * dy <= reach * reach;
        };
        // The limit of 10000 ends the search on a path that never gets far enough away, for
        // example one that stands still.
        double outer = step;
        while (within(outer) && std::fabs(outer) < 10000) outer += step;
        double inner = outer - step, midpoint = outer;
        for (int it = 0; it < 20 && std::fabs(outer - inner) > 1; ++it) {
          midpoint = (inner + outer) / 2;
          if (within(midpoint))
            inner = midpoint;
          else
            outer = midpoint;
        }
        T = t0 + midpoint;
      }
      c->TimeOffset = T - StartTime;
      t0 = T;
      previousScale = sample.At(T).Width / w0;
      previous = c;
    }
  }
}

// Returns the direction of the path at T, flipped on request, and keeps the last answer for times
// at or past the end. The comparison covers the end values and slopes as well as the path's
// address, so a path altered in place is worked out anew. Evaluated must hold the path's state at
// T.
TVector2Df TVectorTextExt::PathDirection(TTextCenterPath& Path, double T, bool Flip, const TTimeRect& Evaluated) {
  // At or past the last key frame the probes start at the end node (the position there is the
  // node's own) and, with both components continued along their end slopes, every probe lies
  // past it on those lines: the direction depends on nothing but the values compared here.
  const auto& ip = Path.IP();
  const double last = Path.LastTime();
  if (ip.size() >= 2 && T >= last && last >= Path.FirstTime()) {
    const TInterpolation& x = *ip[0];
    const TInterpolation& y = *ip[1];
    if (x.Clipping == ipLinearExtrapolation && y.Clipping == ipLinearExtrapolation && x.Data.size() >= 2 &&
        y.Data.size() >= 2 && x.Data.back().Time == last && y.Data.back().Time == last) {
      TEndDirection& e = FEndDirection;
      // (Both end nodes lie at the path's end time, compared as Time.)
      if (e.Path != &Path || e.Time != last || e.EndX != x.Data.back().x || e.EndY != y.Data.back().x ||
          e.SlopeX != x.DiffStop || e.SlopeY != y.DiffStop || e.Flip != Flip) {
        e.Direction = Flip ? Path.TangentNonZeroFlip(T, true, &Evaluated) : Path.TangentNonZero(T, true, &Evaluated);
        e.Path = &Path;
        e.Time = last;
        e.EndX = x.Data.back().x;
        e.EndY = y.Data.back().x;
        e.SlopeX = x.DiffStop;
        e.SlopeY = y.DiffStop;
        e.Flip = Flip;
      }
      return e.Direction;
    }
  }
  return Flip ? Path.TangentNonZeroFlip(T, true, &Evaluated) : Path.TangentNonZero(T, true, &Evaluated);
}

void TVectorTextExt::GetCharPathTransformationParameters(int32_t /*CharIndex*/, TCharVector* Char, TBitmap32* Dst,
                                                         float& Scale, float& TransX, float& TransY, float& Angle) {
  // Set before the checks, so a character that cannot be placed gets scale 1 and no shift or turn.
  Scale = 1;
  TransX = TransY = Angle = 0;
  if (Path.empty() || Path[0]->Count() == 0 || !FCenterPath || !Char || !Char->Draw || !Dst) return;
  const size_t line = static_cast<size_t>(std::clamp<int32_t>(Char->Line, 0, static_cast<int32_t>(Path.size()) - 1));
  TTextCenterPath& path = *Path[line];
  const double T = std::nearbyint(CenterTime + Char->TimeOffset);
  TTimeRect& key = SampleKey();
  const TSample s = TPlaceSampler(path, key).At(T);  // the angle comes from the tangent below
  const double w = FCenterPath->Count() > 0 ? NonZero(FCenterPath->GetItem(0)->Width()) : 1.0;
  Scale = static_cast<float>(s.Width / w);
  if (FTPR != tprChar) {
    // The probe starts from the position just evaluated where it is exactly the one it needs.
    const TVector2Df d = PathDirection(path, T, false, key);
    Angle = static_cast<float>(-ArcTan2Ex(true, static_cast<float>(d.X), static_cast<float>(d.Y)) * 180 /
                                   std::numbers::pi + 360);
  }
  TransX = static_cast<float>(s.X * Dst->GetWidth());
  // Multiplied by the width as well, because Y of the line paths is a fraction of the width.
  TransY = static_cast<float>(s.Y * Dst->GetWidth());
}

// Builds the full matrix for one character at CenterTime plus its stored offset, so
// CalculateCharOffsets must have run for the same CenterTime.
TFloatMatrix TVectorTextExt::CalculateCharPathTransformation(int32_t CharIndex, TCharVector* Char, TBitmap32* Dst) {
  if (Path.empty() || Path[0]->Count() == 0 || !FCenterPath || !Char || !Char->Draw || !Dst) return IdentityFloatMatrix;
  const size_t line = static_cast<size_t>(std::clamp<int32_t>(Char->Line, 0, static_cast<int32_t>(Path.size()) - 1));
  TTextCenterPath& path = *Path[line];
  const double T = std::nearbyint(CenterTime + Char->TimeOffset);
  TTimeRect& key = SampleKey();
  const TSample s = TPlaceSampler(path, key).At(T);
  double angle = 0;
  if (FTPR != tprChar) {
    const TVector2Df d = PathDirection(path, T, FTextDirection == tidLeft && FTPR == tprCharTangential, key);
    angle = -ArcTan2Ex(true, static_cast<float>(d.X), static_cast<float>(d.Y)) * 180 / std::numbers::pi + 360;
  }
  angle = NonZero(angle);  // never 0, so that the path placement of CharTransformation runs
  const double w = FCenterPath->Count() > 0 ? NonZero(FCenterPath->GetItem(0)->Width()) : 1.0;
  const float scale = static_cast<float>(s.Width / w);
  const float x = Char->X, y = Char->Y;
  // The path position replaces the layout position, which would otherwise be added to it. The old
  // values are put back afterwards because right-to-left lines are sorted by X on the next draw.
  Char->X = 0;
  Char->Y = 0;
  const TFloatMatrix m =
      CharTransformation(Char, static_cast<float>(s.X * Dst->GetWidth()), static_cast<float>(s.Y * Dst->GetWidth()), 0,
                         0, scale, scale, static_cast<float>(angle), rcMiddle, CharIndex);
  Char->X = x;
  Char->Y = y;
  return m;
}

// Draws the text for the two per-character path modes and leaves the others to the base class. It
// returns the rectangles touched, or no list at all without a centre path.
Owned<TRectList> TVectorTextExt::Draw(float X, float Y, TBitmap32* Dst, float MaxLineLength, bool Measure) {
  if (FTPR != tprChar && FTPR != tprCharTangential) return TVectorText::Draw(X, Y, Dst, MaxLineLength, Measure);
  if (UpdateTextDirection()) SetText(FOriginalText);
  if (!FCenterPath) return {};
  // Must precede the preparation below, which reads the destination size from FDst.
  if (!FDst) FDst = Dst;
  // Runs once until FMeasured is cleared, in this order: the line strings need the layout, and the
  // line paths need the corrected centre path.
  if (!FMeasured) {
    FClientRect = LayoutChars(MaxLineLength);
    BuildLineStrings();
    CorrectCenterPath();
    GeneratePathes(CenterCorrected.get());
    FMeasured = true;
    FCenterPath->SetTangential(false);
  }
  if (FCenterPath->Count() < 2) return TVectorText::Draw(X, Y, Dst, MaxLineLength, Measure);
  Owned<TRectList> list = NewOwned<TRectList>();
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
  // Repeated on every draw, since CenterTime moves while the paths stay the same.
  CalculateCharOffsets(CenterTime);
  for (int32_t i = 0; i < CharCount(); ++i) {
    TCharVector* c = CharVector(i);
    if (!c->Draw) continue;
    const TFloatMatrix m = CalculateCharPathTransformation(i, c, Dst);
    const TRect r = DrawChar(Dst, c, m, Alpha, false);
    if (r.Right > r.Left && r.Bottom > r.Top) list->Add(r);
  }
  if (d3dMode) {
    // Squares still waiting in the buffer have to be drawn before the render target is switched
    // back, or they would land in the wrong one.
    if (FAllCharTexture) WPool->DX()->FlushSquareBuffer(FAllCharTexture, nullptr);
    binding->RestoreRenderTarget();
  }
  TBitmap32* frame = FDst ? FDst : Dst;
  list->Add(TRect{0, 0, frame->GetWidth(), frame->GetHeight()});
  return list;
}

}  // namespace qb
