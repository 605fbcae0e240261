// The test program's one application object: the program's own, which hands exceptions out of
// event handlers to the crash report.
#include <gtest/gtest.h>

#include <memory>

#include "shell/CrashReports.h"

namespace {

class ShellApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { FApp = std::make_unique<qb::shell::TCrashReportingApplication>(FArgc, FArgv); }
  void TearDown() override { FApp.reset(); }

 private:
  int FArgc = 1;
  char FName[16] = "qb_shell_tests";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<qb::shell::TCrashReportingApplication> FApp;
};

[[maybe_unused]] ::testing::Environment* const gApplication =
    ::testing::AddGlobalTestEnvironment(new ShellApplicationEnvironment);

}  // namespace
