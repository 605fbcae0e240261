/*
 * Prepares the process once, on the first input, then runs every input through the particle record
 * reader. The steps go from units to start-up queue to class registration, all before any record
 * is read.
 */
#include "ParticleRecordHarness.h"

#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "effects/BitmapFX.h"
#include "core/Units.h"
#include "transitions/RandomTransition.h"
#include "streams/chunked/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    qb::InitializeUnits({&qb::InterfaceFactoryUnit, &qb::StreamsUnit, &qb::AfterInitializationUnit, &qb::BitmapFXUnit});
    qb::GetAfterInitialization()->RunList(false);
    qb::ClassRegistry::RegisterClass(qb::TRandomTransitionPlugin::StaticClass());
    return true;
  }();
  (void)ready;
  qb::fuzz::RunParticleRecordReader(data, size);
  return 0;
}
