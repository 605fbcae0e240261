// Replays the inputs of the fuzz target over the program's own document classes: seed documents
// built here with every object kind (and the inputs kept under tests/data/fuzz/program_document)
// with a fixed set of damaged variants of each, under the sanitizers of the dev build.
// QB_WRITE_FUZZ_SEEDS=<folder> writes the built seeds as files for the fuzzer's corpus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../fuzz/ProgramDocumentHarness.h"
#include "common/AppEnvironment.h"
#include "common/DamagedInputs.h"
#include "core/AfterInitialization.h"
#include "document/DummySlideShowObject.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SlideShowThumbnail.h"
#include "document/SoundSlideShowObject.h"
#include "media/formats/ThumbnailProperties.h"
#include "media/sound/MusicPlayList.h"
#include "videoobject/VideoSlideShowObject.h"
#include "pictureobjects/MergeSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"

namespace qb {
namespace {

class ProgramDocumentFuzzInputs : public ::testing::Test {
 protected:
  ProgramDocumentFuzzInputs() {
    InitializeUnits(fuzz::ProgramDocumentUnits());
    GetAfterInitialization()->RunList(true);
  }
  ~ProgramDocumentFuzzInputs() override {
    GetAfterRun()->RunList(true);
    FinalizeUnits(fuzz::ProgramDocumentUnits());
  }

  // A document with one object of every kind, pictures with thumbnails, a sound with a volume
  // curve and a waveform, and a song in the background music.
  std::vector<uint8_t> EveryKind() {
    const std::string still = std::string(QB_TEST_DATA_DIR) + "/pictures/picture_still.png";
    auto* settings = New<TThumbnailProperties>();
    Ref<IInterface> keep(settings->AsIInterface());
    settings->SetActAsInterface(true);
    settings->SetThumbnailWidth(16);
    settings->SetThumbnailHeight(12);
    Ref<TSlideShowThumbnailInfo> info(New<TSlideShowThumbnailInfo>());
    info->ThumbnailProperties = keep;

    TSlideShow show;
    auto* chapter = New<TParallelSlideShowObject>();
    chapter->SetName("Kapitel");
    show.Objects()->Add(chapter);
    auto* picture = New<TExtPicSlideShowObject>();
    picture->SetFilename(still);
    EXPECT_TRUE(picture->CreateThumbnail(info.get()));
    chapter->CreateCollection()->Add(picture);
    auto* collage = New<TMergeSlideShowObject>();
    auto* inner = New<TExtPicSlideShowObject>();
    inner->SetFilename(still);
    collage->CreateCollection()->Add(inner);
    collage->CreateCollection()->Add(New<TTextSlideShowObject>());
    chapter->CreateCollection()->Add(collage);
    auto* sound = New<TSoundSlideShowObject>();
    sound->SetSoundFilename("music/song.mp3");
    sound->CreateVolumes();
    sound->Volumes()->Add()->SetTime(0);
    sound->Volumes()->GetItem(0)->SetValue(40);
    sound->Volumes()->Add()->SetTime(800);
    sound->Volumes()->GetItem(1)->SetValue(220);
    auto* wave = New<TSoundWaveData>();
    wave->CreateSamples(3);
    const_cast<std::vector<uint8_t>*>(wave->SamplesData())->assign({0x80, 0x7F, 0xF0, 0x10, 0x00, 0x01});
    sound->GetThumbnailHelper()->SetSoundThumbnail(wave);
    show.Objects()->Add(sound);
    auto* video = New<TSimpleVideoSlideShowObject>();
    video->SetFilename("clips/clip.mkv");
    show.Objects()->Add(video);
    auto* placeholder = New<TDummySlideShowObject>();
    placeholder->SetText("Platzhalter");
    show.Objects()->Add(placeholder);
    auto* text = New<TTextSlideShowObject>();
    text->SetText("Hallo");
    show.Objects()->Add(text);
    show.Objects()->Add(New<TParticleSlideShowObject>());
    auto* composite = New<TPictureSlideShowObject>();
    show.Objects()->Add(composite);
    if (auto* music = dynamic_cast<TMusicProperties*>(show.BackgroundMusic())) {
      auto* song = New<TMusicPlayListItem>();
      song->SetFilename("music/a.ogg");
      song->SetTotalLength(4000);
      music->PlayList()->Add(song);
    }
    return fuzz::SavedDocumentBytes(show);
  }

  test::AppEnvironment FEnvironment;
};

TEST_F(ProgramDocumentFuzzInputs, SeedsAndTheirDamagedVariantsLoadCleanly) {
  std::vector<std::vector<uint8_t>> inputs;
  {
    TSlideShow empty;
    inputs.push_back(fuzz::SavedDocumentBytes(empty));
  }
  inputs.push_back(EveryKind());
  if (const char* out = std::getenv("QB_WRITE_FUZZ_SEEDS")) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      std::ofstream f(std::filesystem::path(out) / ("seed" + std::to_string(i) + ".kfd"), std::ios::binary);
      f.write(reinterpret_cast<const char*>(inputs[i].data()), static_cast<std::streamsize>(inputs[i].size()));
    }
  }
  for (const std::vector<uint8_t>& input : inputs) {
    // A document of the program's own kinds loads completely and comes back the same.
    TMemoryStream in;
    in.WriteBuffer(input.data(), static_cast<int32_t>(input.size()));
    in.SetPosition(0);
    TSlideShow show;
    ASSERT_TRUE(show.LoadFromStream(in) & LoadResult(sslrOk));
    EXPECT_EQ(fuzz::SavedDocumentBytes(show), input);
  }
  if (std::filesystem::exists(std::filesystem::path(QB_TEST_DATA_DIR) / "fuzz" / "program_document"))
    for (test::Input& input : test::FuzzInputs("program_document")) inputs.push_back(std::move(input));
  test::ReplayDamaged(inputs, {.Seed = 37, .Rounds = 150}, fuzz::RunProgramDocument);
}

}  // namespace
}  // namespace qb
