#pragma once
// Path generators of the zoom text effect's "specified path" start: each builds a fixed travel
// path over the destination (an X, a triangle, loops, a frame, a wave, spirals) that ends at the
// character's place. A path is a 2-D key-frame track of Hermite key frames over 0..1000 ms,
// relative to the end point (it ends at (0, 0)).
//
// The generators are plug-ins, registered (and entered in the class registry, so that effects
// can store them by class name) by PathTextEffectsUnit in this order: X, triangle, loop, frame,
// wave, spiral, little spiral, wild loop left, wild loop right.
#include <cstdint>
#include <string>

#include "animation/TimeToVector.h"
#include "core/Plugin.h"
#include "core/Units.h"

namespace qb {

using TVector2DTrack = TTimeToVector<TTimeVector2Df>;

class TPathTextEffectPlugin : public TPlugin {
  QB_CLASS(TPathTextEffectPlugin, TPlugin)
 public:
  // The class name.
  static std::string Caption() { return "TPathTextEffectPlugin"; }
  // A new track for a destination of W x H and the end point (X, Y) (the caller owns it).
  virtual Owned<TVector2DTrack> GetTimeToVector2DValue(int32_t W, int32_t H, int32_t X, int32_t Y) const = 0;
};

// The path of a generator class (an instance made through the class's virtual constructor);
// empty for a class that is not a generator.
Owned<TVector2DTrack> GeneratePath(const MetaClass& PathClass, int32_t W, int32_t H, int32_t X, int32_t Y);

#define QB_PATH_GENERATOR(Name)                                                                      \
  class Name : public TPathTextEffectPlugin {                                                        \
    QB_CLASS(Name, TPathTextEffectPlugin)                                                            \
   public:                                                                                           \
    static std::string Caption();                                                                    \
    Owned<TVector2DTrack> GetTimeToVector2DValue(int32_t W, int32_t H, int32_t X, int32_t Y) const override; \
  };

QB_PATH_GENERATOR(TXPathTextEffectPlugin)
QB_PATH_GENERATOR(TTrianglePathTextEffectPlugin)
QB_PATH_GENERATOR(TSchleifePathTextEffectPlugin)
QB_PATH_GENERATOR(TBorderPathTextEffectPlugin)
QB_PATH_GENERATOR(TWavePathTextEffectPlugin)
QB_PATH_GENERATOR(TSpiralPathTextEffectPlugin)
QB_PATH_GENERATOR(TLittleSpiralPathTextEffectPlugin)
QB_PATH_GENERATOR(TWildSchleifeLeftPathTextEffectPlugin)
QB_PATH_GENERATOR(TWildSchleifeRightPathTextEffectPlugin)
#undef QB_PATH_GENERATOR

extern Unit PathTextEffectsUnit;

}  // namespace qb
