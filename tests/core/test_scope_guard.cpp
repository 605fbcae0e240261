#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ScopeGuard.h"

using namespace qb;

namespace test_scope_guard {

// Collects the swallowed-error records while a test runs.
class ScopeGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogSink([this](const TLogRecord& r) {
      if (r.Category == LogCatSwallowed) Swallowed.emplace_back(r.Text);
    });
  }
  void TearDown() override { SetLogSink(nullptr); }
  std::vector<std::string> Swallowed;
};

TEST_F(ScopeGuardTest, FinallyRunsOnEveryExitOnFailureOnlyWhenAnErrorLeaves) {
  struct Case {
    bool Raise;
    int FinallyRuns, FailureRuns;
  };
  for (const Case c : {Case{false, 1, 0}, Case{true, 1, 1}}) {
    int finallyRuns = 0, failureRuns = 0;
    try {
      auto always = Finally([&] { ++finallyRuns; });
      auto undo = OnFailure([&] { ++failureRuns; });
      if (c.Raise) throw EReadError("damaged");
    } catch (const EReadError&) {
    }
    EXPECT_EQ(finallyRuns, c.FinallyRuns) << "raise " << c.Raise;
    EXPECT_EQ(failureRuns, c.FailureRuns) << "raise " << c.Raise;
  }
  EXPECT_TRUE(Swallowed.empty());
}

TEST_F(ScopeGuardTest, DismissedGuardDoesNothingAndAGuardInsideACatchBlockCountsItsOwnScope) {
  int runs = 0;
  {
    auto undo = Finally([&] { ++runs; });
    undo.Dismiss();
  }
  EXPECT_EQ(runs, 0);
  // Inside a handler an exception is in flight, but the guard's scope ends normally.
  try {
    throw std::runtime_error("first");
  } catch (...) {
    auto undo = OnFailure([&] { ++runs; });
  }
  EXPECT_EQ(runs, 0);
}

TEST_F(ScopeGuardTest, ActionErrorsPassOnANormalExitAndAreLoggedDuringUnwinding) {
  // Normal exit: the action's error reaches the caller, as code after a try block would.
  EXPECT_THROW({ auto g = Finally([] { throw EWriteError("disk full"); }); }, EWriteError);
  // Unwinding: the first error goes on, the action's one is logged as swallowed.
  try {
    auto g = Finally([] { throw EWriteError("disk full"); });
    throw EReadError("damaged");
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "damaged");
  }
  ASSERT_EQ(Swallowed.size(), 1u);
  EXPECT_NE(Swallowed[0].find("disk full"), std::string::npos) << Swallowed[0];
}

TEST_F(ScopeGuardTest, SwallowedErrorsReachTheLogWithPlaceAndMessage) {
  try {
    throw EConvertError("'x' is no number");
  } catch (...) {
    LogSwallowedException("TSettings.Load: window placement");
  }
  try {
    throw 42;
  } catch (...) {
    LogSwallowedException("timer callback");
  }
  ASSERT_EQ(Swallowed.size(), 2u);
  EXPECT_EQ(Swallowed[0], "TSettings.Load: window placement: 'x' is no number");
  EXPECT_EQ(Swallowed[1], "timer callback: unknown error");
}

}  // namespace test_scope_guard
