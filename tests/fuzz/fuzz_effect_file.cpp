/*
 * Starts four units and runs the after-initialization queue once, on the first input, then reads
 * every input as an effect file in that same process.
 */
#include "EffectFileHarness.h"

#include "bitmap/Bitmap32.h"
#include "core/AfterInitialization.h"
#include "core/Units.h"
#include "streams/chunked/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    qb::InitializeUnits({&qb::InterfaceFactoryUnit, &qb::StreamsUnit, &qb::AfterInitializationUnit, &qb::BitmapFXUnit});
    qb::GetAfterInitialization()->RunList(false);
    return true;
  }();
  (void)ready;
  qb::fuzz::RunEffectFileReader(data, size);
  return 0;
}
