#pragma once
// Loads untrusted bytes as a movement-path preset file and, whatever loaded, uses both paths
// the way players and editors do: evaluation with and without the angle following the motion,
// tangents, key-frame rectangles with resolved sizes, mip levels, and saving again. Nothing may
// crash, hang, raise or allocate without bound.
#include <cstddef>
#include <cstdint>

#include "animation/MovementPaths.h"
#include "streams/chunked/StreamBase.h"

namespace qb::fuzz {

inline void UseMovementPath(TMovementPath* Path) {
  TMovementPathTrack* t = Path->TimeToValue();
  Owned<TTimeRect> r_owned = NewOwned<TTimeRect>();
  TTimeRect& r = *r_owned;
  const double first = t->FirstTime(), last = t->LastTime();
  for (bool tangential : {false, true}) {
    t->SetTangential(tangential);
    for (double at : {first - 1, first, (first + last) / 2, last, last + 1}) t->Interpolate(at, r);
  }
  (void)t->NormalNonZero(first, true);
  (void)t->SizeChanging();
  (void)t->MipLevels(800, 600, 1024, 768);
  (void)t->RotationUsed();
  for (int32_t i = 0; i < t->Count(); ++i) {
    double w, h;
    t->GetSize(t->GetItem(i), w, h);
    (void)t->GetScaledRect(t->GetItem(i), 1920, 1080, true);
  }
}

inline void RunMovementPaths(const uint8_t* data, std::size_t size) {
  TMemoryStream ms;
  if (size > 0) ms.WriteBuffer(data, static_cast<int32_t>(size));
  ms.SetPosition(0);
  Owned<TCombinedMovementPath> p(New<TCombinedMovementPath>());
  (void)p->LoadFromStream(ms);
  UseMovementPath(p->MovementPath());
  UseMovementPath(p->PanningPath());
  TMemoryStream out;
  (void)p->SaveToStream(out);
}

}  // namespace qb::fuzz
