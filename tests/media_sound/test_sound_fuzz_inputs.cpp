// Replays the inputs of the fuzz targets of the sound side: song lists (".ksl", M3U, the music
// record of a document) with the sound files they name, and sound files through the decoders
// and the waveform thumbnail. Seeds built here join the kept inputs of tests/data/fuzz/song_list
// and tests/data/fuzz/sound_decoders; all go through fixed damaged variants under the sanitizers.
// QB_WRITE_FUZZ_SEEDS=<folder> writes the built song-list seeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../fuzz/SongListHarness.h"
#include "../fuzz/SoundDecodersHarness.h"
#include "common/DamagedInputs.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "media/sound/FMODBinding.h"
#include "streams/chunked/Streams.h"

namespace qb::test_sound_fuzz_inputs {
namespace {

class SoundFuzzInputs : public ::testing::Test {
 protected:
  UnitScope FUnits{&InterfaceFactoryUnit, &StreamsUnit, &FMODBindingUnit};
};

// A list of two songs, one with a volume curve and a stored waveform.
void FillList(TMusicPlayList& List) {
  auto* s = New<TMusicPlayListItem>();
  s->FFilename = "song.wav";
  s->StartPos = 100;
  s->FadeInDuration = 300;
  s->SetTotalLength(2000);
  s->CreateVolumes();
  s->FVolumes->Add()->SetTime(0);
  s->FVolumes->GetItem(0)->SetValue(10);
  s->FVolumes->Add()->SetTime(500);
  s->FVolumes->GetItem(1)->SetValue(250);
  s->ThumbnailHelper = New<TSoundThumbnailHelper>();
  auto* wave = New<TSoundWaveData>();
  wave->CreateSamples(2);
  const_cast<std::vector<uint8_t>*>(wave->SamplesData())->assign({0x80, 0x7F, 0xF0, 0x10});
  s->ThumbnailHelper->SetSoundThumbnail(wave);
  List.Add(s);
  auto* t = New<TMusicPlayListItem>();
  t->FFilename = "/music/ä.mp3";
  t->WaitToStart = 500;
  List.Add(t);
}

std::string FileText(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST_F(SoundFuzzInputs, SongListsAndTheirDamagedVariantsReadCleanly) {
  std::vector<std::string> seeds;
  {
    TMusicPlayList list;
    FillList(list);
    const std::string file = (fuzz::FuzzFolder() / "seed.ksl").string();
    ASSERT_TRUE(list.SaveToFile(file));
    seeds.push_back(std::string(1, '\0') + FileText(file));
  }
  {
    Owned<TMusicProperties> music(New<TMusicProperties>());
    FillList(*music->PlayList());
    TMemoryStream mem;
    {
      Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&mem, ssSimpleStream));
      ASSERT_TRUE(music->SaveToKVFStream(*kvf));
    }
    seeds.push_back(std::string(1, '\2') + std::string(static_cast<const char*>(mem.Memory()),
                                                       static_cast<std::size_t>(mem.GetSize())));
  }
  if (const char* out = std::getenv("QB_WRITE_FUZZ_SEEDS"))
    for (std::size_t i = 0; i < seeds.size(); ++i)
      std::ofstream(std::filesystem::path(out) / ("seed" + std::to_string(i)), std::ios::binary) << seeds[i];
  std::vector<test::Input> inputs;
  for (const std::string& s : seeds) inputs.emplace_back(s.begin(), s.end());
  for (test::Input& input : test::FuzzInputs("song_list")) inputs.push_back(std::move(input));
  test::ReplayDamaged(inputs, {.Seed = 53, .Rounds = 20, .Keep = 1}, fuzz::RunSongList);
}

TEST_F(SoundFuzzInputs, SoundFilesAndTheirDamagedVariantsDecodeCleanly) {
  const std::vector<test::Input> inputs = test::FuzzInputs("sound_decoders");
  ASSERT_GE(inputs.size(), 8u);
  test::ReplayDamaged(inputs, {.Seed = 59, .Rounds = 6, .Keep = 1}, fuzz::RunSoundDecoders);
}

}  // namespace
}  // namespace qb::test_sound_fuzz_inputs
