#pragma once
// TInterpolation: the curve of one scalar component through time-sorted nodes. The scheme is a
// shape-preserving piecewise cubic Hermite curve: interior slopes are weighted harmonic means of
// the neighbouring secants (0 at a local extremum), so the curve never overshoots its nodes; a
// hard node is a corner where both intervals end on their own secant. Outside the nodes the value
// is held (ipClamp) or continued along the end slopes DiffStart/DiffStop
// (ipLinearExtrapolation). Times are double precision; values, slopes and coefficients single.
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "animation/MathTools.h"
#include "core/ObjectModel.h"

namespace qb {

enum TInterpolationType : uint8_t { ipBezier = 0, ipHermite = 1, ipSpline = 2 };
enum TInterpolationClip : uint8_t { ipClamp = 0, ipLinearExtrapolation = 1 };

// One node. Time, x and HardNode are written by the caller; h, DeltaX and the interior Dx by the
// solver.
struct TBasicValue {
  double Time = 0.0;
  float x = 0.0f;
  float h = 0.0f;       // length of the interval to the next node, at least 1e-6
  float DeltaX = 0.0f;  // secant slope of that interval
  float Dx = 0.0f;      // slope of the curve at this node
  bool HardNode = false;
};

// Sorted by Time ascending (the caller's duty).
using TArrayOfBasicValues = std::vector<TBasicValue>;

class TInterpolation : public TObject {
  QB_CLASS(TInterpolation, TObject)
 public:
  TInterpolation() = default;

  TInterpolationType Typ() const noexcept { return FType; }
  // Changing the kind discards the nodes.
  void SetType(TInterpolationType NewType);

