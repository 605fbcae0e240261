// "user-dirs.dirs" as the documents folder is found in it.
#include "DesktopFilesHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    qb::fuzz::UsePrivateEnvironment();
    return true;
  }();
  (void)ready;
  qb::fuzz::RunUserDirs(data, size);
  return 0;
}
