// Replays the inputs of the saver-loading fuzz target: seeds built here for each of its paths
// (a whole saver file, settings and document packed into one, a local saver's registry value,
// the settings records) and the inputs kept under tests/data/fuzz/saver_document, with a fixed
// set of damaged variants of each. QB_WRITE_FUZZ_SEEDS=<folder> writes the built seeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../fuzz/ProgramDocumentHarness.h"
#include "../fuzz/SaverDocumentHarness.h"
#include "common/AppEnvironment.h"
#include "common/DamagedInputs.h"
#include "core/AfterInitialization.h"
#include "document/DummySlideShowObject.h"

namespace qb {
namespace {

// Builds five seed inputs from real objects, runs them through the fuzz entry point and checks
// that three of them load as a playable show. The fixture brings up the program's units, since
// settings and a document are saved before anything is loaded. RunSaverDocument leaves saver files
// in the fuzz folder, and the test reads those files back, so each run must come before the read
// that depends on it. At the end the seeds join the kept inputs for the damaged replay.
std::string StreamText(TMemoryStream& M) {
  // The explicit length keeps zero bytes inside the binary data, where a plain char pointer would
  // end the string at the first one.
  return std::string(static_cast<const char*>(M.Memory()), static_cast<std::size_t>(M.GetSize()));
}

class SaverDocumentFuzzInputs : public ::testing::Test {
 protected:
  SaverDocumentFuzzInputs() {
    InitializeUnits(fuzz::ProgramDocumentUnits());
    GetAfterInitialization()->RunList(true);
  }
  // Mirrors the constructor: the after-run list goes first, while the units are still initialized.
  ~SaverDocumentFuzzInputs() override {
    GetAfterRun()->RunList(true);
    FinalizeUnits(fuzz::ProgramDocumentUnits());
  }

  template <class TSettings>
  static std::string SettingsBytes(TSettings& S) {
    TMemoryStream m;
    EXPECT_TRUE(S.SaveToStream(m, 0, 0));
    return StreamText(m);
  }
  // The two objects added here are the count of 2 that the test expects after loading.
  static std::string DocumentBytes() {
    TSlideShow show;
    auto* placeholder = New<TDummySlideShowObject>();
    placeholder->SetText("Platzhalter");
    show.Objects()->Add(placeholder);
    auto* text = New<TTextSlideShowObject>();
    text->SetText("Hallo");
    show.Objects()->Add(text);
    const std::vector<uint8_t> b = fuzz::SavedDocumentBytes(show);
    return std::string(b.begin(), b.end());
  }

  // As a member it is constructed before the constructor body and destroyed after the destructor
  // body, so it surrounds the units' whole lifetime.
  test::AppEnvironment FEnvironment;
};

TEST_F(SaverDocumentFuzzInputs, SeedsAndTheirDamagedVariantsLoadCleanly) {
  TScreenSaverProperties settings;
  settings.PictureDuration = 4000;
  settings.Shuffle = true;
  settings.FennickFile = "/nowhere/show.kfd";
  const std::string settingsBytes = SettingsBytes(settings);
  const std::string document = DocumentBytes();
  TScreenSaverWizardProperties wizard;
  wizard.Title = "Meine Schau";
  wizard.BuilderEngine = beDistributableBuild;
  wizard.DistributableScreenSaverProperties()->ScreenSaverDir = "/home/u/Schoner";

  // The first byte selects the loading path, and "\n@@\n" separates the packed parts. The second
  // seed adds a third part, a file name line followed by its content.
  std::vector<std::string> seeds = {
      std::string(1, '\1') + settingsBytes + "\n@@\n" + document,
      std::string(1, '\1') + settingsBytes + "\n@@\n" + document + "\n@@\nFennick/Fonts/a.jpg\njpeg",
      std::string(1, '\2') + settingsBytes,
      std::string(1, '\3') + SettingsBytes(wizard),
  };
  {
    // A whole saver file: the packed seed as the build writes it.
    fuzz::RunSaverDocument(reinterpret_cast<const uint8_t*>(seeds[0].data()), seeds[0].size());
    std::ifstream f(fuzz::FuzzFolder() / "Fuzz Package.scr", std::ios::binary);
    // The count-and-character form is needed for selector 0, because a "\0" literal would convert
    // to an empty string.
    seeds.push_back(std::string(1, '\0') + std::string(std::istreambuf_iterator<char>(f), {}));
  }
  // The files are named seed0 to seed4 after their index; ofstream creates no folder, so it must
  // already exist.
  if (const char* out = std::getenv("QB_WRITE_FUZZ_SEEDS"))
    for (std::size_t i = 0; i < seeds.size(); ++i)
      std::ofstream(std::filesystem::path(out) / ("seed" + std::to_string(i)), std::ios::binary) << seeds[i];

  // The packed seeds play.
  for (std::size_t i : {0u, 1u, 4u}) {
    SCOPED_TRACE(i);
    const std::string exe = i == 4 ? (fuzz::FuzzFolder() / "Fuzz Show.scr").string()
                                   : (fuzz::FuzzFolder() / "Fuzz Package.scr").string();
    // Run again for each seed, so that the file loaded next comes from this seed and not from an
    // earlier one.
    fuzz::RunSaverDocument(reinterpret_cast<const uint8_t*>(seeds[i].data()), seeds[i].size());
    saver::TSaverDocument doc;
    std::string error;
    // Asserted rather than expected, because the next lines dereference doc.Show.
    ASSERT_EQ(saver::LoadSaverDocument(exe, doc, error), saver::kExitOk) << error;
    EXPECT_EQ(doc.Show->Objects()->Count(), 2);
    EXPECT_EQ(doc.Settings.PictureDuration, 4000);
  }

  std::vector<test::Input> inputs;
  for (const std::string& s : seeds) inputs.emplace_back(s.begin(), s.end());
  // Without the folder only the five built seeds are replayed.
  if (std::filesystem::exists(std::filesystem::path(QB_TEST_DATA_DIR) / "fuzz" / "saver_document"))
    for (test::Input& input : test::FuzzInputs("saver_document")) inputs.push_back(std::move(input));
  test::ReplayDamaged(inputs, {.Seed = 41, .Rounds = 60, .Keep = 1}, fuzz::RunSaverDocument);
}

}  // namespace
}  // namespace qb
