// The registration of the 91 transition classes: their order, the finalisation, registering
// twice, the queued icon list and which classes get the standard duration page.
#include <gtest/gtest.h>

#include <set>

#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "transitions/MaskTransitions.h"
#include "transitions/MovementPathTransitions.h"
#include "transitions/TransitionUnits.h"

namespace test_transition_units {

using namespace qb;

namespace {

// Names in list order, so that positions can be compared; PluginsUnit has to be up.
std::vector<std::string> RegisteredNames() {
  std::vector<std::string> names;
  for (int32_t i = 0; i < Plugins()->GetCount(); ++i) names.push_back(Plugins()->GetItem(i)->PluginClass()->ClassName());
  return names;
}

}  // namespace

TEST(TransitionUnits, StartUpRegistersTheNinetyOneInOrder) {
  // Declared before the others so that the plugin list is there when they register and is still
  // there when they leave.
  UnitScope base{&PluginsUnit};
  UnitScope units{&PixelwiseTransitionUnit, &PictureTransitionsUnit, &TransitionPluginUnit, &MaskTransitionsUnit,
                  &MovementPathTransitionsUnit};
  const std::vector<std::string> names = RegisteredNames();
  ASSERT_EQ(names.size(), 91u);
  EXPECT_EQ(names[0], "TPixelwiseTransition");
  EXPECT_EQ(names[1], "TAlphablendingTransitionPlugin");
  EXPECT_EQ(names[16], "TBoxQuarterSpiralRadarTransitionPlugin");
  EXPECT_EQ(names[19], "TStripeTransitionPlugin");
  EXPECT_EQ(names[20], "TRandomTransitionPlugin");
  // Positions 21 to 25 and 84 to 86 are the two ends of the mask transitions. They run by name
  // without regard to case: TBoxArrow comes before TBoxASCII because r precedes s, where a plain
  // byte order would put the capital S first.
  const std::vector<std::string> firstMasks(names.begin() + 21, names.begin() + 26);
  EXPECT_EQ(firstMasks, (std::vector<std::string>{"TAlphablendingDownEffect", "TAlphablendingPlasma", "TAlphablendingStar",
                                                  "TBoxArrowTransitionPlugin", "TBoxASCIITransitionPlugin"}));
  const std::vector<std::string> lastMasks(names.begin() + 84, names.begin() + 87);
  EXPECT_EQ(lastMasks, (std::vector<std::string>{"TBoxVertStripesThinTransitionPlugin", "TBoxVertStripesTransitionPlugin",
                                                 "TBoxWoodTransitionPlugin"}));
  EXPECT_EQ(names[87], "TMoveFromTopLeftTransitionPlugin");
  EXPECT_EQ(names[90], "TMoveZoomPopupTransitionPlugin");
  // As many different names as entries, so no class is in the list twice.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 91u);
  // Shared base classes stay out of the list, so a lookup by their names finds nothing.
  for (const char* base : {"TTransitionPlugin", "TBoxTransitionPlugin", "TFineBoxTransitionPlugin",
                           "TBoxPictureTransitionPlugin", "TMovementPathTransitionPlugin"})
    EXPECT_EQ(Plugins()->FindClass(base), nullptr) << base;
  // Found by name without regard to case, as documents store them.
  EXPECT_EQ(Plugins()->FindClass("tboxheartTRANSITIONplugin"), &TBoxHeartTransitionPlugin::StaticClass());

  // Registering again adds nothing.
  for (const std::string& n : names) Plugins()->RegisterPluginAndClass(*Plugins()->FindClass(n));
  EXPECT_EQ(Plugins()->GetCount(), 91);
}

TEST(TransitionUnits, FinalisationLeavesOnlyTheMovementPaths) {
  UnitScope base{&PluginsUnit};
  // A plain list instead of a UnitScope, so that the units can be finalised while the plugin list
  // is still up to be read.
  std::vector<Unit*> units = {&PixelwiseTransitionUnit, &PictureTransitionsUnit, &TransitionPluginUnit,
                              &MaskTransitionsUnit, &MovementPathTransitionsUnit};
  InitializeUnits(units);
  FinalizeUnits(units);
  // These four stood at positions 87 to 90 of the 91; the 87 entries before them have been taken
  // out.
  EXPECT_EQ(RegisteredNames(), (std::vector<std::string>{"TMoveFromTopLeftTransitionPlugin", "TMoveCircleTransitionPlugin",
                                                         "TMoveCircle3DTransitionPlugin",
                                                         "TMoveZoomPopupTransitionPlugin"}));
}

TEST(TransitionUnits, TheIconListIsBuiltOnceTheQueueRuns) {
  UnitScope base{&InterfaceFactoryUnit, &AfterInitializationUnit};
  int32_t built = 0;
  SetSlideShowObjectIconListBuilder([&] { ++built; });
  {
    UnitScope icons{&SlideShowObjectIconListUnit};
    // Starting the unit only queues the work; RunList does it.
    EXPECT_EQ(built, 0);
    GetAfterInitialization()->RunList(false);
    EXPECT_EQ(built, 1);
  }
  // The builder refers to a local of this test, so it is replaced before that local goes.
  SetSlideShowObjectIconListBuilder({});
}

TEST(TransitionUnits, OnlyFiveTransitionsAskForTheStandardPage) {
  // The classes come straight from the class lists, so no unit is started here.
  std::vector<const MetaClass*> all = PictureTransitionUnitClasses();
  all.push_back(&TPixelwiseTransition::StaticClass());
  all.insert(all.end(), SortedMaskTransitionClasses().begin(), SortedMaskTransitionClasses().end());
  all.insert(all.end(), MovementPathTransitionClasses().begin(), MovementPathTransitionClasses().end());
  std::set<std::string> standard;
  // An empty editor name stands for the default page; a class with a page of its own answers with
  // a name. The set sorts what it collects, so the order of gathering plays no part.
  for (const MetaClass* c : all)
    if (TransitionClass(*c)->PropertyEditorClassName().empty()) standard.insert(c->ClassName());
  EXPECT_EQ(standard, (std::set<std::string>{"TAlphablendingTransitionPlugin", "TAlphablendingDownEffect",
                                             "TAlphablendingStar", "TAlphablendingPlasma",
                                             "TMoveZoomPopupTransitionPlugin"}));
}

}  // namespace test_transition_units
