#pragma once
// A suite inside the program's units (those RunQuillborne starts), their start-up queue run
// once, in test folders of its own, with a scripted prompt service per test.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/QuillborneProgram.h"
#include "common/AppEnvironment.h"
#include "controls/PromptService.h"
#include "core/AfterInitialization.h"

namespace qb::test {

class ProgramTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    Env() = std::make_unique<AppEnvironment>();
    Units() = QuillborneUnits();
    InitializeUnits(Units());
    GetAfterInitialization()->RunList(true);
  }
  static void TearDownTestSuite() {
    GetAfterRun()->RunList(true);
    FinalizeUnits(Units());
    Env().reset();
  }
  static AppEnvironment& Environment() { return *Env(); }

 protected:
  controls::TScriptedPromptService Prompts;
  controls::TPromptServiceScope PromptScope{Prompts};

 private:
  static std::unique_ptr<AppEnvironment>& Env() {
    static std::unique_ptr<AppEnvironment> env;
    return env;
  }
  static std::vector<Unit*>& Units() {
    static std::vector<Unit*> units;
    return units;
  }
};

}  // namespace qb::test
