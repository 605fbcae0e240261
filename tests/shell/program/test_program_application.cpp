// The test program's one application object: the program's own (offscreen).
#include <gtest/gtest.h>

#include <memory>

#include "shell/CrashReports.h"

namespace {

class ProgramApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { FApp = std::make_unique<qb::shell::TCrashReportingApplication>(FArgc, FArgv); }
  void TearDown() override { FApp.reset(); }

 private:
  int FArgc = 1;
  char FName[32] = "qb_shell_program_tests";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<qb::shell::TCrashReportingApplication> FApp;
};

[[maybe_unused]] ::testing::Environment* const gApplication =
    ::testing::AddGlobalTestEnvironment(new ProgramApplicationEnvironment);

}  // namespace
