#pragma once
// Tracks read as something moving in the plane.
//
// TTimeToVector<T>: components 0 and 1 of the key frames are a path in 2-D: transform it, ask
// its position at a time and the direction of motion (tangent) and its normal there.
// TTimeToVectorAndAngle<T>: a path whose angle (component 2) can follow the direction of motion.
// TTimeToVectorAndAngleAndSize<T>: a moving, turning, resizing rectangle (components: centre X,
// centre Y, angle in degrees, width, height). A key frame whose width is -1 takes the size of
// the previous key frame, -2 that of the first; the width alone decides for both width and
// height. These sizes are resolved once per preparation in the interpolators' values, so an
// evaluation needs no look-back.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <emmintrin.h>

#include "animation/FloatRect.h"
#include "animation/MathTools.h"
#include "animation/TimeToValue.h"
#include "animation/VectorGeometry.h"

namespace qb {

// The offsets of the direction probes: 0.005 grown by half (in single precision) 20 times.
inline constexpr auto kProbeSteps = [] {
  std::array<float, 20> steps{};
  float step = 0.005f;
  for (float& s : steps) s = step *= 1.5f;
  return steps;
}();
inline constexpr auto kProbeStepsD = [] {
  std::array<double, 20> steps{};
  for (std::size_t i = 0; i < steps.size(); ++i) steps[i] = kProbeSteps[i];
  return steps;
}();

template <class T>
class TTimeToVector : public TTimeToValue<T> {
 public:
  using inherited = TTimeToValue<T>;
  static const MetaClass& StaticClass() {
    static const std::string name = "TTimeToVector<" + T::StaticClass().ClassName() + ">";
    static const TypedMeta<TTimeToVector> meta(name, &TTimeToValue<T>::StaticClass());
    return meta;
  }
  const MetaClass& ClassType() const override { return StaticClass(); }

  // Moves X and Y of every key frame through Matrix (as the point (X, Y, 0) in single
  // precision); angles and sizes stay. A key frame that moves marks the track changed.
  void Transform(const TMatrix& Matrix) {
    for (T* v : this->FValues) {
      const TVector3f p = TransformVector3f(
          Matrix, MakeVector3f(static_cast<float>(v->GetValues(0)), static_cast<float>(v->GetValues(1)), 0.0f));
      v->SetValues(0, p.X);
      v->SetValues(1, p.Y);
    }
  }

  // Position at Time (clipped when clipping is on); (0, 0) for an empty track.
  TVector2Df GetValueVector2Df(double Time) {
    Owned<T> v = this->Interpolate(Time);
    if (!v) return {};
    return MakeVector2Df(v->GetValues(0), v->GetValues(1));
  }

  // Direction of motion at Time, probed forwards (RightSide) or backwards and then reversed, so
  // that it always points the way the path goes. Its length exceeds 0.01 unless the path stays
  // within 0.01 of its position at Time over every probe (up to about 16.6 time units away).
  // Reads the interpolators as last prepared: evaluate the track after an edit before asking.
  // A track never prepared, or with fewer than two components, answers (0, 0).
  // Evaluated, when given, is this track's evaluation at Time made just before (Interpolate):
  // its position is then taken from it where it is the one the probes start from.
  TVector2Df TangentNonZero(double Time, bool RightSide, const T* Evaluated = nullptr) {
    TVector2Df d = Probe(Time, RightSide, Evaluated);
    if (!RightSide) d = MakeVector2Df(-d.X, -d.Y);
    return d;
  }
  // The same, pointing against the direction of motion.
  TVector2Df TangentNonZeroFlip(double Time, bool RightSide, const T* Evaluated = nullptr) {
    TVector2Df d = Probe(Time, RightSide, Evaluated);
    if (RightSide) d = MakeVector2Df(-d.X, -d.Y);
    return d;
  }
  // Unit normal of the direction of motion (the tangent turned by +90 degrees); (0, 0) where the
  // path does not move.
  TVector2Df NormalNonZero(double Time, bool RightSide) {
    const TVector2Df u = NormalizeVector2Df(TangentNonZero(Time, RightSide));
    return MakeVector2Df(-u.Y, u.X);
  }

