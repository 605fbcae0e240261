#include <gtest/gtest.h>

#include "../fuzz/FontRecordHarness.h"
#include "../fuzz/PackageReaderHarness.h"
#include "common/DamagedInputs.h"

namespace {

// Runs the harness on every input kept for the target and on fixed damaged variants of them.
void Replay(const char* target, const qb::test::InputReader& run) {
  const auto inputs = qb::test::FuzzInputs(target);
  ASSERT_FALSE(inputs.empty());
  qb::test::ReplayDamaged(inputs, {.Seed = 7}, run);
}

}  // namespace

TEST(PackageFuzzInputs, SeedsAndTheirDamagedVariantsReadCleanly) {
  Replay("package_reader", qb::fuzz::RunPackageReader);
}

TEST(FontRecordFuzzInputs, SeedsAndTheirDamagedVariantsReadCleanly) {
  Replay("font_record", qb::fuzz::RunFontRecordReader);
}
