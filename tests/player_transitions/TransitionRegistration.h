/*
 * Fills a plugin registry with transition classes for a test: a function supplies the class list,
 * and a scope object brings up the plugin unit, then registers the list in its constructor. The
 * object must outlive the test's use of the registry.
 */
#pragma once
// Registers the transitions built so far in the registry's order of the program (the picture
// transitions, then the random transition) for the lifetime of a scope, in a registry of its own.
#include "core/Plugins.h"
#include "core/Units.h"
#include "player/transitions/BoxTransitions.h"
#include "player/transitions/PictureTransitions.h"
#include "player/transitions/RandomTransition.h"

namespace qb::test {

inline const std::vector<const MetaClass*>& PictureTransitionClasses() {
  // Built on the first call and then shared by all callers, so the returned reference stays valid
  // until the program exits.
  static const std::vector<const MetaClass*> classes = {
      &TAlphablendingTransitionPlugin::StaticClass(),
      &TBoxTopLeftToBottomRightTransitionPlugin::StaticClass(),
      &TBoxTopRightToBottomLeftTransitionPlugin::StaticClass(),
      &TBoxBottomLeftToTopRightTransitionPlugin::StaticClass(),
      &TBoxBottomRightToTopLeftTransitionPlugin::StaticClass(),
      &TBoxRandomTransitionPlugin::StaticClass(),
      &TBoxAllSimultaneousTransitionPlugin::StaticClass(),
      &TBoxCircleGrowTransitionPlugin::StaticClass(),
      &TBoxCircleShrinkTransitionPlugin::StaticClass(),
      &TBoxCircleRingTransitionPlugin::StaticClass(),
      &TBoxSmallCirclesTransitionPlugin::StaticClass(),
      &TBoxMODEffectTransitionPlugin::StaticClass(),
      &TBoxRadarTransitionPlugin::StaticClass(),
      &TBoxSpiralRadarTransitionPlugin::StaticClass(),
      &TBoxQuarterRadarTransitionPlugin::StaticClass(),
      &TBoxQuarterSpiralRadarTransitionPlugin::StaticClass(),
      &TMovePictureTransitionPlugin::StaticClass(),
      &TBlindTransitionPlugin::StaticClass(),
      &TStripeTransitionPlugin::StaticClass(),
  };
  return classes;
}

class TransitionRegistry {
 public:
  // Classes is read only during construction, so a temporary list will do. The defaults register
  // 20 classes, the 19 above and the random one; an empty list without the random one registers
  // none.
  explicit TransitionRegistry(const std::vector<const MetaClass*>& Classes = PictureTransitionClasses(),
                              bool WithRandom = true)
      : FUnits{&PluginsUnit} {
    for (const MetaClass* c : Classes) Plugins()->RegisterPluginAndClass(*c);
    if (WithRandom) Plugins()->RegisterPluginAndClass(TRandomTransitionPlugin::StaticClass());
  }

 private:
  // Initialized before the constructor's body runs, which already needs Plugins().
  UnitScope FUnits;
};

}  // namespace qb::test
