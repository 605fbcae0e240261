/*
 * Starts the interface factory and registers the node classes once, then reads every input as a
 * tree.
 */
#include "TreeReaderHarness.h"

#include "core/InterfaceFactory.h"
#include "core/Units.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    qb::InitializeUnits({&qb::InterfaceFactoryUnit});
    qb::fuzz::RegisterTreeReaderNodes();
    return true;
  }();
  (void)ready;
  qb::fuzz::RunTreeReader(data, size);
  return 0;
}
