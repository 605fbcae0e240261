#pragma once
// Movement-path transitions: one or several copies of the incoming picture fly in along a
// built-in key-framed path (a preset resource named after the class). Each copy is a rectangle
// whose centre and size, relative to the destination rectangle, follow the path over the
// duration; all copies end on the full destination rectangle. At Init the path is stretched to
// the duration, turned and mirrored at random, and repeated as copies turned evenly about the
// centre.
#include <cstdint>
#include <vector>

#include "animation/MovementPaths.h"
#include "transitions/TransitionPlugin.h"

namespace qb {

enum TPathTransformation : uint8_t {
  ptNone = 0,
  pt90Deg = 1,
  pt180Deg = 2,
  pt270Deg = 3,
  ptRandomRotate = 4,
  ptHorzMirror = 5,
  ptVertMirror = 6,
  ptRandomMirror = 7
};
// A set of TPathTransformation: bit n for the value n (stored as this byte).
using TPathTransformations = uint8_t;
constexpr TPathTransformations PathSet(std::initializer_list<TPathTransformation> Values) {
  TPathTransformations s = 0;
  for (TPathTransformation v : Values) s = TPathTransformations(s | (1u << v));
  return s;
}
constexpr bool InPathSet(TPathTransformations Set, TPathTransformation Value) { return (Set >> Value) & 1u; }

// The matrix (row vectors) that moves a relative point through the steps of Set in their fixed
// order: a turn by Angle about (0.5, 0.5), the vertical mirror (1 - x, y), the horizontal mirror
// (x, 1 - y), then turns by 270, 180 and 90 degrees about the centre.
TMatrix PathTransformationMatrix(TPathTransformations Set, float Angle) noexcept;

class TMovementPathTransitionPlugin : public TTransitionPlugin {
  QB_CLASS(TMovementPathTransitionPlugin, TTransitionPlugin)
 public:
  // The most copies a run draws; a stored count beyond it (or below 1) is limited when used.
  static constexpr int32_t MaxPathCount = 100;

  TMovementPathTransitionPlugin();
  ~TMovementPathTransitionPlugin() override;

  static std::string PropertyEditorClassName() { return "TMovementPathTransitionPropertyFrame"; }

  void Assign(TPersistent* Source) override;
  // Loads the preset, transforms it and adds the turned copies; answers the inherited result
  // even without a preset (the transition then draws nothing).
  bool Init(const TRect& DestRect, TBitmap32* ATargetBitmap, TTransitionQuality vQuality) override;
  void DeInit() override;
  bool DrawTransition(int32_t Time, TBitmap32* APaintBox) override;
  void RandomProperties() override;
  bool SaveToStream(IKVFStream* Stream) override;
  bool LoadFromStream(IKVFStream* Stream) override;

  // The preset of this class as a one-element list, clipping off; empty when the resource is
  // missing, damaged or has no key frame.
  std::vector<Owned<TCombinedMovementPath>> LoadTransitionPaths();
  // Stretches Path's movement track to the duration, then moves its centres through Set (random
  // members resolved here, Set itself unchanged) and a turn by Angle radians.
  void TransformTransitionPath(TCombinedMovementPath* Path, TPathTransformations Set, float Angle);
  std::string TransitionResourceName() const { return ClassName(); }

  // The paths of the current run (empty before Init, after DeInit and without a preset).
  const std::vector<Owned<TCombinedMovementPath>>& Paths() const noexcept { return FPaths; }
  // The destination of path Index at Time in paint-box pixels: whole pixels for real-time
  // software drawing, fractional otherwise.
  TFloatRect CopyRect(int32_t Index, int32_t Time);
  // The master alpha every copy is drawn with at Time (before the transition's MasterAlpha).
  uint32_t CopyAlpha(int32_t Time, uint32_t Current) const noexcept;
  // PathCount limited to 1..MaxPathCount.
  int32_t UsedPathCount() const noexcept;

  TPathTransformations Transformations = PathSet({ptRandomRotate, ptRandomMirror});
  bool Blend = true;
  // Stored as read; see UsedPathCount.
  int32_t PathCount = 1;

 private:
  std::vector<Owned<TCombinedMovementPath>> FPaths;
  Owned<TTimeRect> FAt;  // evaluation of a track, reused by every frame
};

QB_RESOURCESTRING(SMoveFromTopLeftTransitionCaption, "Einfliegen aus Ecke")
class TMoveFromTopLeftTransitionPlugin : public TMovementPathTransitionPlugin {
  QB_CLASS(TMoveFromTopLeftTransitionPlugin, TMovementPathTransitionPlugin)
 public:
  static std::string Caption() { return LoadResString(SMoveFromTopLeftTransitionCaption); }
};

QB_RESOURCESTRING(SMoveCircleTransitionCaption, "Einkreisen")
class TMoveCircleTransitionPlugin : public TMovementPathTransitionPlugin {
  QB_CLASS(TMoveCircleTransitionPlugin, TMovementPathTransitionPlugin)
 public:
  static std::string Caption() { return LoadResString(SMoveCircleTransitionCaption); }
};

QB_RESOURCESTRING(SMoveCircle3DTransitionCaption, "Einkreisen 3D")
class TMoveCircle3DTransitionPlugin : public TMovementPathTransitionPlugin {
  QB_CLASS(TMoveCircle3DTransitionPlugin, TMovementPathTransitionPlugin)
 public:
  static std::string Caption() { return LoadResString(SMoveCircle3DTransitionCaption); }
};

QB_RESOURCESTRING(SMoveZoomPopupTransitionCaption, "Aufploppen")
// Pops up from the centre; it has the standard duration page.
class TMoveZoomPopupTransitionPlugin : public TMovementPathTransitionPlugin {
  QB_CLASS(TMoveZoomPopupTransitionPlugin, TMovementPathTransitionPlugin)
 public:
  static std::string Caption() { return LoadResString(SMoveZoomPopupTransitionCaption); }
  static std::string PropertyEditorClassName() { return {}; }
};

}  // namespace qb
