#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "../fuzz/ExePackageHarness.h"
#include "../fuzz/FontRecordHarness.h"
#include "../fuzz/PackageReaderHarness.h"
#include "../fuzz/ProtectedContainerHarness.h"
#include "../fuzz/RegistryKeyFileHarness.h"
#include "../fuzz/ResourceNameHarness.h"
#include "../fuzz/SettingsLoaderHarness.h"
#include "../fuzz/TranslationHarness.h"

namespace {

// Runs the harness on every input kept for the target and on fixed damaged variants of them.
void Replay(const char* target, const std::function<void(const uint8_t*, std::size_t)>& run) {
  const std::filesystem::path dir = std::filesystem::path(QB_TEST_DATA_DIR) / "fuzz" / target;
  std::vector<std::vector<uint8_t>> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream f(entry.path(), std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  ASSERT_FALSE(inputs.empty());
  std::mt19937 rng(7);
  for (const auto& input : inputs) {
    run(input.data(), input.size());
    for (int round = 0; round < 300; ++round) {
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
      run(v.data(), v.size());
    }
  }
}

}  // namespace

TEST(PackageFuzzInputs, SeedsAndTheirDamagedVariantsReadCleanly) {
  Replay("package_reader", qb::fuzz::RunPackageReader);
}

TEST(FontRecordFuzzInputs, SeedsAndTheirDamagedVariantsReadCleanly) {
  Replay("font_record", qb::fuzz::RunFontRecordReader);
}

TEST(RegistryKeyFileFuzzInputs, SeedsAndTheirDamagedVariantsReadCleanly) {
  Replay("registry_key_file", qb::fuzz::RunRegistryKeyFile);
}

TEST(ProtectedContainerFuzzInputs, SeedsAndTheirDamagedVariantsReadCleanly) {
  Replay("protected_container", qb::fuzz::RunProtectedContainer);
}

TEST(ExePackageFuzzInputs, SeedsAndTheirDamagedVariantsReadCleanly) {
  Replay("exe_package", qb::fuzz::RunExePackage);
}

TEST(SettingsLoaderFuzzInputs, SeedsAndTheirDamagedVariantsReadCleanly) {
  Replay("settings_loaders", qb::fuzz::RunSettingsLoaders);
}

TEST(TranslationFuzzInputs, SeedsAndTheirDamagedVariantsReadCleanly) {
  Replay("translation_dictionary", qb::fuzz::RunTranslationDictionary);
}

TEST(ResourceNameFuzzInputs, SeedsAndTheirDamagedVariantsReadCleanly) {
  Replay("resource_names", qb::fuzz::RunResourceNames);
}
