#include <gtest/gtest.h>

#include "../fuzz/JPEGReaderHarness.h"
#include "common/DamagedInputs.h"

// Replays the JPEG fuzz target's seeds (and any crash input kept beside them) and damaged
// variants of them under the sanitizers of the dev build.
TEST(JPEGFuzzInputs, SeedsAndTheirDamagedVariantsReadCleanly) {
  const std::vector<qb::test::Input> inputs = qb::test::FuzzInputs("jpeg_reader");
  ASSERT_GE(inputs.size(), 5u);
  qb::test::ReplayDamaged(inputs, {.Seed = 7, .Rounds = 200}, qb::fuzz::RunJPEGReader);
}

// The same at the reader's own limit (16384 x 16384 pixels).
TEST(JPEGFuzzInputs, SeedsAtTheReadersLimitReadCleanly) {
  qb::test::ReplayDamaged(qb::test::FuzzInputs("jpeg_reader"), {.Seed = 17, .Rounds = 100},
                          qb::fuzz::RunJPEGReaderAtProgramLimit);
}
