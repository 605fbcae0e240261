#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "../fuzz/JPEGReaderHarness.h"

// Replays the JPEG fuzz target's seeds (and any crash input kept beside them) and damaged
// variants of them under the sanitizers of the dev build.
TEST(JPEGFuzzInputs, SeedsAndTheirDamagedVariantsReadCleanly) {
  const std::filesystem::path dir = std::filesystem::path(QB_TEST_DATA_DIR) / "fuzz" / "jpeg_reader";
  std::vector<std::vector<uint8_t>> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream f(entry.path(), std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  ASSERT_GE(inputs.size(), 5u);
  std::mt19937 rng(7);
  for (const auto& input : inputs) {
    qb::fuzz::RunJPEGReader(input.data(), input.size());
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
      qb::fuzz::RunJPEGReader(v.data(), v.size());
    }
  }
}