 private:
  // The difference from the position at Time (limited to the key-frame range) to the first
  // probe that lies more than 0.01 away, probing with steps growing by half each time.
  TVector2Df Probe(double Time, bool RightSide, const T* Evaluated) {
    const TArrayOfInterpolation& ip = this->FIP;
    if (ip.size() < 2) return {};
    const TInterpolation& x = *ip[0];
    const TInterpolation& y = *ip[1];
    double t = this->LastTime() < Time ? this->LastTime() : Time;
    t = this->FirstTime() > t ? this->FirstTime() : t;
    // The probes lie close together: each starts its search at the previous one's interval
    // (the components share their node times, so y starts at x's); the first starts at the
    // interval of the track's last evaluation, mostly at this very time.
    int32_t hx = this->LastInterval();
    // The position at t. When the evaluation just made took both components from the cubics of
    // interval hx at this very time, and t lies inside that interval for both, it holds exactly
    // what EvaluateNear would answer here (the same cubic at the same offset): it is taken as it
    // is. Otherwise EvaluateNear.
    double x0, y0;
    int32_t hy = hx;
    if (Evaluated && hx >= 0 && this->LastCubicTime() == t && Evaluated->GetValueCount() >= 2 &&
        Inside(x, hx, t) && Inside(y, hx, t) && y.Clipping == x.Clipping && y.Data.size() == x.Data.size() &&
        y.Coefficients.size() == x.Coefficients.size()) {
      x0 = Evaluated->GetValues(0);
      y0 = Evaluated->GetValues(1);
    } else {
      x0 = x.EvaluateNear(t, hx);
      hy = hx;
      y0 = y.EvaluateNear(t, hy);
    }
    // While a probe stays in the interval of Time, the path cannot have moved further than a
    // bound of the slopes over the probed part times the step. A probe whose bound, plus a bound
    // of the rounding of both evaluations (Horner's scheme in single precision errs by far less
    // than 4e-6 of the sum of its terms' sizes), stays below the distance cannot end the
    // search: it is passed over unevaluated, so the probe that ends the search and its result
    // are the same as when every probe is evaluated.
    // Steps whose length times slope stays below room and that stay in [lo, hi) are passed over.
    double lo = 0, hi = -1, slope = 0, room = -1;
    double a = 0, b = 0, c = 0, e = 0;
    // Inside the interval the displacement from Time is itself a cubic in the offset h:
    // ((x3 h + x2) h + x1) h (the Taylor form at Time, exact for a cubic). Evaluated in double,
    // it differs from the single-precision evaluations by no more than their rounding bound, so
    // a probe whose exact displacement plus that bound stays below the distance cannot end the
    // search either; this catches far more probes than the bound of the slopes.
    bool exact = false;
    double room2 = -1;  // the square of the distance less the rounding bound of every probe
    double x1 = 0, x2 = 0, x3 = 0, y1 = 0, y2 = 0, y3 = 0;
    const TPoly3* px = nullptr;
    const TPoly3* py = nullptr;
    if (hx >= 0 && hx == hy && x.Data.size() == y.Data.size()) {
      const auto k = static_cast<std::size_t>(hx);
      if (y.Data[k].Time == x.Data[k].Time && y.Data[k + 1].Time == x.Data[k + 1].Time) {
        lo = x.Data[k].Time;
        hi = x.Data[k + 1].Time;
        px = &x.Coefficients[k];
        py = &y.Coefficients[k];
        a = std::fabs(px->a) + std::fabs(py->a), b = std::fabs(px->b) + std::fabs(py->b);
        c = std::fabs(px->c) + std::fabs(py->c), e = std::fabs(px->d) + std::fabs(py->d);
        // The furthest offset into the interval any probe reaches (the 20th step is below 17).
        const double s = std::min(hi - lo, t - lo + 17.0);
        slope = (3.0 * a * s + 2.0 * b) * s + c;
        room = 0.01 - 4e-6 * (((a * s + b) * s + c) * s + e);
        if (room > 0) room2 = room * room;
        // At the interval's end (Time at the last key frame) the value at Time is the key
        // frame's own, not the cubic's: only the slope bound is used there.
        if (t >= lo && t < hi) {
          exact = true;
          const double s0 = t - lo;
          x3 = px->a, x2 = 3.0 * px->a * s0 + px->b, x1 = (3.0 * px->a * s0 + 2.0 * px->b) * s0 + px->c;
          y3 = py->a, y2 = 3.0 * py->a * s0 + py->b, y1 = (3.0 * py->a * s0 + 2.0 * py->b) * s0 + py->c;
        }
      }
    }
    // The leading probes that the slope bound passes over: the steps grow, so they are those
    // within the bound, as long as the first and the last of them lie in the interval (the
    // probes move monotonically away from Time).
    const double sign = RightSide ? 1.0 : -1.0;
    int first = 0;
    {
      const __m128d sl = _mm_set1_pd(slope), ro = _mm_set1_pd(room);
      __m128d n = _mm_setzero_pd();  // per lane: the count of steps within the bound
      for (std::size_t k = 0; k < kProbeStepsD.size(); k += 2)
        n = _mm_add_pd(n, _mm_and_pd(_mm_cmplt_pd(_mm_mul_pd(_mm_loadu_pd(&kProbeStepsD[k]), sl), ro), _mm_set1_pd(1.0)));
      first = static_cast<int>(_mm_cvtsd_f64(_mm_add_sd(n, _mm_unpackhi_pd(n, n))));
    }
    first = std::min(first, 19);
    if (first > 0) {
      const double p0 = t + sign * kProbeStepsD[0], p1 = t + sign * kProbeStepsD[first - 1];
      if (!(p0 >= lo && p0 < hi && p1 >= lo && p1 < hi)) first = 0;
    }
    // Past the end node in the probing direction, with both components continued along their
    // end slopes (linear extrapolation), a probe's value is EvaluateNear's line through the end
    // node: evaluated here with the same expression. When the position at Time is that end node,
    // the displacement is the slope times the probe's offset from the node, and the float
    // rounding of the value errs by less than 2^-24 of the value's size: a probe whose exact
    // displacement plus 1e-6 of that size stays below the distance cannot end the search and is
    // passed over unevaluated.
    const bool slopes = x.Clipping == ipLinearExtrapolation && y.Clipping == ipLinearExtrapolation &&
                        x.Data.size() >= 2 && y.Data.size() >= 2;
    static constexpr TBasicValue kNone{};
    const TBasicValue& xe = !slopes ? kNone : RightSide ? x.Data.back() : x.Data.front();
    const TBasicValue& ye = !slopes ? kNone : RightSide ? y.Data.back() : y.Data.front();
    const double slopeX = RightSide ? x.DiffStop : x.DiffStart, slopeY = RightSide ? y.DiffStop : y.DiffStart;
    const bool fromEnd = slopes && x0 == static_cast<double>(xe.x) && y0 == static_cast<double>(ye.x);
    TVector2Df d;
    for (int i = first; i < 20; ++i) {
      const double step = sign * kProbeStepsD[i];
      const double probe = t + step;
      const bool inside = probe >= lo && probe < hi;
      const bool past = slopes && (RightSide ? probe > xe.Time && probe > ye.Time : probe < xe.Time && probe < ye.Time);
      if (i < 19 && inside) {
        if (exact) {
          // The exact displacement, against the distance less the rounding bound.
          const double h = probe - t;
          const double dx = ((x3 * h + x2) * h + x1) * h, dy = ((y3 * h + y2) * h + y1) * h;
          if (dx * dx + dy * dy < room2) continue;
        } else {
          // The slope bound over the part up to this probe only.
          const double length = std::fabs(step);
          const double s = (probe > t ? probe : t) - lo;
          const double rounding = 4e-6 * (((a * s + b) * s + c) * s + e);
          if (((3.0 * a * s + 2.0 * b) * s + c) * length + rounding < 0.01) continue;
        }
      } else if (i < 19 && past && fromEnd) {
        const double dx = std::fabs((probe - xe.Time) * slopeX), dy = std::fabs((probe - ye.Time) * slopeY);
        const double bx = dx + 1e-6 * (std::fabs(x0) + dx), by = dy + 1e-6 * (std::fabs(y0) + dy);
        if (bx * bx + by * by < 0.999999e-4) continue;
      }
      // Inside the interval of Time the cubics are evaluated here, as EvaluateNear would.
      if (exact && inside)
        d = MakeVector2Df(static_cast<double>(EvaluatePoly3(*px, static_cast<float>(probe - lo))) - x0,
                          static_cast<double>(EvaluatePoly3(*py, static_cast<float>(probe - lo))) - y0);
      else if (past && RightSide)
        d = MakeVector2Df(static_cast<double>(static_cast<float>(xe.x + (probe - xe.Time) * x.DiffStop)) - x0,
                          static_cast<double>(static_cast<float>(ye.x + (probe - ye.Time) * y.DiffStop)) - y0);
      else if (past)
        d = MakeVector2Df(static_cast<double>(static_cast<float>(xe.x - (xe.Time - probe) * x.DiffStart)) - x0,
                          static_cast<double>(static_cast<float>(ye.x - (ye.Time - probe) * y.DiffStart)) - y0);
      else
        d = MakeVector2Df(x.EvaluateNear(probe, hx) - x0, y.EvaluateNear(probe, hy) - y0);
      // The plain square decides unless it lies within rounding of the distance; there the
      // scaled square (Vector2DfSqrLength) decides, as it always has.
      const double q = d.X * d.X + d.Y * d.Y;
      if (q > 1.000001e-4) break;
      if (q < 0.999999e-4) continue;
      if (Vector2DfSqrLength(d) > 0.01 * 0.01) break;
    }
    return d;
  }
  // Whether Time lies in [start, end) of interval K of Ip, which has a cubic (EvaluateNear then
  // evaluates that cubic, without a search).
  static bool Inside(const TInterpolation& Ip, int32_t K, double Time) noexcept {
    const auto k = static_cast<std::size_t>(K);
    return k + 1 < Ip.Data.size() && k < Ip.Coefficients.size() && Ip.Data[k].Time <= Time && Time < Ip.Data[k + 1].Time;
  }
};

template <class T>
class TTimeToVectorAndAngle : public TTimeToVector<T> {
 public:
  using inherited = TTimeToVector<T>;
  static const MetaClass& StaticClass() {
    static const std::string name = "TTimeToVectorAndAngle<" + T::StaticClass().ClassName() + ">";
    static const TypedMeta<TTimeToVectorAndAngle> meta(name, &TTimeToVector<T>::StaticClass());
    return meta;
  }
  const MetaClass& ClassType() const override { return StaticClass(); }

