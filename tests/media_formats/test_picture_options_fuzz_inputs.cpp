// Replays the inputs of the fuzz target of the picture side's stored records (the save
// plug-ins' options and the file information of media files): records written here and the
// inputs kept under tests/data/fuzz/picture_options, with fixed damaged variants of each.
// QB_WRITE_FUZZ_SEEDS=<folder> writes the built seeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../fuzz/PictureOptionsHarness.h"
#include "common/DamagedInputs.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "streams/chunked/Streams.h"

namespace qb::test_picture_options_fuzz_inputs {
namespace {

template <class F>
std::string Record(uint8_t Kind, F&& Write) {
  TMemoryStream mem;
  {
    Owned<TKVFStream> kvf(New<TKVFStream>(&mem, ssSimpleStream));
    EXPECT_TRUE(Write(kvf.get()));
  }
  return std::string(1, static_cast<char>(Kind)) + fuzz::MemoryBytes(mem);
}

TEST(PictureOptionsFuzzInputs, RecordsAndTheirDamagedVariantsLoadCleanly) {
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &BitmapUnit};
  Owned<TPicFormatSaveJPEGPlugin> jpeg(New<TPicFormatSaveJPEGPlugin>());
  jpeg->JPEG_Quality = 85;
  jpeg->JPEG_Progressive = true;
  jpeg->JPEG_ColorSpace = ioJPEG_GRAYLEV;
  Owned<TPicFormatSaveTGAPlugin> tga(New<TPicFormatSaveTGAPlugin>());
  tga->RLECompression = false;
  Owned<media::TFileInfo> info(New<media::TFileInfo>());
  info->SetFileName("/bilder/urlaub.jpg");
  info->SetOriginalSize(4000, 3000);
  info->SetOriginalSizeAvailable(true);
  std::vector<std::string> seeds = {
      Record(0, [&](IKVFStream* K) { return jpeg->SaveOptions(K); }),
      Record(1, [&](IKVFStream* K) { return tga->SaveOptions(K); }),
      Record(3, [&](IKVFStream* K) { return info->SaveToStream(K); }),
  };
  if (const char* out = std::getenv("QB_WRITE_FUZZ_SEEDS"))
    for (std::size_t i = 0; i < seeds.size(); ++i)
      std::ofstream(std::filesystem::path(out) / ("seed" + std::to_string(i)), std::ios::binary) << seeds[i];
  std::vector<test::Input> inputs;
  for (const std::string& s : seeds) inputs.emplace_back(s.begin(), s.end());
  if (std::filesystem::exists(std::filesystem::path(QB_TEST_DATA_DIR) / "fuzz" / "picture_options"))
    for (test::Input& input : test::FuzzInputs("picture_options")) inputs.push_back(std::move(input));
  test::ReplayDamaged(inputs, {.Seed = 73, .Rounds = 300, .Keep = 1}, fuzz::RunPictureOptions);
}

}  // namespace
}  // namespace qb::test_picture_options_fuzz_inputs
