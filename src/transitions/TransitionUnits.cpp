/*
 * Collects the transition classes in per-family lists and wraps each family in a Unit whose
 * callbacks enter it in the registries and, where a finaliser is given, take it out again. The
 * lists are function-local statics built on first use, so both callbacks walk the same classes in
 * the same order. Concrete transitions go through TPlugins, family bases straight to
 * ClassRegistry. The last unit only queues a procedure, which runs the icon-list builder held in a
 * mutex-guarded global at that time.
 */
#include "transitions/TransitionUnits.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <mutex>
#include <string>

#include "core/AfterInitialization.h"
#include "core/Plugins.h"
#include "transitions/BoxTransitions.h"
#include "transitions/MaskTransitions.h"
#include "transitions/MovementPathTransitions.h"
#include "transitions/PictureTransitions.h"
#include "transitions/PixelwiseTransition.h"
#include "transitions/RandomTransition.h"

// Declared outside namespace qb on purpose: inside it, the name would mean a different function,
// qb::qb_resources_qb_transitions_RCDATA, and the call below would not link to the global one.
void qb_resources_qb_transitions_RCDATA();

namespace qb {

const std::vector<const MetaClass*>& PictureTransitionUnitClasses() {
  // Registration follows this order, so moving an entry changes what the transition list shows.
  // The pointers refer to class objects the list does not own.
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

const std::vector<const MetaClass*>& SortedMaskTransitionClasses() {
  static const std::vector<const MetaClass*> classes = [] {
    // The sort works on a local vector, so the order MaskTransitionClasses gives its other callers
    // stays as it was.
    std::vector<const MetaClass*> c = MaskTransitionClasses();
    auto lower = [](std::string S) {
      // The cast matters because std::tolower is undefined for negative values, which a plain char
      // above 127 can be.
      for (char& ch : S) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      return S;
    };
    // Compares folded copies of the names: unfolded, "TBox" would precede "Table", since 'B' is 66
    // and 'a' is 97; folded, "table" comes first. Being stable, the sort keeps names that differ
    // only in case in their incoming order.
    std::stable_sort(c.begin(), c.end(),
                     [&](const MetaClass* A, const MetaClass* B) { return lower(A->ClassName()) < lower(B->ClassName()); });
    return c;
  }();
  return classes;
}

const std::vector<const MetaClass*>& MovementPathTransitionClasses() {
  static const std::vector<const MetaClass*> classes = {
      &TMoveFromTopLeftTransitionPlugin::StaticClass(),
      &TMoveCircleTransitionPlugin::StaticClass(),
      &TMoveCircle3DTransitionPlugin::StaticClass(),
      &TMoveZoomPopupTransitionPlugin::StaticClass(),
  };
  return classes;
}

namespace {

// The base classes of a family, by name for the document readers only.
void RegisterBases(std::initializer_list<const MetaClass*> Classes) {
  // Goes past TPlugins, so a base can be found by name without being offered as a transition.
  for (const MetaClass* c : Classes) ClassRegistry::RegisterClass(*c);
}

void UnregisterBases(std::initializer_list<const MetaClass*> Classes) {
  for (const MetaClass* c : Classes) ClassRegistry::UnRegisterClass(*c);
}

void RegisterAll(const std::vector<const MetaClass*>& Classes) {
  // Without a plug-in registry nothing is registered and no error is raised.
  if (TPlugins* p = Plugins())
    for (const MetaClass* c : Classes) p->RegisterPluginAndClass(*c);
}

// In the order of registration, as each unit's finalisation removes its own classes.
void UnregisterAll(const std::vector<const MetaClass*>& Classes) {
  // The same test lets finalisation pass quietly when the registry no longer exists.
  if (TPlugins* p = Plugins())
    for (const MetaClass* c : Classes) p->UnregisterPlugin(*c);
}

const std::vector<const MetaClass*>& PixelwiseClasses() {
  // A list of one, so that the helpers above serve this unit as well.
  static const std::vector<const MetaClass*> classes = {&TPixelwiseTransition::StaticClass()};
  return classes;
}

const std::vector<const MetaClass*>& RandomClasses() {
  static const std::vector<const MetaClass*> classes = {&TRandomTransitionPlugin::StaticClass()};
  return classes;
}

// Guards gIconListBuilder, which the setter and the queued procedure both touch.
std::mutex gIconListLock;
std::function<void()> gIconListBuilder;

void BuildIconList() {
  std::function<void()> builder;
  {
    std::lock_guard lock(gIconListLock);
    // The copy is taken under the lock but called after its release. The mutex is not recursive,
    // so a builder that called SetSlideShowObjectIconListBuilder while it was held would deadlock.
    // A builder replaced meanwhile does not disturb the copy being run.
    builder = gIconListBuilder;
  }
  // Calling an empty std::function would throw std::bad_function_call.
  if (builder) builder();
}

}  // namespace

void SetSlideShowObjectIconListBuilder(std::function<void()> Builder) {
  std::lock_guard lock(gIconListLock);
  // Replaces any earlier builder. It takes effect only if set before the queued procedure runs, as
  // nothing here runs it again.
  gIconListBuilder = std::move(Builder);
}

Unit PixelwiseTransitionUnit{"PixelwiseTransition", [] { RegisterAll(PixelwiseClasses()); },
                             [] { UnregisterAll(PixelwiseClasses()); }};
Unit PictureTransitionsUnit{"PictureTransitions",
                            [] {
                              RegisterAll(PictureTransitionUnitClasses());
                              RegisterBases({&TBoxTransitionPlugin::StaticClass(), &TFineBoxTransitionPlugin::StaticClass()});
                            },
                            [] {
                              // Undoes the initialiser in reverse: bases first, then the concrete
                              // classes.
                              UnregisterBases({&TBoxTransitionPlugin::StaticClass(), &TFineBoxTransitionPlugin::StaticClass()});
                              UnregisterAll(PictureTransitionUnitClasses());
                            }};
Unit TransitionPluginUnit{"TransitionPlugin",
                          [] {
                            RegisterAll(RandomClasses());
                            RegisterBases({&TTransitionPlugin::StaticClass()});
                          },
                          [] {
                            UnregisterBases({&TTransitionPlugin::StaticClass()});
                            UnregisterAll(RandomClasses());
                          }};
Unit MaskTransitionsUnit{"MaskTransitions",
                         [] {
                           qb_resources_qb_transitions_RCDATA();
                           // The sorted list is built here on first use; the finaliser gets the
                           // same vector back without sorting again.
                           RegisterAll(SortedMaskTransitionClasses());
                           RegisterBases({&TBoxPictureTransitionPlugin::StaticClass(),
                                          &TAlphablendingMaskTransition::StaticClass()});
                         },
                         [] {
                           UnregisterBases({&TBoxPictureTransitionPlugin::StaticClass(),
                                            &TAlphablendingMaskTransition::StaticClass()});
                           UnregisterAll(SortedMaskTransitionClasses());
                         }};
// The movement paths stay registered until the registry itself goes.
Unit MovementPathTransitionsUnit{"MovementPathTransitions",
                                 [] {
                                   RegisterAll(MovementPathTransitionClasses());
                                   RegisterBases({&TMovementPathTransitionPlugin::StaticClass()});
                                 },
                                 nullptr};
Unit SlideShowObjectIconListUnit{"SlideShowObjectIconList",
                                 [] {
                                   // Queues the function, not the builder, so a builder may still
                                   // be set after this unit has started. With no
                                   // after-initialization object, nothing is queued.
                                   if (Ref<IAfterInitialization> a = GetAfterInitialization()) a->AddProcedure(&BuildIconList);
                                 },
                                 nullptr};

}  // namespace qb
