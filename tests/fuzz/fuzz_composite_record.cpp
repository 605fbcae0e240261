/*
 * Starts the interface factory and stream units and registers the random transition class once, on
 * the first input, then runs every input through the composite record reader.
 */
#include "CompositeRecordHarness.h"

#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "transitions/RandomTransition.h"
#include "streams/chunked/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    qb::InitializeUnits({&qb::InterfaceFactoryUnit, &qb::StreamsUnit});
    qb::ClassRegistry::RegisterClass(qb::TRandomTransitionPlugin::StaticClass());
    return true;
  }();
  (void)ready;
  qb::fuzz::RunCompositeRecordReader(data, size);
  return 0;
}
