// Loads the bytes as a slideshow document.
#include "DocumentReaderHarness.h"

#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "streams/chunked/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A static local is initialised once per process, so only the first input pays for the start-up
  // and no class is registered twice.
  static const bool ready = [] {
    qb::InitializeUnits({&qb::InterfaceFactoryUnit, &qb::StreamsUnit, &qb::PluginsUnit, &qb::DocumentUnit,
                         &qb::SlideShowObjectEventsUnit, &qb::ActionsUnit, &qb::ParallelSlideShowObjectUnit});
    // The kinds are registered with the units already running and before the first input is
    // loaded.
    qb::fuzz::RegisterDocumentReaderKinds();
    return true;
  }();
  (void)ready;
  qb::fuzz::RunDocumentReader(data, size);
  return 0;
}
