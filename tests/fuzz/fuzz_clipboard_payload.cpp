// Reads the bytes as the program's clipboard and drag payloads.
#include "ClipboardPayloadHarness.h"
#include "FuzzFiles.h"
#include "app/ProgramUnits.h"
#include "core/AfterInitialization.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The initialiser runs once, on the first input; later inputs find the units already started.
  static const bool ready = [] {
    qb::fuzz::UsePrivateEnvironment();
    qb::InitializeUnits(qb::ProgramUnits());
    qb::GetAfterInitialization()->RunList(true);
    // Registered after start-up, so at exit it runs before static objects finished during start-up
    // are destroyed.
    std::atexit([] {
      qb::GetAfterRun()->RunList(true);
      qb::FinalizeUnits(qb::ProgramUnits());
    });
    return true;
  }();
  (void)ready;
  qb::fuzz::RunClipboardPayload(data, size);
  return 0;
}