  TTimeToVectorAndAngle() = default;

  // When on, every evaluation adds the direction of motion (degrees) to the angle component.
  bool Tangential() const noexcept { return FTangential; }
  void SetTangential(bool Value) {
    if (FTangential == Value) return;
    FTangential = Value;
    this->FChanged = true;
  }

  using TTimeToValue<T>::Interpolate;
  // The evaluation of the track, then, with Tangential on, the angle of the direction of motion
  // in [0, 360) added to the angle. Before the last key frame the direction is probed forwards,
  // at and after it backwards, so that it continues the last stretch. A path whose first step
  // goes towards smaller X measures from the backward direction: travelling left adds 0, not
  // 180 degrees.
  void Interpolate(double ATime, T& ResultValue) override {
    inherited::Interpolate(ATime, ResultValue);
    if (!FTangential) return;
    const bool rightSide = this->LastTime() > ATime;
    const TVector2Df d = this->InitialDirection() == tidLeft ? this->TangentNonZeroFlip(ATime, rightSide, &ResultValue)
                                                             : this->TangentNonZero(ATime, rightSide, &ResultValue);
    const float a = ArcTan2Ex(true, static_cast<float>(d.X), static_cast<float>(d.Y));
    ResultValue.SetValues(2, static_cast<double>(a) * 180.0 / std::numbers::pi + ResultValue.GetValues(2));
  }

