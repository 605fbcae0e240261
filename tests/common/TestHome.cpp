// Every test program runs with HOME in a fresh folder of its own below the test temp root, so
// that no test reads or writes the user's files and programs running side by side never share
// one. The folder goes when the program ends.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "common/TempFolders.h"

namespace {

class HomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    FHome.emplace("home");
    ::setenv("HOME", FHome->Path().c_str(), 1);
  }
  void TearDown() override { FHome.reset(); }

 private:
  std::optional<qb::test::TempDir> FHome;
};

[[maybe_unused]] ::testing::Environment* const gHome = ::testing::AddGlobalTestEnvironment(new HomeEnvironment);

}  // namespace
