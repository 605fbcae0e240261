#include <gtest/gtest.h>

#include "../fuzz/KVFReaderHarness.h"
#include "common/DamagedInputs.h"

namespace test_kvf_fuzz_inputs {

// Replays the fuzz target's seed inputs (and any crash input kept beside them) and a fixed set
// of damaged variants of them, so the reader's robustness is checked by every test run, under
// the sanitizers of the dev build.
TEST(KVFFuzzInputs, SeedsAndTheirDamagedVariantsReadCleanly) {
  const auto inputs = qb::test::FuzzInputs("kvf_reader");
  ASSERT_FALSE(inputs.empty());
  qb::test::ReplayDamaged(inputs, {.Seed = 3}, qb::fuzz::RunKVFReader);
}

}  // namespace test_kvf_fuzz_inputs
