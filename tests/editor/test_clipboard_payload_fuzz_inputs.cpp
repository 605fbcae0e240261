// Replays the inputs of the clipboard-payload fuzz target: seeds built here (an object list with
// a chapter, the reference payloads, a file-drop block) and the inputs kept under
// tests/data/fuzz/clipboard_payload, each with a fixed set of damaged variants.
// QB_WRITE_FUZZ_SEEDS=<folder> writes the built seeds as files for the fuzzer's corpus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../fuzz/ClipboardPayloadHarness.h"
#include "common/DamagedInputs.h"
#include "document/DummySlideShowObject.h"
#include "document/ParallelSlideShowObject.h"
#include "editor/EditorProgramFixture.h"
#include "editor/SlideShowDocumentImp.h"

namespace qb {
namespace {

class ClipboardPayloadFuzzInputs : public test::EditorProgramTest {};

std::vector<uint8_t> BytesOf(TCustomStreamClipboardFormat& Format) {
  const QByteArray b = Format.Bytes();
  return std::vector<uint8_t>(b.begin(), b.end());
}

TEST_F(ClipboardPayloadFuzzInputs, SeedsAndTheirDamagedVariantsReadCleanly) {
  RegisterSlideShowClipboardFormats();
  Ref<TSlideShowDocument> doc(New<TSlideShowDocument>());
  doc->DocumentNew();
  auto* chapter = New<TParallelSlideShowObject>();
  chapter->SetText("Kapitel");
  doc->SlideShow()->Objects()->Add(chapter);
  for (const char* text : {"eins", "zwei"}) {
    auto* o = New<TDummySlideShowObject>();
    o->SetText(text);
    o->SetDuration(1200);
    chapter->CreateCollection()->Add(o);
  }
  std::vector<test::Input> seeds;
  Owned<TSlideShowObjectClipboardFormat> list(New<TSlideShowObjectClipboardFormat>());
  ASSERT_TRUE(list->SetObjects(doc->SlideShow()->Objects()));
  seeds.push_back(BytesOf(*list));
  Owned<TSlideShowObjectRefClipboardFormat> refs(New<TSlideShowObjectRefClipboardFormat>());
  refs->SetObjects(chapter->Collection());
  seeds.push_back(BytesOf(*refs));
  std::vector<uint8_t> drop;
  FileListToDropFiles({"/home/u/Bild 1.jpg", "/home/u/Grüße.png"}, drop);
  seeds.push_back(drop);

  if (const char* dir = std::getenv("QB_WRITE_FUZZ_SEEDS")) {
    for (size_t i = 0; i < seeds.size(); ++i) {
      std::ofstream f(std::filesystem::path(dir) / ("seed-" + std::to_string(i)), std::ios::binary);
      f.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
    }
  }
  for (test::Input& kept : test::FuzzInputs("clipboard_payload")) seeds.push_back(std::move(kept));
  test::ReplayDamaged(seeds, {}, [](const uint8_t* Data, std::size_t Size) { fuzz::RunClipboardPayload(Data, Size); });
}

}  // namespace
}  // namespace qb
