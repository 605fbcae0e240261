#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "../fuzz/TrackRecordHarness.h"

namespace {
std::map<std::string, std::vector<uint8_t>> Seeds() {
  const std::filesystem::path dir = std::filesystem::path(QB_TEST_DATA_DIR) / "fuzz" / "track_record";
  std::map<std::string, std::vector<uint8_t>> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream f(entry.path(), std::ios::binary);
    seeds[entry.path().filename().string()] =
        std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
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
  std::mt19937 rng(6066);
  for (const auto& [name, input] : Seeds()) {
    SCOPED_TRACE(name);
    qb::fuzz::RunTrackRecord(input.data(), input.size());
    for (std::size_t cut = 0; cut < input.size(); ++cut) qb::fuzz::RunTrackRecord(input.data(), cut);
    for (int round = 0; round < 200; ++round) {
      std::vector<uint8_t> v = input;
      const int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits && !v.empty(); ++e) {
        const std::size_t at = rng() % v.size();
        switch (rng() % 4) {
          case 0: v[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
          case 1: v[at] = static_cast<uint8_t>(rng()); break;
          case 2: v.resize(at); break;
          default: v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(rng())); break;
        }
      }
      qb::fuzz::RunTrackRecord(v.data(), v.size());
    }
  }
}
