// Every test program runs with HOME in a fresh folder of its own below the test temp root, so
// that no test reads or writes the user's files and programs running side by side never share
// one. The user's settings, data and cache folders move with it, and so does the registry (the
// current user's root lives below the settings folder; the machine's goes below HOME unless the
// caller set one): a registry switch one program writes, such as fixed-step frames, must not
// reach a program that runs beside it. The folder goes when the program ends.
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
    const std::string home = FHome->Path().string();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    ::setenv("QB_REGISTRY_HKLM", (home + "/registry/HKLM").c_str(), 0);
  }
  void TearDown() override { FHome.reset(); }

 private:
  std::optional<qb::test::TempDir> FHome;
};

[[maybe_unused]] ::testing::Environment* const gHome = ::testing::AddGlobalTestEnvironment(new HomeEnvironment);

}  // namespace
