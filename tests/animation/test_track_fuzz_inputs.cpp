#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../fuzz/TrackRecordHarness.h"
#include "common/DamagedInputs.h"

namespace test_track_fuzz_inputs {

namespace {
std::map<std::string, std::vector<uint8_t>> Seeds() {
  std::map<std::string, std::vector<uint8_t>> seeds;
  for (auto& [name, bytes] : qb::test::FuzzInputFiles("track_record")) seeds[name] = std::move(bytes);
  return seeds;
}

template <class T>
int32_t LoadedCount(const std::vector<uint8_t>& bytes, bool& ok) {
  qb::TMemoryStream ms;
  ms.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  ms.SetPosition(0);
  qb::Owned<qb::TKVFStream> kvf(qb::New<qb::TKVFStream>(&ms, qb::ssSimpleStreamReadOnly));
  qb::Owned<qb::TTimeToValue<T>> track(qb::New<qb::TTimeToValue<T>>());
  ok = track->LoadFromStream(kvf.get());
  return track->Count();
}
}  // namespace

// The fuzz target's seeds are valid track records of their kind.
TEST(TrackFuzzInputs, SeedsAreValidRecords) {
  auto seeds = Seeds();
  bool ok = false;
  EXPECT_EQ(LoadedCount<qb::TTimeInteger>(seeds.at("int_current"), ok), 3);
  EXPECT_TRUE(ok);
  EXPECT_EQ(LoadedCount<qb::TTimeVector2Df>(seeds.at("vector_current"), ok), 2);
  EXPECT_TRUE(ok);
  EXPECT_EQ(LoadedCount<qb::TTimeRect>(seeds.at("rect_current"), ok), 2);
  EXPECT_TRUE(ok);
  EXPECT_EQ(LoadedCount<qb::TTimeRect>(seeds.at("rect_old"), ok), 2);
  EXPECT_TRUE(ok);
  EXPECT_EQ(LoadedCount<qb::TTimeRect>(seeds.at("empty"), ok), 0);
  EXPECT_TRUE(ok);
}

// Replays the seeds (and any crash input kept beside them) and a fixed set of damaged variants
// through the fuzz harness, under the sanitizers of the dev build.
TEST(TrackFuzzInputs, DamagedRecordsLoadCleanly) {
  std::vector<qb::test::Input> inputs;
  for (const auto& [name, input] : Seeds()) {
    SCOPED_TRACE(name);
    for (std::size_t cut = 0; cut < input.size(); ++cut) qb::fuzz::RunTrackRecord(input.data(), cut);
    inputs.push_back(input);
  }
  qb::test::ReplayDamaged(inputs, {.Seed = 6066, .Rounds = 200}, qb::fuzz::RunTrackRecord);
}

}  // namespace test_track_fuzz_inputs
