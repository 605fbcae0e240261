/*
 * Replays stored fuzzing inputs as ordinary unit tests. Each reader has a target name and a
 * harness function; Replay looks up the inputs under that name and hands them, together with
 * damaged variants, to the harness. Replay itself checks just that inputs exist, so any other
 * failure has to come out of the harness run. The package seeds get a closer look of their own:
 * they are opened with TPackager and their entries fetched.
 */
#include <gtest/gtest.h>

#include "../fuzz/ExePackageHarness.h"
#include "../fuzz/FontRecordHarness.h"
#include "../fuzz/PackageReaderHarness.h"
#include "../fuzz/ProtectedContainerHarness.h"
#include "../fuzz/PropertiesListHarness.h"
#include "../fuzz/RegistryKeyFileHarness.h"
#include "../fuzz/ResourceNameHarness.h"
#include "../fuzz/SettingsLoaderHarness.h"
#include "../fuzz/TranslationHarness.h"
#include "common/DamagedInputs.h"

#include <algorithm>
#include <string>
#include <vector>

namespace test_package_fuzz_inputs {

namespace {

// Runs the harness on every input kept for the target and on fixed damaged variants of them.
void Replay(const char* target, const qb::test::InputReader& run) {
  const auto inputs = qb::test::FuzzInputs(target);
  // Without this check a mistyped target or an empty input folder would pass with nothing run.
  ASSERT_FALSE(inputs.empty());
  // The fixed seed gives the same variants on each run, so a failure can be repeated.
  qb::test::ReplayDamaged(inputs, {.Seed = 7}, run);
}

}  // namespace

// The seeds are real packages (a seed kept as a text dump of one would only test refusals): each
// opens and lists its entries, whose data lie inside the package.
TEST(PackageFuzzInputs, SeedsArePackagesWithTheirEntries) {
  static qb::UnitScope units{&qb::PackagerUnit};
  const std::vector<qb::test::NamedInput> seeds = qb::test::FuzzInputFiles("package_reader");
  ASSERT_FALSE(seeds.empty());
  for (const qb::test::NamedInput& seed : seeds) {
    SCOPED_TRACE(seed.Name);
    // The min keeps the range inside a seed shorter than four bytes, which then fails the
    // comparison.
    EXPECT_EQ(std::string(seed.Bytes.begin(), seed.Bytes.begin() + std::min<std::size_t>(4, seed.Bytes.size())), "KVRF");
    qb::TMemoryStream ms;
    ms.WriteBuffer(seed.Bytes.data(), static_cast<int32_t>(seed.Bytes.size()));
    // Declared after ms, so the packager is destroyed before the stream it reads from.
    qb::TPackager p;
    ASSERT_TRUE(p.OpenPackage(&ms));
    EXPECT_GE(p.Files().Count(), 1);
    if (seed.Name == "three_files") {
      EXPECT_EQ(p.Files().Count(), 3);
    }
    for (int32_t i = 0; i < p.Files().Count(); ++i) {
      const qb::TPackageFileListItem* item = p.Files().Items(i);
      EXPECT_FALSE(item->Filename.empty());
      EXPECT_TRUE(p.GetFile(item)) << item->Filename;
    }
    (void)p.ClosePackage();
  }
}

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

TEST(PropertiesListFuzzInputs, SeedsAndTheirDamagedVariantsReadCleanly) {
  Replay("properties_list", qb::fuzz::RunPropertiesList);
}

}  // namespace test_package_fuzz_inputs
