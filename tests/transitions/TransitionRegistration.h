#pragma once
// Registers the transitions built so far in the registry's order of the program (the picture
// transitions, then the random transition) for the lifetime of a scope, in a registry of its own.
#include "core/Plugins.h"
#include "core/Units.h"
#include "transitions/BoxTransitions.h"
#include "transitions/MaskTransitions.h"
#include "transitions/MovementPathTransitions.h"
#include "transitions/PictureTransitions.h"
#include "transitions/PixelwiseTransition.h"
#include "transitions/RandomTransition.h"
#include "transitions/TransitionUnits.h"

namespace qb::test {

inline const std::vector<const MetaClass*>& PictureTransitionClasses() { return PictureTransitionUnitClasses(); }

// The classes of the golden-image test: the picture transitions and the random transition first
// (their places give their seeds, so they keep their goldens), then the later families.
inline const std::vector<const MetaClass*>& GoldenClasses() {
  static const std::vector<const MetaClass*> classes = [] {
    std::vector<const MetaClass*> c = PictureTransitionClasses();
    c.push_back(&TRandomTransitionPlugin::StaticClass());
    c.push_back(&TPixelwiseTransition::StaticClass());
    for (const MetaClass* m : {&TMoveFromTopLeftTransitionPlugin::StaticClass(), &TMoveCircleTransitionPlugin::StaticClass(),
                               &TMoveCircle3DTransitionPlugin::StaticClass(),
                               &TMoveZoomPopupTransitionPlugin::StaticClass()})
      c.push_back(m);
    for (const MetaClass* m : MaskTransitionClasses()) c.push_back(m);
    return c;
  }();
  return classes;
}

class TransitionRegistry {
 public:
  explicit TransitionRegistry(const std::vector<const MetaClass*>& Classes = PictureTransitionClasses(),
                              bool WithRandom = true)
      : FUnits{&PluginsUnit} {
    for (const MetaClass* c : Classes) Plugins()->RegisterPluginAndClass(*c);
    if (WithRandom) Plugins()->RegisterPluginAndClass(TRandomTransitionPlugin::StaticClass());
  }

 private:
  UnitScope FUnits;
};

}  // namespace qb::test