  using TTimeToValue<T>::Assign;
  // The key frames of Source (as the track's Assign), and Tangential when Source is of this
  // class or a descendant.
  virtual void Assign(TTimeToVector<T>* Source) {
    inherited::Assign(static_cast<TTimeToValue<T>*>(Source));
    if (!Source || Source == this || !Source->InheritsFrom(ClassType())) return;
    if (auto* s = dynamic_cast<TTimeToVectorAndAngle*>(Source)) SetTangential(s->FTangential);
  }

  // True with Tangential on or when any key frame has an angle other than 0.
  bool RotationUsed() const {
    if (FTangential) return true;
    for (const T* v : this->FValues)
      if (v->GetValues(2) != 0) return true;
    return false;
  }

  // The clone starts with Tangential off.
  TTimeToVectorAndAngle* Clone() override { return static_cast<TTimeToVectorAndAngle*>(inherited::Clone()); }

 protected:
  bool FTangential = false;
};

template <class T>
class TTimeToVectorAndAngleAndSize : public TTimeToVectorAndAngle<T> {
 public:
  using inherited = TTimeToVectorAndAngle<T>;
  static const MetaClass& StaticClass() {
    static const std::string name = "TTimeToVectorAndAngleAndSize<" + T::StaticClass().ClassName() + ">";
    static const TypedMeta<TTimeToVectorAndAngleAndSize> meta(name, &TTimeToVectorAndAngle<T>::StaticClass());
    return meta;
  }
  const MetaClass& ClassType() const override { return StaticClass(); }

