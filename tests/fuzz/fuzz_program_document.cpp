// Loads the bytes as a slideshow document of the program's own object classes.
#include "FuzzFiles.h"
#include "ProgramDocumentHarness.h"
#include "core/AfterInitialization.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    qb::fuzz::UsePrivateEnvironment();
    qb::InitializeUnits(qb::fuzz::ProgramDocumentUnits());
    // The program's end before the process's: the after-run queue (which releases the shared
    // sound system made by the start-up queue), then the units; a sound system still alive
    // when the static objects go would end the process with its mixer thread running.
    std::atexit([] {
      qb::GetAfterRun()->RunList(true);
      qb::FinalizeUnits(qb::fuzz::ProgramDocumentUnits());
    });
    qb::GetAfterInitialization()->RunList(true);
    return true;
  }();
  (void)ready;
  qb::fuzz::RunProgramDocument(data, size);
  return 0;
}
