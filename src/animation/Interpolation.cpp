#include "animation/Interpolation.h"

#include <algorithm>
#include <limits>

#include "animation/Matrices.h"

namespace qb {

namespace {
constexpr float kMinIntervalLength = 1e-6f;

float LeftDiffOf(std::span<const TBasicValue> v, size_t i) noexcept {
  return v[i].HardNode ? v[i].DeltaX : v[i].Dx;
}

float RightDiffOf(std::span<const TBasicValue> v, size_t i) noexcept {
  return v[i + 1].HardNode ? v[i].DeltaX : v[i + 1].Dx;
}

// Interval lengths (never below 1e-6, so equal times give steep but finite secants) and secants.
void DeriveIntervals(std::span<TBasicValue> v) noexcept {
  for (size_t i = 0; i + 1 < v.size(); ++i) {
    const double d = v[i + 1].Time - v[i].Time;
    v[i].h = d > kMinIntervalLength ? static_cast<float>(d) : kMinIntervalLength;
    v[i].DeltaX = static_cast<float>((static_cast<double>(v[i + 1].x) - v[i].x) / v[i].h);
  }
}

// Time limited to [First, Last]; well-defined even for nodes that are not sorted.
double ClampTime(double Time, double First, double Last) noexcept {
  if (Time < First) return First;
  if (Time > Last) return Last;
  return Time;
}

bool SameStrictSign(float a, float b) noexcept { return (a > 0.0f && b > 0.0f) || (a < 0.0f && b < 0.0f); }

// Index of the interval holding Time (see Intervall).
inline int32_t IntervallIn(std::span<const TBasicValue> Values, double Time) noexcept {
  const auto n = static_cast<int32_t>(Values.size());
  if (n < 2 || Time < Values[0].Time) return 0;
  if (Time > Values[n - 1].Time) return n - 1;
  // Bisection for the last of the nodes 0 .. n-2 whose time is not after Time. The step count
  // depends only on n and the comparison feeds a conditional move, so unpredictable evaluation
  // times cost no mispredicted branches.
  const TBasicValue* base = Values.data();
  size_t len = static_cast<size_t>(n) - 1;
  while (len > 1) {
    const size_t half = len / 2;
    base = base[half].Time > Time ? base : base + half;
    len -= half;
  }
  return static_cast<int32_t>(base - Values.data());
}

// Interval whose cubic is used for Time, limited to the cubics that exist; -1 when none does.
// Values has at least two nodes.
inline int32_t CubicIndex(std::span<const TBasicValue> Values, size_t Cubics, int32_t IntervallIndex,
                          double Time) noexcept {
  const auto cubics = static_cast<int32_t>(std::min(Cubics, Values.size() - 1));
  if (cubics <= 0) return -1;
  const int32_t i = IntervallIndex == -1 ? IntervallIn(Values, Time) : IntervallIndex;
  return std::clamp(i, 0, cubics - 1);
}
}  // namespace

void TInterpolation::SetType(TInterpolationType NewType) {
  if (NewType == FType) return;
  Data.clear();
  FType = NewType;
}

void TInterpolation::SolveHermite(std::span<TBasicValue> Values) {
  const size_t n = Values.size();
  if (n == 0) return;
  DeriveIntervals(Values);
  for (size_t k = 1; k + 1 < n; ++k) {
    const float d0 = Values[k - 1].DeltaX, d1 = Values[k].DeltaX;
    if (SameStrictSign(d0, d1)) {
      // Weighted harmonic mean of the two secants: it lies between 0 and three times the smaller
      // secant, which keeps both neighbouring cubics monotone.
      const float w1 = 2.0f * Values[k].h + Values[k - 1].h;
      const float w2 = Values[k].h + 2.0f * Values[k - 1].h;
      Values[k].Dx = static_cast<float>((static_cast<double>(w1) + w2) /
                                        (static_cast<double>(w1) / d0 + static_cast<double>(w2) / d1));
    } else {
      Values[k].Dx = 0.0f;  // a local extremum or a flat neighbour: the curve rests here
    }
  }
  if (Clipping == ipLinearExtrapolation) {
    Values[0].Dx = DiffStart;
    Values[n - 1].Dx = DiffStop;
  }
  BuildCoefficients(Values);
}

void TInterpolation::BuildCoefficients(std::span<const TBasicValue> Values) {
  const size_t n = Values.size();
  Coefficients.resize(n < 2 ? 0 : n - 1);
  for (size_t i = 0; i + 1 < n; ++i)
    Poly3FromHermite(Coefficients[i], Values[i].h, Values[i].x, LeftDiffOf(Values, i), Values[i + 1].x,
                     RightDiffOf(Values, i));
}

int32_t TInterpolation::Intervall(double Time) const noexcept { return IntervallIn(Data, Time); }

float TInterpolation::LeftDiff(int32_t Index) const noexcept { return LeftDiffOf(Data, static_cast<size_t>(Index)); }

float TInterpolation::RightDiff(int32_t Index) const noexcept {
  return RightDiffOf(Data, static_cast<size_t>(Index));
}

float TInterpolation::EvaluateHermite(std::span<const TBasicValue> Values, int32_t IntervallIndex,
                                      double Time) const noexcept {
  const size_t n = Values.size();
  if (n == 0) return 0.0f;
  if (n == 1) return Values[0].x;
  const TBasicValue& first = Values[0];
  const TBasicValue& last = Values[n - 1];
  if (Clipping == ipLinearExtrapolation) {
    if (Time < first.Time) return static_cast<float>(first.x - (first.Time - Time) * DiffStart);
    if (Time > last.Time) return static_cast<float>(last.x + (Time - last.Time) * DiffStop);
  } else {
    Time = ClampTime(Time, first.Time, last.Time);
  }
  // The last node is answered exactly rather than as the rounded end of its cubic, so every
  // node's value is hit exactly (the others are offset 0 of their own interval).
  if (Time >= last.Time && (IntervallIndex == -1 || IntervallIndex >= static_cast<int32_t>(n) - 2)) return last.x;
  const int32_t i = CubicIndex(Values, Coefficients.size(), IntervallIndex, Time);
  if (i < 0) return Values[IntervallIn(Values, Time)].x;  // nothing solved yet: the node's value
  const auto s = static_cast<float>(Time - Values[i].Time);
  return EvaluatePoly3(Coefficients[i], s);
}

float TInterpolation::EvaluateF(TArrayOfBasicValues& BasicValues, double Time) {
  if (!BasicValues.empty()) {
    Data = BasicValues;
    switch (FType) {
      case ipHermite: SolveHermite(); break;
      case ipSpline:
        if (Data.size() > 2) SolveSpline();
        else SolveHermite();
        break;
      case ipBezier: break;  // no solver of its own: the coefficients present are used
    }
    BasicValues = Data;
  }
  return EvaluateHermite(Data, -1, Time);
}

float TInterpolation::Differentiate(double Time, int32_t Level, int32_t IntervallIndex) const noexcept {
  const size_t n = Data.size();
  if (n < 2) return 0.0f;
  const TBasicValue& first = Data[0];
  const TBasicValue& last = Data[n - 1];
  if (Clipping == ipLinearExtrapolation) {
    if (Time < first.Time) return Level == 1 ? DiffStart : 0.0f;
    if (Time > last.Time) return Level == 1 ? DiffStop : 0.0f;
  } else {
    Time = ClampTime(Time, first.Time, last.Time);
  }
  const int32_t i = CubicIndex(Data, Coefficients.size(), IntervallIndex, Time);
  if (i < 0) return 0.0f;
  const TPoly3& p = Coefficients[i];
  const double s = Time - Data[i].Time;
  switch (Level) {
    case 1: return static_cast<float>((3.0 * p.a * s + 2.0 * p.b) * s + p.c);
    case 2: return static_cast<float>(6.0 * p.a * s + 2.0 * p.b);
    default: return 0.0f;
  }
}

void TInterpolation::EvaluateWithDerivates(double Time, float& Value, float& FirstDerivate,
                                           float& SecondDerivate) const noexcept {
  const size_t n = Data.size();
  FirstDerivate = SecondDerivate = 0.0f;
  if (n < 2) {
    Value = n == 0 ? 0.0f : Data[0].x;
    return;
  }
  const TBasicValue& first = Data[0];
  const TBasicValue& last = Data[n - 1];
  if (Clipping == ipLinearExtrapolation) {
    if (Time < first.Time) {
      Value = static_cast<float>(first.x - (first.Time - Time) * DiffStart);
      FirstDerivate = DiffStart;
      return;
    }
    if (Time > last.Time) {
      Value = static_cast<float>(last.x + (Time - last.Time) * DiffStop);
      FirstDerivate = DiffStop;
      return;
    }
  } else {
    Time = ClampTime(Time, first.Time, last.Time);
  }
  const int32_t i = CubicIndex(Data, Coefficients.size(), -1, Time);
  if (i < 0) {
    Value = Data[IntervallIn(Data, Time)].x;
    return;
  }
  EvaluateCubic(Time, i, Value, FirstDerivate, SecondDerivate);
}

bool TInterpolation::LocateCubic(double& Time, int32_t& Index) const noexcept {
  const size_t n = Data.size();
  if (n < 2) return false;
  const TBasicValue& first = Data[0];
  const TBasicValue& last = Data[n - 1];
  if (Clipping == ipLinearExtrapolation) {
    if (Time < first.Time || Time > last.Time) return false;
  } else {
    Time = ClampTime(Time, first.Time, last.Time);
  }
  // The guess holds when Time lies in [start, end) of an interval that has a cubic: then it is
  // exactly what the search would find (the nodes are sorted).
  const auto cubics = static_cast<int32_t>(std::min(Coefficients.size(), n - 1));
  if (Index >= 0 && Index < cubics && Data[static_cast<size_t>(Index)].Time <= Time &&
      Time < Data[static_cast<size_t>(Index) + 1].Time)
    return true;
  if (cubics <= 0) return false;
  // The last node among 0 .. n-2 whose time is not after Time, as IntervallIn finds it, but by a
  // search whose branches the processor predicts and runs ahead of: several components wait for
  // this one answer, so its latency counts more than its mispredictions.
  const auto* begin = Data.data();
  const auto* end = begin + (n - 1);
  const auto* above = std::upper_bound(begin, end, Time, [](double t, const TBasicValue& v) { return t < v.Time; });
  Index = std::clamp(static_cast<int32_t>(above - begin) - 1, 0, cubics - 1);
  return true;
}

float TInterpolation::Maximum(int32_t Index, float& MaxTime) const noexcept {
  if (Index < 0 || static_cast<size_t>(Index) >= Coefficients.size() || static_cast<size_t>(Index) + 1 >= Data.size()) {
    MaxTime = 0.0f;
    return 0.0f;
  }
  float at;
  const float v = Poly3Maximum(Coefficients[Index], at, Data[Index].h);
  MaxTime = static_cast<float>(at + Data[Index].Time);
  return v;
}

float TInterpolation::Minimum(int32_t Index, float& MinTime) const noexcept {
  if (Index < 0 || static_cast<size_t>(Index) >= Coefficients.size() || static_cast<size_t>(Index) + 1 >= Data.size()) {
    MinTime = 0.0f;
    return 0.0f;
  }
  float at;
  const float v = Poly3Minimum(Coefficients[Index], at, Data[Index].h);
  MinTime = static_cast<float>(at + Data[Index].Time);
  return v;
}

float TInterpolation::GlobalMaximum(float& MaxTime) const noexcept {
  MaxTime = 0.0f;
  if (Data.empty()) return 0.0f;
  if (Data.size() == 1) {
    MaxTime = static_cast<float>(Data[0].Time);
    return Data[0].x;
  }
  float best = -std::numeric_limits<float>::infinity();
  for (int32_t i = 0; i + 1 < static_cast<int32_t>(Data.size()); ++i) {
    float t;
    const float v = Maximum(i, t);
    if (v >= best) {
      best = v;
      MaxTime = t;
    }
  }
  return best;
}

float TInterpolation::GlobalMinimum(float& MinTime) const noexcept {
  MinTime = 0.0f;
  if (Data.empty()) return 0.0f;
  if (Data.size() == 1) {
    MinTime = static_cast<float>(Data[0].Time);
    return Data[0].x;
  }
  float best = std::numeric_limits<float>::infinity();
  for (int32_t i = 0; i + 1 < static_cast<int32_t>(Data.size()); ++i) {
    float t;
    const float v = Minimum(i, t);
    if (v <= best) {
      best = v;
      MinTime = t;
    }
  }
  return best;
}

float TInterpolation::Hermite(float h, float s, float yl, float yr, float dl, float dr) noexcept {
  const double t = static_cast<float>((static_cast<double>(yr) - yl) / h);
  const double A = static_cast<float>((dl - 2.0 * t + dr) / (static_cast<double>(h) * h));
  const double B = static_cast<float>((3.0 * t - 2.0 * dl - dr) / h);
  return static_cast<float>(((A * s + B) * s + dl) * s + yl);
}

float TInterpolation::HermiteDiff(float h, float s, float, float, float dl, float dr, float deltal) noexcept {
  const double A = static_cast<float>((dl - 2.0 * deltal + dr) / (static_cast<double>(h) * h));
  const double B = static_cast<float>((3.0 * deltal - 2.0 * dl - dr) / h);
  return static_cast<float>((2.0 * B + 3.0 * s * A) * s + dl);
}

float TInterpolation::HermiteDiff2(float h, float s, float, float, float dl, float dr, float deltal) noexcept {
  const double A = static_cast<float>((dl - 2.0 * deltal + dr) / (static_cast<double>(h) * h));
  const double B = static_cast<float>((3.0 * deltal - 2.0 * dl - dr) / h);
  return static_cast<float>(2.0 * B + 6.0 * s * A);
}

void TInterpolation::SolveSpline() {
  auto& v = Data;
  const auto n = static_cast<int32_t>(v.size());
  if (n < 3) {
    SolveHermite();
    return;
  }
  DeriveIntervals(v);
  // Not-a-knot end conditions: the third derivative is continuous across the second and the
  // last-but-one node. M is addressed (column, row).
  auto M = NewOwned<TAlignedFloatMatrix>();
  auto F = NewOwned<TAlignedFloatMatrix>();
  M->SetSize(n, n);
  F->SetSize(1, n);
  const double h0 = v[0].h, h1 = v[1].h;
  M->SetValue(0, 0, v[1].h);
  M->SetValue(1, 0, static_cast<float>(h0 + h1));
  F->SetValue(0, 0, static_cast<float>((h0 * h0 * v[1].DeltaX + h1 * (h0 + 2.0 * (h0 + h1)) * v[0].DeltaX) / (h0 + h1)));
  for (int32_t i = 1; i <= n - 2; ++i) {
    M->SetValue(i - 1, i, v[i].h);
    M->SetValue(i, i, static_cast<float>(2.0 * (static_cast<double>(v[i].h) + v[i - 1].h)));
    M->SetValue(i + 1, i, v[i - 1].h);
    F->SetValue(0, i, static_cast<float>(3.0 * (static_cast<double>(v[i].h) * v[i - 1].DeltaX +
                                                static_cast<double>(v[i - 1].h) * v[i].DeltaX)));
  }
  const double ha = v[n - 3].h, hb = v[n - 2].h;
  M->SetValue(n - 2, n - 1, static_cast<float>(ha + hb));
  M->SetValue(n - 1, n - 1, v[n - 3].h);
  F->SetValue(0, n - 1, static_cast<float>((hb * hb * v[n - 3].DeltaX + (hb + 2.0 * (ha + hb)) * ha * v[n - 2].DeltaX) /
                                           (ha + hb)));
  if (auto inv = M->Inverse()) {
    auto slopes = inv->Mul(*F);
    for (int32_t k = 0; k < n; ++k) v[k].Dx = slopes->GetValue(0, k);
  }
  BuildCoefficients(v);
}

}  // namespace qb
