/*
 * Starts the plug-in and the two text effect units once, then reads every input as a text record.
 */
#include "TextRecordHarness.h"

#include "core/Plugins.h"
#include "core/Units.h"
#include "vectortext/VectorTextEffects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    qb::InitializeUnits({&qb::PluginsUnit, &qb::PathTextEffectsUnit, &qb::VectorTextEffectsUnit});
    return true;
  }();
  (void)ready;
  qb::fuzz::RunTextRecordReader(data, size);
  return 0;
}