  static constexpr int32_t kWidth = 3;
  static constexpr int32_t kHeight = 4;

  TTimeToVectorAndAngleAndSize* Clone() override {
    return static_cast<TTimeToVectorAndAngleAndSize*>(inherited::Clone());
  }

  // True when width or height (unset sizes resolved) differs between two successive key frames.
  bool SizeChanging() {
    this->Update();
    if (this->FIP.size() <= static_cast<std::size_t>(kHeight)) return false;
    const TArrayOfBasicValues& w = this->FIP[kWidth]->Data;
    const TArrayOfBasicValues& h = this->FIP[kHeight]->Data;
    for (std::size_t k = 1; k < w.size() && k < h.size(); ++k)
      if (w[k].x != w[k - 1].x || h[k].x != h[k - 1].x) return true;
    return false;
  }

  // The rectangle of a key frame. With ResolveSize a width of -1 takes the size of the key frame
  // before AValue in time order (none before it, or AValue not in the track: no size), any other
  // negative width that of the track's first key frame (AValue itself first: no size). Without
  // ResolveSize, or for those without a size, a negative width gives the rectangle without size
  // at the centre. Resolving sorts the key frames.
  TFloatRect GetRect(T* AValue, bool ResolveSize) {
    const double w = AValue->GetValues(kWidth);
    if (!ResolveSize || w >= 0) return OwnRect(AValue);
    // Follow the chain of key frames whose size is taken until one has a size of its own (or
    // none can be found), then carry that size forward, centred on each key frame of the chain.
    // Once sorted, the list stays so: the position of the next key frame of the chain is known.
    std::vector<T*> chain{AValue};
    TFloatRect base = NoSize(AValue);
    int32_t index = -1;  // position of chain.back() in the sorted list, when known
    for (int32_t guard = 0; guard <= this->Count() + 1; ++guard) {
      T* v = chain.back();
      const double vw = v->GetValues(kWidth);
      if (vw >= 0) {
        base = OwnRect(v);
        break;
      }
      T* next = nullptr;
      if (vw == -1) {
        const int32_t i = index >= 0 ? index : this->IndexOf(v);
        if (i > 0) next = this->GetItem(i - 1);
        index = i - 1;
      } else if (this->GetItem(0) != v) {
        next = this->GetItem(0);
        index = -1;  // the list may not be sorted yet
      }
      if (!next) {
        base = NoSize(v);
        break;
      }
      chain.push_back(next);
    }
    TFloatRect r = base;
    for (std::size_t j = chain.size() - 1; j-- > 0;) r = Centred(chain[j], r.Right - r.Left, r.Bottom - r.Top);
    return r;
  }
  // GetRect with Left and Right times ScaleWidth, Top and Bottom times ScaleHeight.
  TFloatRect GetScaledRect(T* AValue, double ScaleWidth, double ScaleHeight, bool ResolveSize) {
    TFloatRect r = GetRect(AValue, ResolveSize);
    r.Left = static_cast<float>(r.Left * ScaleWidth);
    r.Right = static_cast<float>(r.Right * ScaleWidth);
    r.Top = static_cast<float>(r.Top * ScaleHeight);
    r.Bottom = static_cast<float>(r.Bottom * ScaleHeight);
    return r;
  }
  // Width and height of a key frame, unset sizes resolved as GetRect does.
  void GetSize(T* AValue, double& Width, double& Height) {
    Width = AValue->GetValues(kWidth);
    Height = AValue->GetValues(kHeight);
    if (Width < 0) {
      const TFloatRect r = GetRect(AValue, true);
      Width = r.Right - r.Left;
      Height = r.Bottom - r.Top;
    }
  }

