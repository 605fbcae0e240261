// Reads the bytes as a toolbox preset file of slideshow objects of the program's own classes.
#include <cstdlib>

#include "FuzzFiles.h"
#include "ObjectPresetHarness.h"
#include "ProgramDocumentHarness.h"
#include "core/AfterInitialization.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    qb::fuzz::UsePrivateEnvironment();
    qb::InitializeUnits(qb::fuzz::ProgramDocumentUnits());
    qb::GetAfterInitialization()->RunList(true);
    std::atexit([] {
      qb::GetAfterRun()->RunList(true);
      qb::FinalizeUnits(qb::fuzz::ProgramDocumentUnits());
    });
    return true;
  }();
  (void)ready;
  qb::fuzz::RunObjectPreset(data, size);
  return 0;
}
