#pragma once
// A test suite that runs inside the program's units (the whole unit table, its start-up queue
// run once for the suite, the after-run queue at its end), in test folders of its own.
#include <gtest/gtest.h>

#include <memory>

#include "app/ProgramUnits.h"
#include "common/AppEnvironment.h"
#include "core/AfterInitialization.h"

namespace qb::test {

class EditorProgramTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    Env() = std::make_unique<AppEnvironment>();
    Program() = std::make_unique<TProgramUnitScope>();
    GetAfterInitialization()->RunList(true);
  }
  static void TearDownTestSuite() {
    GetAfterRun()->RunList(true);
    Program().reset();
    Env().reset();
  }

 private:
  static std::unique_ptr<AppEnvironment>& Env() {
    static std::unique_ptr<AppEnvironment> env;
    return env;
  }
  static std::unique_ptr<TProgramUnitScope>& Program() {
    static std::unique_ptr<TProgramUnitScope> program;
    return program;
  }
};

}  // namespace qb::test
