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
