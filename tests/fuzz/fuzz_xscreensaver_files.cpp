// xscreensaver's settings and app-defaults files as the saver installation reads and rewrites them.
#include "DesktopFilesHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    qb::fuzz::UsePrivateEnvironment();
    return true;
  }();
  (void)ready;
  qb::fuzz::RunXScreenSaverFiles(data, size);
  return 0;
}
