// The program's unit table starts the document's kinds: a new document holds its settings
// sheets, knows the chapter and the event and action kinds by name, and leaves out of the random
// choice the transition classes that ask for it (the document's SetDefaultRandomTransitionHook,
// set by the table).
#include <gtest/gtest.h>

#include "app/ProgramUnits.h"
#include "core/Plugins.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "transitions/TransitionPlugin.h"

namespace qb {
namespace {

class TNeverRandomTransition : public TTransitionPlugin {
  QB_CLASS(TNeverRandomTransition, TTransitionPlugin)
 public:
  static bool IsDefaultRandomTransition() { return false; }
};

class TOftenRandomTransition : public TTransitionPlugin {
  QB_CLASS(TOftenRandomTransition, TTransitionPlugin)
};

TEST(DocumentUnits, NewDocumentsKnowTheirKindsAndTheTransitionChoice) {
  TProgramUnitScope program;
  TPlugins* reg = Plugins();
  ASSERT_NE(reg, nullptr);
  reg->RegisterPluginAndClass(TNeverRandomTransition::StaticClass());
  reg->RegisterPluginAndClass(TOftenRandomTransition::StaticClass());
  {
    TSlideShow show;
    // The document's six sheets and the settings of the two players.
    EXPECT_EQ(show.PluginProperties().GetCount(), 8);
    auto* p = dynamic_cast<TSlideShowProperties*>(show.Properties());
    ASSERT_NE(p, nullptr);
    // The 23 mask transitions that stay out of the random choice, in registry order, then the
    // test's class.
    TClassList expected;
    for (int32_t i = 0; i < reg->GetCount(); ++i) {
      const MetaClass* c = reg->GetItem(i)->PluginClass();
      if (const TTransitionPluginClass* t = TransitionClass(*c); t && !t->IsDefaultRandomTransition())
        expected.push_back(c);
    }
    ASSERT_EQ(expected.size(), 24u);
    EXPECT_EQ(expected.back(), &TNeverRandomTransition::StaticClass());
    EXPECT_EQ(p->ExcludeTransitions(), expected);
    for (const char* name : {"TParallelSlideShowObject", "TSlideShowObjectEventTimer", "TExecuteProgramAction",
                             "TPausePlayerAction", "TExtPicSlideShowObject", "TExtPicSlideShowObjectComponent",
                             "TMergeSlideShowObject"})
      EXPECT_NE(ClassRegistry::GetClass(name), nullptr) << name;
  }
  reg->UnregisterPlugin(TOftenRandomTransition::StaticClass());
  reg->UnregisterPlugin(TNeverRandomTransition::StaticClass());
}

}  // namespace
}  // namespace qb