  // How many times a picture of MapWidth x MapHeight pixels can be halved when a size of 1 is
  // drawn as DstWidth x DstHeight pixels and the track's rectangle reaches its smallest width
  // and height (extrema inside intervals included): the halvings down to the smallest drawn
  // size, rounded up, at most those down to one pixel. 0 or less when the picture is never drawn
  // smaller than itself; 0 with fewer than two key frames or an empty picture.
  int32_t MipLevels(int32_t DstWidth, int32_t DstHeight, int32_t MapWidth, int32_t MapHeight) {
    this->Update();
    if (this->Count() < 2 || MapWidth <= 0 || MapHeight <= 0) return 0;
    const double minW = this->GetMinimum(kWidth);
    const double minH = this->GetMinimum(kHeight);
    const double a = DstWidth * minW / MapWidth;
    const double b = DstHeight * minH / MapHeight;
    const double s = b <= a ? b : a;
    const int32_t full = static_cast<int32_t>(std::ceil(std::log2(static_cast<double>(std::min(MapWidth, MapHeight)))));
    if (!(s > 0)) return full;
    // A size drawn without bound gives the lowest count rather than an infinite one.
    const double levels = std::max(std::ceil(std::log2(s) / std::log2(0.5)), double{INT32_MIN});
    return levels < full ? static_cast<int32_t>(levels) : full;
  }

 protected:
  // The inherited preparation, then each key frame after the first whose width is exactly -1
  // (or -2) gets, in the width and height curves, the values of the entry before it (of the
  // first entry). Entries are resolved in time order, so a run of -1 carries the last size on.
  void Prepare() override {
    inherited::Prepare();
    if (this->FIP.size() <= static_cast<std::size_t>(kHeight)) return;
    TArrayOfBasicValues& w = this->FIP[kWidth]->Data;
    TArrayOfBasicValues& h = this->FIP[kHeight]->Data;
    const int32_t n = this->Count();
    for (int32_t k = 1; k < n; ++k) {
      const double width = this->FValues.GetItem(k)->GetValues(kWidth);
      int32_t source = k;
      if (width == -2) source = 0;
      else if (width == -1) source = k - 1;
      if (source == k) continue;
      w[static_cast<std::size_t>(k)].x = w[static_cast<std::size_t>(source)].x;
      h[static_cast<std::size_t>(k)].x = h[static_cast<std::size_t>(source)].x;
    }
  }

 private:
  static TFloatRect NoSize(const T* V) {
    const float x = static_cast<float>(V->GetValues(0));
    const float y = static_cast<float>(V->GetValues(1));
    return {x, y, x, y};
  }
  // The key frame's own rectangle: its size about its centre, or no size for a negative width.
  static TFloatRect OwnRect(const T* V) {
    const double w = V->GetValues(kWidth);
    if (w < 0) return NoSize(V);
    const double h = V->GetValues(kHeight);
    TFloatRect r = NoSize(V);
    r.Left = static_cast<float>(r.Left - w * 0.5);
    r.Top = static_cast<float>(r.Top - h * 0.5);
    r.Right = static_cast<float>(r.Left + w);
    r.Bottom = static_cast<float>(r.Top + h);
    return r;
  }
  // A size taken from another key frame, centred on V's centre.
  static TFloatRect Centred(const T* V, float Width, float Height) {
    TFloatRect r;
    r.Left = static_cast<float>(V->GetValues(0) - Width * 0.5);
    r.Top = static_cast<float>(V->GetValues(1) - Height * 0.5);
    r.Right = r.Left + Width;
    r.Bottom = r.Top + Height;
    return r;
  }
};

}  // namespace qb
