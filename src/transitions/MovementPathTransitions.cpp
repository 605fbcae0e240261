/*
 * Flies copies of the target bitmap into place along a key-framed track loaded from a resource.
 * Init loads the path, stretches and transforms it, then clones it into evenly turned copies in
 * FPaths. Each frame, DrawTransition evaluates every path into the shared FAt, turns the result
 * into a pixel rectangle and draws the bitmap there with a common alpha. DeInit drops the paths;
 * without any, drawing leaves only the inherited step.
 */
#include "transitions/MovementPathTransitions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "animation/VectorGeometry.h"
#include "core/Logging.h"
#include "core/Random.h"
#include "core/ScopeGuard.h"
#include "platform/ResourceStore.h"
#include "streams/chunked/Streams.h"
#include "streams/pictures/RectTools.h"

namespace qb {

namespace {

// Appends Step to M: a point moved by the result undergoes M first, then Step.
void Then(TMatrix& M, const TMatrix& Step) noexcept { MultiplyMatrix4f(Step, M, M); }

// Angle is in radians, and the pivot is the centre of the unit square in which the path's points
// are expressed.
TMatrix Turn(float Angle) noexcept {
  TMatrix r = IdentityMatrix;
  RotationMatrixZYX(MakeVector3f(0.5f, 0.5f, 0.0f), r, 0.0f, 0.0f, Angle);
  return r;
}

// Moves the centre to the origin, scales, and moves back. With SX = -1, x = 0.2 becomes -0.3, then
// 0.3, then 0.8.
TMatrix Mirror(float SX, float SY) noexcept {
  TMatrix m = IdentityMatrix, s = IdentityMatrix;
  TranslationMatrix4f(s, -0.5f, -0.5f, 0.0f);
  Then(m, s);
  s = IdentityMatrix;
  ScaleMatrix4f(s, SX, SY, 1.0f);
  Then(m, s);
  s = IdentityMatrix;
  TranslationMatrix4f(s, 0.5f, 0.5f, 0.0f);
  Then(m, s);
  return m;
}

}  // namespace

TMatrix PathTransformationMatrix(TPathTransformations Set, float Angle) noexcept {
  constexpr float pi = std::numbers::pi_v<float>;
  TMatrix m = IdentityMatrix;
  // The order matters, since turns and mirrors do not commute. Several turn bits add up: 270 and
  // 90 degrees together give a full turn.
  if (Angle != 0) Then(m, Turn(Angle));
  if (InPathSet(Set, ptVertMirror)) Then(m, Mirror(-1.0f, 1.0f));
  if (InPathSet(Set, ptHorzMirror)) Then(m, Mirror(1.0f, -1.0f));
  if (InPathSet(Set, pt270Deg)) Then(m, Turn(3.0f * pi / 2.0f));
  if (InPathSet(Set, pt180Deg)) Then(m, Turn(pi));
  if (InPathSet(Set, pt90Deg)) Then(m, Turn(pi / 2.0f));
  return m;
}

TMovementPathTransitionPlugin::TMovementPathTransitionPlugin() : FAt(New<TTimeRect>()) {}

TMovementPathTransitionPlugin::~TMovementPathTransitionPlugin() = default;

// Copies the settings only; the paths belong to a run and are rebuilt by Init.
void TMovementPathTransitionPlugin::Assign(TPersistent* Source) {
  inherited::Assign(Source);
  if (auto* s = dynamic_cast<TMovementPathTransitionPlugin*>(Source)) {
    Transformations = s->Transformations;
    Blend = s->Blend;
    PathCount = s->PathCount;
  }
}

int32_t TMovementPathTransitionPlugin::UsedPathCount() const noexcept {
  // A damaged record could ask for 2^31 - 1 copies; the random settings never exceed 99.
  return std::clamp(PathCount, 1, MaxPathCount);
}

std::vector<Owned<TCombinedMovementPath>> TMovementPathTransitionPlugin::LoadTransitionPaths() {
  std::vector<Owned<TCombinedMovementPath>> list;
  try {
    Owned<TCombinedMovementPath> path(New<TCombinedMovementPath>());
    Ref<IResourceStream> res(static_cast<IResourceStream*>(New<TResourceStreamImp>()));
    // A missing resource is an ordinary outcome that returns an empty list, without the log entry
    // an exception causes.
    if (!res->OpenResource(HInstance(), TransitionResourceName(), platform::RT_RCDATA)) return list;
    if (!path->LoadFromStream(res.get())) return list;
    if (path->MovementPath()->TimeToValue()->Count() < 1) return list;
    path->MovementPath()->TimeToValue()->SetClipping(false);
    path->PanningPath()->TimeToValue()->SetClipping(false);
    list.push_back(std::move(path));
  } catch (...) {
    LogSwallowedException("TMovementPathTransitionPlugin.LoadTransitionPaths: the transition draws without its path");
    list.clear();
  }
  return list;
}

void TMovementPathTransitionPlugin::TransformTransitionPath(TCombinedMovementPath* Path, TPathTransformations Set,
                                                            float Angle) {
  if (!Path) return;
  TMovementPathTrack* track = Path->MovementPath()->TimeToValue();
  // Comes before the early return, so a path without any transformation is still stretched to the
  // duration.
  track->ScaleToDuration(float(FDuration));
  if ((Set == 0 || Set == PathSet({ptNone})) && Angle == 0) return;
  // Random(4) yields 0 to 3, which are ptNone and the three turns. The drawn bit joins any turn
  // already in Set.
  if (InPathSet(Set, ptRandomRotate)) Set |= PathSet({TPathTransformation(Random(4))});
  if (InPathSet(Set, ptRandomMirror)) {
    static constexpr TPathTransformation mirrors[3] = {ptNone, ptHorzMirror, ptVertMirror};
    Set |= PathSet({mirrors[Random(3)]});
  }
  track->Transform(PathTransformationMatrix(Set, Angle));
}

bool TMovementPathTransitionPlugin::Init(const TRect& DestRect, TBitmap32* ATargetBitmap, TTransitionQuality vQuality) {
  const bool r = inherited::Init(DestRect, ATargetBitmap, vQuality);
  FPaths = LoadTransitionPaths();
  if (FPaths.empty()) return r;
  // Random members are resolved once, here. The copies are cloned from this result and pass an
  // empty set, so they share its turn and mirror.
  TransformTransitionPath(FPaths[0].get(), Transformations, 0.0f);
  const int32_t n = UsedPathCount();
  for (int32_t i = 1; i < n; ++i) {
    Owned<TCombinedMovementPath> copy = FPaths[0]->Clone();
    // With n = 4, the copies are turned by 90, 180 and 270 degrees relative to the first path.
    TransformTransitionPath(copy.get(), 0, float(2.0 * std::numbers::pi * i / n));
    FPaths.push_back(std::move(copy));
  }
  return r;
}

void TMovementPathTransitionPlugin::DeInit() {
  inherited::DeInit();
  FPaths.clear();
}

uint32_t TMovementPathTransitionPlugin::CopyAlpha(int32_t Time, uint32_t Current) const noexcept {
  const double p = TransitionProgress(Time, FDuration);
  const int32_t n = int32_t(FPaths.size());
  // Up to four copies keep full strength; beyond that each one is weakened because they overlap.
  // Eight copies give q = 2, so halfway through a blend the alpha is trunc(0.5 / 2 * 255) = 63,
  // and without blending it is 127.
  const double q = std::max(n / 4.0, 1.0);
  if (Blend) return uint32_t(std::min(std::trunc(p / q * 255.0), 255.0));
  if (n > 1) return uint32_t(std::min(std::trunc(255.0 / q), 255.0));
  return Current;
}

TFloatRect TMovementPathTransitionPlugin::CopyRect(int32_t Index, int32_t Time) {
  if (Index < 0 || size_t(Index) >= FPaths.size()) return {};
  FPaths[size_t(Index)]->MovementPath()->TimeToValue()->Interpolate(double(Time), *FAt);
  const double w = FDestRect.Width(), h = FDestRect.Height();
  if (FQuality == tqNonRealtime || WPool) {
    const TDoubleRect b = FAt->GetBounds();
    return {float(w * b.Left + FDestRect.Left), float(h * b.Top + FDestRect.Top), float(w * b.Right + FDestRect.Left),
            float(h * b.Bottom + FDestRect.Top)};
  }
  // Bounds are relative: a left edge of 0.25 in a destination 800 wide becomes 200, then shifts by
  // the destination's own left edge.
  TRect r = RoundDoubleRect(FAt->GetScaledBounds(w, h));
  OffsetRect(r, FDestRect.Left, FDestRect.Top);
  return {float(r.Left), float(r.Top), float(r.Right), float(r.Bottom)};
}

bool TMovementPathTransitionPlugin::DrawTransition(int32_t Time, TBitmap32* APaintBox) {
  inherited::DrawTransition(Time, APaintBox);
  if (FPaths.empty() || !TargetBitmap) return true;
  // The bitmap's alpha is changed only for this call; the guard below restores it even if drawing
  // throws.
  const uint32_t saved = TargetBitmap->GetMasterAlpha();
  TargetBitmap->SetMasterAlpha(CopyAlpha(Time, saved));
  ApplyMasterAlpha();
  BeginDirect3DDraw(APaintBox);
  const TRect bounds = TargetBitmap->BoundsRect();
  const TFloatRect src{float(bounds.Left), float(bounds.Top), float(bounds.Right), float(bounds.Bottom)};
  auto endDraw = Finally([&] {
    EndDirect3DDraw();
    TargetBitmap->SetMasterAlpha(saved);
  });
  for (int32_t i = 0; i < int32_t(FPaths.size()); ++i) {
    const TFloatRect dst = CopyRect(i, Time);
    const TRect clip = APaintBox ? APaintBox->GetClipRect() : TRect{};
    // Copies may start outside the destination, so drawing is clipped to it. The previous clip
    // returns after each copy.
    if (APaintBox) APaintBox->SetClipRect(FDestRect);
    auto restoreClip = Finally([&] {
      if (APaintBox) APaintBox->SetClipRect(clip);
    });
    if (FQuality == tqNonRealtime || WPool)
      DrawBitmapFloatRect(TargetBitmap, APaintBox, nullptr, dst, src);
    else
      DrawBitmapRect(TargetBitmap, APaintBox, bounds, MakeRect(dst));
  }
  return true;
}

void TMovementPathTransitionPlugin::RandomProperties() {
  inherited::RandomProperties();
  Transformations = PathSet({ptRandomRotate, ptRandomMirror});
  Blend = Random(2) == 1;
  if (FQuality == tqRealtime) {
    PathCount = Random(3) + 1;
  } else {
    static constexpr int32_t ranges[4][2] = {{1, 3}, {4, 10}, {15, 24}, {50, 99}};
    const auto& range = ranges[Random(4)];
    // The + 1 makes the upper bound reachable: {4, 10} gives 4 + Random(7), so 4 to 10.
    PathCount = range[0] + Random(range[1] - range[0] + 1);
  }
}

bool TMovementPathTransitionPlugin::SaveToStream(IKVFStream* Stream) {
  if (!inherited::SaveToStream(Stream)) return false;
  try {
    // LoadFromStream reads these three values in the same order and types; change both together.
    Stream->WriteByte(Transformations);
    Stream->WriteBool(Blend);
    Stream->WriteInteger(PathCount);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TMovementPathTransitionPlugin::LoadFromStream(IKVFStream* Stream) {
  if (!inherited::LoadFromStream(Stream)) return false;
  try {
    // If a later read throws, the fields already read keep their new values although the result is
    // false.
    Transformations = Stream->ReadByte();
    Blend = Stream->ReadBool();
    PathCount = Stream->ReadInteger();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace qb
