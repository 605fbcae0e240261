#pragma once
// TVectorTextExt: vector text whose characters travel along the text's movement path one by one.
// The path is cleaned of corners too sharp for the text's lines (rounded by arcs), turned into one
// path per line offset sideways along its normal, and retimed to constant speed; each character
// gets a time offset so that consecutive characters keep their distance along their line's path.
// Every frame each character is drawn at its line's path at (centre time + its offset), scaled by
// the path's size there and, in the tangential mode, turned along the path.
//
// Path positions and sizes are fractions of the destination's width on both axes (the path's y,
// a fraction of the height, is multiplied by height / width first); times are milliseconds.
#include <string>
#include <vector>

#include "vectortext/VectorText.h"

namespace qb {

class TVectorTextExt : public TVectorText {
  QB_CLASS(TVectorTextExt, TVectorText)
 public:
  TVectorTextExt() = default;

  // The per-character modes (tprChar, tprCharTangential) place the characters on the path; the
  // block modes draw as the plain engine. Without a centre path the per-character modes answer
  // an empty result.
  Owned<TRectList> Draw(float X, float Y, TBitmap32* Dst, float MaxLineLength, bool Measure) override;

  void BuildLineStrings();
  void CorrectCenterPath();
  void GeneratePathes(TTextCenterPath* Track);
  void RetimeLinePaths();
  void SetLinePathEndSlopes(double Speed);
  void CalculateCharOffsets(double StartTime);
  TFloatMatrix CalculateCharPathTransformation(int32_t CharIndex, TCharVector* Char, TBitmap32* Dst);
  void GetCharPathTransformationParameters(int32_t CharIndex, TCharVector* Char, TBitmap32* Dst, float& Scale,
                                           float& TransX, float& TransY, float& Angle);

  // The smallest radius of curvature of the track's x/y within 10 ms of Time (1000000 when none).
  static double MinCurvatureRadius(TTextCenterPath& Track, double Time);
  // The polyline length of the track's x/y between T1 and T2, refined by halving the step.
  static double PathArcLength(TTextCenterPath& Track, double T1, double T2);

  Owned<TTextCenterPath> CenterCorrected;
  double CenterTime = 0;
  std::vector<Owned<TTextCenterPath>> Path;
  std::vector<std::u16string> LineStrings;
  std::vector<int32_t> LineStringStart, LineStringStop;
  std::vector<double> TimeLineOffset;

 private:
  double DestinationWidth() const;
  // The key frame the per-frame path evaluations write into.
  TTimeRect& SampleKey() {
    if (!FSampleKey) FSampleKey = NewOwned<TTimeRect>();
    return *FSampleKey;
  }
  Owned<TTimeRect> FSampleKey;
  double DestinationHeight() const;
  // The direction of motion of Path at T (forwards; Flip: reversed), probed from Evaluated, the
  // path's evaluation at T just made. At and past the path's end every character probes the same
  // way from the end node along the end slopes: that direction is kept with the values it was
  // probed from (the path, its end time, the end node and end slope of both components) and
  // probed again when any of them differs.
  TVector2Df PathDirection(TTextCenterPath& Path, double T, bool Flip, const TTimeRect& Evaluated);
  struct TEndDirection {
    const TTextCenterPath* Path = nullptr;
    double Time = 0;
    float EndX = 0, EndY = 0, SlopeX = 0, SlopeY = 0;
    bool Flip = false;
    TVector2Df Direction{};
  };
  TEndDirection FEndDirection;
};

}  // namespace qb
