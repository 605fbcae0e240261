// The saver program's document and settings loading over the bytes.
#include "ProgramDocumentHarness.h"
#include "SaverDocumentHarness.h"
#include "core/AfterInitialization.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    qb::fuzz::UsePrivateEnvironment();
    qb::InitializeUnits(qb::fuzz::ProgramDocumentUnits());
    qb::GetAfterInitialization()->RunList(true);
    // The program's end before the process's, registered after the start-up so that it runs
    // before the static objects the start-up made go: the after-run queue releases the shared
    // sound system the start-up queue made (left alive, its mixer thread ends the process in
    // std::terminate when the sound layer's handle table goes), then the units end.
    std::atexit([] {
      qb::GetAfterRun()->RunList(true);
      qb::FinalizeUnits(qb::fuzz::ProgramDocumentUnits());
    });
    return true;
  }();
  (void)ready;
  qb::fuzz::RunSaverDocument(data, size);
  return 0;
}
