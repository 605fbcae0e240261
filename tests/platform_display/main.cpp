// The display modes' test program. Started with the restore argument (by the fatal-signal
// handler of a test's crashing child), it only restores the display mode, as the real programs do.
#include <gtest/gtest.h>

#include "platform/display/XRandRDisplayModes.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == qb::platform::RestoreDisplayModeArgument)
      return qb::platform::StartDisplayModes(argc, argv) ? 0 : 1;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
