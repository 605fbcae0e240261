// Replays the document fuzz target's inputs: seed documents built here (and any input kept
// under tests/data/fuzz/document_reader) with a fixed set of damaged variants of each, under
// the sanitizers of the dev build. QB_WRITE_FUZZ_SEEDS=<folder> writes the seeds as files for
// the fuzzer's corpus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../fuzz/DocumentReaderHarness.h"
#include "common/DamagedInputs.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "streams/chunked/Streams.h"

namespace qb {
namespace {

// Builds three show documents in memory, saves each to a byte vector, and hands the vectors to the
// document reader's harness, undamaged content first gathered into one list. The test brings up
// the units and registers the fuzz kinds before it calls Seeds(), and takes its own classes out of
// the registry again after the replay. The bytes are copied out of the stream here because its
// memory goes away with it on return.
std::vector<uint8_t> SaveBytes(TSlideShow& show) {
  TMemoryStream mem;
  EXPECT_TRUE(show.SaveToStream(mem));
  const auto* p = static_cast<const uint8_t*>(mem.Memory());
  return std::vector<uint8_t>(p, p + mem.GetSize());
}

std::vector<std::vector<uint8_t>> Seeds() {
  std::vector<std::vector<uint8_t>> seeds;
  {
    TSlideShow show;
    seeds.push_back(SaveBytes(show));
  }
  {
    TSlideShow show;
    show.Objects()->Add(New<fuzz::TFuzzObject>());
    auto* chapter = New<fuzz::TFuzzChapter>();
    show.Objects()->Add(chapter);
    // CreateCollection() makes the list on the first call and returns the same list afterwards, so
    // the object here and the collage below become siblings.
    chapter->CreateCollection()->Add(New<fuzz::TFuzzObject>());
    auto* collage = New<fuzz::TFuzzCollage>();
    chapter->CreateCollection()->Add(collage);
    collage->CreateCollection()->Add(New<fuzz::TFuzzObject>());
    collage->CreateCollection()->Add(New<fuzz::TFuzzObject>());
    auto* coll = New<fuzz::TFuzzCollection>();
    show.Objects()->Add(coll);
    // Creates the list but adds nothing, so the seed also holds a collection with zero children.
    coll->CreateCollection();
    Owned<TMemoryStream> kept = NewOwned<TMemoryStream>();
    // Four bytes: the text without its terminating zero.
    kept->WriteBuffer("kept", 4);
    show.KeptExtraData().Add(std::move(kept), 7);
    show.HasEncryptedFiles = true;
    seeds.push_back(SaveBytes(show));
  }
  {
    // The real chapter, and a drawing object with a timer that sends a mail and a started event.
    TSlideShow show;
    auto* chapter = New<TParallelSlideShowObject>();
    chapter->SetName("Kapitel eins");
    show.Objects()->Add(chapter);
    auto* v = New<fuzz::TFuzzVisible>();
    chapter->CreateCollection()->Add(v);
    v->SetKeywords("k");
    auto* timer = New<TSlideShowObjectEventTimer>();
    timer->StartTime = 250;
    auto* mail = New<TExecuteProgramAction>();
    mail->Settings()->Mode = epmEMail;
    mail->Settings()->MainExec = "a@b.de";
    timer->CreateActions()->Add(mail);
    timer->CreateActions()->Add(New<TBeepAction>());
    v->CreateUsedEvents()->Add(timer);
    v->CreateUsedEvents()->Add(New<TSlideShowObjectEventObjectStarted>());
    // Collection() can be used here because CreateCollection() above has already made the list.
    // This second child carries no events, next to one that does.
    chapter->Collection()->Add(New<fuzz::TFuzzVisible>());
    seeds.push_back(SaveBytes(show));
  }
  return seeds;
}

TEST(DocumentFuzzInputs, SeedsAndTheirDamagedVariantsLoadCleanly) {
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &PluginsUnit, &DocumentUnit, &SlideShowObjectEventsUnit,
                  &ActionsUnit, &ParallelSlideShowObjectUnit};
  fuzz::RegisterDocumentReaderKinds();
  std::vector<std::vector<uint8_t>> inputs = Seeds();
  // Runs before the kept inputs are appended, so only the built seeds are written, as seed0.kfd to
  // seed2.kfd. The folder must already exist, since ofstream creates no directories.
  if (const char* out = std::getenv("QB_WRITE_FUZZ_SEEDS")) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      std::ofstream f(std::filesystem::path(out) / ("seed" + std::to_string(i) + ".kfd"), std::ios::binary);
      f.write(reinterpret_cast<const char*>(inputs[i].data()), static_cast<std::streamsize>(inputs[i].size()));
    }
  }
  // The folder of kept inputs is optional; without it the test runs on the built seeds alone.
  if (std::filesystem::exists(std::filesystem::path(QB_TEST_DATA_DIR) / "fuzz" / "document_reader"))
    for (test::Input& input : test::FuzzInputs("document_reader")) inputs.push_back(std::move(input));
  // The fixed seed makes the damage repeatable, so a failing run can be reproduced.
  test::ReplayDamaged(inputs, {.Seed = 5, .Rounds = 400}, fuzz::RunDocumentReader);
  for (const MetaClass* m : {&fuzz::TFuzzObject::StaticClass(), &fuzz::TFuzzCollection::StaticClass(),
                             &fuzz::TFuzzChapter::StaticClass(), &fuzz::TFuzzCollage::StaticClass()})
    ClassRegistry::UnRegisterClass(*m);
}

}  // namespace
}  // namespace qb
