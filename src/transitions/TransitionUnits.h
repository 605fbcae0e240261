#pragma once
// The units that enter the transition classes into the program's plug-in registry, in the order
// the transition list and the random transition see them:
//   PixelwiseTransitionUnit     the brightness-map transition
//   PictureTransitionsUnit      the cross-fade, the fifteen box transitions, slide, blind, stripes
//   TransitionPluginUnit        the random transition
//   MaskTransitionsUnit         the 66 mask transitions by class name, ignoring case (and the masks)
//   MovementPathTransitionsUnit the four movement paths (stay registered until the registry goes)
//   SlideShowObjectIconListUnit queues the building of the slideshow-object icon list
// Every unit needs PluginsUnit (and the icon-list unit AfterInitializationUnit) before it.
// The base classes of the families (TTransitionPlugin, the box, fine-box, mask and movement-path
// bases) are no plug-ins and never appear among the transitions; the unit of their family enters
// them in the class registry only, so that a document naming one reads it back.
#include <functional>
#include <vector>

#include "core/Plugin.h"
#include "core/Units.h"

namespace qb {

extern Unit PixelwiseTransitionUnit;
extern Unit PictureTransitionsUnit;
extern Unit TransitionPluginUnit;
extern Unit MovementPathTransitionsUnit;
extern Unit SlideShowObjectIconListUnit;

// The classes each unit registers, in its order.
const std::vector<const MetaClass*>& PictureTransitionUnitClasses();
// The mask transitions sorted by class name without regard to case.
const std::vector<const MetaClass*>& SortedMaskTransitionClasses();
const std::vector<const MetaClass*>& MovementPathTransitionClasses();

// The builder of the shared image list of slideshow-object icons (the catalog layer sets it;
// until then the queued procedure does nothing). Empty: none.
void SetSlideShowObjectIconListBuilder(std::function<void()> Builder);

}  // namespace qb