  // Derives h, DeltaX and the interior slopes of Values (the interpolator's own Data), then the
  // coefficients. Under ipLinearExtrapolation the end slopes become DiffStart and DiffStop; under
  // ipClamp they stay as the caller wrote them.
  void SolveHermite(std::span<TBasicValue> Values);
  void SolveHermite() { SolveHermite(Data); }
  // Slope at the start / end of interval Index (the secant at a hard node).
  float LeftDiff(int32_t Index) const noexcept;
  float RightDiff(int32_t Index) const noexcept;
  // Index of the interval that holds Time: 0 before the first node, n-1 after the last; a node's
  // own time belongs to the interval that starts there, the last node's to the last interval.
  int32_t Intervall(double Time) const noexcept;
  // Value at Time (IntervallIndex -1: the interval is searched). No node gives 0, one node its
  // value. At and after the last node the last node's value is answered exactly.
  float EvaluateHermite(std::span<const TBasicValue> Values, int32_t IntervallIndex, double Time) const noexcept;
  double Evaluate(double Time, int32_t IntervallIndex = -1) const noexcept {
    return EvaluateHermite(Data, IntervallIndex, Time);
  }
  // Adopts BasicValues as the nodes (when it has any), solves them by Typ and evaluates at Time.
  // The derived fields are written back to BasicValues. ipBezier has no solver: the coefficients
  // present are used as they are.
  float EvaluateF(TArrayOfBasicValues& BasicValues, double Time);
  // First (Level 1) or second (Level 2) derivative at Time; other levels and fewer than two
  // nodes give 0.
  float Differentiate(double Time, int32_t Level, int32_t IntervallIndex = -1) const noexcept;
  // Value, first and second derivative at Time in one interval search; the same results as
  // Evaluate(Time), Differentiate(Time, 1) and Differentiate(Time, 2).
  void EvaluateWithDerivates(double Time, float& Value, float& FirstDerivate, float& SecondDerivate) const noexcept;
  // For callers that evaluate several interpolators over the same node times with the same
  // Clipping (the components of one track): LocateCubic finds, once, the time as the cubics see
  // it (clamped) and the interval; EvaluateCubic then gives each interpolator's value and
  // derivatives there, exactly as EvaluateWithDerivates would. LocateCubic answers false where
  // EvaluateWithDerivates takes another path (fewer than two nodes, no cubics, extrapolation
  // outside the nodes); Time and Index are then unspecified. Index may come in holding a guess
  // (the answer for a nearby earlier time): when that interval holds the time, the search is
  // skipped, so evaluations at increasing times mostly need none.
  bool LocateCubic(double& Time, int32_t& Index) const noexcept;
  void EvaluateCubic(double Time, int32_t Index, float& Value, float& FirstDerivate, float& SecondDerivate) const noexcept {
    const TPoly3& p = Coefficients[static_cast<std::size_t>(Index)];
    const double s = Time - Data[static_cast<std::size_t>(Index)].Time;
    const TBasicValue& last = Data.back();
    Value = Time >= last.Time ? last.x : EvaluatePoly3(p, static_cast<float>(s));
    FirstDerivate = static_cast<float>((3.0 * p.a * s + 2.0 * p.b) * s + p.c);
    SecondDerivate = static_cast<float>(6.0 * p.a * s + 2.0 * p.b);
  }
  // Evaluate(Time) for a series of nearby times: Hint keeps the interval of the previous call
  // (start with -1), so the search is mostly skipped. The result is Evaluate(Time)'s.
  double EvaluateNear(double Time, int32_t& Hint) const noexcept {
    // Inside the hinted interval the time needs neither clamping nor a search.
    if (Hint >= 0 && static_cast<std::size_t>(Hint) + 1 < Data.size() &&
        static_cast<std::size_t>(Hint) < Coefficients.size()) {
      const auto i = static_cast<std::size_t>(Hint);
      if (Data[i].Time <= Time && Time < Data[i + 1].Time)
        return EvaluatePoly3(Coefficients[i], static_cast<float>(Time - Data[i].Time));
    }
    // Continued along an end slope outside the nodes: Evaluate's own line, without its search.
    if (Clipping == ipLinearExtrapolation && Data.size() >= 2) {
      const TBasicValue& first = Data.front();
      const TBasicValue& last = Data.back();
      if (Time < first.Time) {
        Hint = -1;
        return static_cast<float>(first.x - (first.Time - Time) * DiffStart);
      }
      if (Time > last.Time) {
        Hint = -1;
        return static_cast<float>(last.x + (Time - last.Time) * DiffStop);
      }
    }
    double t = Time;
    if (!LocateCubic(t, Hint)) {
      Hint = -1;
      return Evaluate(Time);
    }
    const auto i = static_cast<std::size_t>(Hint);
    if (t >= Data.back().Time) return Data.back().x;
    return EvaluatePoly3(Coefficients[i], static_cast<float>(t - Data[i].Time));
  }
  // Extremum of interval Index and its time; 0 at time 0 for an interval that does not exist.
  float Maximum(int32_t Index, float& MaxTime) const noexcept;
  float Minimum(int32_t Index, float& MinTime) const noexcept;
  // Extremum over all intervals (ties: the later interval); no node: 0 at 0; one node: its value.
  float GlobalMaximum(float& MaxTime) const noexcept;
  float GlobalMinimum(float& MinTime) const noexcept;

  // The Hermite cubic of length h with end values yl/yr and end slopes dl/dr, at offset s.
  static float Hermite(float h, float s, float yl, float yr, float dl, float dr) noexcept;
  // Its first and second derivative; deltal is the interval's secant (yl and yr are unused).
  static float HermiteDiff(float h, float s, float yl, float yr, float dl, float dr, float deltal) noexcept;
  static float HermiteDiff2(float h, float s, float yl, float yr, float dl, float dr, float deltal) noexcept;

  TArrayOfBasicValues Data;
  TInterpolationClip Clipping = ipClamp;
  std::vector<TPoly3> Coefficients;  // one cubic per interval after a solve
  float DiffStart = 0.0f;
  float DiffStop = 0.0f;

 private:
  void BuildCoefficients(std::span<const TBasicValue> Values);
  // The not-a-knot cubic spline through Data (more than two nodes).
  void SolveSpline();

  TInterpolationType FType = ipHermite;
};

}  // namespace qb
