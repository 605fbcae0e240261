// Replays the inputs kept for the fuzz targets of the desktop's files (xscreensaver's settings
// and app-defaults, "user-dirs.dirs") with fixed damaged variants, in a home of the test's own.
#include <gtest/gtest.h>

#include "../fuzz/DesktopFilesHarness.h"
#include "common/DamagedInputs.h"
#include "common/TempFolders.h"

namespace qb::test {
namespace {

TEST(DesktopFilesFuzzInputs, XScreenSaverFilesAndTheirDamagedVariants) {
  const std::vector<Input> inputs = FuzzInputs("xscreensaver_files");
  ASSERT_GE(inputs.size(), 2u);
  ReplayDamaged(inputs, {.Seed = 43, .Rounds = 200}, fuzz::RunXScreenSaverFiles);
}

TEST(DesktopFilesFuzzInputs, UserDirsAndTheirDamagedVariants) {
  TempDir dir{"userdirs"};
  EnvScope home{"HOME", dir.Dir("home")};
  EnvScope config{"XDG_CONFIG_HOME", dir.Dir("config")};
  std::filesystem::create_directories(dir.Path() / "config");
  const std::vector<Input> inputs = FuzzInputs("user_dirs");
  ASSERT_GE(inputs.size(), 2u);
  ReplayDamaged(inputs, {.Seed = 47, .Rounds = 200}, fuzz::RunUserDirs);
}

}  // namespace
}  // namespace qb::test
