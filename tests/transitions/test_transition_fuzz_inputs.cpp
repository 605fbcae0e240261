// Damaged and extreme transition records through the fuzz target's harness: every class loads
// them, draws at extreme times and saves again without undefined behaviour or a hang.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../fuzz/TransitionRecordHarness.h"
#include "common/ByteBuilder.h"
#include "common/DamagedInputs.h"

namespace test_transition_fuzz_inputs {

using namespace qb;
using qb::test::ByteBuilder;

TEST(TransitionFuzzInputs, ExtremeRecordsStayDefined) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::vector<uint8_t>> inputs = {
      {},
      {0},
      {0, 0xFF, 0xFF, 0xFF, 0x7F},
      // Durations and box durations at both ends of the range, a huge grid count, a NaN angle.
      ByteBuilder().U8(0).I32(INT32_MIN).I32(1).I32(INT32_MAX).U8(7).U8(1).U8(1).U8(1).I32(4).F32(nan).U8(1).v,
      ByteBuilder().U8(0).I32(INT32_MAX).I32(INT32_MIN).I32(INT32_MIN).U8(255).U8(1).U8(0).U8(1).I32(-7).F32(360).U8(0).v,
      ByteBuilder().U8(0).I32(0).I32(0).I32(0).U8(1).U8(1).U8(1).U8(1).I32(99).F32(-1e30f).U8(0).v,
      // Blinds and stripes counts beyond any picture (a blind loop of 2^31 would hang).
      ByteBuilder().U8(0).I32(1000).U8(0).I32(INT32_MAX).U8(1).U8(1).v,
      ByteBuilder().U8(0).I32(1000).U8(5).I32(INT32_MAX).U8(1).v,
      ByteBuilder().U8(0).I32(-1).U8(3).I32(INT32_MIN).U8(0).U8(1).v,
      // A random transition's list with a count far beyond its bytes.
      ByteBuilder().U8(0).I32(2000).I32(13).U8(1).I32(0x7FFFFFFF).I32(7).v,
  };
  for (const auto& in : inputs) fuzz::RunTransitionRecordEveryClass(in.data(), in.size());
}

// The seeds kept for the fuzz target (records written by transitions at the stream versions that
// change the record's form, each behind the byte that picks its class and version) and fixed
// damaged variants of them go through the harness, as the target reads them and as the record
// of every class.
TEST(TransitionFuzzInputs, SeedsAndTheirDamagedVariantsStayDefined) {
  const std::vector<qb::test::Input> inputs = qb::test::FuzzInputs("transition_record");
  ASSERT_FALSE(inputs.empty());
  qb::test::ReplayDamaged(inputs, {.Seed = 29, .Rounds = 60, .Keep = 1}, fuzz::RunTransitionRecord);
  qb::test::ReplayDamaged(inputs, {.Seed = 31, .Rounds = 2, .Keep = 1}, [](const uint8_t* Data, std::size_t Size) {
    fuzz::RunTransitionRecordEveryClass(Data + 1, Size - 1);
  });
}

}  // namespace test_transition_fuzz_inputs
